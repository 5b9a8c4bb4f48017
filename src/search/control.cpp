#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "board/make.h"
#include "board/movegen.h"
#include "book/book.h"
#include "egtb/syzygy.h"
#include "search/hash.h"
#include "search/level.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/report.h"
#include "search/root.h"
#include "search/search.h"
#include "shell/options.h"
#include "shell/runtime.h"
#include "shell/uci.h"

search_limits_record search_limits;
search_flow_record search_flow;
search_stats_record search_stats;
best_line_record best_line;
root_progress_record root_progress;
move_list go_move_list;
double time_factor_normal = 1.2;
double time_factor_ponder = 1.6;
bool search_reads_input = true;
long long search_node_cap = 0;

// The searches work on this copy of the game board; the abort jumps back to search_run.
static board_state search_board;
static jmp_buf search_abort_point;

// Past a "go nodes" limit the poll comes at least this often, so the search ends soon after.
static const int NODE_LIMIT_POLL = 1000;

void search_prepare() {
    go_move_list.size = 0;
    memset(&search_limits, 0, sizeof search_limits);
    search_flow.can_stop = false;
    search_flow.stop_requested = false;
    search_flow.poll_countdown = POLL_INTERVAL;
    search_flow.poll_interval = POLL_INTERVAL;
    search_flow.last_progress_time = 0.0;
    search_stats.elapsed = 0.0;
    search_stats.nps = 0.0;
    search_stats.cpu_load = 0.0;
    search_stats.seldepth = 0;
    search_stats.node_count = 0;
    search_stats.tbhit_count = 0;
    best_line.move = 0;
    best_line.value = 0;
    best_line.bound = 0;
    best_line.depth = 0;
    best_line.pv[0] = 0;
    memset(&root_progress, 0, sizeof root_progress);
}

// The soft and hard limits from the side to move's clock. Below about 2.1 s on the clock the
// usable share keeps half the clock less the per-move overhead, so short games still think and
// use their increment; above it, the share is 95 % of the clock less one second.
static void clock_limits(double time, double inc, int movestogo, double* soft_limit, double* hard_limit) {
    double allocation = option_get_clamped("Time Allocation");
    time_factor_normal = allocation * 1.2 * 0.01;
    time_factor_ponder = allocation * 1.6 * 0.01;
    double overhead = option_get_clamped("Move Overhead") * 0.001;
    double share = time * 0.95 - 1.0;
    if (time * 0.5 - overhead > share) share = time * 0.5 - overhead;
    double time_max = time - overhead < share ? time - overhead : share;
    if (time_max < 0.0) time_max = 0.0;
    double total = inc * (movestogo - 1) + time_max;
    double per_move = total / movestogo;
    double factor = option_get_flag("Ponder") ? time_factor_ponder : time_factor_normal;
    double soft = per_move * factor;
    *soft_limit = soft < time_max ? soft : time_max;
    double hard = total * 0.5 > *soft_limit ? total * 0.5 : *soft_limit;
    *hard_limit = hard < time_max ? hard : time_max;
}

