#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "board/make.h"
#include "board/movegen.h"
#include "book/book.h"
#include "egtb/syzygy.h"
#include "search/hash.h"
#include "search/level.h"
#include "search/modern.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/report.h"
#include "search/root.h"
#include "search/search.h"
#include "search/threads.h"

bool search_reads_input = true;
void (*search_input_hook)() = nullptr;
long long search_node_cap = 0;

// Past a "go nodes" limit the poll comes at least this often, so the search ends soon after.
static const int NODE_LIMIT_POLL = 1000;
// A helper thread looks at the stop flag this often; so does the main thread at its clock when
// helpers search beside it, since they may hold the cores and slow it down many times.
static const int HELPER_POLL_INTERVAL = 1024;
// The Modern search's share of the clock, against the Classic one's (MODERN_CLOCK_SHARE).
static const double MODERN_CLOCK_SHARE_FACTOR = 1.8;

void search_attach(search_shared* shared, search_worker* main) {
    shared->main = main;
    main->shared = shared;
    main->id = 0;
}

void search_worker_reset_counts(search_worker* worker, int poll_countdown) {
    worker->counters.poll_countdown = poll_countdown;
    worker->counters.seldepth = 0;
    worker->counters.node_count = 0;
    worker->counters.tbhit_count = 0;
    worker->published_nodes.store(0, std::memory_order_relaxed);
    worker->published_tbhits.store(0, std::memory_order_relaxed);
}

void search_prepare(search_shared* shared, search_worker* worker) {
    // The helpers of the last search may still be leaving it, reading what is reset here.
    threads_wait_idle(shared);
    shared->search_helpers = 0;
    shared->go_moves.size = 0;
    memset(&shared->limits, 0, sizeof shared->limits);
    // The tables' verdict is this search's own: a book move is reported without the last one's.
    shared->syzygy.root_verdict = SYZYGY_NONE;
    shared->limits.time_factor_normal = 1.2;
    shared->limits.time_factor_ponder = 1.6;
    shared->flow.can_stop = false;
    shared->flow.stop_requested = false;
    shared->flow.poll_interval = POLL_INTERVAL;
    shared->flow.last_progress_time = 0.0;
    shared->clock.elapsed = 0.0;
    shared->clock.nps = 0.0;
    shared->clock.cpu_load = 0.0;
    shared->clock.nodes = 0;
    shared->clock.tbhits = 0;
    search_worker_reset_counts(worker, POLL_INTERVAL);
    worker->best.move = 0;
    worker->best.value = 0;
    worker->best.bound = 0;
    worker->best.depth = 0;
    worker->best.pv[0] = 0;
    memset(&worker->progress, 0, sizeof worker->progress);
    worker->progress.soft_scale = 1.0;
}

// The soft and hard limits from the side to move's clock. Below about 2.1 s on the clock the
// usable share keeps half the clock less the per-move overhead, so short games still think and
// use their increment; above it, the share is 95 % of the clock less one second.
static void clock_limits(search_limits_record* limits, double time, double inc, int movestogo, double* soft_limit,
                         double* hard_limit) {
    double allocation = option_get_clamped("Time Allocation");
    // The Modern search spends a larger share of the clock on a move than the Classic one.
    if (modern_step(MODERN_CLOCK_SHARE) && search_modern_selected()) allocation *= MODERN_CLOCK_SHARE_FACTOR;
    limits->time_factor_normal = allocation * 1.2 * 0.01;
    limits->time_factor_ponder = allocation * 1.6 * 0.01;
    double overhead = option_get_clamped("Move Overhead") * 0.001;
    double share = time * 0.95 - 1.0;
    if (time * 0.5 - overhead > share) share = time * 0.5 - overhead;
    double time_max = time - overhead < share ? time - overhead : share;
    if (time_max < 0.0) time_max = 0.0;
    double total = inc * (movestogo - 1) + time_max;
    double per_move = total / movestogo;
    double factor = option_get_flag("Ponder") ? limits->time_factor_ponder : limits->time_factor_normal;
    double soft = per_move * factor;
    *soft_limit = soft < time_max ? soft : time_max;
    double hard = total * 0.5 > *soft_limit ? total * 0.5 : *soft_limit;
    *hard_limit = hard < time_max ? hard : time_max;
    // Under the Modern search one move takes at most a third of the usable clock: all of it for
    // the last move before a control, half for the last two.
    if (modern_step(MODERN_CLOCK_CAP) && search_modern_selected()) {
        double cap = movestogo == 1 ? time_max : movestogo == 2 ? time_max * 0.5 : time_max / 3.0;
        if (*hard_limit > cap) *hard_limit = cap;
        if (*soft_limit > cap) *soft_limit = cap;
    }
}

