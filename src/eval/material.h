// The material table: values, phase, endgame kind, draw flags and scale factors per
// material configuration, cached by the material key.
#ifndef ORLAX_MATERIAL_H
#define ORLAX_MATERIAL_H

#include <cstdint>

#include "types.h"

// Defines the record kept for one material configuration and the calls that fill it and manage its
// table. Lopsided endings come in mirrored pairs, such as KBK and KKB, so the kind alone tells
// which side has the extra man.
enum {
    ENDING_NONE = 0, ENDING_KK, ENDING_KBK, ENDING_KKB, ENDING_KNK, ENDING_KKN, ENDING_KPK, ENDING_KKP,
    ENDING_KQKQ, ENDING_KQKP, ENDING_KPKQ, ENDING_KRKR, ENDING_KRKP, ENDING_KPKR, ENDING_KBKB, ENDING_KBKP,
    ENDING_KPKB, ENDING_KBPK, ENDING_KKBP, ENDING_KNKN, ENDING_KNKP, ENDING_KPKN, ENDING_KNPK, ENDING_KKNP,
    ENDING_KRPKR, ENDING_KRKRP, ENDING_KBPKB, ENDING_KBKBP
};

// Distinct bits, so both can hold at once: 1 | 2 = 3.
enum { DRAW_RECOGNIZABLE = 1, DRAW_OPPOSITE_BISHOPS = 2 };
enum { SIDE_PAWNS_BISHOPS = 1, SIDE_PAWNS_ONE_BISHOP = 2, SIDE_KNIGHT_PAWN = 4, SIDE_KING_DANGER = 8 };

struct material_entry {
    uint32_t verify;
    // The ENDING_ values run from 0 to 27, so one byte is enough.
    uint8_t endgame_kind;
    uint8_t draw_flags;
    uint8_t side_flags[2];
    uint8_t scale[2];
    int16_t phase;
    int16_t opening_score;
    int16_t endgame_score;
};

void material_probe(const board_state* board, material_entry* entry);
void material_compute(const board_state* board, material_entry* entry);
void material_read_options();
bool material_table_alloc();
void material_table_free();
void material_table_clear();

#endif
