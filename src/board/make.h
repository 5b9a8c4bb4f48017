// Making and unmaking moves and null moves, with every board field kept exact.
#ifndef ORLAX_MAKE_H
#define ORLAX_MAKE_H

#include "types.h"

void board_make_move(board_state* board, int move, undo_record* undo);
void board_unmake_move(board_state* board, int move, const undo_record* undo);
void board_make_null(board_state* board, undo_record* undo);
void board_unmake_null(board_state* board, const undo_record* undo);

#endif
