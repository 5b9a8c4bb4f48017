// Static evaluation: the value of a position for the side to move, the draw value and
// the draw recognizer used by the search.
#ifndef ORLAX_EVAL_H
#define ORLAX_EVAL_H

#include "types.h"

extern int draw_value_opening;
extern int draw_value_endgame;

// Centipawns for the side to move, within -SCORE_MATE_THRESHOLD..SCORE_MATE_THRESHOLD.
int eval_position(const board_state* board);
// Asks the processor to start loading the evaluation cache slot of the position key.
void eval_prefetch(uint64_t key);
// The value of a drawn position for the side to move (carries the contempt).
int eval_draw_value(const board_state* board);
// True when the position (at most four men) is a draw by rule.
bool eval_known_draw(const board_state* board);
// Re-reads the per-search evaluation weights, contempt and unit tables; the contempt counts
// for root_side, the side to move in the game position.
void eval_read_options(int root_side);
// Builds the king-zone squares the activity term tests (after the attack tables; they depend
// only on the board geometry).
void king_zone_tables_init();
// Sets the draw value from "Contempt Factor" for root_side and fills the exchange values.
void eval_read_contempt(int root_side);
// Forgets cached evaluations (after any change of what the evaluation reads).
void eval_cache_clear();
// The caches are per thread. A search helper thread gives itself pawn and material tables
// at its start, empties all its caches before each search (the options may have changed
// since the last one) and frees its tables when it ends. False, with no tables, when memory
// runs out.
bool eval_thread_caches_alloc();
void eval_thread_caches_clear();
void eval_thread_caches_free();
// Prints every term of the evaluation of the position (the "eval" subcommand).
void eval_print_trace(const board_state* board);

#endif
