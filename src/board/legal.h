// Move legality tests and static exchange evaluation.
#ifndef ORLAX_LEGAL_H
#define ORLAX_LEGAL_H

#include "board/attack.h"
#include "types.h"

// Fixed exchange values by piece code (filled with the evaluation's contempt reader).
extern int exchange_value[256];

// True when the move is one the pseudo-legal generators produce for the position.
bool move_is_pseudo_legal(int move, board_state* board);
// move_is_pseudo_legal for a move remembered from another position (a table move, or with
// killer set a killer, which must be quiet: no capture, promotion or en passant).
bool move_is_pseudo_legal_stored(int move, board_state* board, bool killer);
// True when the pseudo-legal move (or evasion) leaves the own king unattacked.
bool move_keeps_king_safe(int move, board_state* board);
// move_keeps_king_safe, answered here for the common plain move of a man that shares no
// line with its king, or has another man between itself and its king.
inline bool move_keeps_king_safe_quick(int move, board_state* board) {
    int from64 = move_from64(move);
    int from = square_from_64[from64];
    int k = board->piece_list[board->side_to_move][0];
    int kind = move & MOVE_FLAGS;
    if (from != k && kind != MOVE_CASTLE && kind != MOVE_EN_PASSANT) {
        if (delta_step_line(k - from) == 0) return true;
        uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
        if (between_bits[from64][square_to_64[k]] & occupied) return true;
    }
    return move_keeps_king_safe(move, board);
}
// Squares64 of the side to move's men that stand alone between their king and an enemy
// slider moving along that line.
uint64_t pinned_men(const board_state* board);
// move_keeps_king_safe for a position whose pinned_men are already known.
bool move_keeps_king_safe_pinned(int move, board_state* board, uint64_t pinned);
// Material gain of the capture sequence the move starts, in centipawns for the mover.
int see_exchange(int move, const board_state* board);
// see_exchange(move, board) >= 0.
bool see_not_losing(int move, const board_state* board);

#endif
