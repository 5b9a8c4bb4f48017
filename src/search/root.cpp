#include "search/root.h"

#include "base/options.h"
#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/level.h"
#include "search/modern.h"
#include "search/node.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/report.h"
#include "search/search.h"
#include "search/state.h"
#include "search/threads.h"

// Destination times 4 plus two move bits stays below 256, so keys compare by origin, then
// destination, then those bits: from 12 to 28 with bits 0 gives 3072 + 112 = 3184.
static inline int canonical_key(int move) {
    return move_from64(move) * 256 + move_to64(move) * 4 + ((move >> 12) & 3);
}

void root_list_init(search_worker* worker, const move_list* moves) {
    board_state* board = &worker->board;
    root_move_list_record& root_move_list = worker->root;
    const search_history_record* history = &worker->history;
    move_list list = *moves;
    // Canonical order first: it decides every later tie.
    for (int i = 1; i < list.size; i++) {
        move_code move = list.moves[i];
        int j = i;
        while (j > 0 && canonical_key(list.moves[j - 1]) > canonical_key(move)) {
            list.moves[j] = list.moves[j - 1];
            j--;
        }
        list.moves[j] = move;
    }
    hash_probe_result entry;
    int hash_move = hash_probe(board->key_position, &entry) ? entry.best_move : 0;
    if (list.size >= 2) {
        for (int i = 0; i < list.size; i++) {
            list.scores[i] = (int16_t)move_order_score(history, list.moves[i], board, hash_move, history->killers[0][0],
                                                    history->killers[0][1]);
        }
        move_list_sort(&list);
    }
    root_move_list.count = list.size;
    for (int i = 0; i < list.size; i++) {
        root_entry* e = &root_move_list.entries[i];
        e->move = list.moves[i];
        e->depth = 0;
        e->seldepth = 0;
        e->value = 0;
        e->bound = 0;
        e->time = 0.0;
        e->nodes = 0;
        e->pass_nodes = 0;
        e->sort_value = SCORE_NONE;
        e->pv[0] = 0;
    }
}

// Depth outweighs score, as searched moves have sort values from -30000 to 30000: the lowest key
// at depth 5 is 327680 - 30000 = 297680, still above the highest at depth 4, 262144 + 30000 =
// 292144.
static inline int root_key(const root_entry* e) { return e->depth * 65536 + e->sort_value; }

// Stable insertion sort by descending key; equal keys keep their order.
void root_list_sort(root_move_list_record* root) {
    int count = root->count;
    root_entry held;
    for (int i = count - 2; i >= 0; i--) {
        root_entry* entries = root->entries;
        int key = root_key(&entries[i]);
        if (root_key(&entries[i + 1]) <= key) continue;
        held = entries[i];
        int j = i;
        while (j + 1 < count && root_key(&entries[j + 1]) > key) {
            entries[j] = entries[j + 1];
            j++;
        }
        entries[j] = held;
    }
}

// Stores the line's moves as the best moves of the positions along it, deepest first, so
// that the next iteration meets its principal variation first.
void root_store_line(board_state* board, const move_code* line) {
    int move = line[0];
    if (move == MOVE_NONE || move == MOVE_NULL) return;
    undo_record undo;
    board_make_move(board, move, &undo);
    root_store_line(board, line + 1);
    board_unmake_move(board, move, &undo);
    hash_store(board->key_position, move, DEPTH_LINE, -SCORE_INFINITE, SCORE_INFINITE);
}

// The root move's depth: a single evasion, a winning recapture, a safe push to the seventh
// rank and a check search at full depth.
int root_new_depth(board_state* board, int move, int depth, int count) {
    int to = square_from_64[move_to64(move)];
    int from = square_from_64[move_from64(move)];
    int me = board->side_to_move;
    if ((count == 1 && square_attacked(board, board->piece_list[me][0], me ^ 1)) ||
        (to == board->last_capture_square && see_exchange(move, board) > 0) ||
        ((board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, me) == RELATIVE_RANK_7 &&
         see_exchange(move, board) >= 0) ||
        move_gives_check(move, board)) {
        return depth;
    }
    return depth - 1;
}

