#include "search/node.h"

#include <type_traits>

#include "board/attack.h"
#include "board/board.h"
#include "board/keys.h"
#include "board/legal.h"
#include "board/make.h"
#include "board/movegen.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/quiesce.h"
#include "search/search.h"
#include "search/state.h"

void node_begin(search_worker* worker, int height, move_code* line) {
    search_counters_record& counters = worker->counters;
    counters.node_count++;
    line[0] = 0;
    if (height > counters.seldepth) counters.seldepth = height;
    if (--counters.poll_countdown <= 0) {
        counters.poll_countdown += worker->shared->flow.poll_interval;
        search_poll(worker);
    }
}

bool search_draw_check(board_state* board) {
    int n = board->halfmove_clock;
    if (n > 100) return true;
    if (n == 100) return !board_checkmated(board);
    if (board_repeated(board)) return true;
    return eval_known_draw(board);
}

bool search_mate_distance(board_state* board, int* alpha, int* beta, int height, int* score) {
    // Mated now, or at the earliest two plies on; mating at the earliest one ply on.
    if (height + 2 - SCORE_MATE > *alpha) {
        int m = board_checkmated(board) ? height - SCORE_MATE : height + 2 - SCORE_MATE;
        if (m > *alpha) {
            *alpha = m;
            if (m >= *beta) {
                *score = m;
                return true;
            }
        }
    }
    if (SCORE_MATE - (height + 1) < *beta) {
        *beta = SCORE_MATE - (height + 1);
        if (*beta <= *alpha) {
            *score = *beta;
            return true;
        }
    }
    return false;
}

// A pawn move onto the mover's seventh rank.
static inline bool pawn_to_seventh(const board_state* board, int move) {
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    return (board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) &&
           relative_rank(to, board->side_to_move) == RELATIVE_RANK_7;
}

// A pawn move onto the mover's seventh or eighth rank.
static inline bool pawn_push_far(const board_state* board, int move) {
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    return (board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) &&
           relative_rank(to, board->side_to_move) >= RELATIVE_RANK_7;
}

// A child search: the quiescence search at the horizon, entered directly so that a leaf does not
// pay for the full-width node's frame.
static inline int node_child(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line,
                             int node_type, int check) {
    if (depth <= 0) return search_quiesce(worker, alpha, beta, 0, height, line, check);
    return search_node(worker, alpha, beta, depth, height, line, node_type, check);
}

