#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/search.h"
#include "search/tree.h"

// A pawn move onto the mover's seventh rank.
static inline bool pawn_to_seventh(const board_state* board, int move) {
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    return (board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, board->side_to_move) == 10;
}

// A pawn move onto the mover's seventh or eighth rank.
static inline bool pawn_push_far(const board_state* board, int move) {
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    return (board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, board->side_to_move) >= 10;
}

int search_verification(board_state* board, int alpha, int beta, int depth, int height, move_code* line,
                        int hash_move, int* best_move) {
    node_begin(height, line);
    *best_move = 0;
    attack_info checks;
    attack_find_checkers(board, &checks);
    move_picker picker;
    picker_init(&picker, board, &checks, height, hash_move);
    move_code child[HEIGHT_LIMIT + 1];
    int best = SCORE_NONE;
    for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
        int new_depth = move_gives_check(move, board) ? depth : depth - 1;
        undo_record undo;
        board_make_move(board, move, &undo);
        int v = -search_node(board, -beta, -alpha, new_depth, height + 1, child, NODE_ALL);
        board_unmake_move(board, move, &undo);
        if (v > best) {
            best = v;
            line_join(line, move, child);
            if (v > alpha) {
                alpha = v;
                *best_move = move;
                if (v >= beta) return best;
            }
        }
    }
    if (best == SCORE_NONE) return eval_draw_value(board);
    return best;
}

