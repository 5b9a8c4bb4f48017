// Strength levels ("UCI_LimitStrength", "UCI_Elo"): a level searches a node budget and picks
// its move among the near-best root moves with a seeded random taste.
#ifndef ORLAX_LEVEL_H
#define ORLAX_LEVEL_H

#include <cstdint>

#include "base/options.h"
#include "types.h"

const int LEVEL_ELO_MIN = OPTION_ELO_MIN;
const int LEVEL_ELO_MAX = OPTION_ELO_MAX;
// From this rating up a level plays the Modern search (and evaluates with the network).
const int LEVEL_MODERN_ELO = OPTION_ELO_FULL;
// Root moves a level searches with exact scores, to choose among them.
const int LEVEL_WIDTH = 4;

struct level_record {
    bool active;
    int elo;
    long long node_limit;  // 0: no budget
    int margin;            // centipawns below the best that a chosen move may lose
    uint64_t draw;         // this search's random number
};

// The level for the elo (held to the range); inactive records have no budget and no margin.
level_record level_for_elo(int elo);
struct search_limits_record;

// At the start of a search of the position with the key: reads the pair and the seed into
// the search's level and holds the search's limits to the level's budget.
void level_begin_search(level_record* level, search_limits_record* limits, uint64_t position_key);
// Whether the level holds its search to a budget or a margin (below full strength): such a
// search runs on the main thread alone.
bool level_is_limited(const level_record* level);
// The number of root moves searched with a full window: at least the MultiPV count.
int level_root_width(const level_record* level, int multipv);
struct root_entry;
// The index of the root entry the level plays; 0 is the search's own best.
int level_pick(const root_entry* entries, int count, const level_record* level);

#endif
