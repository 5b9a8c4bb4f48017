// The Modern search's iteration: a root pass inside an aspiration window around the last
// iteration's value, widened and searched again when the value falls outside it.
#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/make.h"
#include "board/notation.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/level.h"
#include "search/modern.h"
#include "search/node.h"
#include "search/report.h"
#include "search/root.h"
#include "search/search.h"
#include "search/state.h"
#include "search/threads.h"

namespace {

// The first half-width of the window and the iteration from which the window is used.
const int ASPIRATION_DELTA = 20;
const int ASPIRATION_MIN_DEPTH = 4;
// Past this half-width the window is the whole score range.
const int ASPIRATION_DELTA_MAX = 600;
// Late quiet root moves: from this depth and this many moves into the list, a ply less (two
// from the second number on), searched again at full depth when they beat the best value.
const int ROOT_REDUCTION_MIN_DEPTH = 4;
const int ROOT_REDUCTION_FIRST = 4;
const int ROOT_REDUCTION_SECOND = 12;

// The reduction of the root move at index i (0 first), searched to new_depth at the iteration's
// depth; an extended move keeps its depth. From the minimum depth on, the reduced search keeps
// at least a ply.
int root_reduction(const board_state* board, int move, int i, int depth, int new_depth) {
    if (!modern_step(MODERN_ROOT_REDUCTION) || depth < ROOT_REDUCTION_MIN_DEPTH || i < ROOT_REDUCTION_FIRST ||
        new_depth == depth || move_is_tactical(move, board)) {
        return 0;
    }
    return i < ROOT_REDUCTION_SECOND ? 1 : 2;
}

// Records the root move's result: an upper bound at or below the window's lower edge, a
// lower bound at or above its upper edge, otherwise exact.
int modern_entry_update(search_worker* worker, root_entry* e, int depth, int v, int alpha_used, int beta_used,
                        int move, const move_code* child) {
    e->depth = depth;
    e->seldepth = worker->counters.seldepth;
    e->value = v;
    if (v <= alpha_used) {
        e->bound = BOUND_UPPER;
        e->sort_value = -SCORE_INFINITE;
    } else if (v >= beta_used) {
        e->bound = BOUND_LOWER;
        e->sort_value = SCORE_INFINITE;
    } else {
        e->bound = BOUND_EXACT;
        e->sort_value = v;
    }
    line_join(e->pv, move, child);
    bool main = worker == worker->shared->main;
    e->time = main ? worker->shared->clock.elapsed : 0.0;
    e->nodes = (uint64_t)(main ? threads_total_nodes(worker->shared) : worker->counters.node_count);
    return e->bound;
}

int root_entry_index(const root_move_list_record* root, int move) {
    for (int i = 0; i < root->count; i++) {
        if (root->entries[i].move == move) return i;
    }
    return 0;
}

// One pass over the root moves inside (alpha, beta): the first move with the window, the
// others with a null window at the best value so far and again with the window when they
// beat it. A value at or above beta ends the pass. Returns the best value (SCORE_NONE for
// an empty list).
int modern_root_pass(search_worker* worker, int depth, int alpha, int beta) {
    board_state* board = &worker->board;
    root_move_list_record& root = worker->root;
    root_progress_record& progress = worker->progress;
    worker->counters.node_count++;
    worker->counters.poll_countdown--;
    int count = root.count;
    if (count == 0) return SCORE_NONE;
    bool main = worker == worker->shared->main;
    modern_stack_record* stack = &worker->modern;
    modern_at(stack, 0)->static_eval = SCORE_NONE;
    // The moves in the order the pass starts with: re-sorting the list as results come in
    // moves entries past the one searched.
    move_code order[MOVE_LIST_CAPACITY];
    for (int i = 0; i < count; i++) order[i] = (move_code)root.entries[i].move;
    int best = SCORE_NONE;
    move_code child[HEIGHT_LIMIT + 1];
    move_code line[HEIGHT_LIMIT + 1];

    for (int i = 0; i < count; i++) {
        int move = order[i];
        progress.depth = depth;
        progress.move = move;
        progress.move_index = i;
        progress.move_count = count;
        search_refresh_stats(worker);
        if (main && worker->shared->clock.elapsed >= 1.0) {
            char text[6];
            move_format(move, option_get_flag("UCI_Chess960"), text);
            uci_send_line("info currmove %s currmovenumber %d", text, i + 1);
        }
        int new_depth = root_new_depth(board, move, depth, count);
        int r = root_reduction(board, move, i, depth, new_depth);
        modern_at(stack, 0)->move = move;
        modern_at(stack, 0)->piece_to = history_index(move, board);
        uint64_t nodes_before = worker->counters.node_count;
        undo_record undo;
        board_make_move(board, move, &undo);
        int alpha_used = best > alpha ? best : alpha;
        int v;
        if (i == 0) {
            v = -search_modern(worker, -beta, -alpha, new_depth, 1, child, NODE_PV, CHECK_UNKNOWN);
        } else {
            v = -search_modern(worker, -alpha_used - 1, -alpha_used, new_depth - r, 1, child, NODE_CUT, CHECK_UNKNOWN);
            if (r > 0 && v > alpha_used) {
                v = -search_modern(worker, -alpha_used - 1, -alpha_used, new_depth, 1, child, NODE_CUT, CHECK_UNKNOWN);
            }
            if (v > alpha_used) {
                progress.best_changed = true;
                progress.easy_move = false;
                progress.want_stop = false;
                v = -search_modern(worker, -beta, -alpha_used, new_depth, 1, child, NODE_PV, CHECK_UNKNOWN);
            }
        }
        board_unmake_move(board, move, &undo);
        search_refresh_stats(worker);
        root_entry* entry = &root.entries[root_entry_index(&root, move)];
        entry->pass_nodes += (uint64_t)(worker->counters.node_count - nodes_before);
        int bound = modern_entry_update(worker, entry, depth, v, alpha_used, beta, move, child);
        line_join(line, move, child);
        root_list_sort(&root);

        bool report = depth > 1 ? i == 0 || v > alpha_used : i == count - 1;
        if (main && report) uci_report_lines(worker, worker->shared->params.multipv);
        if (v > best) {
            if (best == SCORE_NONE || v > alpha_used) search_record_best(worker, move, v, bound, depth, line);
            best = v;
        }
        if (v >= beta) break;
    }
    if (best > alpha && best < beta) root_store_line(board, worker->best.pv);
    return best;
}

}  // namespace

