// Writing a position as FEN text (castling rights in X-FEN form).
#ifndef ORLAX_FEN_TEXT_H
#define ORLAX_FEN_TEXT_H

#include "types.h"

const int FEN_TEXT_SIZE = 96;

// Writes the board as FEN. A castling right is "K"/"Q"/"k"/"q" when its rook is the
// outermost own rook on that side of the king, otherwise the rook's file letter, so the
// text reads back to the same rights. The board keeps no move number: the last field is 1.
void board_to_fen(const board_state* board, char* text);

#endif
