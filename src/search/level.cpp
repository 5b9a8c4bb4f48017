#include "search/level.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "base/options.h"
#include "search/state.h"

// The levels' anchor points; between two points the node budget grows geometrically and
// the margin shrinks linearly. The top, 2400, is the full-strength search: no budget, no
// margin (on the scale the levels follow it measured 2410 +- 25).
struct level_point {
    int elo;
    long long nodes;
    int margin;
};

static const level_point LEVEL_POINTS[] = {
    {1400, 1050, 105},
    {1700, 5500, 55},
    {2000, 250000, 10},
    {LEVEL_ELO_MAX, 0, 0},
};
static const int LEVEL_POINT_COUNT = sizeof LEVEL_POINTS / sizeof LEVEL_POINTS[0];

static uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The unseeded draws come from one generator per process, started from the clock and the
// process id, so that games differ from run to run.
static uint64_t fresh_draw() {
    static uint64_t state = 0;
    static bool started = false;
    if (!started) {
        state = ((uint64_t)time(nullptr) << 20) ^ (uint64_t)getpid() ^ (uint64_t)clock();
        started = true;
    }
    state += 0x9E3779B97F4A7C15ULL;
    return mix64(state);
}

level_record level_for_elo(int elo) {
    level_record level = {true, elo, 0, 0, 0};
    if (elo < LEVEL_ELO_MIN) elo = LEVEL_ELO_MIN;
    if (elo > LEVEL_ELO_MAX) elo = LEVEL_ELO_MAX;
    level.elo = elo;
    for (int i = 0; i + 1 < LEVEL_POINT_COUNT; i++) {
        const level_point& low = LEVEL_POINTS[i];
        const level_point& high = LEVEL_POINTS[i + 1];
        // A rating on a point takes the point's own figures.
        if (elo >= high.elo && i + 2 < LEVEL_POINT_COUNT) continue;
        double t = (double)(elo - low.elo) / (double)(high.elo - low.elo);
        if (high.nodes == 0) {
            // Toward a point without a budget (full strength) the budget grows 64-fold over the
            // stretch and is lifted at the point.
            level.node_limit = elo >= high.elo ? 0 : (long long)((double)low.nodes * std::pow(64.0, t));
        } else {
            level.node_limit = (long long)((double)low.nodes * std::pow((double)high.nodes / low.nodes, t));
        }
        level.margin = (int)std::lround(low.margin + (high.margin - low.margin) * t);
        break;
    }
    return level;
}

void level_begin_search(level_record* level, search_limits_record* limits, uint64_t position_key) {
    if (!option_get_flag("UCI_LimitStrength")) {
        *level = level_record{false, 0, 0, 0, 0};
        return;
    }
    *level = level_for_elo(option_get_clamped("UCI_Elo"));
    int seed = option_get_clamped("Strength Seed");
    level->draw = seed == 0 ? fresh_draw() : mix64(((uint64_t)seed << 32) ^ position_key);
    // Pondering does not lift the level's limits: its search ends as a normal one would and the
    // move waits for "ponderhit" or "stop". Analysis ("go infinite") still runs until stopped.
    if (limits->infinite && !limits->go_infinite) limits->infinite = false;
    long long budget = level->node_limit;
    if (budget > 0 && (!limits->nodes_is_limited || limits->node_limit > budget)) {
        limits->nodes_is_limited = true;
        limits->node_limit = budget;
    }
}

bool level_is_limited(const level_record* level) {
    return level->active && (level->node_limit > 0 || level->margin > 0);
}

int level_root_width(const level_record* level, int multipv) {
    if (!level->active || level->margin <= 0) return multipv;
    return multipv > LEVEL_WIDTH ? multipv : LEVEL_WIDTH;
}

// A candidate's taste: a number in [0, margin] fixed by the draw and the move.
static int taste(const level_record* level, int move) {
    return (int)(mix64(level->draw ^ ((uint64_t)move * 0xD6E8FEB86659FD93ULL)) % (uint64_t)(level->margin + 1));
}

int level_pick(const root_entry* entries, int count, const level_record* level) {
    if (!level->active || level->margin <= 0 || count < 2) return 0;
    const root_entry& top = entries[0];
    // A mate found is played; so is a best move whose score is only a bound.
    if (top.bound != BOUND_EXACT || top.value > SCORE_MATE_THRESHOLD || top.value < -SCORE_MATE_THRESHOLD) return 0;
    int chosen = 0;
    int chosen_value = top.value + taste(level, top.move);
    for (int i = 1; i < count; i++) {
        const root_entry& e = entries[i];
        // Only moves scored exactly, at the depth of the best or the one before, and not
        // losing more than the margin: a queen left en prise or refused is never among them.
        if (e.bound != BOUND_EXACT || e.depth + 1 < top.depth || e.depth == 0) continue;
        if (e.value < top.value - level->margin || e.value < -SCORE_MATE_THRESHOLD) continue;
        int value = e.value + taste(level, e.move);
        if (value > chosen_value) {
            chosen = i;
            chosen_value = value;
        }
    }
    return chosen;
}
