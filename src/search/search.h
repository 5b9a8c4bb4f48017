// Search control: limits from "go", iterative deepening and the poll.
#ifndef ORLAX_SEARCH_H
#define ORLAX_SEARCH_H

#include "search/state.h"
#include "types.h"

// The "go" parameters as parsed; negative means not given (a value given below its least is
// held there). A new request has nothing given.
struct go_request {
    int depth = -1;
    int mate = -1;
    int movestogo = -1;
    double wtime = -1.0, btime = -1.0, winc = -1.0, binc = -1.0, movetime = -1.0;
    long long nodes = -1;
    bool infinite = false;
    bool ponder = false;
};

const int POLL_INTERVAL = 10000;

// Process-wide settings of the embedding program, not state of a search.
// When false the search never reads standard input (bench, tests).
extern bool search_reads_input;
// Handles the command lines waiting on standard input while a search runs (the shell's loop).
extern void (*search_input_hook)();
// When positive, every search is limited to at most this many nodes (fuzzing).
extern long long search_node_cap;

// Links the worker to the shared record as its main thread.
void search_attach(search_shared* shared, search_worker* main);
// Zeroes a worker's node, tbhit and seldepth counts (also the published ones) and sets its next poll.
void search_worker_reset_counts(search_worker* worker, int poll_countdown);
// Clears the limits, flags, counters and best line of both records before a "go".
void search_prepare(search_shared* shared, search_worker* worker);
// Sets the search limits from the parsed "go" parameters for the side to move.
void search_set_limits(search_shared* shared, const go_request* request, int side_to_move);
// Searches the game board with the main worker; worker->best holds the result.
void search_run(search_worker* worker, const board_state* game_board);
// The main thread's periodic work: progress lines, waiting input, the limits; jumps to the
// worker's abort point when the search is to end.
void search_poll(search_worker* worker);
void search_refresh_stats(search_worker* worker);
// The Modern search's scale of the soft time limit, by the best move's part of an iteration's root
// nodes: (1.5 - part) * 1.3 within 0.5 and 1.7, so a settled best move stops sooner and a contested
// one later; 1 without nodes.
double search_node_share_scale(uint64_t best_nodes, uint64_t total_nodes);
void search_record_best(search_worker* worker, int move, int value, int bound, int depth, const move_code* line);

#endif