int search_verification(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line,
                        int hash_move, int* best_move) {
    board_state* board = &worker->board;
    node_begin(worker, height, line);
    *best_move = 0;
    attack_info checks;
    attack_find_checkers(board, &checks);
    move_picker picker;
    picker_init(&picker, &worker->history, board, &checks, height, hash_move);
    move_code child[HEIGHT_LIMIT + 1];
    int best = SCORE_NONE;
    for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
        int check = move_check_value(move, board);
        int new_depth = check != CHECK_NONE ? depth : depth - 1;
        undo_record undo;
        board_make_move(board, move, &undo);
        int v = -node_child(worker, -beta, -alpha, new_depth, height + 1, child, NODE_ALL, check);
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

// What one full-width node works on, shared by its step helpers.
struct node_frame {
    int alpha;
    int beta;
    int depth;
    int height;
    int node_type;
    // Alpha on entry: the bound the result is stored with.
    int a0;
    bool in_check;
    int hash_move;
    int best;
    int best_move;
    // The static evaluation, computed when futility first needs it.
    bool have_eval;
    int static_eval;
    // Fixed for the node's move loop: the futility margin of a move that is not extended
    // (negative when futility does not apply), and which history set can apply at all.
    int futility_margin;
    bool hist1_applies;
    bool hist2_applies;
    int searched_count;
    move_code* line;
    attack_info checks;
    move_code searched[MOVE_LIST_CAPACITY];
    move_code child[HEIGHT_LIMIT + 1];
};

// The abort's long jump unwinds search frames without running destructors.
static_assert(std::is_trivially_destructible<node_frame>::value, "a search frame holds only plain data");
static_assert(std::is_trivially_destructible<move_picker>::value, "a search frame holds only plain data");
static_assert(std::is_trivially_destructible<undo_record>::value, "a search frame holds only plain data");

// Step 5. Transposition table: the stored move, and a cut-off by a deep enough bound outside
// PV nodes. True when the node ends with *score.
static bool node_table_cutoff(const board_state* board, node_frame* node, int* score) {
    hash_probe_result entry;
    if (!hash_probe(board->key_position, &entry)) return false;
    node->hash_move = entry.best_move;
    if (node->node_type == NODE_PV) return false;
    int depth = node->depth;
    int lower_depth = entry.lower_depth;
    int upper_depth = entry.upper_depth;
    if (entry.lower_bound > SCORE_MATE_THRESHOLD && lower_depth < depth) lower_depth = depth;
    if (entry.upper_bound < -SCORE_MATE_THRESHOLD && upper_depth < depth) upper_depth = depth;
    int lower = -SCORE_INFINITE;
    int upper = SCORE_INFINITE;
    if (lower_depth >= depth) {
        lower = value_from_hash(entry.lower_bound, node->height);
        if (lower >= node->beta) {
            *score = lower;
            return true;
        }
    }
    if (upper_depth >= depth) {
        upper = value_from_hash(entry.upper_bound, node->height);
        if (upper <= node->alpha) {
            *score = upper;
            return true;
        }
    }
    if (lower == upper) {
        *score = lower;
        return true;
    }
    return false;
}

// Step 6. Tablebases: an exact value, stored in the table. True when the node ends with *score.
bool search_tablebase_probe(search_worker* worker, const board_state* board, bool pv, int depth, int height,
                            int* score) {
    const search_params_record& params = worker->shared->params;
    int value;
    bool gaviota = params.egtb_enabled && (pv || depth >= params.egtb_depth);
    // The win-draw-loss tables answer where the distance-to-mate tables gave no answer.
    if (!(gaviota && egtb_probe_position(board, &value)) &&
        !(syzygy_node_eligible(&worker->shared->syzygy, board, depth) &&
          syzygy_probe_node(&worker->shared->syzygy, board, &value))) {
        return false;
    }
    worker->counters.tbhit_count++;
    hash_store(board->key_position, 0, depth, value, value);
    *score = value_from_hash(value, height);
    return true;
}

enum null_outcome { NULL_GOES_ON, NULL_CUTS_OFF, NULL_VERIFIED };

// Step 9. Null move with verification: a cut-off (*score, stored with an empty line), a
// verified fail high whose move becomes the node's best, or nothing.
static null_outcome node_null_move(search_worker* worker, node_frame* node, int* score) {
    const search_params_record& params = worker->shared->params;
    board_state* board = &worker->board;
    int depth = node->depth;
    int beta = node->beta;
    int me = board->side_to_move;
    if (!params.null_enabled || depth < 2 || node->node_type == NODE_PV || node->in_check ||
        beta < -SCORE_MATE_THRESHOLD || beta > SCORE_MATE_THRESHOLD || board->piece_list_len[me] < 2) {
        return NULL_GOES_ON;
    }
    if (params.null_fail_high_only && depth > params.null_reduction + 1 && eval_position(board) < beta) {
        return NULL_GOES_ON;
    }
    undo_record undo;
    board_make_null(board, &undo);
    // The side to move was not in check, so the null move gives none.
    int v = -node_child(worker, -beta, -beta + 1, depth - params.null_reduction - 1, node->height + 1, node->child,
                         -node->node_type, CHECK_NONE);
    board_unmake_null(board, &undo);
    if (v < beta) return NULL_GOES_ON;
    bool verify = params.verify_enabled && depth > params.verify_reduction;
    if (verify && !(params.verify_endgame_only && board->piece_list_len[me] > 2)) {
        int verified_move;
        int w = search_verification(worker, node->alpha, beta, depth - params.verify_reduction, node->height,
                                    node->line, node->hash_move, &verified_move);
        if (w < beta) return NULL_GOES_ON;
        node->best = w;
        node->best_move = verified_move;
        node->searched[0] = (move_code)verified_move;
        node->searched_count = 1;
        return NULL_VERIFIED;
    }
    // The cut-off's line stays empty; a mate found behind a null move is not trusted as one.
    node->line[0] = 0;
    int value = v < SCORE_MATE_THRESHOLD ? v : SCORE_MATE_THRESHOLD;
    int lower = value > node->a0 ? value_to_hash(value, node->height) : -SCORE_INFINITE;
    int upper = value < beta ? value_to_hash(value, node->height) : SCORE_INFINITE;
    hash_store(board->key_position, 0, depth, lower, upper);
    *score = value;
    return NULL_CUTS_OFF;
}

// Step 10. Internal iterative deepening: a PV node without a stored move finds one by a
// shallower search.
static void node_internal_deepening(search_worker* worker, node_frame* node) {
    if (node->depth < 3 || node->node_type != NODE_PV || node->hash_move != 0) return;
    int check = node->in_check ? CHECK_GIVEN : CHECK_NONE;
    int v = search_node(worker, node->alpha, node->beta, node->depth - 2, node->height, node->child, NODE_PV, check);
    if (v <= node->alpha) {
        search_node(worker, -SCORE_INFINITE, node->beta, node->depth - 2, node->height, node->child, NODE_PV, check);
    }
    node->hash_move = node->child[0];
}

// Step 12a. Extensions: a single reply, a winning recapture or a safe push to the seventh
// rank in PV nodes, and checks search at full depth. *check receives what the test found of
// the check the move gives.
static int node_new_depth(board_state* board, const node_frame* node, int move, bool single_reply, int* check) {
    int depth = node->depth;
    *check = CHECK_UNKNOWN;
    if (single_reply) return depth;
    if (node->node_type == NODE_PV) {
        int to = square_from_64[move_to64(move)];
        if ((to == board->last_capture_square && see_exchange(move, board) > 0) ||
            (pawn_to_seventh(board, move) && see_exchange(move, board) >= 0)) {
            return depth;
        }
    }
    if (move_gives_check(move, board)) {
        *check = check_given_by(move);
        return depth;
    }
    *check = CHECK_NONE;
    return depth - 1;
}

// Step 12b. Futility at the last two plies: a quiet move that cannot lift the static value
// above alpha is skipped, its bound kept as the best. True when the move is skipped.
static bool node_futile(search_worker* worker, node_frame* node, int move, int new_depth) {
    board_state* board = &worker->board;
    int margin = node->futility_margin;
    if (margin < 0 || new_depth != node->depth - 1 || move_is_tactical(move, board) || pawn_push_far(board, move)) {
        return false;
    }
    if (!node->have_eval) {
        node->static_eval = eval_position(board);
        node->have_eval = true;
    }
    int futility = node->static_eval + margin;
    if (futility > node->alpha) return false;
    if (futility > node->best) {
        node->best = futility;
        node->line[0] = 0;
    }
    return true;
}

enum history_outcome { HISTORY_FULL, HISTORY_REDUCED, HISTORY_PRUNED };

// Step 12c. History pruning and reduction, two configurable sets: a quiet move late in the
// list with a poor success rate searches shallower, or at a leaf not at all.
static history_outcome node_history_reduction(const search_params_record& params, const node_frame* node,
                                              int history_rate, int* new_depth) {
    if (*new_depth >= node->depth) return HISTORY_FULL;
    int tried = node->searched_count;
    if (node->hist1_applies && tried >= params.hist1_skip && history_rate < params.hist1_threshold) {
        *new_depth -= params.hist1_reduction;
        return params.hist1_leaf && *new_depth <= 0 ? HISTORY_PRUNED : HISTORY_REDUCED;
    }
    if (node->hist2_applies && tried >= params.hist2_skip && history_rate < params.hist2_threshold) {
        *new_depth -= params.hist2_reduction;
        return params.hist2_leaf && *new_depth <= 0 ? HISTORY_PRUNED : HISTORY_REDUCED;
    }
    return HISTORY_FULL;
}

// Step 12d. The child searches: the first move of a PV node with the full window, the others
// with a null window first; a reduced move that fails high is searched again at full depth.
static int node_search_child(search_worker* worker, node_frame* node, int new_depth, bool reduced, int check) {
    int alpha = node->alpha;
    int beta = node->beta;
    int height = node->height + 1;
    move_code* child = node->child;
    int v;
    if (node->node_type == NODE_PV) {
        if (node->best == SCORE_NONE) {
            v = -node_child(worker, -beta, -alpha, new_depth, height, child, NODE_PV, check);
        } else {
            v = -node_child(worker, -alpha - 1, -alpha, new_depth, height, child, NODE_CUT, check);
            if (v > alpha) v = -node_child(worker, -beta, -alpha, new_depth, height, child, NODE_PV, check);
        }
    } else {
        v = -node_child(worker, -beta, -alpha, new_depth, height, child, -node->node_type, check);
    }
    if (worker->shared->params.hist_research && reduced && v >= beta) {
        v = -node_child(worker, -beta, -alpha, node->depth - 1, height, child, -node->node_type, check);
    }
    return v;
}

// Steps 11-13. The moves in picker order; false when the node has no legal move.
static bool node_search_moves(search_worker* worker, node_frame* node) {
    board_state* board = &worker->board;
    const search_params_record& params = worker->shared->params;
    // What futility and history pruning depend on only by node.
    bool pv = node->node_type == NODE_PV;
    int depth = node->depth;
    node->futility_margin = -1;
    if (!pv && !node->in_check) {
        if (params.ext_futility_enabled && depth == 2) {
            node->futility_margin = params.ext_futility_margin;
        } else if (depth == 1) {
            node->futility_margin = FUTILITY_MARGIN;
        }
    }
    node->hist1_applies =
        !node->in_check && params.hist1_enabled && depth >= params.hist1_depth && (params.hist1_pv || !pv);
    node->hist2_applies =
        !node->in_check && params.hist2_enabled && depth >= params.hist2_depth && (params.hist2_pv || !pv);

    // Step 11. Move picker
    move_picker picker;
    picker_init(&picker, &worker->history, board, &node->checks, node->height, node->hash_move);
    bool single_reply = node->in_check && picker.list.size == 1;

    // Step 12. Move loop
    for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
        int check;
        int new_depth = node_new_depth(board, node, move, single_reply, &check);
        if (node_futile(worker, node, move, new_depth)) continue;
        history_outcome reduction = node_history_reduction(params, node, picker.history_rate, &new_depth);
        if (reduction == HISTORY_PRUNED) continue;

        // The child reads its table entry and its evaluation soon: start fetching them now.
        uint64_t child_key = board_key_after(board, move);
        if (new_depth > 0) hash_prefetch(child_key);
        eval_prefetch(child_key);
        undo_record undo;
        board_make_move_keyed(board, move, &undo, child_key);
        int v = node_search_child(worker, node, new_depth, reduction == HISTORY_REDUCED, check);
        board_unmake_move(board, move, &undo);

        node->searched[node->searched_count++] = (move_code)move;
        if (v > node->best) {
            node->best = v;
            line_join(node->line, move, node->child);
            if (v > node->alpha) {
                node->alpha = v;
                node->best_move = move;
                if (v >= node->beta) break;
            }
        }
        if (node->node_type == NODE_CUT) node->node_type = NODE_ALL;
    }
    return node->best != SCORE_NONE;
}

