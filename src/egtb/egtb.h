// The engine's side of the endgame tablebases: set-up from the options and probing.
#ifndef ORLAX_EGTB_H
#define ORLAX_EGTB_H

#include "types.h"

extern int egtb_max_men;

void egtb_setup();
void tb_cache_alloc();
// The number of tables the last initialisation found (0 when none).
int egtb_table_count();
// Re-initialisation after "NalimovPath" or "NalimovCache" changed.
void egtb_apply_path();
void egtb_apply_cache();
// True when the position is in a table; score is then for the side to move, node-relative.
bool egtb_probe_position(const board_state* board, int* score);

#endif
