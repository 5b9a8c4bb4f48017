// The search parameters read from the options at every "go": defaults, the combo modes,
// the history thresholds as rates, "EGTB Depth" 0 and values held to their declared ranges.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "search/params.h"
#include "support/engine_fixture.h"
#include "support/option_guard.h"
#include "support/search_fixture.h"

namespace {

class Params : public ::testing::Test {
protected:
    option_guard options;

    void SetUp() override { test_search_fresh(); }
    void TearDown() override {
        options.restore();
    }
    void set_option(const char* name, const char* value) {
        options.set(name, value);
    }
    const search_params_record& read_with(const char* name, const char* value) {
        set_option(name, value);
        search_read_parameters(&test_shared().params);
        return test_shared().params;
    }
};

TEST_F(Params, DefaultsGiveTheDefaultRecord) {
    // No option is set first, so the expected values hold only while the options still have their
    // defaults. That depends on every other test in the process restoring what it changed.
    search_read_parameters(&test_shared().params);
    const search_params_record& p = test_shared().params;
    EXPECT_EQ(p.multipv, 1);
    EXPECT_TRUE(p.egtb_enabled);
    EXPECT_EQ(p.egtb_depth, 8);
    EXPECT_TRUE(p.null_enabled);
    EXPECT_FALSE(p.null_fail_high_only);
    EXPECT_EQ(p.null_reduction, 3);
    EXPECT_TRUE(p.verify_enabled);
    EXPECT_FALSE(p.verify_endgame_only);
    EXPECT_EQ(p.verify_reduction, 5);
    EXPECT_TRUE(p.hist1_enabled);
    EXPECT_EQ(p.hist1_depth, 1);
    EXPECT_FALSE(p.hist1_pv);
    EXPECT_EQ(p.hist1_skip, 3);
    // Thresholds are stored as rates, not percentages: 40 percent gives (40 x 16384 + 50) / 100 =
    // 6554, and the 11469 of the second set is 70 percent.
    EXPECT_EQ(p.hist1_threshold, 6554);
    EXPECT_EQ(p.hist1_reduction, 2);
    EXPECT_TRUE(p.hist1_leaf);
    EXPECT_TRUE(p.hist2_enabled);
    EXPECT_EQ(p.hist2_depth, 1);
    EXPECT_FALSE(p.hist2_pv);
    EXPECT_EQ(p.hist2_skip, 5);
    EXPECT_EQ(p.hist2_threshold, 11469);
    EXPECT_EQ(p.hist2_reduction, 1);
    EXPECT_TRUE(p.hist2_leaf);
    EXPECT_TRUE(p.hist_research);
    EXPECT_TRUE(p.ext_futility_enabled);
    EXPECT_EQ(p.ext_futility_margin, 300);
}

// One option text and the two flags it must give. The restricted flag is set only together with
// enabled, so "Never" clears both.
struct mode_case {
    const char* value;
    bool enabled;
    bool restricted;
};

// Whole-string, case-insensitive: only "Always" and "Never" are special, anything else
// (the restricted mode's own name included) turns the restricted mode on.
TEST_F(Params, CombosSelectTheModes) {
    // The near misses matter most: "Never " with a trailing blank and "Alwaysx" must not match the
    // special words, so both switch the feature on in its restricted mode.
    const mode_case null_modes[] = {
        {"Always", true, false}, {"always", true, false}, {"ALWAYS", true, false}, {"Never", false, false},
        {"never", false, false}, {"Fail High", true, true}, {"fail high", true, true}, {"Never ", true, true},
        {"", true, true},        {"Alwaysx", true, true},
    };
    for (const mode_case& c : null_modes) {
        const search_params_record& p = read_with("NullMove Pruning", c.value);
        EXPECT_EQ(p.null_enabled, c.enabled) << '"' << c.value << '"';
        EXPECT_EQ(p.null_fail_high_only, c.restricted) << '"' << c.value << '"';
    }
    const mode_case verify_modes[] = {
        {"Always", true, false}, {"aLwAyS", true, false}, {"Never", false, false}, {"NEVER", false, false},
        {"Endgame", true, true}, {"endgame", true, true}, {"Sometimes", true, true},
    };
    for (const mode_case& c : verify_modes) {
        const search_params_record& p = read_with("Verification Search", c.value);
        EXPECT_EQ(p.verify_enabled, c.enabled) << '"' << c.value << '"';
        EXPECT_EQ(p.verify_endgame_only, c.restricted) << '"' << c.value << '"';
    }
}

// A percentage p becomes (p x 16384 + 50) / 100, comparable with a history rate.
TEST_F(Params, HistoryThresholdsBecomeRates) {
    // Adding 50 before the integer division rounds to the nearest rate: 1 percent is 163.84 and
    // gives 16434 / 100 = 164, while 99 percent is 16220.16 and gives 16220. The ends stay exact
    // at 0 and 16384.
    const struct {
        const char* percent;
        int rate;
    } cases[] = {{"40", 6554}, {"70", 11469}, {"0", 0}, {"100", 16384}, {"1", 164}, {"50", 8192}, {"99", 16220}};
    for (const auto& c : cases) {
        EXPECT_EQ(read_with("History Threshold 1", c.percent).hist1_threshold, c.rate) << c.percent;
        EXPECT_EQ(read_with("History Threshold 2", c.percent).hist2_threshold, c.rate) << c.percent;
    }
}

// The pointer to member lets one table cover different int fields of the record; the loop reads
// the chosen one with p.*c.field.
struct number_case {
    const char* option;
    const char* value;
    int search_params_record::*field;
    int expected;
};

// "EGTB Depth" 0 means every node may probe; numbers outside the declared range are held
// to it, so no option value turns a reduction into an extension.
TEST_F(Params, NumbersAreReadAndHeldToTheirRanges) {
    // Values are limited before they are converted. "EGTB Depth" -3 is raised to 0 and so also
    // ends as -128, and "History Threshold 1" 150 is cut to 100 percent, which is the rate 16384.
    // Text without a number, such as "abc", reads as 0.
    const number_case cases[] = {
        {"EGTB Depth", "0", &search_params_record::egtb_depth, -128},
        {"EGTB Depth", "1", &search_params_record::egtb_depth, 1},
        {"EGTB Depth", "20", &search_params_record::egtb_depth, 20},
        {"EGTB Depth", "-3", &search_params_record::egtb_depth, -128},
        {"EGTB Depth", "99", &search_params_record::egtb_depth, 20},
        {"MultiPV", "0", &search_params_record::multipv, 1},
        {"MultiPV", "-4", &search_params_record::multipv, 1},
        {"MultiPV", "3", &search_params_record::multipv, 3},
        {"MultiPV", "1000", &search_params_record::multipv, 256},
        {"NullMove Reduction", "-5", &search_params_record::null_reduction, 1},
        {"NullMove Reduction", "2", &search_params_record::null_reduction, 2},
        {"NullMove Reduction", "9", &search_params_record::null_reduction, 3},
        {"Verification Reduction", "0", &search_params_record::verify_reduction, 1},
        {"Verification Reduction", "6", &search_params_record::verify_reduction, 6},
        {"History Depth 1", "8", &search_params_record::hist1_depth, 8},
        {"History Depth 2", "0", &search_params_record::hist2_depth, 1},
        {"History Move Skip 1", "5", &search_params_record::hist1_skip, 5},
        {"History Move Skip 2", "7", &search_params_record::hist2_skip, 5},
        {"History Reduction 1", "0", &search_params_record::hist1_reduction, 1},
        {"History Reduction 2", "3", &search_params_record::hist2_reduction, 3},
        {"History Threshold 1", "150", &search_params_record::hist1_threshold, 16384},
        {"History Threshold 2", "-10", &search_params_record::hist2_threshold, 0},
        {"Extended Futility Margin", "0", &search_params_record::ext_futility_margin, 0},
        {"Extended Futility Margin", "5000", &search_params_record::ext_futility_margin, 1000},
        {"Extended Futility Margin", "abc", &search_params_record::ext_futility_margin, 0},
    };
    for (const number_case& c : cases) {
        const search_params_record& p = read_with(c.option, c.value);
        EXPECT_EQ(p.*c.field, c.expected) << c.option << " = " << c.value;
    }
}

// Ties an on/off option to the bool field that must follow it.
struct flag_case {
    const char* option;
    bool search_params_record::*field;
};

TEST_F(Params, FlagsFollowTheirOptions) {
    const flag_case cases[] = {
        {"EGTB", &search_params_record::egtb_enabled},
        {"History Pruning 1", &search_params_record::hist1_enabled},
        {"History PV Node 1", &search_params_record::hist1_pv},
        {"History Leaf Pruning 1", &search_params_record::hist1_leaf},
        {"History Pruning 2", &search_params_record::hist2_enabled},
        {"History PV Node 2", &search_params_record::hist2_pv},
        {"History Leaf Pruning 2", &search_params_record::hist2_leaf},
        {"History ReSearch", &search_params_record::hist_research},
        {"Extended Futility Pruning", &search_params_record::ext_futility_enabled},
    };
    for (const flag_case& c : cases) {
        // Both values are tried, so whatever the default is, one of the two reads has to change
        // the field; a field that ignored its option would fail here.
        EXPECT_TRUE(read_with(c.option, "true").*c.field) << c.option;
        EXPECT_FALSE(read_with(c.option, "false").*c.field) << c.option;
    }
}

// The record changes only when it is read again at the next search start.
TEST_F(Params, OptionChangesWaitForTheNextRead) {
    // This read gives the record the default reduction 1. Only then can the check after set_option
    // tell the old value from the new 3.
    search_read_parameters(&test_shared().params);
    set_option("History Reduction 2", "3");
    EXPECT_EQ(test_shared().params.hist2_reduction, 1);
    search_read_parameters(&test_shared().params);
    EXPECT_EQ(test_shared().params.hist2_reduction, 3);
}

}  // namespace
