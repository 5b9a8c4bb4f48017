// The Modern full-width node: the Classic node's opening steps (count, draws, mate distance,
// table, tablebases), then the pruning, reductions and extensions that decide how far each
// move is searched.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/make.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/modern.h"
#include "search/modern_history.h"
#include "search/node.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/quiesce.h"
#include "search/state.h"

namespace {

// Late-move reductions by depth and move number: a base plus the product of their logarithms
// over a divisor.
const double LMR_TABLE_BASE = 1.27;
const double LMR_TABLE_DIVISOR = 2.1;

struct reduction_table {
    int8_t plies[64][64];
};

reduction_table reductions_build() {
    reduction_table table;
    for (int d = 0; d < 64; d++) {
        for (int m = 0; m < 64; m++) {
            double r = 0.0;
            if (d > 0 && m > 0) r = LMR_TABLE_BASE + std::log((double)d) * std::log((double)m) / LMR_TABLE_DIVISOR;
            table.plies[d][m] = (int8_t)r;
        }
    }
    return table;
}

inline int reduction(int depth, int move_number) {
    static const reduction_table table = reductions_build();
    return table.plies[depth < 63 ? depth : 63][move_number < 63 ? move_number : 63];
}

// What one Modern node works on.
struct modern_frame {
    int alpha;
    int beta;
    int depth;
    int height;
    int node_type;
    // The node's type as it was entered.
    int entry_type;
    int a0;
    bool pv;
    // A PV node, or one whose entry says a PV node stored it.
    bool table_pv;
    bool in_check;
    bool improving;
    int static_eval;
    int hash_move;
    // The stored lower bound (node-relative) and its depth, DEPTH_EMPTY without one.
    int hash_lower;
    int hash_lower_depth;
    // The stored move is a capture or a promotion.
    bool hash_tactical;
    // The stored upper bound (node-relative), DEPTH_EMPTY in its depth without one.
    int hash_upper;
    int hash_upper_depth;
    // The static value as evaluated (the stack's), before the stored bounds held it.
    int raw_eval;
    // The evaluation before its correction (SCORE_NONE in check).
    int uncorrected;
    // The correction slot of the two moves before the node, -1 without one.
    int moves_slot;
    int excluded;
    int best;
    int best_move;
    int searched_count;
    // The quiet moves searched, for the history's malus.
    int quiet_count;
    move_code quiets[64];
    // The captures and promotions searched, for the capture history.
    int capture_count;
    move_code captures[64];
    modern_history_view history;
    move_code* line;
    attack_info checks;
    move_code searched[MOVE_LIST_CAPACITY];
    move_code child[HEIGHT_LIMIT + 1];
};

static_assert(std::is_trivially_destructible<modern_frame>::value, "a search frame holds only plain data");

// Null-move reduction: more with depth and with the static value's margin over beta.
const int NULL_MIN_DEPTH = 2;
const int NULL_VERIFY_DEPTH = 12;
// A ply more of reduction per this much of the static value over beta, at most three.
const int NULL_MARGIN_PER_PLY = 115;
// Futility at the last two plies, as the Classic node.
const int FUTILITY_MARGIN_1 = 100;
const int FUTILITY_MARGIN_2 = 300;
// Futility by the reduced depth: up to this depth, base plus this much per ply the move keeps.
const int FUTILITY_DEEP_MAX_DEPTH = 8;
const int FUTILITY_DEEP_BASE = 100;
const int FUTILITY_DEEP_PER_PLY = 120;
const int LMR_MIN_DEPTH = 3;
// More than this many children that failed high add a ply to the reduction of the next moves.
const int CUTOFF_COUNT_MANY = 3;
// A quiet move's history lowers or raises its reduction by a ply per this much.
const int LMR_HISTORY_DIVISOR = 3700;
// Reverse futility: the static value this far above beta per ply of depth cuts the node off.
const int RFP_MAX_DEPTH = 8;
const int RFP_MARGIN = 80;
// Razoring: a static value this far below alpha per ply drops into quiescence.
const int RAZOR_MAX_DEPTH = 3;
const int RAZOR_MARGIN = 250;
// Late-move pruning: up to this depth, after base + percent/100 x depth squared quiet moves.
const int LMP_MAX_DEPTH = 8;
const int LMP_BASE = 5;
const int LMP_PERCENT = 80;
// Static-exchange pruning: the losses per ply of depth a move may risk.
const int SEE_MAX_DEPTH = 8;
const int SEE_QUIET_MARGIN = 60;
const int SEE_CAPTURE_MARGIN = 115;
const int IIR_MIN_DEPTH = 4;
// History pruning: up to this depth, a quiet move whose history is below -margin per ply.
const int HISTORY_PRUNE_MAX_DEPTH = 3;
const int HISTORY_PRUNE_MARGIN = 3000;
// Singular extensions: from this depth, for a stored move whose lower bound is at most this
// many plies shallower.
const int SINGULAR_MIN_DEPTH = 8;
const int SINGULAR_DEPTH_SLACK = 3;
// The bound of the singular test: the stored value less this many tenths of a centipawn per ply.
const int SINGULAR_MARGIN_TENTHS = 15;
// A second ply when the others fail this far below the singular bound, at most this many times
// along a line.
const int SINGULAR_DOUBLE_MARGIN = 20;
const int SINGULAR_DOUBLE_MAX = 6;
// ProbCut: from this depth, captures searched this many plies shallower against beta plus the
// margin.
const int PROBCUT_MIN_DEPTH = 5;
const int PROBCUT_REDUCTION = 4;
const int PROBCUT_MARGIN = 240;
// A reduced move that beat alpha is searched again a ply deeper when it beat the best value by
// this much, a ply shallower when by less than a centipawn per ply of depth.
const int RESEARCH_DEEPER_MARGIN = 64;
// In a PV node, once a move raised alpha, the moves after it search a ply shallower within
// these depths.
const int ALPHA_REDUCTION_MIN_DEPTH = 3;
const int ALPHA_REDUCTION_MAX_DEPTH = 11;
// Outside PV nodes a check is extended from this depth on (MODERN_CHECK_DEEP).
const int CHECK_EXTENSION_MIN_DEPTH = 10;

inline int modern_child(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line,
                        int node_type, int check) {
    if (depth <= 0) return search_quiesce(worker, alpha, beta, 0, height, line, check);
    return search_modern(worker, alpha, beta, depth, height, line, node_type, check);
}

// A pawn move onto the mover's seventh or eighth rank.
inline bool pawn_push_far(const board_state* board, int move) {
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    return (board->cells[from] & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, board->side_to_move) >= 10;
}

// Step 5. Transposition table: the stored move, and outside PV nodes a cut-off by a deep
// enough bound. True when the node ends with *score.
bool modern_table(search_worker* worker, modern_frame* node, int* score) {
    board_state* board = &worker->board;
    hash_probe_result entry;
    if (!hash_probe(board->key_position, &entry)) return false;
    node->hash_move = entry.best_move;
    node->hash_lower = entry.lower_bound;
    node->hash_lower_depth = entry.lower_depth;
    node->hash_upper = entry.upper_bound;
    node->hash_upper_depth = entry.upper_depth;
    if (modern_step(MODERN_TABLE_PV) && entry.pv) node->table_pv = true;
    if (node->pv || node->excluded != 0) return false;
    int depth = node->depth;
    int lower_depth = entry.lower_depth;
    int upper_depth = entry.upper_depth;
    if (entry.lower_bound > SCORE_MATE_THRESHOLD && lower_depth < depth) lower_depth = depth;
    if (entry.upper_bound < -SCORE_MATE_THRESHOLD && upper_depth < depth) upper_depth = depth;
    if (lower_depth >= depth) {
        int lower = value_from_hash(entry.lower_bound, node->height);
        if (lower >= node->beta) {
            // The stored quiet move that cuts the node off earns its history bonus, as if searched.
            int move = entry.best_move;
            if (modern_step(MODERN_TABLE_CUT_HISTORY) && move != 0 && move_is_pseudo_legal_stored(move, board, false) &&
                !move_is_tactical(move, board)) {
                modern_stack_record* stack = &worker->modern;
                modern_history_view view =
                    modern_history_at(&worker->modern_history, board, modern_at(stack, node->height - 1)->piece_to,
                                      modern_at(stack, node->height - 2)->piece_to,
                                      modern_at(stack, node->height - 4)->piece_to);
                modern_history_cutoff(&view, move, depth, nullptr, 0);
            }
            *score = lower;
            return true;
        }
    }
    if (upper_depth >= depth) {
        int upper = value_from_hash(entry.upper_bound, node->height);
        if (upper <= node->alpha) {
            *score = upper;
            return true;
        }
    }
    return false;
}

// Step 16b. The search's value against the node's uncorrected static value, when the bound
// says on which side the truth lies: a quiet best move (or none), no check, no mate.
void modern_correction_learn(search_worker* worker, const modern_frame* node) {
    int best = node->best;
    if (node->in_check || best > SCORE_MATE_THRESHOLD || best < -SCORE_MATE_THRESHOLD) return;
    if (node->best_move != 0 && move_is_tactical(node->best_move, &worker->board)) return;
    // A lower bound below the static value, or an upper bound above it, says nothing.
    if (best >= node->beta && best <= node->raw_eval) return;
    if (best <= node->a0 && best >= node->raw_eval) return;
    modern_correction_update(&worker->modern_history, &worker->board, node->depth, best - node->uncorrected,
                             node->moves_slot);
}

// Step 8b. The static value held to the stored bounds of any depth: a lower bound above it or
// an upper bound below it is the better guess of what the node is worth (mate values aside).
int modern_eval_held(const modern_frame* node) {
    int eval = node->static_eval;
    if (node->hash_lower_depth != DEPTH_EMPTY) {
        int lower = value_from_hash(node->hash_lower, node->height);
        if (lower > eval && lower < SCORE_MATE_THRESHOLD) eval = lower;
    }
    if (node->hash_upper_depth != DEPTH_EMPTY) {
        int upper = value_from_hash(node->hash_upper, node->height);
        if (upper < eval && upper > -SCORE_MATE_THRESHOLD) eval = upper;
    }
    return eval;
}

// Step 9. Improving: the static value against the side's own two plies back (four when that
// node was in check); with neither known it counts as improving.
bool modern_improving(modern_stack_record* stack, int height, int eval) {
    if (eval == SCORE_NONE) return false;
    int before = modern_at(stack, height - 2)->static_eval;
    if (before == SCORE_NONE) before = modern_at(stack, height - 4)->static_eval;
    return before == SCORE_NONE || eval > before;
}

// Step 10. Null move: the side to move passes; a search that still fails high cuts the node
// off. The reduction grows with depth and with the static value's margin over beta; from
// NULL_VERIFY_DEPTH on a search without null moves confirms the cut-off.
bool modern_null_move(search_worker* worker, modern_frame* node, int* score) {
    board_state* board = &worker->board;
    modern_stack_record* stack = &worker->modern;
    int depth = node->depth;
    int beta = node->beta;
    int eval = node->static_eval;
    int me = board->side_to_move;
    if (node->pv || node->in_check || depth < NULL_MIN_DEPTH || eval < beta || beta > SCORE_MATE_THRESHOLD ||
        beta < -SCORE_MATE_THRESHOLD || board->piece_list_len[me] < 2 || node->height < stack->null_min_height ||
        modern_at(stack, node->height - 1)->move == MOVE_NULL) {
        return false;
    }
    int r = 3;
    if (modern_step(MODERN_NULL_DYNAMIC)) {
        int margin = (eval - beta) / NULL_MARGIN_PER_PLY;
        r = 3 + depth / 4 + (margin < 3 ? margin : 3);
    }
    modern_at(stack, node->height)->move = MOVE_NULL;
    modern_at(stack, node->height)->piece_to = -1;
    undo_record undo;
    board_make_null(board, &undo);
    int v = -modern_child(worker, -beta, -beta + 1, depth - 1 - r, node->height + 1, node->child, -node->node_type,
                          CHECK_NONE);
    board_unmake_null(board, &undo);
    if (v < beta) return false;
    // A mate found behind a null move is not trusted as one.
    if (v > SCORE_MATE_THRESHOLD) v = beta;
    if (modern_step(MODERN_NULL_DYNAMIC) && depth >= NULL_VERIFY_DEPTH) {
        stack->null_min_height = node->height + 3 * (depth - r) / 4;
        int w = search_modern(worker, beta - 1, beta, depth - r, node->height, node->child, NODE_CUT, CHECK_NONE);
        stack->null_min_height = 0;
        if (w < beta) return false;
    }
    node->line[0] = 0;
    hash_store(board->key_position, 0, depth, value_to_hash(v, node->height), SCORE_INFINITE);
    *score = v;
    return true;
}

// Step 10d. ProbCut: outside PV nodes, a capture that wins enough material and whose
// quiescence and then shallow search still beat beta by a margin cuts the node off.
bool modern_probcut(search_worker* worker, modern_frame* node, int* score) {
    board_state* board = &worker->board;
    int depth = node->depth;
    if (node->pv || node->in_check || depth < PROBCUT_MIN_DEPTH || node->beta > SCORE_MATE_THRESHOLD ||
        node->beta < -SCORE_MATE_THRESHOLD) {
        return false;
    }
    int beta_cut = node->beta + PROBCUT_MARGIN;
    // A deep enough stored upper bound below the raised beta says no capture gets there.
    if (node->hash_upper_depth != DEPTH_EMPTY && node->hash_upper_depth >= depth - PROBCUT_REDUCTION + 1 &&
        value_from_hash(node->hash_upper, node->height) < beta_cut) {
        return false;
    }
    int hash_move = node->hash_move != 0 && move_is_tactical(node->hash_move, board) ? node->hash_move : 0;
    move_picker picker;
    picker_init(&picker, &worker->history, board, &node->checks, node->height, hash_move);
    modern_stack_record* stack = &worker->modern;
    for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
        if (picker.filter != STAGE_HASH_MOVE && picker.filter != STAGE_GOOD_CAPTURES) break;
        // Those two stages hold only captures and promotions.
        if (node->static_eval + see_exchange(move, board) < beta_cut) continue;
        int check = move_check_value(move, board);
        modern_at(stack, node->height)->move = move;
        modern_at(stack, node->height)->piece_to = history_index(move, board);
        undo_record undo;
        board_make_move(board, move, &undo);
        int v = -search_quiesce(worker, -beta_cut, -beta_cut + 1, 0, node->height + 1, node->child, check);
        if (v >= beta_cut) {
            v = -search_modern(worker, -beta_cut, -beta_cut + 1, depth - PROBCUT_REDUCTION, node->height + 1,
                               node->child, NODE_ALL, check);
        }
        board_unmake_move(board, move, &undo);
        if (v >= beta_cut) {
            node->line[0] = 0;
            hash_store(board->key_position, move, depth - PROBCUT_REDUCTION + 1, value_to_hash(v, node->height),
                       SCORE_INFINITE);
            *score = v;
            return true;
        }
    }
    return false;
}

