// Making and unmaking moves and null moves, with every board field kept exact.
#ifndef ORLAX_MAKE_H
#define ORLAX_MAKE_H

#include "board/board.h"
#include "board/keys.h"
#include "types.h"

void board_make_move(board_state* board, int move, undo_record* undo);
// The same with the key after the move already known (board_key_after).
void board_make_move_keyed(board_state* board, int move, undo_record* undo, uint64_t key_after);
void board_unmake_move(board_state* board, int move, const undo_record* undo);
void board_make_null(board_state* board, undo_record* undo);
void board_unmake_null(board_state* board, const undo_record* undo);
// True when a pawn's move from..to is a double step that lands beside a pawn of colour opp,
// which may then take en passant: only then is an en passant square set.
inline bool double_step_beside_pawn(const board_state* board, int from, int to, int opp) {
    if (to - from != 32 && to - from != -32) return false;
    int enemy_pawn = pawn_code[opp];
    return board->cells[to - 1] == enemy_pawn || board->cells[to + 1] == enemy_pawn;
}
// The position key the board will have once the move is made, without making it: inline for
// the ordinary moves, out of line for castling, promotions and en passant.
uint64_t board_key_after_special(const board_state* board, int move);
inline uint64_t board_key_after(const board_state* board, int move) {
    if (move & MOVE_FLAGS) return board_key_after_special(board, move);
    int f64 = move_from64(move), t64 = move_to64(move);
    int from = square_from_64[f64], to = square_from_64[t64];
    int p = piece_index[board->cells[from]];
    int captured = board->cells[to];
    uint64_t key = board->key_position ^ random_keys[KEY_TURN] ^ key_man(p, f64) ^ key_man(p, t64);
    if (captured != EMPTY) key ^= key_man(piece_index[captured], t64);
    int rights = board->castle_rights;
    if (rights != 0) key ^= castle_keys[rights ^ (rights & board->castle_mask[from] & board->castle_mask[to])];
    if (board->en_passant_square != 0) {
        key ^= random_keys[KEY_EN_PASSANT_BASE + square_file(board->en_passant_square) - 4];
    }
    if (p < 2 && double_step_beside_pawn(board, from, to, board->side_to_move ^ 1)) {
        key ^= random_keys[KEY_EN_PASSANT_BASE + square_file(to) - 4];
    }
    return key;
}

#endif
