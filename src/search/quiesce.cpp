#include "search/quiesce.h"

#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"
#include "egtb/egtb.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/modern.h"
#include "search/modern_history.h"
#include "search/node.h"
#include "search/params.h"
#include "search/quiesce_picker.h"
#include "search/state.h"

// A bare king in a corner with every reachable neighbour attacked is stalemated.
static bool lone_king_stalemated(const board_state* board) {
    int me = board->side_to_move;
    if (board->piece_list_len[me] != 1 || board->pawn_list_len[me] != 0) return false;
    int k = board->piece_list[me][0];
    if (k != 0x44 && k != 0x4B && k != 0xB4 && k != 0xBB) return false;
    int opp = me ^ 1;
    for (int i = 0; i < 8; i++) {
        static const int steps[8] = {-17, -16, -15, -1, 1, 15, 16, 17};
        int s = k + steps[i];
        int code = board->cells[s];
        if (code == OFF_BOARD) continue;
        if (code != EMPTY && (code & (opp + 1)) == 0) continue;
        if (!square_attacked(board, s, opp)) return false;
    }
    return true;
}

// Step 5. Tablebases: every node of a wider window, null-window nodes from the probe depth.
// True when the node ends with *score.
static bool qs_tablebase(search_worker* worker, int alpha, int beta, int d, int height, int* score) {
    const search_params_record& params = worker->shared->params;
    if (!params.egtb_enabled || (beta == alpha + 1 && d < params.egtb_depth)) return false;
    int value;
    if (!egtb_probe_position(&worker->board, &value)) return false;
    worker->counters.tbhit_count++;
    *score = value_from_hash(value, height);
    return true;
}

// Step 9a. Delta pruning: a move whose best case stays at or below alpha and that gives no
// check is skipped, its best case kept as the node's bound. The check test is the costly
// part, so it comes last: it decides only for a move that would otherwise be skipped.
// The picker has already computed the best case (and, for a move it kept for its check, the
// check); *gives keeps the check test's answer for the child.
static bool qs_delta_prunes(board_state* board, int move, int alpha, const qs_picker* picker, int* gives, int* best,
                            move_code* line) {
    int optimistic = picker->delta.value;
    if (optimistic > alpha) return false;
    if (*gives == CHECK_UNKNOWN) *gives = move_check_value(move, board);
    if (*gives != CHECK_NONE) return false;
    if (optimistic > *best) {
        *best = optimistic;
        line[0] = 0;
    }
    return true;
}

// The Modern search's use of the table in quiescence: a null-window node ends on a stored bound
// of its depth (0 while checks are searched, -1 below), and every node stores its result.
static bool qs_hash_cutoff(const board_state* board, int alpha, int beta, int hash_depth, int height, int* score) {
    hash_probe_result entry;
    if (beta != alpha + 1 || !hash_probe(board->key_position, &entry)) return false;
    if (entry.lower_depth >= hash_depth) {
        int lower = value_from_hash(entry.lower_bound, height);
        if (lower >= beta) {
            *score = lower;
            return true;
        }
    }
    if (entry.upper_depth >= hash_depth) {
        int upper = value_from_hash(entry.upper_bound, height);
        if (upper <= alpha) {
            *score = upper;
            return true;
        }
    }
    return false;
}

static inline int qs_hash_store(const board_state* board, int value, int a0, int beta, int hash_depth, int height) {
    int lower = value > a0 ? value_to_hash(value, height) : -SCORE_INFINITE;
    int upper = value < beta ? value_to_hash(value, height) : SCORE_INFINITE;
    hash_store(board->key_position, 0, hash_depth, lower, upper);
    return value;
}