// Step 13b. The number of quiet moves searched before the others are pruned: half as many
// where the static value is no better than two plies before.
int modern_late_move_count(const modern_frame* node) {
    int count = LMP_BASE + LMP_PERCENT * node->depth * node->depth / 100;
    if ((modern_step(MODERN_LATE_MOVE_IMPROVING) || modern_step(MODERN_IMPROVING)) && !node->improving) count /= 2;
    return count;
}

// The quiet moves' futility margin at the node's depth; negative where futility does not apply.
int modern_futility_margin(const modern_frame* node) {
    if (node->pv || node->in_check) return -1;
    if (modern_step(MODERN_FUTILITY_DEEP)) return node->depth <= FUTILITY_DEEP_MAX_DEPTH ? 0 : -1;
    if (node->depth == 1) return FUTILITY_MARGIN_1;
    if (node->depth == 2) return FUTILITY_MARGIN_2;
    return -1;
}

// Step 13. The late-move reduction of a quiet move or a losing capture late in the list.
int modern_reduction(modern_stack_record* stack, const modern_frame* node, const move_picker* picker, int move,
                     int move_number, int check, int new_depth) {
    if (!modern_step(MODERN_LATE_MOVE_REDUCTION) || node->depth < LMR_MIN_DEPTH || move_number <= (node->pv ? 2 : 1)) return 0;
    int stage = picker->filter;
    // A killer is reduced a ply less than the other quiet moves.
    bool killer = modern_step(MODERN_KILLER_REDUCTION) && stage == STAGE_KILLERS;
    if (stage != STAGE_QUIETS && stage != STAGE_BAD_CAPTURES && !killer) return 0;
    int r = reduction(node->depth, move_number);
    if (killer) r--;
    // After a tactical stored move the quiet moves are less likely to matter.
    if (modern_step(MODERN_REDUCTION_MORE) && node->hash_tactical) r++;
    // Many of the node's moves were refuted by a cut-off in the child: the rest likely are too.
    if (modern_step(MODERN_CUTOFF_COUNT) && modern_at(stack, node->height + 1)->cutoffs > CUTOFF_COUNT_MANY) r++;
    if (node->pv) r--;
    // A node that was on a principal variation is likelier to be one again.
    if (modern_step(MODERN_TABLE_PV) && node->table_pv) r--;
    if (check != CHECK_NONE) r--;
    // A cut node's late moves matter little. With MODERN_CUT_NODE_MORE or MODERN_CUT_NODE_KEPT
    // the node keeps the type it was entered with through its moves (it turns to an all node
    // after its first), and with MODERN_CUT_NODE_MORE that is worth two plies.
    bool kept = modern_step(MODERN_CUT_NODE_MORE) || modern_step(MODERN_CUT_NODE_KEPT);
    if ((kept ? node->entry_type : node->node_type) == NODE_CUT) r += modern_step(MODERN_CUT_NODE_MORE) ? 2 : 1;
    if (modern_step(MODERN_IMPROVING) && !node->improving) r++;
    if (stage == STAGE_QUIETS || killer) {
        if (modern_step(MODERN_HISTORY)) {
            r -= modern_history_value(&node->history, move) / LMR_HISTORY_DIVISOR;
        } else if (picker->history_rate > HISTORY_SCALE / 2) {
            r--;
        }
    }
    if (r > new_depth - 1) r = new_depth - 1;
    return r < 0 ? 0 : r;
}

