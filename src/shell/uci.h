// The UCI command loop: reading the protocol's commands and answering them.
#ifndef ORLAX_UCI_H
#define ORLAX_UCI_H

// Reads one command line and handles it; exits at end of input.
void uci_loop_step();
// Handles one command line (the line may be cut in place).
void uci_handle_line(char* line);
void uci_cmd_position(char* line);
// Sets an option; while a search runs (not idle) only "Threads" is stored, for the next search.
void uci_cmd_setoption(char* line, bool idle);
void parse_go(char* line);

#endif
