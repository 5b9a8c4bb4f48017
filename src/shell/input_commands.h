// Developer commands on standard input: "go perft N", "d" and "eval".
#ifndef ORLAX_INPUT_COMMANDS_H
#define ORLAX_INPUT_COMMANDS_H

// Handles the line when it is one of the developer commands and returns true; false for
// any other line. They read the game board and never start, stop or change a search:
// while one runs (or its bestmove is pending) only "d" answers, the others are dropped.
bool input_command_handle(char* line);

// The deepest "go perft" served; deeper requests count to this depth.
extern int input_perft_depth_limit;

// The board as a diagram, then its FEN, key and checkers.
void input_print_board();

#endif
