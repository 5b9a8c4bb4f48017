// Attack tables indexed by square differences, square-attack tests and check detection.
#ifndef ORLAX_ATTACK_H
#define ORLAX_ATTACK_H

#include "board/bitboard.h"
#include "board/board.h"
#include "types.h"

// Delta tables: index delta + 119 for a difference of two real squares.
extern int delta_mask_table[240];
extern int delta_step_line_table[240];
extern int delta_step_any_table[240];
extern int step_mask_table[35];
extern int zone_piece[256];
extern int zone_steps[4][256][4];
extern int zone_step_count[4][256];

inline int delta_mask(int delta) { return delta_mask_table[delta + 119]; }
inline int delta_step_line(int delta) { return delta_step_line_table[delta + 119]; }
inline int delta_step_any(int delta) { return delta_step_any_table[delta + 119]; }
inline int step_mask(int step) { return step_mask_table[step + 17]; }

void attack_tables_init();
// True when a man of the colour attacks the square.
bool square_attacked(const board_state* board, int square, int colour);
// True when the side not to move is not in check.
bool board_position_legal(const board_state* board);
void attack_find_checkers(const board_state* board, attack_info* info);
// Number of men giving check to the side to move, without limit (set-up checks).
int attack_count_checkers(const board_state* board);
// True when the castling, promotion or en passant move attacks the enemy king after it is made.
bool move_gives_check_special(int move, board_state* board);

// True when the move attacks the enemy king after it is made. An ordinary move is tested by
// lines and between sets: a direct check from the destination, or a slider of the mover's
// behind the origin whose line the move leaves.
inline bool move_gives_check(int move, board_state* board) {
    if ((move & MOVE_FLAGS) != 0) return move_gives_check_special(move, board);
    int me = board->side_to_move;
    int k = board->piece_list[me ^ 1][0];
    int f64 = move_from64(move), t64 = move_to64(move);
    int f = square_from_64[f64];
    int t = square_from_64[t64];
    const int* cells = board->cells;
    int k64 = square_to_64[k];
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    if ((delta_mask(k - t) & cells[f]) && (between_bits[t64][k64] & occupied) == 0) return true;
    int s = delta_step_line(k - f);
    if (s != 0 && (between_bits[f64][k64] & occupied) == 0) {
        int x = f - s;
        while (cells[x] == EMPTY) x -= s;
        int code = cells[x];
        if ((code & (me + 1)) && (code & step_mask(s))) return delta_step_line(k - t) != s;
    }
    return false;
}

// The men giving check to the side to move right after the ordinary move (no castling,
// promotion or en passant) that was just made and that gives check, listed as
// attack_find_checkers lists them: the mover from its new square, and the slider behind the
// square it left, a pawn first and otherwise by list slot.
inline void attack_checkers_after_move(const board_state* board, int move, attack_info* info) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    int k = board->piece_list[me][0];
    int t64 = move_to64(move);
    int f = square_from_64[move_from64(move)];
    int t = square_from_64[t64];
    const int* cells = board->cells;
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    int count = 0;
    int mover = cells[t];
    if ((delta_mask(k - t) & mover) && (between_bits[t64][square_to_64[k]] & occupied) == 0) {
        info->checker_squares[0] = t;
        info->checker_steps[0] = (mover & (BIT_DIAGONAL | BIT_STRAIGHT)) ? -delta_step_line(k - t) : 0;
        count = 1;
    }
    int s = delta_step_line(f - k);
    if (s != 0) {
        int x = k + s;
        while (cells[x] == EMPTY) x += s;
        int code = cells[x];
        if (x != t && (code & (opp + 1)) && (delta_mask(k - x) & code)) {
            int at = count;
            if (count == 1 && (mover & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) == 0 &&
                board->list_slot[x] < board->list_slot[t]) {
                info->checker_squares[1] = t;
                info->checker_steps[1] = info->checker_steps[0];
                at = 0;
            }
            info->checker_squares[at] = x;
            info->checker_steps[at] = s;
            count++;
        }
    }
    info->checker_squares[count] = 0;
    info->checker_steps[count] = 0;
    info->checker_count = count;
}

#endif
