// The bench subcommand: fixed positions, fixed depth, one line of totals.
#ifndef ORLAX_BENCH_H
#define ORLAX_BENCH_H

// Searches the built-in positions to the depth (0 for the default) with the Classic or the
// Modern search, with the built-in network as the evaluation when network is set; returns the
// exit status.
int bench_run(int depth, bool modern = false, bool network = false);
// Prints the built-in positions, one FEN a line.
void bench_print_positions();

#endif
