// The developer subcommands of the command line beside bench: "orlax perft" and "orlax eval".
#ifndef ORLAX_COMMAND_LINE_H
#define ORLAX_COMMAND_LINE_H

#include <cstdint>

#include "types.h"

// Prints 'MOVE: COUNT' per root move, an empty line and 'Nodes searched: N'; returns N.
uint64_t perft_divide(board_state* board, int depth);
// "orlax perft DEPTH [FEN]": the leaf count per root move and the total; returns the exit status.
int command_perft(int argc, char** argv);
// "orlax eval FEN": every term of the evaluation; returns the exit status.
int command_eval(int argc, char** argv);

#endif