void search_set_limits(search_shared* shared, const go_request* request, int side_to_move) {
    search_limits_record& limits = shared->limits;
    // Step 1. Depth or mate (a mate in n needs 2n - 1 plies; beyond the last iteration it is the same)
    if (request->depth >= 0) {
        limits.depth_is_limited = true;
        limits.depth_limit = request->depth;
    } else if (request->mate >= 0) {
        limits.depth_is_limited = true;
        limits.depth_limit = request->mate > 1000 ? 1999 : 2 * request->mate - 1;
    }
    // Steps 2-4. The mover's clock and increment; movestogo 1..30 (30 when absent). When only the
    // opponent's clock came, it stands in for the mover's: the game is timed, and a search without
    // a limit would never answer.
    bool black = side_to_move == BLACK;
    double time = black ? request->btime : request->wtime;
    double inc = black ? request->binc : request->winc;
    if (time < 0.0) {
        time = black ? request->wtime : request->btime;
        inc = black ? request->winc : request->binc;
    }
    int movestogo = request->movestogo;
    if (movestogo <= 0 || movestogo > 30) movestogo = 30;
    if (inc < 0.0) inc = 0.0;
    // Steps 5-6. A fixed time, a share of the clock, or both: then the earlier limit ends the search
    if (request->movetime >= 0.0) {
        limits.time_limit_hard = request->movetime;
        limits.time_limit_soft = 5.0 * request->movetime;
        limits.time_is_limited = true;
    }
    if (time >= 0.0) {
        double soft = 0.0, hard = 0.0;
        clock_limits(&limits, time, inc, movestogo, &soft, &hard);
        if (!limits.time_is_limited || soft < limits.time_limit_soft) limits.time_limit_soft = soft;
        if (!limits.time_is_limited || hard < limits.time_limit_hard) limits.time_limit_hard = hard;
        limits.time_is_limited = true;
    }
    // Step 7. Infinite and ponder searches wait for "stop" or "ponderhit"
    if (request->infinite || request->ponder) limits.infinite = true;
    if (request->infinite) limits.go_infinite = true;
    // A node budget ends the search like the other limits, once an iteration is complete.
    if (request->nodes >= 0) {
        limits.nodes_is_limited = true;
        limits.node_limit = request->nodes;
    }
    if (search_node_cap > 0 && (!limits.nodes_is_limited || limits.node_limit > search_node_cap)) {
        limits.nodes_is_limited = true;
        limits.node_limit = search_node_cap;
    }
}

void search_refresh_stats(search_worker* worker) {
    if (worker != worker->shared->main) return;
    search_clock_record& clock = worker->shared->clock;
    clock.nodes = threads_total_nodes(worker->shared);
    clock.tbhits = threads_total_tbhits(worker->shared);
    clock.elapsed = stopwatch_real(&clock.watch);
    clock.nps = clock.elapsed > 0.0 ? (double)clock.nodes / clock.elapsed : 0.0;
    clock.cpu_load = stopwatch_cpu_load(&clock.watch);
}

void search_record_best(search_worker* worker, int move, int value, int bound, int depth, const move_code* line) {
    best_line_record& best = worker->best;
    root_progress_record& progress = worker->progress;
    best.move = move;
    best.value = value;
    best.bound = bound;
    best.depth = depth;
    int i = 0;
    while (line[i] != 0 && i < HEIGHT_LIMIT) {
        best.pv[i] = line[i];
        i++;
    }
    best.pv[i] = 0;
    search_refresh_stats(worker);
    if (depth > 1) {
        if (value <= progress.previous_value - 40) {
            progress.value_dropped = true;
            progress.easy_move = false;
            progress.want_stop = false;
        } else {
            progress.value_dropped = false;
        }
    }
}

static bool node_budget_spent(const search_worker* worker) {
    const search_limits_record& limits = worker->shared->limits;
    return limits.nodes_is_limited && threads_total_nodes(worker->shared) >= limits.node_limit;
}

// Brings the next poll forward to where a node budget runs out.
static void schedule_node_limit_poll(search_worker* worker) {
    const search_limits_record& limits = worker->shared->limits;
    if (!limits.nodes_is_limited) return;
    // The helpers spend the budget too: the main thread looks again before its share is used,
    // and soon in any case, since helpers that have stopped no longer share it.
    int helpers = worker->shared->search_helpers;
    long long left = (limits.node_limit - threads_total_nodes(worker->shared)) / (1 + helpers);
    if (helpers > 0 && left > HELPER_POLL_INTERVAL) left = HELPER_POLL_INTERVAL;
    if (left <= 0) left = NODE_LIMIT_POLL;
    if (left < worker->counters.poll_countdown) worker->counters.poll_countdown = (int)left;
}