// Step 12b. The singular test of the stored move. True when the others fail high against
// beta too (multi-cut: the node's value in *score). Otherwise *extension is 1 when they fail
// low against a bound below its stored value (with MODERN_SINGULAR_MORE 2 when they fail far
// below outside PV nodes, a few times a line, and -1 when the stored bound alone beats beta),
// 0 when nothing is known.
bool modern_singular(search_worker* worker, modern_frame* node, int move, int* extension, int* score) {
    *extension = 0;
    int depth = node->depth;
    if (depth < SINGULAR_MIN_DEPTH || node->excluded != 0 || node->height == 0 ||
        node->hash_lower_depth < depth - SINGULAR_DEPTH_SLACK || node->hash_lower_depth == DEPTH_EMPTY) {
        return false;
    }
    int lower = value_from_hash(node->hash_lower, node->height);
    if (lower > SCORE_MATE_THRESHOLD || lower < -SCORE_MATE_THRESHOLD) return false;
    int singular_beta = lower - SINGULAR_MARGIN_TENTHS * depth / 10;
    int check = node->in_check ? CHECK_GIVEN : CHECK_NONE;
    int v = search_modern(worker, singular_beta - 1, singular_beta, (depth - 1) / 2, node->height, node->child,
                          NODE_CUT, check, move);
    // The excluded search used this node's stack entry: restore it.
    modern_at(&worker->modern, node->height)->static_eval = node->raw_eval;
    if (v < singular_beta) {
        *extension = 1;
        if (modern_step(MODERN_SINGULAR_MORE) && !node->pv && v < singular_beta - SINGULAR_DOUBLE_MARGIN &&
            modern_at(&worker->modern, node->height)->double_extensions < SINGULAR_DOUBLE_MAX) {
            *extension = 2;
        }
        return false;
    }
    if (singular_beta >= node->beta) {
        *score = singular_beta;
        return true;
    }
    if (modern_step(MODERN_SINGULAR_MORE) && lower >= node->beta) *extension = -1;
    return false;
}

