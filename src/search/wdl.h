// Win/draw/loss estimates for reported scores ("UCI_ShowWDL").
#ifndef ORLAX_WDL_H
#define ORLAX_WDL_H

#include <cstddef>

#include "types.h"

struct wdl_figures {
    int win;   // per mille, for the side to move
    int draw;
    int loss;
};

// The logistic model fitted on the engine's own games: the probability of a win rises
// with the score as 1 / (1 + exp((a - score) / b)), that of a loss as
// 1 / (1 + exp((a + score) / b)); a and b follow the material left on the board
// (pawn 1, minor 3, rook 5, queen 9; 78 at the start). Mate scores are certain results.
wdl_figures wdl_from_score(int score, int material);

// Material of the board in the model's units, held to 0..78.
int wdl_material(const board_state* board);

// What the figures of one search depend on (a part of the search's shared record).
struct wdl_root_record {
    bool shown;    // "UCI_ShowWDL"
    bool drawn;    // the root is a draw in the distance-to-mate tables
    int material;  // the root's material
};

// Reads "UCI_ShowWDL" and notes the root's material and whether the root is a tablebase
// draw. Called before each search.
void wdl_prepare(wdl_root_record* wdl, const board_state* root);

struct syzygy_search_record;
// " wdl W D L" for a score of the prepared root when "UCI_ShowWDL" is on; "" otherwise. The
// Syzygy tables' verdict of the search counts as well.
void wdl_text(const wdl_root_record* wdl, const syzygy_search_record* syzygy, int score, char* text, size_t size);

#endif
