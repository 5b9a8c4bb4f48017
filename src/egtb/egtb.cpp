// Temporary stand-in: no tablebases.
#include "egtb/egtb.h"

int egtb_max_men = 0;
void egtb_setup() {}
void tb_cache_alloc() {}
void egtb_apply_path() {}
void egtb_apply_cache() {}
bool egtb_probe_position(const board_state*, int*) { return false; }
