// What a search works on: one record all search threads share and one worker record per
// thread. Every field of both is plain data, so the abort's long jump may unwind any frame
// that holds them.
#ifndef ORLAX_SEARCH_STATE_H
#define ORLAX_SEARCH_STATE_H

#include <atomic>
#include <csetjmp>
#include <type_traits>

#include "base/runtime.h"
#include "egtb/syzygy.h"
#include "search/history.h"
#include "search/level.h"
#include "search/modern.h"
#include "search/modern_history.h"
#include "search/params.h"
#include "search/wdl.h"
#include "types.h"

struct search_limits_record {
    bool infinite;
    bool go_infinite;
    bool depth_is_limited;
    int depth_limit;
    bool time_is_limited;
    double time_limit_soft;
    double time_limit_hard;
    bool nodes_is_limited;
    long long node_limit;
    // The share of the clock the search plans to use, normal and when pondering.
    double time_factor_normal;
    double time_factor_ponder;
};

struct search_flow_record {
    bool can_stop;
    bool stop_requested;
    int poll_interval;
    double last_progress_time;
};

// The search's clock and the figures of its last reading: every line of one report prints
// these, so the lines agree with each other.
struct search_clock_record {
    stopwatch watch;
    double elapsed;
    double nps;
    double cpu_load;
    // All threads' nodes and tablebase hits at that reading.
    long long nodes;
    long long tbhits;
};

struct search_counters_record {
    long long node_count;
    long long tbhit_count;
    int seldepth;
    int poll_countdown;
};

// One root move's latest result; the root list is kept sorted by depth, then value.
struct root_entry {
    int move;
    int depth;
    int seldepth;
    int value;
    int bound;
    double time;
    uint64_t nodes;
    // The main thread's nodes under the move in the iteration searched now (the Modern root).
    uint64_t pass_nodes;
    int sort_value;
    move_code pv[HEIGHT_LIMIT + 1];
};

struct root_move_list_record {
    int count;
    root_entry entries[MOVE_LIST_CAPACITY];
};

struct best_line_record {
    int move;
    int value;
    int bound;
    int depth;
    move_code pv[HEIGHT_LIMIT + 1];
};

struct root_progress_record {
    int depth;
    int move;
    int move_index;
    int move_count;
    int previous_value;
    bool value_dropped;
    bool value_dropped_before;
    bool best_changed;
    bool easy_move;
    bool want_stop;
    // The soft time limit's scale: 1 but where the Modern search's share of the nodes spent on
    // the best move says the move is settled (less) or in doubt (more).
    double soft_scale;
};

struct search_worker;

// The most search threads: the main one and its helpers.
const int THREADS_MAX = 256;

// What every search thread reads: the limits, the stop flag, the clock, the parameters, the
// strength level, the tablebase settings and the root's win-draw-loss state. The
// transposition table (hash.h) is the other shared part. The main thread alone writes this
// record while a search runs; the helpers read what it set before it woke them.
struct search_shared {
    search_limits_record limits;
    search_flow_record flow;
    search_clock_record clock;
    search_params_record params;
    level_record level;
    syzygy_search_record syzygy;
    wdl_root_record wdl;
    // The root moves the "go" asks for.
    move_list go_moves;
    // The thread that owns the clock, the input and the output.
    search_worker* main;
    // The helper threads' workers (threads.h), how many of them take part in this search,
    // and the position they search: a copy, since the game board may change while helpers
    // are still leaving a finished search.
    int helper_count;
    int search_helpers;
    search_worker* helpers[THREADS_MAX - 1];
    board_state game_board;
    // The table was empty when the search began (a new game or a cleared table): the history
    // starts empty too.
    bool history_fresh;
    // Set by the main thread when its search ends: every helper leaves its search.
    std::atomic<bool> helpers_stop;
};

// What one search thread works on alone.
struct search_worker {
    search_shared* shared;
    board_state board;
    search_counters_record counters;
    best_line_record best;
    root_progress_record progress;
    root_move_list_record root;
    search_history_record history;
    modern_stack_record modern;
    modern_history_record modern_history;
    // Where the abort jumps back to, in the thread's own search.
    jmp_buf abort_point;
    // 0 for the main thread, 1.. for the helpers.
    int id;
    // A helper's node and tablebase counts as of its last poll, for the main thread's totals.
    std::atomic<long long> published_nodes;
    std::atomic<long long> published_tbhits;
};

static_assert(std::is_trivially_destructible<search_shared>::value, "the abort unwinds frames holding it");
static_assert(std::is_trivially_destructible<search_worker>::value, "the abort unwinds frames holding it");

#endif
