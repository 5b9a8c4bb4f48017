// Position keys: the fixed random table, castling keys, keys from scratch, repetitions.
#ifndef ORLAX_KEYS_H
#define ORLAX_KEYS_H

#include "types.h"

const int KEY_CASTLE_BASE = 768;
const int KEY_EN_PASSANT_BASE = 772;
const int KEY_TURN = 780;

extern const uint64_t random_keys[781];
extern uint64_t castle_keys[16];

// Key entry of the man with piece index p on square64 s.
inline uint64_t key_man(int piece, int s64) { return random_keys[64 * (piece ^ 1) + s64]; }

void key_castle_table_init();
void board_compute_keys(const board_state* board, uint64_t* position, uint64_t* pawns, uint64_t* material);
// Each colour's key of its men other than pawns (king included), from scratch.
void board_compute_men_keys(const board_state* board, uint64_t men[2]);
// True when the position occurred before within the reversible part of the line.
bool board_repeated(const board_state* board);

#endif
