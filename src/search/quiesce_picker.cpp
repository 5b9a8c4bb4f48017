#include "search/quiesce_picker.h"

#include "board/attack.h"
#include "board/board.h"
#include "board/legal.h"
#include "board/movegen.h"
#include "search/picker.h"

// The stage orders, each starting at its named index and ending at STAGE_QS_END.
static const int SEQUENCE_QS_EVASIONS = 0;
static const int SEQUENCE_QS_WITH_CHECKS = 2;
static const int SEQUENCE_QS_CAPTURES = 5;
static const int stage_sequence[] = {
    STAGE_QS_EVASIONS, STAGE_QS_END,                   // SEQUENCE_QS_EVASIONS: in check
    STAGE_QS_CAPTURES, STAGE_QS_CHECKS, STAGE_QS_END,  // SEQUENCE_QS_WITH_CHECKS: the first ply
    STAGE_QS_CAPTURES, STAGE_QS_END,                   // SEQUENCE_QS_CAPTURES: deeper plies
};

int qs_delta_optimistic(const board_state* board, int move, int delta_base) {
    int me = board->side_to_move;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int mover = board->cells[from];
    int captured = board->cells[to];
    bool pawn_push_far = (mover & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, me) >= RELATIVE_RANK_7;
    bool takes_queen = piece_kind[captured] == KIND_QUEEN;
    bool takes_runner = (captured & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && relative_rank(to, me) <= RELATIVE_RANK_2;
    if (pawn_push_far || takes_queen || takes_runner) return SCORE_MATE + 1;
    return delta_base + ((move & MOVE_FLAGS) == MOVE_EN_PASSANT ? 100 : exchange_value[captured]);
}

void qs_picker_init(qs_picker* picker, board_state* board, const attack_info* checks, bool with_checks) {
    picker->board = board;
    picker->checks = checks;
    picker->stage_index = checks->checker_count != 0 ? SEQUENCE_QS_EVASIONS
                          : with_checks              ? SEQUENCE_QS_WITH_CHECKS
                                                     : SEQUENCE_QS_CAPTURES;
    picker->list.size = 0;
    picker->position = 0;
    picker->filter = STAGE_QS_END;
    picker->delta.skip = false;
    picker->delta.checks = false;
}

// Builds the list of the stage; false for a stage that builds none (the end).
static bool qs_picker_build_stage(qs_picker* picker, int stage) {
    board_state* board = picker->board;
    move_list* list = &picker->list;
    list->size = 0;
    picker->position = 0;
    picker->filter = stage;
    switch (stage) {
        case STAGE_QS_CAPTURES:
            picker_gen_captures(list, board);
            return true;
        case STAGE_QS_EVASIONS:
            gen_evasions(list, board, picker->checks, false, false);
            if (list->size >= 2) {
                for (int i = 0; i < list->size; i++) {
                    int move = list->moves[i];
                    list->scores[i] =
                        (int16_t)(move_is_tactical(move, board) ? capture_order_value(move, board) : ORDER_QUIET);
                }
                move_list_sort(list);
            }
            return true;
        case STAGE_QS_CHECKS:
            gen_checking_quiets(list, board);
            gen_checking_castles(list, board);
            return true;
        default:
            return false;
    }
}

// The delta screen of a capture or check: false when the move is left out. It notes the
// move's best case, and whether it was kept for its check, for the search's delta step.
static inline bool qs_delta_screen(qs_picker* picker, int move) {
    qs_delta_record& delta = picker->delta;
    int optimistic = qs_delta_optimistic(picker->board, move, delta.base);
    delta.value = optimistic;
    delta.checks = false;
    if (optimistic <= delta.floor) {
        if (!move_gives_check(move, picker->board)) return false;
        delta.checks = true;
    }
    return true;
}

// Applies the current stage's screening; true when the move is to be returned.
static inline bool qs_picker_screen(qs_picker* picker, int move) {
    board_state* board = picker->board;
    switch (picker->filter) {
        case STAGE_QS_EVASIONS:
            return move_keeps_king_safe_quick(move, board);
        case STAGE_QS_CAPTURES:
            if (picker->delta.skip && !qs_delta_screen(picker, move)) return false;
            return capture_is_good(move, board) && move_keeps_king_safe_quick(move, board);
        case STAGE_QS_CHECKS:
            if (picker->delta.skip && !qs_delta_screen(picker, move)) return false;
            return see_not_losing(move, board) && move_keeps_king_safe_quick(move, board);
        default:
            return false;
    }
}

int qs_picker_next(qs_picker* picker) {
    return picker_run_stages<qs_picker, qs_picker_screen, qs_picker_build_stage>(picker, stage_sequence, STAGE_QS_END);
}
