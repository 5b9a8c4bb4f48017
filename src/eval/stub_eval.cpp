// Temporary stand-in for the evaluation while it is being written (replaced by the real modules).
#include "board/legal.h"
#include "eval/eval.h"
#include "eval/material.h"
#include "eval/pawn.h"

int draw_value_opening = 0;
int draw_value_endgame = 0;

// Sums from White's view, with Black's counts entering negatively, then flips the sign for Black
// to move: an extra white knight adds 325 with White to move and -325 with Black. Kings count 0,
// as they cancel out.
int eval_position(const board_state* board) {
    int v = board->pst_opening;
    static const int values[12] = {100, -100, 325, -325, 325, -325, 500, -500, 1000, -1000, 0, 0};
    for (int i = 0; i < 12; i++) v += values[i] * board->piece_counts[i];
    return board->side_to_move == WHITE ? v : -v;
}
int eval_draw_value(const board_state*) { return 0; }
bool eval_known_draw(const board_state*) { return false; }
void eval_read_options() {}
void eval_read_contempt() {
    // The fill must come first: codes not assigned below keep -1, which sets them apart from the 0
    // of empty and border squares.
    for (int i = 0; i < 256; i++) exchange_value[i] = -1;
    exchange_value[EMPTY] = exchange_value[OFF_BOARD] = 0;
    exchange_value[W_PAWN] = exchange_value[B_PAWN] = 100;
    exchange_value[W_KNIGHT] = exchange_value[B_KNIGHT] = 325;
    exchange_value[W_BISHOP] = exchange_value[B_BISHOP] = 325;
    exchange_value[W_ROOK] = exchange_value[B_ROOK] = 500;
    exchange_value[W_QUEEN] = exchange_value[B_QUEEN] = 1000;
    // More than all other men of a side together, so a king is never a profitable trade.
    exchange_value[W_KING] = exchange_value[B_KING] = 10000;
}
void eval_print_trace(const board_state*) {}
void material_read_options() {}
void material_table_alloc() {}
void material_table_free() {}
void pawn_tables_init() {}
void pawn_read_options() {}
void pawn_table_alloc() {}
void pawn_table_free() {}
