// Search control: limits from "go", iterative deepening, polling and the shared search records.
#ifndef ORLAX_SEARCH_H
#define ORLAX_SEARCH_H

#include "shell/runtime.h"
#include "types.h"

// The "go" parameters as parsed; negative means not given (a value given below its least is held there).
struct go_request {
    int depth;
    int mate;
    int movestogo;
    double wtime, btime, winc, binc, movetime;
    long long nodes;
    bool infinite;
    bool ponder;
};

struct search_limits_record {
    bool infinite;
    bool go_infinite;
    bool depth_is_limited;
    int depth_limit;
    bool time_is_limited;
    double time_limit_soft;
    double time_limit_hard;
    bool nodes_is_limited;
    long long node_limit;
};

struct search_flow_record {
    bool can_stop;
    bool stop_requested;
    int poll_countdown;
    int poll_interval;
    double last_progress_time;
};

struct search_stats_record {
    stopwatch watch;
    int seldepth;
    long long node_count;
    long long tbhit_count;
    double elapsed;
    double nps;
    double cpu_load;
};

struct best_line_record {
    int move;
    int value;
    int bound;
    int depth;
    move_code pv[HEIGHT_LIMIT + 1];
};

struct root_progress_record {
    int depth;
    int move;
    int move_index;
    int move_count;
    int previous_value;
    bool value_dropped;
    bool value_dropped_before;
    bool best_changed;
    bool easy_move;
    bool want_stop;
};

const int POLL_INTERVAL = 10000;

extern search_limits_record search_limits;
extern search_flow_record search_flow;
extern search_stats_record search_stats;
extern best_line_record best_line;
extern root_progress_record root_progress;
extern move_list go_move_list;
extern double time_factor_normal;
extern double time_factor_ponder;
// When false the search never reads standard input (bench, tests).
extern bool search_reads_input;
// When positive, every search is limited to at most this many nodes (fuzzing).
extern long long search_node_cap;

void search_prepare();
// Sets the search limits from the parsed "go" parameters for the side to move.
void search_set_limits(const go_request* request, int side_to_move);
// Searches the position of the global board; best_line holds the result.
void search_run(const board_state* game_board);
void search_poll();
void search_refresh_stats();
void search_record_best(int move, int value, int bound, int depth, const move_code* line);

#endif
