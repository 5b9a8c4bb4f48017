// The quiescence search: captures, promotions and (at its first ply) checks.
#ifndef ORLAX_QUIESCE_H
#define ORLAX_QUIESCE_H

#include "search/node.h"
#include "types.h"

struct search_worker;

const int QS_DELTA_MARGIN = 50;

// check: what the parent knows of the check the last move gave (CHECK_UNKNOWN and the like).
int search_quiesce(search_worker* worker, int alpha, int beta, int depth, int height, move_code* line,
                   int check = CHECK_UNKNOWN);

#endif
