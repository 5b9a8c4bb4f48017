// The developer subcommands beside bench: perft and eval.
#ifndef ORLAX_COMMANDS_H
#define ORLAX_COMMANDS_H

#include <cstdint>

#include "types.h"

// Prints 'MOVE: COUNT' per root move, an empty line and 'Nodes searched: N'; returns N.
uint64_t perft_divide(board_state* board, int depth);
// "orlax perft DEPTH [FEN]": the leaf count per root move and the total; returns the exit status.
int command_perft(int argc, char** argv);
// "orlax eval FEN": every term of the evaluation; returns the exit status.
int command_eval(int argc, char** argv);

#endif
