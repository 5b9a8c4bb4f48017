/*
 * Builds the list of root moves and searches it one depth per call. root_list_init fills the
 * shared root_move_list in a repeatable order; search_root_pass then searches the entries in list
 * order and re-sorts after each result. The order one pass leaves is therefore the order the next
 * one searches. The list must be filled before the first pass, from the same position as the board
 * handed to that pass.
 */
#include "search/root.h"

#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/level.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/report.h"
#include "search/search.h"
#include "search/tree.h"
#include "shell/runtime.h"

root_move_list_record root_move_list;

// Destination times 4 plus two move bits stays below 256, so keys compare by origin, then
// destination, then those bits: from 12 to 28 with bits 0 gives 3072 + 112 = 3184.
static inline int canonical_key(int move) {
    return move_from64(move) * 256 + move_to64(move) * 4 + ((move >> 12) & 3);
}

void root_list_init(const move_list* moves, board_state* board) {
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
            list.scores[i] = (int16_t)move_order_score(list.moves[i], board, hash_move, killers[0][0], killers[0][1]);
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
        e->sort_value = SCORE_NONE;
        e->pv[0] = 0;
    }
}

// Depth outweighs score, as searched moves have sort values from -30000 to 30000: the lowest key
// at depth 5 is 327680 - 30000 = 297680, still above the highest at depth 4, 262144 + 30000 =
// 292144.
static inline int root_key(const root_entry* e) { return e->depth * 65536 + e->sort_value; }

// Stable insertion sort by descending key; equal keys keep their order.
static void root_list_sort() {
    int count = root_move_list.count;
    static root_entry held;
    for (int i = count - 2; i >= 0; i--) {
        root_entry* entries = root_move_list.entries;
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

int search_root_pass(board_state* board, int depth, bool first) {
    search_stats.node_count++;
    search_flow.poll_countdown--;
    int count = root_move_list.count;
    if (count == 0) return SCORE_NONE;
    int multipv = level_root_width(search_params.multipv);
    int best = SCORE_NONE;
    move_code child[HEIGHT_LIMIT + 1];
    move_code line[HEIGHT_LIMIT + 1];

    for (int i = 0; i < count; i++) {
        int move = root_move_list.entries[i].move;
        root_progress.depth = depth;
        root_progress.move = move;
        root_progress.move_index = i;
        root_progress.move_count = count;
        search_refresh_stats();
        if (search_stats.elapsed >= 1.0) {
            char text[6];
            move_format(move, text);
            uci_send_line("info currmove %s currmovenumber %d", text, i + 1);
        }

        int new_depth = depth - 1;
        int to = square_from_64[move_to64(move)];
        int from = square_from_64[move_from64(move)];
        int me = board->side_to_move;
        // These tests read the position before the move, so they must precede board_make_move.
        // However many hold, the extension is one ply.
        if ((count == 1 && square_attacked(board, board->piece_list[me][0], me ^ 1)) ||
            (to == board->last_capture_square && see_exchange(move, board) > 0) ||
            ((board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, me) == 10 &&
             see_exchange(move, board) >= 0) ||
            move_gives_check(move, board)) {
            new_depth = depth;
        }

        undo_record undo;
        board_make_move(board, move, &undo);
        int alpha_used;
        int v;
        if (first || i < multipv) {
            alpha_used = -30000;
            v = -search_node(board, -30000, 30000, new_depth, 1, child, NODE_PV);
        } else {
            // The list is sorted, so this is the lowest value still among the first multipv. With
            // values 40, 25, 10 and a width of 3, a later move is tested against 10 with a null
            // window.
            alpha_used = root_move_list.entries[multipv - 1].value;
            v = -search_node(board, -alpha_used - 1, -alpha_used, new_depth, 1, child, NODE_CUT);
            if (v > alpha_used) {
                // Set before the wider search so that a stop wished for earlier is withdrawn while
                // the new move is being resolved.
                root_progress.best_changed = true;
                root_progress.easy_move = false;
                root_progress.want_stop = false;
                v = -search_node(board, -30000, -alpha_used, new_depth, 1, child, NODE_PV);
            }
        }
        board_unmake_move(board, move, &undo);
        search_refresh_stats();

        root_entry* e = &root_move_list.entries[i];
        e->depth = depth;
        e->seldepth = search_stats.seldepth;
        e->value = v;
        if (v <= alpha_used) {
            e->bound = BOUND_UPPER;
            // One shared value for moves that failed low: the stable sort then keeps their earlier
            // order instead of ranking them by bounds.
            e->sort_value = -30000;
        } else if (v >= 30000) {
            e->bound = BOUND_LOWER;
            e->sort_value = 30000;
        } else {
            e->bound = BOUND_EXACT;
            e->sort_value = v;
        }
        line_join(e->pv, move, child);
        e->time = search_stats.elapsed;
        e->nodes = (uint64_t)search_stats.node_count;
        // The sort may put another move under e, so the bound and line are kept in locals.
        int bound = e->bound;
        line_join(line, move, child);

        // Moves already searched at this depth outrank the rest, so this entry can only move up
        // and entry i + 1 is still the next unsearched move.
        root_list_sort();

        if ((depth > 1 || i == count - 1) && (i < multipv || v > alpha_used)) uci_report_lines(search_params.multipv);

        if (v > best) {
            // The first move is recorded even if it failed low, so best_line belongs to this pass.
            if (best == SCORE_NONE || v > alpha_used) search_record_best(move, v, bound, depth, line);
            best = v;
        }
    }
    if (best > -30000 && best < 30000) hash_store_line(board, best_line.pv);
    return best;
}
