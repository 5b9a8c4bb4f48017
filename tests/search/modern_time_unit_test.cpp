// The Modern search's clock: the third-of-the-clock cap on one move, and the share that
// shrinks while the best move stays and stretches when it changes or the value falls.
#include <gtest/gtest.h>

#include <cstring>

#include "search/modern.h"
#include "search/modern_time.h"
#include "search/search.h"
#include "search/state.h"
#include "support/option_guard.h"
#include "support/search_fixture.h"

namespace {

class ModernTime : public ::testing::Test {
protected:
    option_guard options;

    void SetUp() override { test_search_fresh(); }
    const search_limits_record& limits_for(double wtime, double winc, int movestogo) {
        go_request r;
        r.wtime = wtime;
        r.btime = wtime;
        r.winc = winc;
        r.binc = winc;
        r.movestogo = movestogo;
        search_prepare(&test_shared(), &test_worker());
        search_set_limits(&test_shared(), &r, WHITE);
        return test_shared().limits;
    }
};

// One move takes at most a third of the usable clock (95 % less one second, or half less the
// overhead on short clocks), all of it for the last move before a control, half for the last
// two; the Classic search keeps its limits.
TEST_F(ModernTime, OneMoveTakesAtMostAThirdOfTheClock) {
    if (!modern_step(MODERN_TIME)) GTEST_SKIP() << "the Modern clock is not among the steps";
    const struct {
        const char* name;
        double time, inc;
        int movestogo;
        double classic_soft, classic_hard, modern_soft, modern_hard;
    } cases[] = {
        {"60 s", 60, 0, 0, 2.24, 28.0, 2.24, 56.0 / 3},
        // 2+2 late in a game: the increments of 29 moves make a share larger than the clock.
        {"5 s + 2 s", 5, 2, 0, 61.75 / 30 * 1.2, 3.75, 1.25, 1.25},
        {"1 s + 1 s", 1, 1, 0, 0.45, 0.45, 0.15, 0.15},
        {"movestogo 1", 60, 0, 1, 56.0, 56.0, 56.0, 56.0},
        {"movestogo 2", 60, 0, 2, 33.6, 33.6, 28.0, 28.0},
        {"movestogo 3", 60, 0, 3, 56.0 / 3 * 1.2, 28.0, 56.0 / 3, 56.0 / 3},
    };
    for (const auto& c : cases) {
        options.set("Search", "Classic");
        const search_limits_record& classic = limits_for(c.time, c.inc, c.movestogo);
        EXPECT_NEAR(classic.time_limit_soft, c.classic_soft, 1e-9) << c.name;
        EXPECT_NEAR(classic.time_limit_hard, c.classic_hard, 1e-9) << c.name;
        options.set("Search", "Modern");
        const search_limits_record& modern = limits_for(c.time, c.inc, c.movestogo);
        EXPECT_NEAR(modern.time_limit_soft, c.modern_soft, 1e-9) << c.name;
        EXPECT_NEAR(modern.time_limit_hard, c.modern_hard, 1e-9) << c.name;
    }
}

// The share shrinks with each iteration that keeps the best move, comes back when it changes,
// and stretches when the value falls (within bounds); a rise shrinks it a little.
TEST(ModernTimeShare, FollowsTheBestMoveAndTheValue) {
    root_progress_record p;
    memset(&p, 0, sizeof p);
    const struct {
        int move, value;
        double scale;
    } steps[] = {
        {100, 20, 1.3},           // the first iteration
        {100, 20, 1.1},           {100, 20, 1.0}, {100, 20, 0.9}, {100, 20, 0.75}, {100, 20, 0.75},
        {200, 20, 1.3},           // a new best move
        {200, -80, 1.1 * 1.5},    // 100 cp lower
        {200, -480, 1.0 * 1.6},   // far lower: the stretch is bounded
        {200, 1000, 0.9 * 0.85},  // far higher: so is the shrink
    };
    for (const auto& s : steps) {
        modern_time_iteration(&p, s.move, s.value);
        EXPECT_NEAR(p.time_scale, s.scale, 1e-9) << s.move << " " << s.value;
        p.previous_value = s.value;
    }
}

// An iteration ends the search past 60 % of the stretched share; a running one at the share on
// its first root move, twice the share on any, or the hard limit; a falling value doubles
// the share a running iteration may take.
TEST(ModernTimeShare, WhenTheSearchEnds) {
    root_progress_record p;
    memset(&p, 0, sizeof p);
    EXPECT_FALSE(modern_time_done(&p, 0.59, 1.0));
    EXPECT_TRUE(modern_time_done(&p, 0.61, 1.0));
    p.time_scale = 0.5;
    EXPECT_TRUE(modern_time_done(&p, 0.31, 1.0));
    EXPECT_FALSE(modern_time_out(&p, 0.49, 1.0, 5.0));
    EXPECT_TRUE(modern_time_out(&p, 0.51, 1.0, 5.0));
    p.move_index = 3;
    EXPECT_FALSE(modern_time_out(&p, 0.99, 1.0, 5.0));
    EXPECT_TRUE(modern_time_out(&p, 1.01, 1.0, 5.0));
    p.move_index = 0;
    p.value_dropped = true;
    EXPECT_FALSE(modern_time_out(&p, 0.99, 1.0, 5.0));
    EXPECT_TRUE(modern_time_out(&p, 1.01, 1.0, 5.0));
    EXPECT_TRUE(modern_time_out(&p, 0.3, 1.0, 0.25));
}

}  // namespace
