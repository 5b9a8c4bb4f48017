// The helper threads of the parallel search: created when the thread count is set, kept
// between searches, each with a worker record of its own.
#ifndef ORLAX_THREADS_H
#define ORLAX_THREADS_H

#include "search/state.h"

// Makes count - 1 helpers for the shared record (count 1: none); only while no search runs.
void threads_set_count(search_shared* shared, int count);
// Wakes every helper to search the shared record's game board and root moves.
void threads_start_search(search_shared* shared);
// Ends the helpers' searches and waits until every helper is idle.
void threads_stop_search(search_shared* shared);
// Ends and joins every helper thread (before the process exits).
void threads_shutdown(search_shared* shared);
// The nodes and tablebase hits of all threads: the main worker's own and the helpers' last
// published counts.
long long threads_total_nodes(const search_shared* shared);
long long threads_total_tbhits(const search_shared* shared);

#endif