int search_node(board_state* board, int alpha, int beta, int depth, int height, move_code* line, int node_type) {
    // Step 1: horizon.
    if (depth <= 0) return search_quiesce(board, alpha, beta, 0, height, line);
    // Steps 2-4.
    node_begin(height, line);
    if (search_draw_check(board)) return eval_draw_value(board);
    int score;
    if (search_mate_distance(board, &alpha, &beta, height, &score)) return score;
    int a0 = alpha;
    const search_params_record& params = search_params;

    // Step 5: transposition table.
    hash_probe_result entry;
    int hash_move = 0;
    if (hash_probe(board->key_position, &entry)) {
        hash_move = entry.best_move;
        if (node_type != NODE_PV) {
            int lower_depth = entry.lower_depth;
            int upper_depth = entry.upper_depth;
            if (entry.lower_bound > SCORE_MATE_THRESHOLD && lower_depth < depth) lower_depth = depth;
            if (entry.upper_bound < -SCORE_MATE_THRESHOLD && upper_depth < depth) upper_depth = depth;
            int lower = -30000;
            int upper = 30000;
            if (lower_depth >= depth) {
                lower = value_from_hash(entry.lower_bound, height);
                if (lower >= beta) return lower;
            }
            if (upper_depth >= depth) {
                upper = value_from_hash(entry.upper_bound, height);
                if (upper <= alpha) return upper;
            }
            if (lower == upper) return lower;
        }
    }

    // Step 6: tablebases.
    if (params.egtb_enabled && (node_type == NODE_PV || depth >= params.egtb_depth)) {
        int value;
        if (egtb_probe_position(board, &value)) {
            search_stats.tbhit_count++;
            hash_store(board->key_position, 0, depth, value, value);
            return value_from_hash(value, height);
        }
    }
    // Win-draw-loss tables, where the distance-to-mate tables above gave no answer.
    if (syzygy_node_eligible(board, depth)) {
        int value;
        if (syzygy_probe_node(board, &value)) {
            search_stats.tbhit_count++;
            hash_store(board->key_position, 0, depth, value, value);
            return value_from_hash(value, height);
        }
    }
    // Step 7.
    if (height >= HEIGHT_LIMIT - 1) return eval_position(board);

    // Step 8.
    attack_info checks;
    attack_find_checkers(board, &checks);
    bool in_check = checks.checker_count != 0;
    int me = board->side_to_move;

    move_code child[HEIGHT_LIMIT + 1];
    move_code searched[MOVE_LIST_CAPACITY];
    int searched_count = 0;
    int best = SCORE_NONE;
    int best_move = 0;

    // Step 9: null move.
    if (params.null_enabled && depth >= 2 && node_type != NODE_PV && !in_check && beta >= -SCORE_MATE_THRESHOLD &&
        beta <= SCORE_MATE_THRESHOLD && board->piece_list_len[me] >= 2) {
        bool skip = params.null_fail_high_only && depth > params.null_reduction + 1 && eval_position(board) < beta;
        if (!skip) {
            undo_record undo;
            board_make_null(board, &undo);
            int v = -search_node(board, -beta, -beta + 1, depth - params.null_reduction - 1, height + 1, child,
                                 -node_type);
            board_unmake_null(board, &undo);
            bool cut_off = false;
            bool verified = false;
            if (params.verify_enabled && depth > params.verify_reduction) {
                if (v >= beta) {
                    if (params.verify_endgame_only && board->piece_list_len[me] > 2) {
                        cut_off = true;
                    } else {
                        int verified_move;
                        int w = search_verification(board, alpha, beta, depth - params.verify_reduction, height, line,
                                                    hash_move, &verified_move);
                        if (w >= beta) {
                            verified = true;
                            best = w;
                            best_move = verified_move;
                            searched[0] = (move_code)verified_move;
                            searched_count = 1;
                        }
                    }
                }
            } else if (v >= beta) {
                cut_off = true;
            }
            if (cut_off) {
                // Step 9.5: the line stays empty.
                line[0] = 0;
                int value = v < NULL_MATE_CAP ? v : NULL_MATE_CAP;
                int lower = value > a0 ? value_to_hash(value, height) : -30000;
                int upper = value < beta ? value_to_hash(value, height) : 30000;
                hash_store(board->key_position, 0, depth, lower, upper);
                return value;
            }
            if (verified) goto learning;
        }
    }

    {
        // Step 10: internal iterative deepening.
        if (depth >= 3 && node_type == NODE_PV && hash_move == 0) {
            int v = search_node(board, alpha, beta, depth - 2, height, child, NODE_PV);
            if (v <= alpha) search_node(board, -30000, beta, depth - 2, height, child, NODE_PV);
            hash_move = child[0];
        }

        // Step 11.
        move_picker picker;
        picker_init(&picker, board, &checks, height, hash_move);
        bool single_reply = in_check && picker.list.size == 1;
        bool have_eval = false;
        int static_eval = 0;

        // Step 12.
        for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
            int new_depth = depth - 1;
            int to = square_from_64[move_to64(move)];
            if (single_reply || (node_type == NODE_PV && to == board->last_capture_square && see_exchange(move, board) > 0) ||
                (node_type == NODE_PV && pawn_to_seventh(board, move) && see_exchange(move, board) >= 0) ||
                move_gives_check(move, board)) {
                new_depth = depth;
            }

            // Futility at the last two plies.
            if (node_type != NODE_PV && !in_check && !move_is_tactical(move, board) && !pawn_push_far(board, move)) {
                int margin = -1;
                if (params.ext_futility_enabled && depth == 2 && new_depth == 1) {
                    margin = params.ext_futility_margin;
                } else if (depth == 1 && new_depth == 0) {
                    margin = FUTILITY_MARGIN;
                }
                if (margin >= 0) {
                    if (!have_eval) {
                        static_eval = eval_position(board);
                        have_eval = true;
                    }
                    int futility = static_eval + margin;
                    if (futility <= alpha) {
                        if (futility > best) {
                            best = futility;
                            line[0] = 0;
                        }
                        continue;
                    }
                }
            }

            // History pruning and reduction, two configurable sets.
            bool reduced = false;
            bool set1 = params.hist1_enabled && depth >= params.hist1_depth && (params.hist1_pv || node_type != NODE_PV) &&
                        !in_check && searched_count >= params.hist1_skip && new_depth < depth &&
                        picker.history_rate < params.hist1_threshold;
            if (set1) {
                new_depth -= params.hist1_reduction;
                if (params.hist1_leaf && new_depth <= 0) continue;
                reduced = true;
            } else if (params.hist2_enabled && depth >= params.hist2_depth &&
                       (params.hist2_pv || node_type != NODE_PV) && !in_check && searched_count >= params.hist2_skip &&
                       new_depth < depth && picker.history_rate < params.hist2_threshold) {
                new_depth -= params.hist2_reduction;
                if (params.hist2_leaf && new_depth <= 0) continue;
                reduced = true;
            }

            undo_record undo;
            board_make_move(board, move, &undo);
            // The child reads its table entry and its evaluation soon: start fetching them now.
            if (new_depth > 0) hash_prefetch(board->key_position);
            eval_prefetch(board->key_position);
            int v;
            if (node_type == NODE_PV) {
                if (best == SCORE_NONE) {
                    v = -search_node(board, -beta, -alpha, new_depth, height + 1, child, NODE_PV);
                } else {
                    v = -search_node(board, -alpha - 1, -alpha, new_depth, height + 1, child, NODE_CUT);
                    if (v > alpha) v = -search_node(board, -beta, -alpha, new_depth, height + 1, child, NODE_PV);
                }
            } else {
                v = -search_node(board, -beta, -alpha, new_depth, height + 1, child, -node_type);
            }
            if (params.hist_research && reduced && v >= beta) {
                v = -search_node(board, -beta, -alpha, depth - 1, height + 1, child, -node_type);
            }
            board_unmake_move(board, move, &undo);

            searched[searched_count++] = (move_code)move;
            if (v > best) {
                best = v;
                line_join(line, move, child);
                if (v > alpha) {
                    alpha = v;
                    best_move = move;
                    if (v >= beta) break;
                }
            }
            if (node_type == NODE_CUT) node_type = NODE_ALL;
        }

        // Step 13: no legal move.
        if (best == SCORE_NONE) return in_check ? height - 30000 : eval_draw_value(board);
    }

learning:
    // Step 14.
    if (best_move != 0) {
        history_record_best(board, best_move, depth, height);
        if (best >= beta) history_record_cutoff(board, best_move, searched, searched_count - 1);
    }
    // Step 15.
    {
        int lower = best > a0 ? value_to_hash(best, height) : -30000;
        int upper = best < beta ? value_to_hash(best, height) : 30000;
        hash_store(board->key_position, best_move, depth, lower, upper);
    }
    return best;
}
