// The Modern search's use of the clock: at most a third of what is left on one move, less
// time while the best move stays the same from iteration to iteration, more when it changes
// or the value falls.
#include "search/modern_time.h"

#include "search/state.h"

namespace {

// The share of the clock left (after the move overhead) one move may take at most.
const double CLOCK_SHARE_MAX = 1.0 / 3.0;
// The planned time's factor by the number of iterations the best move has stayed the same.
const double STABILITY_FACTORS[] = {2.0, 1.5, 1.2, 1.0, 0.85, 0.7};
const int STABILITY_STEPS = sizeof STABILITY_FACTORS / sizeof STABILITY_FACTORS[0];
// A value this far below the last iteration's doubles the planned time.
const int DROP_DOUBLES = 150;
// A new iteration starts only while this share of the planned time is left.
const double ITERATION_START_SHARE = 0.55;

}  // namespace

void modern_clock_cap(double time, double overhead, double* soft_limit, double* hard_limit) {
    double left = time - overhead;
    if (left < 0.0) left = 0.0;
    double cap = left * CLOCK_SHARE_MAX;
    if (*hard_limit > cap) *hard_limit = cap;
    if (*soft_limit > *hard_limit) *soft_limit = *hard_limit;
}

void modern_time_start(search_worker* worker) {
    modern_time_record& time = worker->modern.time;
    time.stable_iterations = 0;
    time.last_best_move = 0;
    time.planned = worker->shared->limits.time_limit_soft;
}

void modern_time_after_iteration(search_worker* worker, int depth, int previous_value) {
    modern_time_record& time = worker->modern.time;
    const search_limits_record& limits = worker->shared->limits;
    root_progress_record& progress = worker->progress;
    int move = worker->best.move;
    if (move == time.last_best_move) {
        time.stable_iterations++;
    } else {
        time.stable_iterations = 0;
        time.last_best_move = move;
    }
    int steps = time.stable_iterations < STABILITY_STEPS ? time.stable_iterations : STABILITY_STEPS - 1;
    double factor = STABILITY_FACTORS[steps];
    if (depth > 1) {
        int drop = previous_value - worker->best.value;
        if (drop > DROP_DOUBLES) drop = DROP_DOUBLES;
        if (drop > 0) factor *= 1.0 + (double)drop / DROP_DOUBLES;
    }
    double planned = limits.time_limit_soft * factor;
    time.planned = planned < limits.time_limit_hard ? planned : limits.time_limit_hard;
    if (worker->shared->clock.elapsed >= ITERATION_START_SHARE * time.planned) progress.want_stop = true;
}

bool modern_time_poll_stop(const search_worker* worker) {
    const modern_time_record& time = worker->modern.time;
    const root_progress_record& progress = worker->progress;
    double elapsed = worker->shared->clock.elapsed;
    if (elapsed >= worker->shared->limits.time_limit_hard) return true;
    return elapsed >= time.planned && progress.move_index == 0 && !progress.value_dropped;
}
