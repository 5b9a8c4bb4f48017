// The Modern search's time rules, used when the clock sets the limits.
#ifndef ORLAX_MODERN_TIME_H
#define ORLAX_MODERN_TIME_H

struct search_worker;

// Holds the limits computed from the clock to at most a third of the time left after the
// move overhead.
void modern_clock_cap(double time, double overhead, double* soft_limit, double* hard_limit);
// Before the first iteration: the planned time is the soft limit.
void modern_time_start(search_worker* worker);
// After each iteration: plans the time from the best move's stability and the value's fall,
// below previous_value (the last iteration's), and asks to stop when the next iteration would
// not fit.
void modern_time_after_iteration(search_worker* worker, int depth, int previous_value);
// At a poll: true when the hard limit is reached, or the planned time while the first root
// move of a steady iteration is searched.
bool modern_time_poll_stop(const search_worker* worker);

#endif