void modern_iteration(search_worker* worker, int depth) {
    for (int i = 0; i < worker->root.count; i++) worker->root.entries[i].pass_nodes = 0;
    // A strength level or MultiPV searches several root moves with exact values: the Classic
    // root pass does that, over the Modern node.
    if (level_root_width(&worker->shared->level, worker->shared->params.multipv) > 1) {
        search_root_pass(worker, depth, depth <= 1);
        return;
    }
    int previous = worker->best.value;
    if (!modern_step(MODERN_ASPIRATION) || depth < ASPIRATION_MIN_DEPTH || worker->best.move == 0 ||
        previous > SCORE_MATE_THRESHOLD || previous < -SCORE_MATE_THRESHOLD) {
        modern_root_pass(worker, depth, -SCORE_INFINITE, SCORE_INFINITE);
        return;
    }
    int delta = ASPIRATION_DELTA;
    int alpha = previous - delta > -SCORE_INFINITE ? previous - delta : -SCORE_INFINITE;
    int beta = previous + delta < SCORE_INFINITE ? previous + delta : SCORE_INFINITE;
    for (;;) {
        int v = modern_root_pass(worker, depth, alpha, beta);
        if (v == SCORE_NONE) return;
        if (v <= alpha && alpha > -SCORE_INFINITE) {
            // Failed low: the window moves down, its top half-way toward the old bottom.
            beta = (alpha + beta) / 2;
            alpha = v - delta > -SCORE_INFINITE ? v - delta : -SCORE_INFINITE;
        } else if (v >= beta && beta < SCORE_INFINITE) {
            beta = v + delta < SCORE_INFINITE ? v + delta : SCORE_INFINITE;
        } else {
            return;
        }
        delta += delta / 2;
        if (delta > ASPIRATION_DELTA_MAX) {
            alpha = -SCORE_INFINITE;
            beta = SCORE_INFINITE;
        }
    }
}
