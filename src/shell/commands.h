// The developer subcommands beside bench: perft and eval.
#ifndef ORLAX_COMMANDS_H
#define ORLAX_COMMANDS_H

// "orlax perft DEPTH [FEN]": the leaf count per root move and the total; returns the exit status.
int command_perft(int argc, char** argv);
// "orlax eval FEN": every term of the evaluation; returns the exit status.
int command_eval(int argc, char** argv);

#endif
