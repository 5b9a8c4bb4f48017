// Standard algebraic notation (SAN): reading the moves of game scores and writing moves for people.
#ifndef ORLAX_SAN_H
#define ORLAX_SAN_H

#include "types.h"

enum san_result { SAN_OK = 0, SAN_UNREADABLE, SAN_ILLEGAL, SAN_AMBIGUOUS };

const int SAN_TEXT_SIZE = 12;

// The legal move the text names in the position, or MOVE_NONE with the reason in *result.
// Read as files write it: check and mate marks and annotation glyphs ("+", "#", "!", "?")
// after the move, captures with "x" or ":" or unmarked, any disambiguation (file, rank or
// square, also the full origin as in "Ng1f3" or "e2-e4"), castling as O-O / O-O-O or with
// zeros, promotions with or without "=" (also "/" or parentheses), a trailing "e.p.".
move_code move_from_san(board_state* board, const char* text, san_result* result);
// Writes the legal move in SAN with its check or mate mark into text[SAN_TEXT_SIZE].
void move_to_san(board_state* board, int move, char* text);

#endif
