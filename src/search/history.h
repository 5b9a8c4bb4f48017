// The history of quiet moves: killers by height and the tables by piece and destination, with
// their update rules (the best move of a node, the moves tried before a cut-off).
#ifndef ORLAX_HISTORY_H
#define ORLAX_HISTORY_H

#include <cstdint>

#include "types.h"

// A history value at this size halves its table; tried and success counts halve before it.
const int HISTORY_SCALE = 16384;
// One entry per piece index (12) and destination square64.
const int HISTORY_SIZE = 12 * 64;

// Killers by height and the history tables of quiet moves by piece and destination: the
// score orders quiet moves, tried and success give the rate history pruning reads.
struct search_history_record {
    move_code killers[HEIGHT_LIMIT][2];
    uint16_t history_score[HISTORY_SIZE];
    uint16_t history_tried[HISTORY_SIZE];
    uint16_t history_success[HISTORY_SIZE];
};

// Empty killers, zero scores and rates of one success in one try.
void history_reset(search_history_record* history);
// The table index of a quiet move: its man and destination (a castling king's own square).
int history_index(int move, const board_state* board);
// A quiet best move becomes the height's first killer and gains depth squared in score.
void history_record_best(search_history_record* history, const board_state* board, int move, int depth, int height);
// A quiet move's cut-off counts one success for it and one failed try for each quiet move
// searched before it.
void history_record_cutoff(search_history_record* history, const board_state* board, int move,
                           const move_code* searched, int searched_count);

#endif
