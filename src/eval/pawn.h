// The pawn-structure table and the rank/file bit-mask tables.
#ifndef ORLAX_PAWN_H
#define ORLAX_PAWN_H

#include <cstdint>

#include "types.h"

// Declares the pawn-structure record and the bit tables beside it; piece activity, passed pawns
// and draw scaling take the record as const input, so it has to be filled before they run.
enum { PAWN_ON_SECOND_RANK = 1 };

struct pawn_entry {
    uint32_t verify;
    // Both scores are 16-bit, so a wider int sum must be brought into range before it is stored.
    int16_t opening_score;
    int16_t endgame_score;
    uint8_t pawn_flags[2];
    uint8_t passed_files[2];
    uint8_t single_file_square[2];
};

extern int rank_mask_at[16];
extern int rank_mask_below[16];
extern int rank_mask_upto[16];
extern int rank_mask_above[16];
extern int rank_mask_from[16];
extern int rank_mask_next1[16];
extern int rank_mask_next2[16];
extern int rank_mask_next3[16];
// With 256 entries, a uint8_t index cannot run past the end.
extern int bits_reversed[256];
extern int bits_lowest[256];
extern int bits_highest[256];
extern int bits_count[256];
extern int passer_rank_scale[16];

void pawn_tables_init();
void pawn_probe(const board_state* board, pawn_entry* entry);
void pawn_compute(const board_state* board, pawn_entry* entry);
void pawn_read_options();
bool pawn_table_alloc();
void pawn_table_free();
void pawn_table_clear();

#endif
