// Move text: squares and moves in UCI coordinate notation, both castling forms.
#ifndef ORLAX_NOTATION_H
#define ORLAX_NOTATION_H

#include "types.h"

// 16x16 square of a two-character text such as "e4", or 0.
int square_parse(const char* text);
// Writes the move's text (4 or 5 characters and a terminator) into text[6]; castling is
// king-takes-rook with chess960 set, else the king's two-file step for a standard start.
void move_format(int move, bool chess960, char* text);
// The move code of the text in the position, or MOVE_NONE; no legality test.
move_code move_parse(const char* text, const board_state* board);

#endif
