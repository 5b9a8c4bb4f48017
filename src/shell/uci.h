// The UCI command loop, its state and the engine's start-up and one-time initialisation.
#ifndef ORLAX_UCI_H
#define ORLAX_UCI_H

#include "types.h"

struct uci_flags {
    bool initialised;
    bool searching;
    bool delay_bestmove;
    bool bestmove_pending;
};

extern uci_flags uci_state;
// The game position the next "go" searches.
extern board_state uci_board;

void engine_modules_init();
void engine_first_init();
// Reads one command line and handles it; exits at end of input.
void uci_loop_step();
// Handles one command line (the line may be cut in place).
void uci_handle_line(char* line);
void uci_cmd_position(char* line);
void uci_cmd_setoption(char* line);
void parse_go(char* line);

// Rebuild steps of option changes after the one-time initialisation.
void engine_apply_tablebase_path();
void engine_apply_tablebase_cache();
void engine_apply_syzygy_path();
void engine_apply_hash_size();
void engine_clear_used_hash();
void engine_clear_hash_tables();
void engine_rebuild_pawn_cache();
void engine_rebuild_material_cache();
void engine_rebuild_square_tables();
void engine_reopen_book();

#endif
