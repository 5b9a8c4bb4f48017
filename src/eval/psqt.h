// Piece-square tables built from the "Piece Activity", "King Safety" and "Pawn Structure" weights.
#ifndef ORLAX_PSQT_H
#define ORLAX_PSQT_H

#include <cstdint>

// [piece index][square64][0 opening, 1 endgame], White's point of view.
extern int16_t piece_square_table[12][64][2];

// (p * 256 + 50) / 100: a percentage as a weight on a 256 scale.
int percent_to_weight(int percent);
void piece_square_build();

#endif
