// Helpers shared by the evaluation tests: boards from FEN and rebuilding every table that
// depends on the evaluation options.
#ifndef ORLAX_TESTS_EVAL_HELPERS_H
#define ORLAX_TESTS_EVAL_HELPERS_H

#include "types.h"

// A board set up from the FEN; each call reuses one of a few static boards in turn, so
// the result stays valid for the next few calls.
const board_state* eval_board(const char* fen);
// Sets an option's text after making sure the engine is initialised (which loads the defaults).
void eval_set_option(const char* name, const char* value);
// Reads every evaluation option again and rebuilds the caches, tables and weights from them.
void eval_rebuild_from_options();
// Restores the option defaults and everything built from them (call after changing options).
void eval_restore_defaults();
// Sets the game position (the one the next search would start from); its side to move
// gives the contempt its sign.
void eval_set_game_position(const char* fen);
// Square of a two-character text such as "e4".
int eval_square(const char* text);

#endif
