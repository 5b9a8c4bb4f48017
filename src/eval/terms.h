// Declarations shared by the evaluation's own modules (and its tests): the per-evaluation
// weights and unit tables, the terms the driver adds, and the endgame rule helpers.
#ifndef ORLAX_EVAL_TERMS_H
#define ORLAX_EVAL_TERMS_H

#include <cstdint>

#include "eval/material.h"
#include "eval/pawn.h"
#include "types.h"

const int TEMPO_OPENING = 20;
const int TEMPO_ENDGAME = 10;
const int UNSTOPPABLE_PASSER = 920;

// Weights on a 256 scale (256 = 100 %), read by eval_read_options.
extern int weight_piece_activity;
extern int weight_king_safety;
extern int weight_passed_pawns;

// 1 for an empty square or an enemy man, 0 for an own man or the border, per colour.
extern int mobility_unit[2][256];
// Knight 1, bishop 1, rook 2, queen 4, by piece code.
extern int king_attack_unit[256];
// Share of the attack units that counts, by number of attackers (256 = all).
extern const int king_attack_weight[16];

// Clamps into -32767..32767 for the 16-bit cache fields.
int16_t eval_saturate16(int value);

// What the activity term learns for the later terms while it computes each piece's attack
// set. Per colour, the number and the summed king_attack_unit of its pieces that reach a
// square next to the enemy king along one of the (at most two) lines king safety counts
// for the piece; 0 when the enemy king is not in danger. bishop_spots: the
// pattern_bishop_spot bits of every bishop.
struct activity_notes {
    int zone_units[2];
    int zone_count[2];
    uint32_t bishop_spots;
};


// Mobility, rook files and the seventh rank, weighted, added to the accumulators; records
// the king-zone attackers.
void eval_piece_activity(const board_state* board, const material_entry* material, const pawn_entry* pawns,
                         activity_notes* attackers, int* opening, int* endgame);
// King attack, shelter and storm, weighted; changes only the opening accumulator.
void eval_king_safety(const board_state* board, const material_entry* material, const activity_notes* attackers,
                      int* opening, int* endgame);
// Shelter and storm penalty of colour me for a king on file f, counting own pawns on the ranks in mask.
int king_shelter_penalty(const board_state* board, int me, int file, int mask);
// Passed-pawn values, weighted, added to the accumulators.
void eval_passed_pawns(const board_state* board, const pawn_entry* pawns, int* opening, int* endgame);
// True when the enemy king cannot catch the pawn of the colour on the square.
bool passer_unstoppable(const board_state* board, int square, int colour);
// Adds the fixed bishop-trap, blocked-bishop and boxed-rook patterns.
void eval_fixed_patterns(const board_state* board, int* opening, int* endgame);
// The same, given the pattern_bishop_spot bits of every bishop on the board.
void eval_fixed_patterns_spots(const board_state* board, uint32_t bishop_spots, int* opening, int* endgame);
// The bit of the pattern square s64 for a bishop of the colour (0 off those squares).
uint32_t pattern_bishop_spot(int colour, int s64);
// Lowers the two scale factors for drawish pawn structures and material signatures.
void eval_scale_draws(const board_state* board, const material_entry* material, const pawn_entry* pawns,
                      int scale[2]);

// Value from White's view pulled toward the draw anchor of the phase by the scale factors.
int eval_scale_toward_draw(int value, int phase, const int scale[2]);

// Squares of an endgame after normalisation: the pawn side as White with its pawn on files a..d.
struct draw_list {
    int squares[8];
    int count;
    int side_to_move;  // 0: the pawn side is to move
};

// Builds the normalised list for the strong (pawn-owning) colour; 0-terminated.
void draw_list_build(const board_state* board, int strong, draw_list* list);
// King-and-pawn rule on normalised squares; mover 0 means the pawn side is to move.
bool draw_king_pawn(int pawn, int strong_king, int weak_king, int mover);

#endif