// A helper's poll: it publishes its counts and leaves its search once the main thread's ended
// or, under a node budget, once the counts published by all threads have spent it.
static void search_poll_helper(search_worker* worker) {
    const search_shared* shared = worker->shared;
    worker->published_nodes.store(worker->counters.node_count, std::memory_order_relaxed);
    worker->published_tbhits.store(worker->counters.tbhit_count, std::memory_order_relaxed);
    worker->counters.poll_countdown = HELPER_POLL_INTERVAL;
    if (shared->helpers_stop.load(std::memory_order_relaxed)) longjmp(worker->abort_point, 1);
    if (shared->limits.nodes_is_limited) {
        long long published = shared->main->published_nodes.load(std::memory_order_relaxed);
        for (int i = 0; i < shared->search_helpers; i++) {
            published += shared->helpers[i]->published_nodes.load(std::memory_order_relaxed);
        }
        if (published >= shared->limits.node_limit) longjmp(worker->abort_point, 1);
    }
}

void search_poll(search_worker* worker) {
    search_shared* shared = worker->shared;
    if (worker != shared->main) {
        search_poll_helper(worker);
        return;
    }
    if (shared->search_helpers > 0) worker->published_nodes.store(worker->counters.node_count, std::memory_order_relaxed);
    const search_limits_record& limits = shared->limits;
    root_progress_record& progress = worker->progress;
    // Step 1. Progress lines, at most one set a second
    uci_report_progress(worker);
    // Step 2. Input: every waiting command line is handled before the search goes on
    if (!shared->flow.stop_requested && search_reads_input && search_input_hook != nullptr && input_available()) {
        search_input_hook();
    }
    // Step 3. Depth limit passed by the iteration now searched
    if (limits.depth_is_limited && progress.depth > limits.depth_limit) progress.want_stop = true;
    // Step 4. Time: the hard limit always, the soft one at the first root move of a steady iteration
    if (limits.time_is_limited) {
        double elapsed = shared->clock.elapsed;
        if (elapsed >= limits.time_limit_hard) progress.want_stop = true;
        if (elapsed >= limits.time_limit_soft * progress.soft_scale && !progress.value_dropped &&
            !progress.value_dropped_before && progress.move_index == 0) {
            progress.want_stop = true;
        }
    }
    if (node_budget_spent(worker)) progress.want_stop = true;
    // Step 5. Abort once one iteration is complete, on "stop" or a limit outside ponder and infinite
    if (shared->flow.can_stop && (shared->flow.stop_requested || (progress.want_stop && !limits.infinite))) {
        longjmp(worker->abort_point, 1);
    }
    schedule_node_limit_poll(worker);
}

// The book step: a weighted-random book move and the heaviest reply as the expected answer.
static bool search_book_move(search_worker* worker, const board_state* game_board) {
    // A GUI that analyses wants the search's lines, not the book's single move.
    if (!option_get_flag("OwnBook") || worker->shared->limits.go_infinite || option_get_flag("UCI_AnalyseMode")) {
        return false;
    }
    board_state* board = &worker->board;
    *board = *game_board;
    // Under "searchmoves" the root list is shorter than the legal moves: the book keeps to it.
    move_list legal;
    gen_legal(&legal, board);
    const move_list* allowed = worker->shared->go_moves.size < legal.size ? &worker->shared->go_moves : nullptr;
    int move = book_pick_move(board, true, allowed);
    if (move == 0) return false;
    undo_record undo;
    board_make_move(board, move, &undo);
    int reply = book_pick_move(board, false);
    move_code line[3] = {(move_code)move, (move_code)reply, 0};
    search_record_best(worker, move, 1, BOUND_EXACT, 1, line);
    uci_report_best_line(worker);
    return true;
}

// The last step: a strength level's chosen root move becomes the best line and is reported.
static void search_settle_level(search_worker* worker) {
    const level_record* level = &worker->shared->level;
    if (!level->active || worker->best.move == 0) return;
    int chosen = level_pick(worker->root.entries, worker->root.count, level);
    if (chosen == 0) return;
    const root_entry& e = worker->root.entries[chosen];
    search_record_best(worker, e.move, e.value, e.bound, e.depth, e.pv);
    uci_report_chosen_line(worker);
}

// The node share's rule (MODERN_NODE_SHARE): from this depth, the soft limit scales with the best
// move's part of the nodes the main thread spent on the root moves in the iteration.
static const int NODE_SHARE_MIN_DEPTH = 6;

double search_node_share_scale(uint64_t best_nodes, uint64_t total_nodes) {
    if (total_nodes == 0) return 1.0;
    double scale = (1.5 - (double)best_nodes / (double)total_nodes) * 1.3;
    return scale < 0.5 ? 0.5 : scale > 1.7 ? 1.7 : scale;
}

