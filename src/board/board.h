// The board record's square and piece tables, and setting a board up from FEN.
#ifndef ORLAX_BOARD_H
#define ORLAX_BOARD_H

#include "types.h"

extern const char START_FEN[];

extern int square_from_64[64];
extern int square_to_64[256];
extern uint8_t on_back_rank[256];

extern int piece_index[256];
extern const int piece_from_index[12];
// A man's kind, 0 pawn to 5 king (-1 for empty and off-board cells).
extern int piece_kind[256];
enum { KIND_PAWN = 0, KIND_KNIGHT = 1, KIND_BISHOP = 2, KIND_ROOK = 3, KIND_QUEEN = 4, KIND_KING = 5 };
extern const int* piece_steps[256];

const int pawn_code[2] = {W_PAWN, B_PAWN};
const int pawn_step[2] = {16, -16};
const int rank_flip[2] = {0, 15};

// The piece-square values the board keeps running sums of: [piece index][square64][0 opening,
// 1 endgame], White's point of view. The evaluation fills it (piece_square_build).
extern int16_t piece_square_table[12][64][2];

extern const int KNIGHT_STEPS[9];
extern const int BISHOP_STEPS[5];
extern const int ROOK_STEPS[5];
extern const int QUEEN_STEPS[9];

inline int square_file(int square) { return square & 15; }
inline int square_rank(int square) { return square >> 4; }
inline int piece_colour(int code) { return (code & 3) - 1; }
// Rank index seen from colour c: 4 is its first rank, 11 its eighth.
inline int relative_rank(int square, int colour) { return (square >> 4) ^ rank_flip[colour]; }
enum {
    RELATIVE_RANK_1 = 4,
    RELATIVE_RANK_2 = 5,
    RELATIVE_RANK_3 = 6,
    RELATIVE_RANK_4 = 7,
    RELATIVE_RANK_5 = 8,
    RELATIVE_RANK_6 = 9,
    RELATIVE_RANK_7 = 10,
    RELATIVE_RANK_8 = 11
};

// True for a capture, a promotion or an en passant capture; false for quiet moves and castling.
inline bool move_is_tactical(int move, const board_state* board) {
    int kind = move & MOVE_FLAGS;
    if (kind == MOVE_PROMOTE || kind == MOVE_EN_PASSANT) return true;
    if (kind == MOVE_CASTLE) return false;
    return board->cells[square_from_64[move_to64(move)]] != EMPTY;
}

// The capability bits of a promotion's new piece, by the move's promotion field (knight 0 ..
// queen 3); the colour bit is added.
extern const int promotion_bits[4];
// Castling squares of the king and rook after castling with the rook on rook_square: the g or c
// file for the king, the f or d file for the rook, on the king's rank.
void castle_destinations(int king_square, int rook_square, int* king_to, int* rook_to);

void square_tables_init();
void piece_tables_init();
// Whether a colour's men (counts by piece index) can arise in a game: each promoted piece
// needs a missing pawn. More could overflow the fixed-size move lists.
bool material_possible(const int counts[12], int colour);
// Sets the board from FEN text; bad text or an illegal position is fatal.
void board_from_fen(board_state* board, const char* fen);
void board_init_list(board_state* board);
// Piece-square sums from scratch with the current table.
void board_compute_sums(const board_state* board, int* opening, int* endgame);
// Trims the key history when a long game nears its capacity, keeping the recent part.
void board_trim_history(board_state* board);

#endif