void search_set_limits(const go_request* request, int side_to_move) {
    search_limits_record& limits = search_limits;
    // Step 1: depth or mate (a mate in n needs 2n - 1 plies; beyond the last iteration it is the same).
    if (request->depth >= 0) {
        limits.depth_is_limited = true;
        limits.depth_limit = request->depth;
    } else if (request->mate >= 0) {
        limits.depth_is_limited = true;
        limits.depth_limit = request->mate > 1000 ? 1999 : 2 * request->mate - 1;
    }
    // Steps 2-4. When only the opponent's clock came, it stands in for the mover's: the game is
    // timed, and a search without a limit would never answer.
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
    // Steps 5-6: a fixed time, a share of the clock, or both: then the earlier limit ends the search.
    if (request->movetime >= 0.0) {
        limits.time_limit_hard = request->movetime;
        limits.time_limit_soft = 5.0 * request->movetime;
        limits.time_is_limited = true;
    }
    if (time >= 0.0) {
        double soft = 0.0, hard = 0.0;
        clock_limits(time, inc, movestogo, &soft, &hard);
        if (!limits.time_is_limited || soft < limits.time_limit_soft) limits.time_limit_soft = soft;
        if (!limits.time_is_limited || hard < limits.time_limit_hard) limits.time_limit_hard = hard;
        limits.time_is_limited = true;
    }
    // Step 7.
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

void search_refresh_stats() {
    search_stats.elapsed = stopwatch_real(&search_stats.watch);
    search_stats.nps = search_stats.elapsed > 0.0 ? (double)search_stats.node_count / search_stats.elapsed : 0.0;
    search_stats.cpu_load = stopwatch_cpu_load(&search_stats.watch);
}

void search_record_best(int move, int value, int bound, int depth, const move_code* line) {
    best_line.move = move;
    best_line.value = value;
    best_line.bound = bound;
    best_line.depth = depth;
    int i = 0;
    while (line[i] != 0 && i < HEIGHT_LIMIT) {
        best_line.pv[i] = line[i];
        i++;
    }
    best_line.pv[i] = 0;
    search_refresh_stats();
    if (depth > 1) {
        if (value <= root_progress.previous_value - 40) {
            root_progress.value_dropped = true;
            root_progress.easy_move = false;
            root_progress.want_stop = false;
        } else {
            root_progress.value_dropped = false;
        }
    }
}

static bool node_budget_spent() {
    return search_limits.nodes_is_limited && search_stats.node_count >= search_limits.node_limit;
}

// Brings the next poll forward to where a node budget runs out.
static void schedule_node_limit_poll() {
    if (!search_limits.nodes_is_limited) return;
    long long left = search_limits.node_limit - search_stats.node_count;
    if (left <= 0) left = NODE_LIMIT_POLL;
    if (left < search_flow.poll_countdown) search_flow.poll_countdown = (int)left;
}

void search_poll() {
    // Step 1.
    uci_report_progress();
    // Step 2: every waiting command line is handled before the search goes on.
    if (!search_flow.stop_requested && search_reads_input && input_available()) {
        do {
            uci_loop_step();
        } while (!search_flow.stop_requested && input_available());
    }
    // Steps 3-4.
    if (search_limits.depth_is_limited && root_progress.depth > search_limits.depth_limit) root_progress.want_stop = true;
    if (search_limits.time_is_limited) {
        if (search_stats.elapsed >= search_limits.time_limit_hard) root_progress.want_stop = true;
        if (search_stats.elapsed >= search_limits.time_limit_soft && !root_progress.value_dropped &&
            !root_progress.value_dropped_before && root_progress.move_index == 0) {
            root_progress.want_stop = true;
        }
    }
    if (node_budget_spent()) root_progress.want_stop = true;
    // Step 5.
    if (search_flow.can_stop &&
        (search_flow.stop_requested || (root_progress.want_stop && !search_limits.infinite))) {
        longjmp(search_abort_point, 1);
    }
    schedule_node_limit_poll();
}

// The book step: a weighted-random book move and the heaviest reply as the expected answer.
static bool search_book_move(const board_state* game_board) {
    // A GUI that analyses wants the search's lines, not the book's single move.
    if (!option_get_flag("OwnBook") || search_limits.go_infinite || option_get_flag("UCI_AnalyseMode")) return false;
    search_board = *game_board;
    // Under "searchmoves" the root list is shorter than the legal moves: the book keeps to it.
    move_list legal;
    gen_legal(&legal, &search_board);
    const move_list* allowed = go_move_list.size < legal.size ? &go_move_list : nullptr;
    int move = book_pick_move(&search_board, true, allowed);
    if (move == 0) return false;
    undo_record undo;
    board_make_move(&search_board, move, &undo);
    int reply = book_pick_move(&search_board, false);
    move_code line[3] = {(move_code)move, (move_code)reply, 0};
    search_record_best(move, 1, BOUND_EXACT, 1, line);
    uci_report_best_line();
    return true;
}

void search_run(const board_state* game_board) {
    // Steps 1-2.
    stopwatch_reset(&search_stats.watch);
    if (search_book_move(game_board)) return;
    // Step 3.
    level_begin_search(&search_limits, game_board->key_position);
    if (go_move_list.size <= 1) {
        search_limits.depth_is_limited = true;
        search_limits.depth_limit = 4;
    }
    // Step 4.
    if (setjmp(search_abort_point) != 0) {
        search_refresh_stats();
        level_settle();
        return;
    }
    // Steps 5-7.
    search_board = *game_board;
    stopwatch_start(&search_stats.watch);
    hash_new_search();
    search_tables_reset();
    search_read_parameters();
    move_list root_moves = go_move_list;
    syzygy_root_filter(&search_board, &root_moves);
    root_list_init(&root_moves, &search_board);
    schedule_node_limit_poll();

    // Step 8: iterative deepening.
    for (int d = 1; d <= 63; d++) {
        uci_send_line("info depth %d", d);
        root_progress.value_dropped = false;
        root_progress.best_changed = false;
        search_board = *game_board;
        search_root_pass(&search_board, d, d <= 1);
        search_refresh_stats();
        uci_send_line("info depth %d seldepth %d time %.0f nodes %lld nps %.0f tbhits %lld", d, search_stats.seldepth,
                      search_stats.elapsed * 1000.0, search_stats.node_count, search_stats.nps,
                      search_stats.tbhit_count);
        search_flow.can_stop = true;
        if (d == 1 && root_move_list.count >= 2 &&
            root_move_list.entries[0].sort_value >= root_move_list.entries[1].sort_value + 150) {
            root_progress.easy_move = true;
        }
        if (d > 1) {
            root_progress.value_dropped_before = root_progress.value_dropped;
            root_progress.value_dropped = false;
        }
        root_progress.previous_value = best_line.value;
        if (search_limits.depth_is_limited && d >= search_limits.depth_limit) root_progress.want_stop = true;
        if (search_limits.time_is_limited) {
            double e = search_stats.elapsed;
            double s = search_limits.time_limit_soft;
            if (e >= 0.75 * s && !root_progress.value_dropped_before) root_progress.want_stop = true;
            if (e >= 0.5 * s && !root_progress.value_dropped_before && !root_progress.best_changed) {
                root_progress.want_stop = true;
            }
            if (e >= 0.2 * s && root_progress.easy_move) root_progress.want_stop = true;
        }
        if (node_budget_spent()) root_progress.want_stop = true;
        if (search_flow.stop_requested || (root_progress.want_stop && !search_limits.infinite)) break;
    }
    level_settle();
}
