// Shared records and constants of the engine: the board record, moves, move lists,
// undo records, check information and the score scale.
#ifndef ORLAX_TYPES_H
#define ORLAX_TYPES_H

#include <cstdint>

typedef uint16_t move_code;

// Piece-code capability bits: a man is the OR of what it can do.
enum {
    BIT_WHITE = 1,
    BIT_BLACK = 2,
    BIT_WHITE_PAWN = 4,
    BIT_BLACK_PAWN = 8,
    BIT_KNIGHT = 16,
    BIT_DIAGONAL = 32,
    BIT_STRAIGHT = 64,
    BIT_KING = 128
};

enum {
    EMPTY = 0,
    OFF_BOARD = 16,
    W_PAWN = 5,
    B_PAWN = 10,
    W_KNIGHT = 17,
    B_KNIGHT = 18,
    W_BISHOP = 33,
    B_BISHOP = 34,
    W_ROOK = 65,
    B_ROOK = 66,
    W_QUEEN = 97,
    B_QUEEN = 98,
    W_KING = 129,
    B_KING = 130
};

enum { WHITE = 0, BLACK = 1 };

// Move code layout (16 bits):
//   bits 0-5   destination square64
//   bits 6-11  origin square64
//   bits 12-15 special kind: 0 normal, 0x4000 castling (king takes own rook),
//              0x8000..0xB000 promotion to N, B, R, Q, 0xC000 en passant
const move_code MOVE_NONE = 0;
const move_code MOVE_NULL = 11;
const int MOVE_FLAGS = 0xC000;
const int MOVE_CASTLE = 0x4000;
const int MOVE_PROMOTE = 0x8000;
const int MOVE_EN_PASSANT = 0xC000;
const int MOVE_PROMOTE_KNIGHT = 0x8000;
const int MOVE_PROMOTE_BISHOP = 0x9000;
const int MOVE_PROMOTE_ROOK = 0xA000;
const int MOVE_PROMOTE_QUEEN = 0xB000;

const int MOVE_LIST_CAPACITY = 256;
const int KEY_HISTORY_SIZE = 4096;
const int HEIGHT_LIMIT = 256;

// Mated at height h scores h - SCORE_MATE; mating at height h, SCORE_MATE - h.
const int SCORE_MATE = 30000;
// The edges of the widest window, and a stored bound that bounds nothing.
const int SCORE_INFINITE = 30000;
// Scores beyond it either way are mates. The evaluation and a null-move cut-off are held to it,
// so neither passes for a mate.
const int SCORE_MATE_THRESHOLD = 29744;
const int SCORE_NONE = -32767;
// Wins and losses known from win-draw-loss tables, without a distance to mate: a band of
// their own below every mate score and beyond any evaluation. A win found at height h
// scores SCORE_TB_WIN - h; scores above SCORE_TB_THRESHOLD (up to the band's top) are such wins.
const int SCORE_TB_WIN = 29500;
const int SCORE_TB_THRESHOLD = SCORE_TB_WIN - HEIGHT_LIMIT;

enum { BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };

// The men one move (or null move) changed, for the evaluation network's accumulators: at most
// three (a capturing promotion: the pawn leaves, the captured man leaves, the new piece comes).
// Man k of piece index piece[k] goes from square64 from[k] to to[k]; DIRTY_NONE as from means
// it comes onto the board, as to that it leaves it. key is the position key after the move.
const int DIRTY_NONE = 64;
struct dirty_men_record {
    uint64_t key;
    uint8_t count;
    uint8_t piece[3];
    uint8_t from[3];
    uint8_t to[3];
};
// The records of the last plies, a ring indexed by the ply count.
const int DIRTY_RING_SIZE = 256;
const uint32_t DIRTY_RING_MASK = DIRTY_RING_SIZE - 1;

struct board_state {
    int32_t cells[256];
    int32_t list_slot[256];
    int32_t piece_list[2][32];
    int32_t piece_list_len[2];
    int32_t pawn_list[2][16];
    int32_t pawn_list_len[2];
    int32_t total_count;
    int32_t piece_counts[12];
    int32_t pawn_ranks[2][16];
    uint64_t men_bits[2];   // squares64 of each colour's men
    uint64_t pawn_bits[2];  // and of its pawns
    int32_t castle_rook[4];
    int32_t castle_mask[256];
    int32_t side_to_move;
    int32_t castle_rights;
    int32_t en_passant_square;
    int32_t halfmove_clock;
    int32_t history_len;
    int32_t last_capture_square;
    int32_t pst_opening;
    int32_t pst_endgame;
    uint64_t key_position;
    uint64_t key_pawns;
    uint64_t key_material;
    uint64_t key_men[2];  // each colour's men other than pawns, king included
    uint64_t key_history[KEY_HISTORY_SIZE];
    // Moves made minus moves unmade since the board was set up (null moves count), and the
    // changed men of each of the last plies at dirty[ply & DIRTY_RING_MASK].
    uint32_t dirty_len;
    dirty_men_record dirty[DIRTY_RING_SIZE];
};

struct move_list {
    int size;
    move_code moves[MOVE_LIST_CAPACITY];
    int16_t scores[MOVE_LIST_CAPACITY];
};

struct undo_record {
    bool captured;
    int captured_square;
    int captured_piece;
    int captured_slot;
    int promoted_slot;
    int saved_side;
    int saved_rights;
    int saved_en_passant;
    int saved_halfmove;
    int saved_last_capture;
    int saved_pst_opening;
    int saved_pst_endgame;
    uint64_t saved_key_position;
    uint64_t saved_key_pawns;
    uint64_t saved_key_material;
    uint64_t saved_key_men[2];
};

struct attack_info {
    int checker_count;
    int checker_squares[3];
    int checker_steps[3];
};

// Move code field access.
inline int move_from64(int move) { return (move >> 6) & 63; }
inline int move_to64(int move) { return move & 63; }

#endif
