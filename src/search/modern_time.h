// The Modern search's clock: how much of its share a search spends, by how steady its best
// move and value are, and the most one move may take of what is left.
#ifndef ORLAX_MODERN_TIME_H
#define ORLAX_MODERN_TIME_H

struct root_progress_record;

// Whether the Modern search's clock rules apply: the step is on and the options ask for the
// Modern search.
bool modern_time_selected();

// The most one move may take of a clock of time_max seconds usable with movestogo moves to
// the next control: a third of it, all of it for the last move or a half for the last two.
double modern_time_cap(double time_max, int movestogo);

// After an iteration: counts the iterations with the same best move and sets the factor by
// which the share of the clock stretches (a new best move, a falling value) or shrinks (a
// best move that stays).
void modern_time_iteration(root_progress_record* progress, int best_move, int value);

// Whether an iteration just ended at elapsed seconds should be the last, given the soft
// share of the clock.
bool modern_time_done(const root_progress_record* progress, double elapsed, double soft);

// Whether a running iteration ends at elapsed seconds: past the hard limit; past the stretched
// share (twice that while the value falls) on the first root move; past twice that on any.
bool modern_time_out(const root_progress_record* progress, double elapsed, double soft, double hard);

#endif
