// The root move list and one iteration's pass over it.
#ifndef ORLAX_ROOT_H
#define ORLAX_ROOT_H

#include "types.h"

// Stores the line's moves in the table as the best moves of the positions along it; the
// board comes back unchanged.
void root_store_line(board_state* board, const move_code* line);
struct search_worker;
struct root_move_list_record;

// Stable insertion sort by descending key (depth, then sort value); equal keys keep their order.
void root_list_sort(root_move_list_record* root);
// The root move's depth: a single evasion, a winning recapture, a safe push to the seventh
// rank and a check search at full depth.
int root_new_depth(board_state* board, int move, int depth, int count);

// The worker's root list from the moves, in canonical order and then by move order.
void root_list_init(search_worker* worker, const move_list* moves);
// One pass over the worker's root list at the depth; returns the best score (SCORE_NONE
// for an empty list).
int search_root_pass(search_worker* worker, int depth, bool first);

#endif