// Steps 12-14. The moves in picker order; false when the node has no legal move. *cut is set
// when a multi-cut ended the node before its moves (its value in best).
bool modern_moves(search_worker* worker, modern_frame* node, bool* cut) {
    board_state* board = &worker->board;
    modern_stack_record* stack = &worker->modern;
    int futility_margin = modern_futility_margin(node);
    move_picker picker;
    picker_init(&picker, &worker->history, board, &node->checks, node->height, node->hash_move);
    if (modern_step(MODERN_HISTORY) || modern_step(MODERN_CAPTURE_HISTORY)) {
        node->history = modern_history_at(&worker->modern_history, board, modern_at(stack, node->height - 1)->piece_to,
                                          modern_at(stack, node->height - 2)->piece_to,
                                          modern_at(stack, node->height - 4)->piece_to);
    }
    if (modern_step(MODERN_THREAT_ORDER) && modern_step(MODERN_HISTORY)) modern_history_threats(&node->history);
    if (modern_step(MODERN_HISTORY)) {
        picker.quiet_order = modern_quiet_order;
        picker.quiet_context = &node->history;
    }
    if (modern_step(MODERN_CAPTURE_HISTORY)) {
        picker.capture_order = modern_capture_order;
        picker.capture_context = &node->history;
    }
    int move_number = 0;
    int quiets_tried = 0;
    for (int move = picker_next(&picker); move != 0; move = picker_next(&picker)) {
        move_number++;
        bool tactical = move_is_tactical(move, board);
        if (tactical && move == node->hash_move) node->hash_tactical = true;
        int check = move_check_value(move, board);
        // Step 12. Extension: a check searches at full depth (with MODERN_CHECK_SEE only one that
        // does not lose material in the exchange; with MODERN_CHECK_DEEP, outside PV nodes, only
        // from depth CHECK_EXTENSION_MIN_DEPTH on).
        bool extend = check != CHECK_NONE &&
                      !(modern_step(MODERN_CHECK_SEE) && !node->pv && see_exchange(move, board) < 0) &&
                      !(modern_step(MODERN_CHECK_DEEP) && !node->pv && node->depth < CHECK_EXTENSION_MIN_DEPTH);
        int new_depth = extend ? node->depth : node->depth - 1;
        bool doubled = false;
        if (move == node->excluded) continue;
        // Step 12b. Singular extension: the stored move, when every other move fails well below
        // its bound, searches a ply deeper; when even the others reach beta, they cut off.
        if (modern_step(MODERN_SINGULAR) && move == node->hash_move && new_depth < node->depth) {
            int multi_cut;
            int extension;
            if (modern_singular(worker, node, move, &extension, &multi_cut)) {
                node->best = multi_cut;
                node->line[0] = 0;
                *cut = true;
                return true;
            }
            new_depth += extension;
            doubled = extension > 1;
        }

        // Step 13. Futility: a quiet move that cannot lift the static value to alpha.
        if (futility_margin >= 0 && !tactical && check == CHECK_NONE && !pawn_push_far(board, move)) {
            int futility = node->static_eval + futility_margin;
            if (modern_step(MODERN_FUTILITY_DEEP)) {
                // The margin grows with the depth the move would be searched to after its
                // reduction.
                int reduced = new_depth - reduction(node->depth, move_number);
                futility += FUTILITY_DEEP_BASE + FUTILITY_DEEP_PER_PLY * (reduced > 0 ? reduced : 0);
            }
            if (futility <= node->alpha) {
                if (futility > node->best) {
                    node->best = futility;
                    node->line[0] = 0;
                }
                continue;
            }
        }

        if (!tactical) quiets_tried++;
        // Step 13b. Late-move pruning and static-exchange pruning, once a move has saved the node
        // from a mate score.
        if (!node->pv && !node->in_check && node->best > -SCORE_MATE_THRESHOLD) {
            if (modern_step(MODERN_LATE_MOVE_PRUNING) && !tactical && check == CHECK_NONE &&
                node->depth <= LMP_MAX_DEPTH && quiets_tried > modern_late_move_count(node)) {
                continue;
            }
            // History pruning: a quiet move near the horizon whose history is poor enough.
            if (modern_step(MODERN_HISTORY_PRUNING) && !tactical && check == CHECK_NONE && move != node->hash_move &&
                node->depth <= HISTORY_PRUNE_MAX_DEPTH &&
                modern_history_value(&node->history, move) < -HISTORY_PRUNE_MARGIN * node->depth) {
                continue;
            }
            if (modern_step(MODERN_SEE_PRUNING) && node->depth <= SEE_MAX_DEPTH && move != node->hash_move) {
                int threshold = tactical ? -SEE_CAPTURE_MARGIN * node->depth : -SEE_QUIET_MARGIN * node->depth;
                if ((!tactical || picker.filter == STAGE_BAD_CAPTURES) && see_exchange(move, board) < threshold) continue;
            }
        }

        int r = modern_reduction(stack, node, &picker, move, move_number, check, new_depth);
        uint64_t child_key = board_key_after(board, move);
        if (new_depth - r > 0) hash_prefetch(child_key);
        eval_prefetch(child_key);
        modern_at(stack, node->height)->move = move;
        modern_at(stack, node->height)->piece_to = history_index(move, board);
        undo_record undo;
        board_make_move_keyed(board, move, &undo, child_key);
        modern_at(stack, node->height)->double_extensions += doubled ? 1 : 0;
        int alpha = node->alpha;
        int beta = node->beta;
        int height = node->height + 1;
        int v = alpha;
        int child_type = node->pv ? NODE_CUT : -node->node_type;
        bool null_window = !node->pv || node->searched_count > 0;
        if (r > 0) {
            v = -modern_child(worker, -alpha - 1, -alpha, new_depth - r, height, node->child, NODE_CUT, check);
            null_window = v > alpha;
            if (modern_step(MODERN_RESEARCH_DEPTH) && null_window && node->best != SCORE_NONE) {
                // Step 13c. How far the reduced move is searched again depends on how far it
                // beat the best value.
                int reduced = new_depth - r;
                if (v > node->best + RESEARCH_DEEPER_MARGIN) new_depth++;
                else if (v < node->best + new_depth) new_depth--;
                null_window = new_depth > reduced;
            }
        }
        if (null_window) v = -modern_child(worker, -alpha - 1, -alpha, new_depth, height, node->child, child_type, check);
        if (node->pv && (node->searched_count == 0 || v > alpha)) {
            v = -modern_child(worker, -beta, -alpha, new_depth, height, node->child, NODE_PV, check);
        }
        board_unmake_move(board, move, &undo);
        modern_at(stack, node->height)->double_extensions -= doubled ? 1 : 0;

        node->searched[node->searched_count++] = (move_code)move;
        if (!tactical && node->quiet_count < 64) node->quiets[node->quiet_count++] = (move_code)move;
        if (tactical && node->capture_count < 64) node->captures[node->capture_count++] = (move_code)move;
        if (v > node->best) {
            node->best = v;
            line_join(node->line, move, node->child);
            if (v > node->alpha) {
                node->alpha = v;
                node->best_move = move;
                if (v >= node->beta) {
                    modern_at(stack, node->height)->cutoffs++;
                    break;
                }
                // Step 13d. A PV node whose alpha rose searches the moves after a ply shallower.
                if (modern_step(MODERN_ALPHA_REDUCTION) && node->pv && node->depth >= ALPHA_REDUCTION_MIN_DEPTH &&
                    node->depth <= ALPHA_REDUCTION_MAX_DEPTH && v < SCORE_MATE_THRESHOLD && v > -SCORE_MATE_THRESHOLD) {
                    node->depth--;
                }
            }
        }
        if (node->node_type == NODE_CUT) node->node_type = NODE_ALL;
    }
    if (move_number == 0) return false;
    // Every move pruned, or only the excluded move legal: the node fails low.
    if (node->best == SCORE_NONE) node->best = node->a0;
    return true;
}