// Steps 14-15. Learning and store: killers and history of the best move, then the result's
// bound in the table.
static void node_learn_and_store(search_worker* worker, const node_frame* node) {
    board_state* board = &worker->board;
    int best = node->best;
    if (node->best_move != 0) {
        history_record_best(&worker->history, board, node->best_move, node->depth, node->height);
        if (best >= node->beta) {
            history_record_cutoff(&worker->history, board, node->best_move, node->searched, node->searched_count - 1);
        }
    }
    int lower = best > node->a0 ? value_to_hash(best, node->height) : -SCORE_INFINITE;
    int upper = best < node->beta ? value_to_hash(best, node->height) : SCORE_INFINITE;
    hash_store(board->key_position, node->best_move, node->depth, lower, upper);
}

int search_node(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line, int node_type,
                int check) {
    board_state* board = &worker->board;
    // Step 1. Horizon
    if (depth <= 0) return search_quiesce(worker, alpha, beta, 0, height, line, check);
    // Step 2. Node count and poll
    node_begin(worker, height, line);
    // Step 3. Draws by rule
    if (search_draw_check(board)) return eval_draw_value(board);
    // Step 4. Mate distance
    int score;
    if (search_mate_distance(board, &alpha, &beta, height, &score)) return score;

    node_frame node;
    node.alpha = alpha;
    node.beta = beta;
    node.depth = depth;
    node.height = height;
    node.node_type = node_type;
    node.a0 = alpha;
    node.hash_move = 0;
    node.best = SCORE_NONE;
    node.best_move = 0;
    node.have_eval = false;
    node.static_eval = 0;
    node.searched_count = 0;
    node.line = line;

    // Step 5. Transposition table
    if (node_table_cutoff(board, &node, &score)) return score;
    // Step 6. Tablebases
    if (search_tablebase_probe(worker, board, node_type == NODE_PV, depth, height, &score)) return score;
    // Step 7. Height limit
    if (height >= HEIGHT_LIMIT - 1) return eval_position(board);
    // Step 8. Check detection
    node_find_checkers(board, check, &node.checks);
    node.in_check = node.checks.checker_count != 0;

    // Step 9. Null move with verification
    null_outcome null_move = node_null_move(worker, &node, &score);
    if (null_move == NULL_CUTS_OFF) return score;
    if (null_move == NULL_GOES_ON) {
        // Step 10. Internal iterative deepening
        node_internal_deepening(worker, &node);
        // Steps 11-13. Moves; with none the node is mate or stalemate
        if (!node_search_moves(worker, &node)) return node.in_check ? height - SCORE_MATE : eval_draw_value(board);
    }
    // Steps 14-15. Learning and store
    node_learn_and_store(worker, &node);
    return node.best;
}
