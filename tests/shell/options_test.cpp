// The option table: lookup by name, stored copies, flags and clamped numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/hash.h"
#include "shell/options.h"
#include "support/engine_fixture.h"

namespace {

// Values are global: every test starts from and leaves the defaults.
class Options : public testing::Test {
protected:
    void SetUp() override { option_load_defaults(); }
    void TearDown() override { option_load_defaults(); }
};

using OptionsDeathTest = Options;

std::vector<std::string> all_values() {
    std::vector<std::string> values;
    for (const option_entry* row = option_table; row->name != nullptr; row++) values.push_back(row->value);
    return values;
}

}  // namespace

TEST_F(Options, LoadDefaultsGivesEveryRowAFreshCopy) {
    option_assign("Hash", "64");
    option_assign("BookFile", "other.bin");
    option_load_defaults();
    for (const option_entry* row = option_table; row->name != nullptr; row++) {
        ASSERT_NE(row->value, nullptr) << row->name;
        EXPECT_STREQ(row->value, row->default_value) << row->name;
        // The value is owned by the row and freed on change, so it must not be the default itself.
        EXPECT_NE(row->value, row->default_value) << row->name;
    }
}

TEST_F(Options, AssignStoresACopyUnderAnyCaseOfTheName) {
    char value[] = "32";
    EXPECT_TRUE(option_assign("hASH", value));
    value[0] = '9';
    EXPECT_STREQ(option_get("Hash"), "32");
    EXPECT_STREQ(option_get("HASH"), "32");

    // Values are stored exactly as given, in range or not.
    EXPECT_TRUE(option_assign("pawn duo weight (endgame)", " 11 apples "));
    EXPECT_STREQ(option_get("Pawn Duo Weight (Endgame)"), " 11 apples ");
    EXPECT_TRUE(option_assign("BookFile", ""));
    EXPECT_STREQ(option_get("BookFile"), "");

    std::vector<std::string> before = all_values();
    for (const char* name : {"Hashes", "Has", "Hash ", " Hash", "", "Pawn Duo File a+c"}) {
        EXPECT_FALSE(option_assign(name, "7")) << '"' << name << '"';
    }
    EXPECT_EQ(all_values(), before);
}

TEST_F(Options, FlagIsTrueOnlyForTrueYesOrOne) {
    struct {
        const char* value;
        bool flag;
    } cases[] = {
        {"true", true}, {"yes", true},  {"1", true},     {"TRUE", true},  {"Yes", true},   {"yEs", true},
        {"false", false}, {"no", false}, {"0", false},   {"on", false},   {"", false},     {"true ", false},
        {" 1", false},  {"11", false},  {"01", false},   {"y", false},    {"t", false},    {"yess", false},
    };
    for (const auto& c : cases) {
        option_assign("Ponder", c.value);
        EXPECT_EQ(option_get_flag("Ponder"), c.flag) << '"' << c.value << '"';
    }
    EXPECT_TRUE(option_get_flag("OwnBook"));  // default "true"
    EXPECT_FALSE(option_get_flag("UCI_Chess960"));
}

TEST_F(Options, ClampedHoldsNumbersToTheDeclaredRange) {
    struct {
        const char* name;
        const char* value;
        int expected;
    } cases[] = {
        {"Hash", "64", 64},
        {"Hash", "2", 4},
        {"Hash", "2000", 2000},
        {"Hash", "70000", 65536},
        {"Hash", "99999999999999999999", 65536},
        {"Hash", "-99999999999999999999", 4},
        {"Hash", " 32", 32},
        {"MultiPV", "abc", 1},  // no digits reads as 0, below the minimum
        {"Time Allocation", "150%", 150},
        {"NullMove Reduction", "0", 1},
        {"Verification Reduction", "7", 6},
        {"Contempt Factor", "-30", -30},
        {"Contempt Factor", "-5000", -1000},
        {"Contempt Factor", "5000", 1000},
        {"EGTB Depth", "0", 0},
        {"Extended Futility Margin", "1000", 1000},
    };
    for (const auto& c : cases) {
        option_assign(c.name, c.value);
        EXPECT_EQ(option_get_clamped(c.name), c.expected) << c.name << " = \"" << c.value << '"';
        EXPECT_STREQ(option_get(c.name), c.value);  // the stored text is untouched
    }
    EXPECT_EQ(option_get_clamped("history threshold 2"), 70);
}

// "GaviotaTbPath" and "NalimovPath" are one setting: either name stores the value under both.
TEST_F(Options, TablebasePathHasTwoNames) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"GaviotaTbPath", "/tb/gaviota"}, {"nalimovpath", "/tb/nalimov"}, {"GAVIOTATBPATH", "<empty>"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(option_assign(c.name, c.value));
        EXPECT_STREQ(option_get("NalimovPath"), c.value) << c.name;
        EXPECT_STREQ(option_get("GaviotaTbPath"), c.value) << c.name;
    }
    // The two rows hold copies of their own.
    EXPECT_NE(option_get("NalimovPath"), option_get("GaviotaTbPath"));
}

// Setting "UCI_AnalyseMode" clears a used transposition table only when a contempt makes the
// mode change the scores.
TEST_F(Options, AnalyseModeClearsTheTableOnlyWithAContempt) {
    test_engine_init();
    const struct {
        const char* contempt;
        bool cleared;
    } cases[] = {{"0", false}, {"25", true}, {"-5000", true}};
    for (const auto& c : cases) {
        option_assign("Contempt Factor", c.contempt);
        hash_new_search();
        hash_store(0x123456789abcdefULL, 40, 5, 0, 30000);
        ASSERT_EQ(hash_table.store_count, 1u);
        option_assign("UCI_AnalyseMode", "true");
        option_apply("UCI_AnalyseMode");
        EXPECT_EQ(hash_table.store_count, c.cleared ? 0u : 1u) << c.contempt;
    }
    hash_clear();
}

TEST_F(OptionsDeathTest, ReadingAnUnknownOptionIsFatal) {
    for (const char* name : {"Hash Size", "Hash ", "Has", ""}) {
        std::string message = std::string("option_get\\(\\): unknown option \"") + name + "\"\n";
        EXPECT_EXIT(option_get(name), testing::ExitedWithCode(1), message) << name;
        EXPECT_EXIT(option_get_flag(name), testing::ExitedWithCode(1), message) << name;
        EXPECT_EXIT(option_get_clamped(name), testing::ExitedWithCode(1), message) << name;
    }
}