// The root move's search below the root, by the Classic or the Modern node.
static inline int root_child(search_worker* worker, int alpha, int beta, int depth, move_code* child, int node_type) {
    if (worker->shared->params.modern) return search_modern(worker, alpha, beta, depth, 1, child, node_type, CHECK_UNKNOWN);
    return search_node(worker, alpha, beta, depth, 1, child, node_type);
}

// Searches the root move: the first pass and the first multipv moves with the full window,
// the others with a null window at the last reported line's value first, a fail high
// searched again. *alpha_used receives the lower edge of the window that counted.
static int root_search_move(search_worker* worker, int index, int move, int new_depth, bool first, int* alpha_used,
                            move_code* child) {
    board_state* board = &worker->board;
    int multipv = level_root_width(&worker->shared->level, worker->shared->params.multipv);
    undo_record undo;
    board_make_move(board, move, &undo);
    int v;
    if (first || index < multipv) {
        *alpha_used = -SCORE_INFINITE;
        v = -root_child(worker, -SCORE_INFINITE, SCORE_INFINITE, new_depth, child, NODE_PV);
    } else {
        int alpha = worker->root.entries[multipv - 1].value;
        *alpha_used = alpha;
        v = -root_child(worker, -alpha - 1, -alpha, new_depth, child, NODE_CUT);
        if (v > alpha) {
            worker->progress.best_changed = true;
            worker->progress.easy_move = false;
            worker->progress.want_stop = false;
            v = -root_child(worker, -SCORE_INFINITE, -alpha, new_depth, child, NODE_PV);
        }
    }
    board_unmake_move(board, move, &undo);
    return v;
}

// Records the searched move's result in its root entry; returns the entry's bound.
static int root_entry_update(search_worker* worker, root_entry* e, int depth, int v, int alpha_used, int move,
                             const move_code* child) {
    e->depth = depth;
    e->seldepth = worker->counters.seldepth;
    e->value = v;
    if (v <= alpha_used) {
        e->bound = BOUND_UPPER;
        e->sort_value = -SCORE_INFINITE;
    } else if (v >= SCORE_INFINITE) {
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

int search_root_pass(search_worker* worker, int depth, bool first) {
    board_state* board = &worker->board;
    root_move_list_record& root_move_list = worker->root;
    root_progress_record& root_progress = worker->progress;
    worker->counters.node_count++;
    worker->counters.poll_countdown--;
    int count = root_move_list.count;
    if (count == 0) return SCORE_NONE;
    // A strength level searches a few root moves exactly, to choose among them.
    int multipv = level_root_width(&worker->shared->level, worker->shared->params.multipv);
    // Only the main thread reports.
    bool main = worker == worker->shared->main;
    int best = SCORE_NONE;
    move_code child[HEIGHT_LIMIT + 1];
    move_code line[HEIGHT_LIMIT + 1];

    for (int i = 0; i < count; i++) {
        int move = root_move_list.entries[i].move;
        root_progress.depth = depth;
        root_progress.move = move;
        root_progress.move_index = i;
        root_progress.move_count = count;
        search_refresh_stats(worker);
        if (main && worker->shared->clock.elapsed >= 1.0) {
            char text[6];
            move_format(move, option_get_flag("UCI_Chess960"), text);
            uci_send_line("info currmove %s currmovenumber %d", text, i + 1);
        }

        int new_depth = root_new_depth(board, move, depth, count);
        int alpha_used;
        int v = root_search_move(worker, i, move, new_depth, first, &alpha_used, child);
        search_refresh_stats(worker);
        int bound = root_entry_update(worker, &root_move_list.entries[i], depth, v, alpha_used, move, child);
        line_join(line, move, child);

        root_list_sort(&root_move_list);

        if (main && (depth > 1 || i == count - 1) && (i < multipv || v > alpha_used)) {
            uci_report_lines(worker, worker->shared->params.multipv);
        }

        if (v > best) {
            if (best == SCORE_NONE || v > alpha_used) search_record_best(worker, move, v, bound, depth, line);
            best = v;
        }
    }
    if (best > -SCORE_INFINITE && best < SCORE_INFINITE) root_store_line(board, worker->best.pv);
    return best;
}
