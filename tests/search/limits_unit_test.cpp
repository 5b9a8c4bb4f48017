// Search limits from the "go" parameters: depth and mate limits, fixed move time, and the
// clock shares with "Time Allocation", "Ponder" and movestogo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "search/modern.h"
#include "search/search.h"
#include "support/engine_fixture.h"
#include "support/option_guard.h"
#include "support/search_fixture.h"

namespace {

class Limits : public ::testing::Test {
protected:
    option_guard options;

    void SetUp() override { test_search_fresh(); }
    void TearDown() override {
        options.restore();
    }
    void set_option(const char* name, const char* value) {
        options.set(name, value);
    }
    const search_limits_record& limits_for(const go_request& r, int side = WHITE) {
        search_prepare(&test_shared(), &test_worker());
        search_set_limits(&test_shared(), &r, side);
        return test_shared().limits;
    }
    // White's clock, increment and movestogo (0 for none) under the given "Search".
    void expect_clock_limits(const char* search, double time, double inc, int movestogo, double soft, double hard,
                             const char* name) {
        go_request r;
        r.wtime = time;
        r.winc = inc;
        r.movestogo = movestogo;
        set_option("Search", search);
        const search_limits_record& limits = limits_for(r);
        EXPECT_NEAR(limits.time_limit_soft, soft, 1e-9) << name << ", " << search;
        EXPECT_NEAR(limits.time_limit_hard, hard, 1e-9) << name << ", " << search;
    }
};

// One row: the request, two options and the limits expected. Times are in seconds, and -1 means
// the parameter is not sent.
struct clock_case {
    const char* name;
    int side;
    double wtime, btime, winc, binc;
    int movestogo;
    const char* allocation;
    const char* ponder;
    double soft, hard;
};

// Soft limit: the per-move share times the allocation factor; hard limit: half the total,
// both within 95 % of the clock less one second.
TEST_F(Limits, ClockShares) {
    const clock_case cases[] = {
        {"60 s, no increment", WHITE, 60, 1, -1, -1, -1, "100", "false", 2.24, 28.0},
        {"10 s + 0.5 s, pondering", WHITE, 10, 1, 0.5, 0, -1, "100", "true", 23.0 / 30 * 1.6, 8.5},
        {"Black reads its own clock", BLACK, 1, 60, 5, -1, -1, "100", "false", 2.24, 28.0},
        {"Black's increment", BLACK, 60, 10, 0, 0.5, -1, "100", "true", 23.0 / 30 * 1.6, 8.5},
        {"movestogo 50 counts as 30", WHITE, 60, 1, -1, -1, 50, "100", "false", 2.24, 28.0},
        {"movestogo 0 counts as 30", WHITE, 60, 1, -1, -1, 0, "100", "false", 2.24, 28.0},
        {"movestogo 10", WHITE, 60, 1, -1, -1, 10, "100", "false", 5.6 * 1.2, 28.0},
        {"movestogo 1 uses the whole usable clock", WHITE, 60, 1, -1, -1, 1, "100", "false", 56.0, 56.0},
        {"negative increment counts as 0", WHITE, 60, 1, -3, -1, -1, "100", "false", 2.24, 28.0},
        {"allocation 0", WHITE, 60, 1, -1, -1, -1, "0", "false", 0.0, 28.0},
        {"allocation 50", WHITE, 60, 1, -1, -1, -1, "50", "false", 1.12, 28.0},
        {"a clock of 0 still limits", WHITE, 0, 1, -1, -1, -1, "100", "false", 0.0, 0.0},
        // Short clocks keep half the clock less the 50 ms overhead: 0.5 s leaves 0.2 s.
        {"0.5 s", WHITE, 0.5, 1, -1, -1, -1, "100", "false", 0.2 / 30 * 1.2, 0.1},
        {"0.3 s sudden death", BLACK, 1, 0.3, -1, -1, -1, "100", "false", 0.1 / 30 * 1.2, 0.05},
        {"0.9 s + 2 s uses the increment", WHITE, 0.9, 0.9, 2, 2, -1, "100", "false", 0.4, 0.4},
        {"1 s + 0.01 s", WHITE, 1, 1, 0.01, 0.01, -1, "100", "false", 0.74 / 30 * 1.2, 0.37},
        {"2 s, just below the crossing", WHITE, 2, 1, -1, -1, -1, "100", "false", 0.95 / 30 * 1.2, 0.475},
        {"2.2 s, the usual share again", WHITE, 2.2, 1, -1, -1, -1, "100", "false", 1.09 / 30 * 1.2, 0.545},
        {"0.1 s leaves nothing", WHITE, 0.1, 1, 1, -1, -1, "100", "false", 0.0, 0.0},
        {"movestogo 1 on 0.2 s", WHITE, 0.2, 1, -1, -1, 1, "100", "false", 0.05, 0.05},
        {"movestogo 1 on 1.5 s", WHITE, 1.5, 1, -1, -1, 1, "100", "false", 0.7, 0.7},
    };
    for (const clock_case& c : cases) {
        set_option("Time Allocation", c.allocation);
        set_option("Ponder", c.ponder);
        go_request r;
        r.wtime = c.wtime;
        r.btime = c.btime;
        r.winc = c.winc;
        r.binc = c.binc;
        r.movestogo = c.movestogo;
        const search_limits_record& l = limits_for(r, c.side);
        EXPECT_TRUE(l.time_is_limited) << c.name;
        EXPECT_NEAR(l.time_limit_soft, c.soft, 1e-9) << c.name;
        EXPECT_NEAR(l.time_limit_hard, c.hard, 1e-9) << c.name;
        EXPECT_FALSE(l.depth_is_limited) << c.name;
        EXPECT_FALSE(l.infinite) << c.name;
    }
}

TEST_F(Limits, AllocationSetsBothFactors) {
    set_option("Time Allocation", "50");
    go_request r;
    r.wtime = 60;
    limits_for(r);
    EXPECT_NEAR(test_shared().limits.time_factor_normal, 0.6, 1e-12);
    EXPECT_NEAR(test_shared().limits.time_factor_ponder, 0.8, 1e-12);
    set_option("Time Allocation", "100");
    limits_for(r);
    EXPECT_NEAR(test_shared().limits.time_factor_normal, 1.2, 1e-12);
    EXPECT_NEAR(test_shared().limits.time_factor_ponder, 1.6, 1e-12);
}

// "Move Overhead" is what a short clock keeps back; from about 2.1 s on the share is 95 % less
// one second whatever the overhead up to 1 s, so longer games keep their limits.
TEST_F(Limits, MoveOverhead) {
    const struct {
        const char* overhead;
        double time, soft, hard;
    } cases[] = {
        {"0", 1.0, 0.5 / 30 * 1.2, 0.25},   {"0", 0.0, 0.0, 0.0},          {"200", 1.0, 0.3 / 30 * 1.2, 0.15},
        {"1000", 1.5, 0.425 / 30 * 1.2, 0.2125},            {"1000", 3.0, 1.85 / 30 * 1.2, 0.925},
        {"5000", 60.0, 55.0 / 30 * 1.2, 27.5},  // 95 % less one second would leave less than 5 s
        {"-7", 1.0, 0.5 / 30 * 1.2, 0.25},  // held to the declared range
    };
    for (const auto& c : cases) {
        set_option("Move Overhead", c.overhead);
        go_request r;
        r.wtime = c.time;
        const search_limits_record& l = limits_for(r);
        EXPECT_NEAR(l.time_limit_soft, c.soft, 1e-9) << c.overhead << " ms on " << c.time << " s";
        EXPECT_NEAR(l.time_limit_hard, c.hard, 1e-9) << c.overhead << " ms on " << c.time << " s";
    }
}

// Above the crossing the limits are exactly those of 95 % of the clock less one second.
TEST_F(Limits, LongClocksKeepTheirShares) {
    const double clocks[] = {2.2, 3.0, 7.5, 10.0, 60.0, 600.0, 5400.0, 2000000.0};
    const double increments[] = {0.0, 0.1, 2.0, 30.0};
    const int togo[] = {1, 2, 10, 30};
    for (const char* ponder : {"false", "true"}) {
        set_option("Ponder", ponder);
        double factor = ponder[0] == 't' ? 1.6 : 1.2;
        for (double time : clocks) {
            for (double inc : increments) {
                for (int movestogo : togo) {
                    double time_max = time * 0.95 - 1.0;
                    double total = inc * (movestogo - 1) + time_max;
                    double soft = std::min(time_max, total / movestogo * factor);
                    double hard = std::min(time_max, std::max(soft, total * 0.5));
                    go_request r;
                    r.btime = time;
                    r.binc = inc;
                    r.movestogo = movestogo;
                    const search_limits_record& l = limits_for(r, BLACK);
                    EXPECT_DOUBLE_EQ(l.time_limit_soft, soft) << time << " + " << inc << " / " << movestogo;
                    EXPECT_DOUBLE_EQ(l.time_limit_hard, hard) << time << " + " << inc << " / " << movestogo;
                }
            }
        }
    }
}

// A fixed move time alone: hard = movetime, soft = 5 x movetime. With the mover's clock too, the
// earlier of each pair of limits counts.
TEST_F(Limits, MoveTimeAndTheClockBothLimit) {
    const struct {
        double movetime, wtime, winc, soft, hard;
    } cases[] = {
        {1.0, -1, -1, 5.0, 1.0},
        {1.0, 60, 2, 114.0 / 30 * 1.2, 1.0},    // the clock's soft limit is the earlier
        {1.0, 600, -1, 5.0, 1.0},               // the move time's are
        {1.0, 0.05, -1, 0.0, 0.0},              // a 50 ms clock answers at once
        {0.2, 2.0, -1, 0.95 / 30 * 1.2, 0.2},
        {2000000.0, 2000000.0, 2000000.0, 1899999.0, 1899999.0},  // the largest values parsed
    };
    for (const auto& c : cases) {
        go_request r;
        r.movetime = c.movetime;
        r.wtime = c.wtime;
        r.winc = c.winc;
        const search_limits_record& l = limits_for(r);
        EXPECT_TRUE(l.time_is_limited);
        EXPECT_NEAR(l.time_limit_soft, c.soft, 1e-6) << c.movetime << " and " << c.wtime;
        EXPECT_NEAR(l.time_limit_hard, c.hard, 1e-6) << c.movetime << " and " << c.wtime;
    }

    go_request r;
    r.movetime = 0.0;
    const search_limits_record& z = limits_for(r);
    EXPECT_TRUE(z.time_is_limited);
    EXPECT_DOUBLE_EQ(z.time_limit_hard, 0.0);
}

TEST_F(Limits, DepthAndMate) {
    const struct {
        int depth, mate;
        bool limited;
        int limit;
    } cases[] = {{-1, -1, false, 0}, {0, -1, true, 0}, {5, -1, true, 5}, {-1, 3, true, 5},
                 {-1, 1, true, 1},   {7, 3, true, 7},  {-1, 0, true, -1}, {-1, 2000000000, true, 1999}};
    for (const auto& c : cases) {
        go_request r;
        r.depth = c.depth;
        r.mate = c.mate;
        const search_limits_record& l = limits_for(r);
        EXPECT_EQ(l.depth_is_limited, c.limited) << "depth " << c.depth << " mate " << c.mate;
        if (c.limited) {
            EXPECT_EQ(l.depth_limit, c.limit) << "depth " << c.depth << " mate " << c.mate;
        }
        EXPECT_FALSE(l.time_is_limited);
    }
}

TEST_F(Limits, InfiniteAndPonder) {
    go_request r;
    EXPECT_FALSE(limits_for(r).infinite);
    EXPECT_FALSE(test_shared().limits.go_infinite);
    r.infinite = true;
    EXPECT_TRUE(limits_for(r).infinite);
    EXPECT_TRUE(test_shared().limits.go_infinite);
    r = go_request{};
    r.ponder = true;
    r.wtime = 60;
    const search_limits_record& l = limits_for(r);
    EXPECT_TRUE(l.infinite);
    EXPECT_FALSE(l.go_infinite);
    EXPECT_TRUE(l.time_is_limited);  // applies once "ponderhit" clears infinite
}

// Each side reads its own clock; when only the opponent's came, it stands in for the mover's,
// so the search still ends by itself.
TEST_F(Limits, TheMoverClockCountsAndTheOpponentsStandsIn) {
    go_request r;
    r.wtime = 60;
    r.btime = 10;
    r.binc = 0.5;
    EXPECT_NEAR(limits_for(r, WHITE).time_limit_hard, 28.0, 1e-9);
    EXPECT_NEAR(limits_for(r, BLACK).time_limit_hard, 8.5, 1e-9);
    r.wtime = -1;
    const search_limits_record& l = limits_for(r, WHITE);
    EXPECT_TRUE(l.time_is_limited);
    EXPECT_NEAR(l.time_limit_hard, 8.5, 1e-9);
    r = go_request{};
    r.winc = 1;
    r.binc = 1;
    EXPECT_FALSE(limits_for(r, WHITE).time_is_limited);  // increments alone are no clock
}

TEST_F(Limits, PrepareEmptiesTheSearchRecords) {
    test_shared().go_moves.size = 5;
    test_shared().limits.depth_is_limited = true;
    test_shared().limits.time_is_limited = true;
    test_shared().limits.time_limit_soft = 3.0;
    test_shared().flow.can_stop = true;
    test_shared().flow.stop_requested = true;
    test_worker().counters.poll_countdown = 17;
    test_shared().flow.last_progress_time = 4.0;
    test_worker().counters.node_count = 99;
    test_worker().counters.seldepth = 9;
    test_worker().counters.tbhit_count = 3;
    test_shared().clock.elapsed = 2.0;
    test_worker().best.move = 0x123;
    test_worker().best.value = 50;
    test_worker().best.bound = BOUND_EXACT;
    test_worker().best.pv[0] = 0x123;
    test_worker().progress.want_stop = true;
    test_worker().progress.easy_move = true;
    test_worker().progress.previous_value = 12;

    search_prepare(&test_shared(), &test_worker());
    EXPECT_EQ(test_shared().go_moves.size, 0);
    EXPECT_FALSE(test_shared().limits.depth_is_limited);
    EXPECT_FALSE(test_shared().limits.time_is_limited);
    EXPECT_EQ(test_shared().limits.time_limit_soft, 0.0);
    EXPECT_FALSE(test_shared().flow.can_stop);
    EXPECT_FALSE(test_shared().flow.stop_requested);
    EXPECT_EQ(test_worker().counters.poll_countdown, POLL_INTERVAL);
    EXPECT_EQ(test_shared().flow.poll_interval, POLL_INTERVAL);
    EXPECT_EQ(test_shared().flow.last_progress_time, 0.0);
    EXPECT_EQ(test_worker().counters.node_count, 0);
    EXPECT_EQ(test_worker().counters.seldepth, 0);
    EXPECT_EQ(test_worker().counters.tbhit_count, 0);
    EXPECT_EQ(test_shared().clock.elapsed, 0.0);
    EXPECT_EQ(test_worker().best.move, 0);
    EXPECT_EQ(test_worker().best.value, 0);
    EXPECT_EQ(test_worker().best.bound, 0);
    EXPECT_EQ(test_worker().best.pv[0], 0);
    EXPECT_FALSE(test_worker().progress.want_stop);
    EXPECT_FALSE(test_worker().progress.easy_move);
    EXPECT_EQ(test_worker().progress.previous_value, 0);
}

// Under the Modern search one move takes at most a third of the usable clock (all of it for the
// last move before a control, half for the last two); the Classic search keeps its limits.
TEST_F(Limits, ModernTakesAtMostAThirdOfTheClock) {
    if (!modern_step(MODERN_CLOCK_CAP)) GTEST_SKIP() << "the cap is not among the Modern steps";
    const struct {
        const char* name;
        double time, inc;
        int movestogo;
        double classic_soft, classic_hard, modern_soft, modern_hard;
    } cases[] = {
        {"60 s", 60, 0, 0, 2.24, 28.0, 2.24, 56.0 / 3},
        // 2+2 late in a game: 29 increments ahead make a share larger than the clock.
        {"5 s + 2 s", 5, 2, 0, 61.75 / 30 * 1.2, 3.75, 1.25, 1.25},
        {"1 s + 1 s", 1, 1, 0, 0.45, 0.45, 0.15, 0.15},
        {"movestogo 1", 60, 0, 1, 56.0, 56.0, 56.0, 56.0},
        {"movestogo 2", 60, 0, 2, 33.6, 33.6, 28.0, 28.0},
        {"movestogo 3", 60, 0, 3, 56.0 / 3 * 1.2, 28.0, 56.0 / 3, 56.0 / 3},
    };
    // The cap holds the Modern share too, when that is larger than the Classic one.
    const double share = modern_step(MODERN_CLOCK_SHARE) ? 1.8 : 1.0;
    for (const auto& c : cases) {
        expect_clock_limits("Classic", c.time, c.inc, c.movestogo, c.classic_soft, c.classic_hard, c.name);
        double modern_soft = std::min(c.modern_soft * share, c.modern_hard);
        expect_clock_limits("Modern", c.time, c.inc, c.movestogo, modern_soft, c.modern_hard, c.name);
    }
}

// Under the Modern search a move's share of the clock is 1.8 times the Classic one, within the
// same usable clock; the hard limits stay the Classic ones.
TEST_F(Limits, ModernTakesALargerShare) {
    if (!modern_step(MODERN_CLOCK_SHARE)) GTEST_SKIP() << "the larger share is not among the Modern steps";
    const struct {
        const char* name;
        double time, inc;
        int movestogo;
        const char* allocation;
        double classic_soft, modern_soft, hard;
    } cases[] = {
        {"60 s", 60, 0, 0, "100", 2.24, 2.24 * 1.8, 28.0},
        {"5 s + 0.05 s", 5, 0.05, 0, "100", 5.2 / 30 * 1.2, 5.2 / 30 * 1.2 * 1.8, 2.6},
        {"Time Allocation 50", 60, 0, 0, "50", 1.12, 1.12 * 1.8, 28.0},
        // Either share is held to the usable clock.
        {"movestogo 1", 60, 0, 1, "100", 56.0, 56.0, 56.0},
    };
    for (const auto& c : cases) {
        set_option("Time Allocation", c.allocation);
        expect_clock_limits("Classic", c.time, c.inc, c.movestogo, c.classic_soft, c.hard, c.name);
        expect_clock_limits("Modern", c.time, c.inc, c.movestogo, c.modern_soft, c.hard, c.name);
    }
}

// The Modern search's soft limit by the best move's share of an iteration's root nodes: a move
// that took all of them is settled, one that took few is in doubt; the scale stays bounded.
TEST(NodeShare, SettledMovesStopSoonerAndContestedOnesLater) {
    EXPECT_NEAR(search_node_share_scale(1000, 1000), 0.65, 1e-9);
    EXPECT_NEAR(search_node_share_scale(500, 1000), 1.3, 1e-9);
    EXPECT_GT(search_node_share_scale(900, 1000), 0.5);
    EXPECT_LT(search_node_share_scale(900, 1000), 1.0);
    EXPECT_EQ(search_node_share_scale(0, 1000), 1.7);
    EXPECT_EQ(search_node_share_scale(0, 0), 1.0);
}

}  // namespace
