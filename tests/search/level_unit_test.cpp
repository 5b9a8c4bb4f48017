// The strength levels' table and their move choice among the root entries.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "search/level.h"
#include "search/state.h"

namespace {

root_entry entry(int move, int value, int bound, int depth) {
    root_entry e = {};
    e.move = move;
    e.value = value;
    e.bound = bound;
    e.depth = depth;
    e.pv[0] = (move_code)move;
    return e;
}

// Which entries the level plays over many draws.
std::set<int> picks(const root_entry* entries, int count, int elo) {
    level_record level = level_for_elo(elo);
    std::set<int> chosen;
    for (uint64_t draw = 1; draw <= 400; draw++) {
        level.draw = draw * 0x9E3779B97F4A7C15ULL;
        chosen.insert(level_pick(entries, count, &level));
    }
    return chosen;
}

// A node budget of 0 is none at all.
long long budget(const level_record& level) { return level.node_limit == 0 ? LLONG_MAX : level.node_limit; }

}  // namespace

// A higher rating searches more and strays less; the top of the range is full strength and
// ratings outside the range are held to it.
TEST(Level, TableGrowsWithTheRating) {
    level_record previous = level_for_elo(LEVEL_ELO_MIN);
    EXPECT_GT(previous.node_limit, 0);
    EXPECT_GT(previous.margin, 0);
    for (int elo = LEVEL_ELO_MIN + 25; elo < LEVEL_ELO_MAX; elo += 25) {
        level_record level = level_for_elo(elo);
        SCOPED_TRACE(elo);
        EXPECT_TRUE(level.active);
        EXPECT_GE(budget(level), budget(previous));
        EXPECT_LE(level.margin, previous.margin);
        EXPECT_GE(level.margin, 0);
        previous = level;
    }
    level_record top = level_for_elo(LEVEL_ELO_MAX);
    EXPECT_EQ(top.node_limit, 0);
    EXPECT_EQ(top.margin, 0);
    EXPECT_EQ(level_for_elo(100).node_limit, level_for_elo(LEVEL_ELO_MIN).node_limit);
    EXPECT_EQ(level_for_elo(100).elo, LEVEL_ELO_MIN);
    EXPECT_EQ(level_for_elo(99999).node_limit, 0);
    EXPECT_EQ(level_for_elo(99999).elo, LEVEL_ELO_MAX);
}

// The choice stays among the exactly scored moves of the last depths within the margin, and
// under different draws it does use more than one of them.
TEST(Level, PickStaysAmongTheNearBestMoves) {
    level_record low = level_for_elo(LEVEL_ELO_MIN);
    int m = low.margin;
    const root_entry near[] = {
        entry(101, 40, BOUND_EXACT, 5),
        entry(102, 40 - m / 4, BOUND_EXACT, 5),
        entry(103, 40 - m / 2, BOUND_EXACT, 4),
        entry(104, 40 - m - 1, BOUND_EXACT, 5),   // beyond the margin
        entry(105, 39, BOUND_UPPER, 5),            // only a bound
        entry(106, 45, BOUND_EXACT, 3),            // stale
        entry(107, -900, BOUND_EXACT, 5),          // the queen left en prise
    };
    EXPECT_EQ(picks(near, 7, LEVEL_ELO_MIN), (std::set<int>{0, 1, 2}));

    // A mate is always played; so is the best move at the top level or when it stands alone.
    const root_entry mate[] = {entry(101, SCORE_MATE - 1, BOUND_EXACT, 3), entry(102, 40, BOUND_EXACT, 3)};
    EXPECT_EQ(picks(mate, 2, LEVEL_ELO_MIN), std::set<int>{0});
    EXPECT_EQ(picks(near, 7, LEVEL_ELO_MAX), std::set<int>{0});
    EXPECT_EQ(picks(near, 1, LEVEL_ELO_MIN), std::set<int>{0});
    level_record off = low;
    off.active = false;
    EXPECT_EQ(level_pick(near, 7, &off), 0);
}
