// Developer commands on standard input: "go perft N", "d" and "eval".
#ifndef ORLAX_DEV_COMMANDS_H
#define ORLAX_DEV_COMMANDS_H

// Handles the line when it is one of the developer commands and returns true; false for
// any other line. They read the game board and never start, stop or change a search:
// while one runs (or its bestmove is pending) only "d" answers, the others are dropped.
bool dev_command_handle(char* line);

// The deepest "go perft" served; deeper requests count to this depth.
extern int dev_perft_depth_limit;

// The board as a diagram, then its FEN, key and checkers.
void dev_print_board();

#endif