// Steps 15-16. Learning and store, as the Classic node.
void modern_learn_and_store(search_worker* worker, const modern_frame* node) {
    board_state* board = &worker->board;
    int best = node->best;
    if (node->best_move != 0) {
        history_record_best(&worker->history, board, node->best_move, node->depth, node->height);
        if (modern_step(MODERN_HISTORY) && best >= node->beta && !move_is_tactical(node->best_move, board)) {
            modern_history_cutoff(&node->history, node->best_move, node->depth, node->quiets, node->quiet_count);
        }
        if (modern_step(MODERN_CAPTURE_HISTORY) && best >= node->beta) {
            modern_capture_cutoff(&node->history, node->best_move, node->depth, node->captures, node->capture_count);
        }
        if (best >= node->beta) {
            history_record_cutoff(&worker->history, board, node->best_move, node->searched, node->searched_count - 1);
        }
    }
    int lower = best > node->a0 ? value_to_hash(best, node->height) : -SCORE_INFINITE;
    int upper = best < node->beta ? value_to_hash(best, node->height) : SCORE_INFINITE;
    if (modern_step(MODERN_TABLE_PV)) {
        hash_store_pv(board->key_position, node->best_move, node->depth, lower, upper, node->table_pv);
    } else {
        hash_store(board->key_position, node->best_move, node->depth, lower, upper);
    }
}

}  // namespace

