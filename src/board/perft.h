// Move-path enumeration for checking the move generator.
#ifndef ORLAX_PERFT_H
#define ORLAX_PERFT_H

#include <cstdint>

#include "types.h"

// Leaf count of the legal move tree to the given depth.
uint64_t perft_count(board_state* board, int depth);

#endif
