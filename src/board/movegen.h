// Move generators, each appending in a fixed order, and the legal-move list.
#ifndef ORLAX_MOVEGEN_H
#define ORLAX_MOVEGEN_H

#include "types.h"

void gen_pseudo(move_list* list, const board_state* board);
void gen_en_passant(move_list* list, const board_state* board);
void gen_castling(move_list* list, const board_state* board);
// Captures and promotions, each with its capture order score (6 x the captured man's kind
// less the mover's kind + 5; a promotion without capture: the new piece's kind - 5).
void gen_tactical(move_list* list, const board_state* board);
void gen_quiet(move_list* list, const board_state* board);
// Moves out of check; with stop set, returns true as soon as one exists.
bool gen_evasions(move_list* list, const board_state* board, const attack_info* info, bool legal, bool stop);
void gen_checking_quiets(move_list* list, board_state* board);
void gen_checking_castles(move_list* list, board_state* board);
void gen_legal(move_list* list, board_state* board);
// The size of gen_legal's list, counted from attack sets without listing the moves.
int gen_legal_count(board_state* board);
bool board_checkmated(board_state* board);
// True when the move is in the position's legal move list.
bool move_is_legal(board_state* board, int move);

#endif