void modern_stack_reset(modern_stack_record* stack) {
    for (modern_ply& ply : stack->plies) {
        ply.static_eval = SCORE_NONE;
        ply.move = 0;
        ply.piece_to = -1;
        ply.double_extensions = 0;
        ply.cutoffs = 0;
    }
    stack->null_min_height = 0;
}

int search_modern(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line, int node_type,
                  int check, int excluded) {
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

    modern_frame node;
    node.alpha = alpha;
    node.beta = beta;
    node.depth = depth;
    node.height = height;
    node.node_type = node_type;
    node.entry_type = node_type;
    node.a0 = alpha;
    node.pv = node_type == NODE_PV;
    node.table_pv = node.pv;
    node.hash_move = 0;
    node.hash_lower = 0;
    node.hash_lower_depth = DEPTH_EMPTY;
    node.hash_upper = 0;
    node.hash_tactical = false;
    node.hash_upper_depth = DEPTH_EMPTY;
    node.excluded = excluded;
    node.best = SCORE_NONE;
    node.best_move = 0;
    node.searched_count = 0;
    node.quiet_count = 0;
    node.capture_count = 0;
    node.line = line;
    node.moves_slot = -1;

    // Step 5. Transposition table
    if (modern_table(worker, &node, &score)) return score;
    // Step 6. Tablebases
    if (excluded == 0 && search_tablebase_probe(worker, board, node.pv, depth, height, &score)) return score;
    // Step 7. Height limit
    if (height >= HEIGHT_LIMIT - 1) return eval_position(board);
    // Step 8. Check detection and the static value
    node_find_checkers(board, check, &node.checks);
    node.in_check = node.checks.checker_count != 0;
    node.static_eval = node.in_check ? SCORE_NONE : eval_position(board);
    node.uncorrected = node.static_eval;
    if (modern_step(MODERN_CORRECTION) && !node.in_check) {
        // Step 8a. The static value corrected by what searches found in positions of the same pawns,
        // men and material, and after the same two moves.
        node.moves_slot = modern_correction_moves_slot(modern_at(&worker->modern, height - 1)->piece_to,
                                                       modern_at(&worker->modern, height - 2)->piece_to);
        node.static_eval = modern_eval_corrected(&worker->modern_history, board, node.static_eval, node.moves_slot);
    }
    node.raw_eval = node.static_eval;
    modern_stack_record* stack = &worker->modern;
    modern_at(stack, height)->static_eval = node.static_eval;
    if (modern_step(MODERN_EVAL_HASH) && !node.in_check) node.static_eval = modern_eval_held(&node);
    modern_at(stack, height)->move = 0;
    modern_at(stack, height)->double_extensions = modern_at(stack, height - 1)->double_extensions;
    modern_at(stack, height + 1)->cutoffs = 0;
    // Step 9. Improving
    node.improving = modern_improving(stack, height, node.raw_eval);
    if (!node.pv && !node.in_check && excluded == 0) {
        // Step 10a. Reverse futility: a static value far enough above beta stands.
        int margin = RFP_MARGIN * (depth - (modern_step(MODERN_IMPROVING) && node.improving ? 1 : 0));
        if (modern_step(MODERN_REVERSE_FUTILITY) && depth <= RFP_MAX_DEPTH && node.static_eval - margin >= beta &&
            node.static_eval < SCORE_MATE_THRESHOLD) {
            return node.static_eval;
        }
        // Step 10b. Razoring: far below alpha, quiescence decides whether anything is left.
        if (modern_step(MODERN_RAZORING) && depth <= RAZOR_MAX_DEPTH &&
            node.static_eval + RAZOR_MARGIN * depth <= alpha) {
            int v = search_quiesce(worker, alpha, alpha + 1, 0, height, line, CHECK_NONE);
            if (v <= alpha) return v;
        }
    }
    // Step 10c. Null move
    if (excluded == 0 && modern_null_move(worker, &node, &score)) return score;
    // Step 10d. ProbCut
    if (modern_step(MODERN_PROBCUT) && excluded == 0 && modern_probcut(worker, &node, &score)) return score;
    // Step 11. Internal iterative reduction: a node without a stored move searches shallower.
    if (modern_step(MODERN_IIR) && node.hash_move == 0 && depth >= IIR_MIN_DEPTH &&
        (node.pv || node_type == NODE_CUT)) {
        node.depth--;
    }
    // Steps 12-14. Moves; with none the node is mate or stalemate
    bool cut = false;
    if (!modern_moves(worker, &node, &cut)) return node.in_check ? height - SCORE_MATE : eval_draw_value(board);
    if (cut) return node.best;
    // Steps 15-16. Learning and store
    if (excluded == 0) modern_learn_and_store(worker, &node);
    if (modern_step(MODERN_CORRECTION) && excluded == 0) modern_correction_learn(worker, &node);
    return node.best;
}
