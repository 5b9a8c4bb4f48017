// The probing layer's table numbering and index calculation (no table files needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "egtb/gaviota.h"

namespace {

// Ten material counts (White P N B R Q, Black P N B R Q) from piece letters such as "RP", "Q".
void counts_of(const std::string& white, const std::string& black, int* counts) {
    const char* kinds = "PNBRQ";
    for (int i = 0; i < 10; i++) counts[i] = 0;
    for (char c : white) counts[strchr(kinds, c) - kinds]++;
    for (char c : black) counts[5 + (strchr(kinds, c) - kinds)]++;
}

std::string upper(std::string text) {
    for (char& c : text) c = (char)toupper(c);
    return text;
}

}  // namespace

TEST(Gaviota, MaterialFindsTheLibrarysTableAndItsOrientation) {
    const struct {
        const char* white;
        const char* black;
        const char* name;  // "" for no table
        int sign;
    } cases[] = {
        {"Q", "", "kqk", 1},      {"", "Q", "kqk", -1},     {"P", "", "kpk", 1},     {"", "P", "kpk", -1},
        {"Q", "R", "kqkr", 1},    {"R", "Q", "kqkr", -1},   {"B", "N", "kbkn", 1},   {"N", "B", "kbkn", -1},
        {"N", "P", "knkp", 1},    {"P", "P", "kpkp", 1},    {"R", "R", "krkr", 1},   {"RP", "R", "krpkr", 1},
        {"R", "RP", "krpkr", -1}, {"PP", "Q", "kppkq", 1},  {"Q", "PP", "kppkq", -1}, {"BN", "", "kbnk", 1},
        {"PPP", "", "kpppk", 1},  {"", "QRB", "kqrbk", -1}, {"", "", "", 0},         {"QR", "RB", "", 0},
        {"PPPP", "", "", 0},      {"QQQQ", "", "", 0},
    };
    for (const auto& c : cases) {
        int counts[10];
        counts_of(c.white, c.black, counts);
        int t = gaviota_find_table(counts);
        std::string label = std::string(c.white) + " v " + c.black;
        EXPECT_EQ((t > 0) - (t < 0), c.sign) << label;
        EXPECT_STREQ(gaviota_table_name(std::abs(t)), c.name) << label;
    }
}

TEST(Gaviota, EveryTableIsFoundFromItsOwnNameBothWaysRound) {
    std::set<std::string> names;
    for (int t = 1; t <= GAVIOTA_TABLE_COUNT; t++) {
        std::string name = gaviota_table_name(t);
        ASSERT_EQ(name[0], 'k') << t;
        size_t second = name.find('k', 1);
        ASSERT_NE(second, std::string::npos) << name;
        std::string first_side = upper(name.substr(1, second - 1)), second_side = upper(name.substr(second + 1));
        int counts[10];
        counts_of(first_side, second_side, counts);
        EXPECT_EQ(gaviota_find_table(counts), t) << name;
        counts_of(second_side, first_side, counts);
        EXPECT_EQ(gaviota_find_table(counts), first_side == second_side ? t : -t) << name;
        EXPECT_GE(name.size(), 3u);
        EXPECT_LE(name.size(), 5u);
        names.insert(name);
        EXPECT_TRUE(gaviota_index(t, 0) != nullptr && gaviota_index(t, 1) != nullptr) << name;
    }
    EXPECT_EQ(names.size(), (size_t)GAVIOTA_TABLE_COUNT);
    EXPECT_STREQ(gaviota_table_name(0), "");
    EXPECT_STREQ(gaviota_table_name(GAVIOTA_TABLE_COUNT + 1), "");
}

// A position and its mirror image with the colours exchanged are the same table position,
// en-passant square included.
TEST(Gaviota, ColourExchangedPositionsShareTheirIndex) {
    int counts[10];
    counts_of("RP", "P", counts);
    int t = gaviota_find_table(counts);
    ASSERT_GT(t, 0);
    // White Kg1 Rb2 Pd5, Black Kg8 Pe5 just played e7e5: en passant on e6 (square 44).
    int white[32], black[32];
    white[0] = 6, white[1] = 4, white[2] = 1;
    white[24] = 6, white[16] = 9, white[4] = 35;
    black[0] = 6, black[1] = 1;
    black[24] = 62, black[4] = 36;
    uint64_t direct = gaviota_index(t, 0)(white, black, 44, false);

    // The mirror: Black Kg8 Rb7 Pd4, White Kg1 Pe4 just played e2e4, en passant on e3 (20).
    counts_of("P", "RP", counts);
    ASSERT_EQ(gaviota_find_table(counts), -t);
    int mirror_black[32], mirror_white[32];
    mirror_black[0] = 6, mirror_black[1] = 4, mirror_black[2] = 1;
    mirror_black[24] = 62, mirror_black[16] = 49, mirror_black[4] = 27;
    mirror_white[0] = 6, mirror_white[1] = 1;
    mirror_white[24] = 6, mirror_white[4] = 28;
    EXPECT_EQ(gaviota_index(t, 0)(mirror_black, mirror_white, 20, true), direct);

    // Without the en-passant square it is another position.
    EXPECT_NE(gaviota_index(t, 0)(white, black, 64, false), direct);
    EXPECT_EQ(gaviota_index(t, 0)(mirror_black, mirror_white, 64, true),
              gaviota_index(t, 0)(white, black, 64, false));
}

TEST(Gaviota, TablesNotRegisteredAreAbsentAndUnanswered) {
    ASSERT_EQ(gaviota_init("<empty>"), 0);
    for (int t : {1, 5, GAVIOTA_TABLE_COUNT}) {
        EXPECT_FALSE(gaviota_table_present(t, 0));
        EXPECT_FALSE(gaviota_table_present(t, 1));
        EXPECT_EQ(gaviota_probe(t, 0, 0), GAVIOTA_UNKNOWN);
    }
    EXPECT_FALSE(gaviota_table_present(0, 0));
    EXPECT_FALSE(gaviota_table_present(GAVIOTA_TABLE_COUNT + 1, 0));
    EXPECT_EQ(FTbSetCacheSize(nullptr, 1 << 20), 0);
}
