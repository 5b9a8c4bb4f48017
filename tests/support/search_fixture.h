// A fresh pair of search records for the in-process search tests: the shared record and its
// main worker, as the engine prepares them before a "go".
#ifndef ORLAX_TEST_SEARCH_FIXTURE_H
#define ORLAX_TEST_SEARCH_FIXTURE_H

#include "search/state.h"

// Replaces the pair by a new one: limits, flags and counters cleared, history emptied,
// parameters read from the current options, the worker's board at the start position.
void test_search_fresh();
// The current pair (test_search_fresh makes the first one on demand).
search_shared& test_shared();
search_worker& test_worker();

#endif