int search_quiesce(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line, int check) {
    board_state* board = &worker->board;
    // Step 1. Node count and poll
    node_begin(worker, height, line);
    // Step 2. Draws by rule
    if (search_draw_check(board)) return eval_draw_value(board);
    // Step 3. Mate distance
    int score;
    if (search_mate_distance(board, &alpha, &beta, height, &score)) return score;
    int a0 = alpha;

    // Step 4. Check detection: a check adds a ply of depth
    attack_info checks;
    node_find_checkers(board, check, &checks);
    int in_check = checks.checker_count != 0 ? 1 : 0;
    int d = depth + in_check;

    // Step 5. Tablebases
    if (qs_tablebase(worker, alpha, beta, d, height, &score)) return score;
    // Step 6. Height limit
    if (height >= HEIGHT_LIMIT - 1) return eval_position(board);
    // Step 6b. Table (Modern search only)
    bool use_hash = modern_step(MODERN_QUIESCE_HASH) && worker->shared->params.modern;
    int hash_depth = d >= 0 ? 0 : -1;
    if (use_hash && qs_hash_cutoff(board, alpha, beta, hash_depth, height, &score)) {
        line[0] = 0;
        return score;
    }

    // Step 7. Stand pat
    int best = SCORE_NONE;
    int delta_base = 0;
    if (!in_check) {
        if (lone_king_stalemated(board)) return eval_draw_value(board);
        int v = eval_position(board);
        if (modern_step(MODERN_CORRECTION) && worker->shared->params.modern) {
            v = modern_eval_corrected(&worker->modern_history, board, v);
        }
        if (v > alpha) {
            alpha = v;
            if (v >= beta) return use_hash ? qs_hash_store(board, v, a0, beta, hash_depth, height) : v;
        }
        best = v;
        delta_base = v + QS_DELTA_MARGIN;
    }

    // Step 8. Move picker: evasions, or captures and promotions and, from depth 0, checks
    qs_picker picker;
    bool with_checks = d >= 0 && !(modern_step(MODERN_QUIESCE_NO_CHECKS) && worker->shared->params.modern);
    qs_picker_init(&picker, board, &checks, with_checks);
    move_code child[HEIGHT_LIMIT + 1];
    // A move delta pruning would drop without raising best changes nothing whatever the
    // picker's exchange and legality tests say, so the picker leaves it out before them.
    bool delta_pruning = beta == a0 + 1 && !in_check;
    bool quiet_evasions_cut = in_check && modern_step(MODERN_QUIESCE_EVASIONS) && worker->shared->params.modern;
    picker.delta.skip = delta_pruning;
    picker.delta.base = delta_base;
    picker.delta.floor = best;
    // Step 9. Move loop with delta pruning
    for (int move = qs_picker_next(&picker); move != 0; picker.delta.floor = best, move = qs_picker_next(&picker)) {
        int gives = picker.filter == STAGE_QS_CHECKS || (delta_pruning && picker.delta.checks) ? check_given_by(move)
                                                                                                 : CHECK_UNKNOWN;
        if (delta_pruning && qs_delta_prunes(board, move, alpha, &picker, &gives, &best, line)) continue;
        // Once an evasion has saved the node from mate, the quiet evasions left are not tried.
        if (quiet_evasions_cut && best > -SCORE_MATE_THRESHOLD && !move_is_tactical(move, board)) continue;
        // The child evaluates soon after the move is made: start fetching its cache slot now.
        uint64_t child_key = board_key_after(board, move);
        eval_prefetch(child_key);
        // Testing the move for check is cheaper than the child's search for checkers.
        if (gives == CHECK_UNKNOWN) gives = move_check_value(move, board);
        undo_record undo;
        board_make_move_keyed(board, move, &undo, child_key);
        int v = -search_quiesce(worker, -beta, -alpha, d - 1, height + 1, child, gives);
        board_unmake_move(board, move, &undo);
        if (v > best) {
            best = v;
            line_join(line, move, child);
            if (v > alpha) {
                alpha = v;
                if (v >= beta) return use_hash ? qs_hash_store(board, v, a0, beta, hash_depth, height) : v;
            }
        }
    }
    // Step 10. No move: mate when in check (a quiet position has its stand-pat value)
    if (best == SCORE_NONE) return height - SCORE_MATE;
    return use_hash ? qs_hash_store(board, best, a0, beta, hash_depth, height) : best;
}
