// The Modern search's clock rules.
#include "search/modern_time.h"

#include "search/modern.h"
#include "search/params.h"
#include "search/state.h"

namespace {

// The share's factor by the number of iterations in a row that kept the best move.
const double STABLE_FACTOR[5] = {1.3, 1.1, 1.0, 0.9, 0.75};
// The factor grows by this much per centipawn the value fell since the last iteration, and
// stays within these bounds.
const double DROP_PER_CP = 0.005;
const double DROP_FACTOR_MIN = 0.85;
const double DROP_FACTOR_MAX = 1.6;
// An iteration that ends past this part of the stretched share is the last: the next one
// would most likely not end inside it.
const double ITERATION_END_SHARE = 0.6;
// While the value is falling the running iteration may take this many shares.
const double DROPPED_SHARES = 2.0;
// Past this many shares a running iteration ends whatever root move it searches.
const double ANY_MOVE_SHARES = 2.0;

}  // namespace

bool modern_time_selected() { return modern_step(MODERN_TIME) && search_modern_selected(); }

double modern_time_cap(double time_max, int movestogo) {
    if (movestogo == 1) return time_max;
    if (movestogo == 2) return time_max * 0.5;
    return time_max / 3.0;
}

void modern_time_iteration(root_progress_record* progress, int best_move, int value) {
    bool first = progress->last_best_move == 0;
    if (!first && best_move == progress->last_best_move) {
        progress->stable_iterations++;
    } else {
        progress->stable_iterations = 0;
    }
    progress->last_best_move = best_move;
    int stable = progress->stable_iterations < 4 ? progress->stable_iterations : 4;
    double factor = STABLE_FACTOR[stable];
    if (!first) {
        double drop = 1.0 + (progress->previous_value - value) * DROP_PER_CP;
        if (drop < DROP_FACTOR_MIN) drop = DROP_FACTOR_MIN;
        if (drop > DROP_FACTOR_MAX) drop = DROP_FACTOR_MAX;
        factor *= drop;
    }
    progress->time_scale = factor;
}

bool modern_time_done(const root_progress_record* progress, double elapsed, double soft) {
    double scale = progress->time_scale > 0.0 ? progress->time_scale : 1.0;
    return elapsed >= ITERATION_END_SHARE * soft * scale;
}

bool modern_time_out(const root_progress_record* progress, double elapsed, double soft, double hard) {
    if (elapsed >= hard) return true;
    double scale = progress->time_scale > 0.0 ? progress->time_scale : 1.0;
    double limit = soft * scale;
    if (progress->value_dropped || progress->value_dropped_before) limit *= DROPPED_SHARES;
    return elapsed >= ANY_MOVE_SHARES * limit || (elapsed >= limit && progress->move_index == 0);
}
