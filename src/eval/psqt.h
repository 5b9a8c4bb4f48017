// Piece-square tables built from the "Piece Activity", "King Safety" and "Pawn Structure" weights.
#ifndef ORLAX_PSQT_H
#define ORLAX_PSQT_H

#include <cstdint>

// (p * 256 + 50) / 100: a percentage as a weight on a 256 scale.
int percent_to_weight(int percent);
// Fills the board's piece_square_table from the weights.
void piece_square_build();

#endif
