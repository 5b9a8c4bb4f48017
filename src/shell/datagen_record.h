// The training record datagen writes: one position with its search score and game result in
// 32 bytes, little-endian (the layout is described in README.md).
#ifndef ORLAX_DATAGEN_RECORD_H
#define ORLAX_DATAGEN_RECORD_H

#include <cstdint>

#include "types.h"

const int DATAGEN_RECORD_SIZE = 32;

// The record of the board: score in centipawns and result (1 win, 0 draw, -1 loss), both for
// the side to move; the score is clamped to +-32000 and the halfmove clock to 255.
void datagen_record_encode(const board_state* board, int score, int result, int fullmove,
                           uint8_t out[DATAGEN_RECORD_SIZE]);

#endif
