// The helper threads of the parallel search: created when the thread count is set, kept
// between searches, each with a worker record of its own.
#ifndef ORLAX_THREADS_H
#define ORLAX_THREADS_H

#include "search/state.h"

// Makes count - 1 helpers for the shared record (count 1: none); only while no search runs.
// Returns the threads now searching: fewer than asked when the system cannot start them all.
int threads_set_count(search_shared* shared, int count);
// Waits for the helpers of the last search, then wakes every helper to search the shared
// record's game board and root moves (with_helpers false: the main thread searches alone).
void threads_start_search(search_shared* shared, bool with_helpers);
// Tells the helpers to leave their searches; returns at once.
void threads_signal_stop(search_shared* shared);
// Waits until every helper is idle: before anything the helpers read changes.
void threads_wait_idle(search_shared* shared);
// Both: ends the helpers' searches and waits until every helper is idle.
void threads_stop_search(search_shared* shared);
// Ends and joins every helper thread (before the process exits).
void threads_shutdown(search_shared* shared);
// The nodes and tablebase hits of the threads in this search: the main worker's own and the
// published counts of the helpers taking part. Each count only grows within a search.
long long threads_total_nodes(const search_shared* shared);
long long threads_total_tbhits(const search_shared* shared);

#endif
