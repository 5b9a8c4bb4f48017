// In-process set-up shared by the unit tests: the engine's tables built once.
#ifndef ORLAX_TEST_ENGINE_FIXTURE_H
#define ORLAX_TEST_ENGINE_FIXTURE_H

#include "types.h"

// Runs the start-up and one-time initialisation once per test binary.
void test_engine_init();
// Sets the board from FEN after making sure the engine is initialised.
void test_board(board_state* board, const char* fen);

#endif
