// The root move list and one iteration's pass over it.
#ifndef ORLAX_ROOT_H
#define ORLAX_ROOT_H

#include "types.h"

// Stores the line's moves in the table as the best moves of the positions along it; the
// board comes back unchanged.
void root_store_line(board_state* board, const move_code* line);
struct search_worker;

// The worker's root list from the moves, in canonical order and then by move order.
void root_list_init(search_worker* worker, const move_list* moves);
// One pass over the worker's root list at the depth; returns the best score (SCORE_NONE
// for an empty list).
int search_root_pass(search_worker* worker, int depth, bool first);

#endif