static void modern_node_share_scale(search_worker* worker, int depth) {
    const root_move_list_record& root = worker->root;
    if (depth < NODE_SHARE_MIN_DEPTH || root.count < 2) return;
    uint64_t total = 0, best = 0;
    for (int i = 0; i < root.count; i++) {
        total += root.entries[i].pass_nodes;
        if (root.entries[i].move == worker->best.move) best = root.entries[i].pass_nodes;
    }
    if (total > 0) worker->progress.soft_scale = search_node_share_scale(best, total);
}

// After each iteration: whether the search has what it needs (the time shares of a steady,
// changing or easy search; the depth and node limits).
static void search_iteration_done(search_worker* worker, int depth) {
    const search_limits_record& limits = worker->shared->limits;
    root_progress_record& progress = worker->progress;
    const root_move_list_record& root = worker->root;
    if (depth == 1 && root.count >= 2 && root.entries[0].sort_value >= root.entries[1].sort_value + 150) {
        progress.easy_move = true;
    }
    if (depth > 1) {
        progress.value_dropped_before = progress.value_dropped;
        progress.value_dropped = false;
    }
    progress.previous_value = worker->best.value;
    if (limits.depth_is_limited && depth >= limits.depth_limit) progress.want_stop = true;
    if (limits.time_is_limited) {
        if (modern_step(MODERN_NODE_SHARE) && worker->shared->params.modern) modern_node_share_scale(worker, depth);
        double e = worker->shared->clock.elapsed;
        double s = limits.time_limit_soft * progress.soft_scale;
        if (e >= 0.75 * s && !progress.value_dropped_before) progress.want_stop = true;
        if (e >= 0.5 * s && !progress.value_dropped_before && !progress.best_changed) progress.want_stop = true;
        if (e >= 0.2 * s && progress.easy_move) progress.want_stop = true;
    }
    if (node_budget_spent(worker)) progress.want_stop = true;
}

void search_run(search_worker* worker, const board_state* game_board) {
    search_shared* shared = worker->shared;
    search_limits_record& limits = shared->limits;
    // Step 1. Clock
    stopwatch_reset(&shared->clock.watch);
    // Step 2. Book
    if (search_book_move(worker, game_board)) return;
    // Step 3. A strength level's budget; a single legal move gets a short search
    level_begin_search(&shared->level, &limits, game_board->key_position);
    if (shared->go_moves.size <= 1) {
        limits.depth_is_limited = true;
        limits.depth_limit = 4;
    }
    // Step 4. Abort point
    // The helpers are told to stop and left to do so: the move does not wait for threads that
    // may hold the cores; whatever reads their state next waits for them (threads_wait_idle).
    if (setjmp(worker->abort_point) != 0) {
        threads_signal_stop(shared);
        search_refresh_stats(worker);
        search_settle_level(worker);
        return;
    }
    // Step 5. Board, clock, table generation, history and parameters
    worker->board = *game_board;
    stopwatch_start(&shared->clock.watch);
    shared->history_fresh = hash_table.pristine;
    hash_new_search();
    history_reset(&worker->history);
    modern_stack_reset(&worker->modern);
    search_read_parameters(&shared->params);
    if (shared->params.modern) modern_history_begin(&worker->modern_history, shared->history_fresh);
    // Step 6. Root move list, kept to the moves that keep the Syzygy tables' result (the
    // helpers take the same list)
    syzygy_root_filter(&shared->syzygy, &worker->board, &shared->go_moves);
    root_list_init(worker, &shared->go_moves);
    // Step 7. Helpers, and the first poll of a node budget. A strength level searches alone:
    // its budget and its choice are the same whatever the thread count.
    bool with_helpers = shared->helper_count > 0 && !level_is_limited(&shared->level);
    if (with_helpers) {
        shared->flow.poll_interval = HELPER_POLL_INTERVAL;
        if (worker->counters.poll_countdown > HELPER_POLL_INTERVAL) worker->counters.poll_countdown = HELPER_POLL_INTERVAL;
    }
    shared->game_board = *game_board;
    threads_start_search(shared, with_helpers);
    schedule_node_limit_poll(worker);

    // Step 8. Iterative deepening
    for (int d = 1; d <= 63; d++) {
        uci_send_line("info depth %d", d);
        worker->progress.value_dropped = false;
        worker->progress.best_changed = false;
        worker->board = *game_board;
        if (shared->params.modern) {
            modern_iteration(worker, d);
        } else {
            search_root_pass(worker, d, d <= 1);
        }
        search_refresh_stats(worker);
        const search_clock_record& clock = shared->clock;
        uci_send_line("info depth %d seldepth %d time %.0f nodes %lld nps %.0f tbhits %lld", d,
                      worker->counters.seldepth, clock.elapsed * 1000.0, clock.nodes, clock.nps, clock.tbhits);
        shared->flow.can_stop = true;
        search_iteration_done(worker, d);
        if (shared->flow.stop_requested || (worker->progress.want_stop && !limits.infinite)) break;
    }
    threads_signal_stop(shared);
    search_settle_level(worker);
}
