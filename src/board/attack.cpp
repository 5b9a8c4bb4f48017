/*
 * Builds the attack tables that are indexed by square difference, and uses them to find attackers
 * and checkers. Squares here are indexes into a 16x16 array, where one rank is 16 apart. A query
 * first takes the men seen from the target through the bitboard tables, then keeps those whose
 * code shares a bit with delta_mask for the difference. Both attack_tables_init and
 * bitboard_tables_init must therefore have run before the first query.
 */
#include "board/attack.h"

#include "board/bitboard.h"
#include "board/board.h"
#include "board/distance.h"
#include "board/make.h"

// Differences between two real squares run from -119 to 119 (7 ranks of 16 plus 7 files), so
// adding 119 gives indexes 0 to 238.
int delta_mask_table[240];
int delta_step_line_table[240];
int delta_step_any_table[240];
int step_mask_table[35];
int zone_piece[256];
int zone_steps[4][256][4];
int zone_step_count[4][256];

static inline bool on_board(int square) {
    // The 8x8 board lies inside the 16x16 array from 0x44 to 0xBB. After subtracting 0x44, a file
    // or rank past the eighth sets a bit of 0x88: 0x4B is on the board, while 0x4C gives 8 and is
    // off.
    return square >= 0x44 && square <= 0xBB && ((square - 0x44) & 0x88) == 0;
}

// For each piece kind and each king-minus-piece difference, records up to two displacements that
// take the piece, on an empty board, to a square next to the king. Lists end with 0, and codes of
// other men keep -1 in zone_piece.
static void zone_tables_init() {
    static const int* const kind_steps[4] = {KNIGHT_STEPS, BISHOP_STEPS, ROOK_STEPS, QUEEN_STEPS};
    for (int code = 0; code < 256; code++) zone_piece[code] = -1;
    // The low two bits of a man's code are its colour, 1 or 2, so this covers both colours of each
    // kind.
    for (int c = 1; c <= 2; c++) {
        zone_piece[W_KNIGHT - 1 + c] = 0;
        zone_piece[W_BISHOP - 1 + c] = 1;
        zone_piece[W_ROOK - 1 + c] = 2;
        zone_piece[W_QUEEN - 1 + c] = 3;
    }
    for (int kind = 0; kind < 4; kind++) {
        for (int row = 0; row < 256; row++) {
            zone_step_count[kind][row] = 0;
            for (int i = 0; i < 4; i++) zone_steps[kind][row][i] = 0;
        }
    }
    for (int k64 = 0; k64 < 64; k64++) {
        int king = square_from_64[k64];
        for (int p64 = 0; p64 < 64; p64++) {
            int piece = square_from_64[p64];
            for (int kind = 0; kind < 4; kind++) {
                int row = king - piece + 119;
                for (const int* step = kind_steps[kind]; *step != 0; step++) {
                    int target = piece + *step;
                    int found = 0;
                    while (on_board(target)) {
                        if (square_distance(target - king) == 1) {
                            found = target;
                            break;
                        }
                        // A knight makes a single jump; the other kinds slide on until they come
                        // next to the king or leave the board.
                        if (kind == 0) break;
                        target += *step;
                    }
                    if (found == 0) continue;
                    int displacement = found - piece;
                    int count = zone_step_count[kind][row];
                    bool present = false;
                    for (int i = 0; i < count; i++) present |= zone_steps[kind][row][i] == displacement;
                    // Many placements share one row, and near an edge they can reach different
                    // squares. Repeats are skipped and the first two displacements found are kept,
                    // so the order of these loops decides which ones a row holds.
                    if (present || count >= 2) continue;
                    zone_steps[kind][row][count] = displacement;
                    zone_step_count[kind][row] = count + 1;
                }
            }
        }
    }
    for (int kind = 0; kind < 4; kind++) {
        for (int row = 0; row < 256; row++) zone_steps[kind][row][zone_step_count[kind][row]] = 0;
    }
}

void attack_tables_init() {
    for (int i = 0; i < 240; i++) {
        delta_mask_table[i] = 0;
        delta_step_line_table[i] = 0;
        delta_step_any_table[i] = 0;
    }
    for (int i = 0; i < 35; i++) step_mask_table[i] = 0;
    // A delta runs from the attacker to its target, so white pawns attack at +15 and +17 and black
    // pawns at -15 and -17.
    delta_mask_table[15 + 119] |= BIT_WHITE_PAWN;
    delta_mask_table[17 + 119] |= BIT_WHITE_PAWN;
    delta_mask_table[-15 + 119] |= BIT_BLACK_PAWN;
    delta_mask_table[-17 + 119] |= BIT_BLACK_PAWN;
    for (const int* jump = KNIGHT_STEPS; *jump != 0; jump++) {
        delta_mask_table[*jump + 119] |= BIT_KNIGHT;
        // Knight jumps go into the any table but not the line table, where 0 tells callers that
        // the two squares share no line.
        delta_step_any_table[*jump + 119] = *jump;
    }
    for (const int* step = QUEEN_STEPS; *step != 0; step++) delta_mask_table[*step + 119] |= BIT_KING;
    for (const int* step = BISHOP_STEPS; *step != 0; step++) {
        for (int k = 1; k <= 7; k++) {
            delta_step_line_table[k * *step + 119] = *step;
            delta_step_any_table[k * *step + 119] = *step;
            delta_mask_table[k * *step + 119] |= BIT_DIAGONAL;
        }
        // step_mask_table tells which slider bit moves along a step; the offset 17 brings steps
        // -17 to 17 to indexes 0 to 34.
        step_mask_table[*step + 17] |= BIT_DIAGONAL;
    }
    for (const int* step = ROOK_STEPS; *step != 0; step++) {
        for (int k = 1; k <= 7; k++) {
            delta_step_line_table[k * *step + 119] = *step;
            delta_step_any_table[k * *step + 119] = *step;
            delta_mask_table[k * *step + 119] |= BIT_STRAIGHT;
        }
        step_mask_table[*step + 17] |= BIT_STRAIGHT;
    }
    zone_tables_init();
}

bool square_attacked(const board_state* board, int t, int colour) {
    // Every attacker stands where t sees along open lines or a knight's jump; of those men,
    // the ones whose kind moves that way attack.
    int t64 = square_to_64[t];
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    uint64_t seen = lines_and_jumps(t64, occupied) & board->men_bits[colour];
    while (seen != 0) {
        int s = square_from_64[__builtin_ctzll(seen)];
        // The mask settles what the sight lines leave open: a pawn two squares away on a diagonal
        // is seen, but a delta of 34 holds only BIT_DIAGONAL, so the pawn does not match.
        if (delta_mask(t - s) & board->cells[s]) return true;
        seen &= seen - 1;
    }
    return false;
}

bool board_position_legal(const board_state* board) {
    int me = board->side_to_move;
    // Slot 0 of a piece list is the king. Called after a move is made, this tests whether the side
    // that just moved left its king attacked.
    return !square_attacked(board, board->piece_list[me ^ 1][0], me);
}

// Walks the men giving check to the side to move: pawns first, then pieces in list order.
// Records at most two of them in info (when given) and returns how many there are.
static int scan_checkers(const board_state* board, attack_info* info) {
    int me = board->side_to_move;
    int opp = me ^ 1;
    int k = board->piece_list[me][0];
    const int* cells = board->cells;
    int count = 0;
    auto record = [&](int square, int step) {
        if (info != nullptr && count < 2) {
            info->checker_squares[count] = square;
            info->checker_steps[count] = step;
        }
        count++;
    };
    // The square from which an enemy pawn would step onto the king's square; pawns giving check
    // stand on either side of it.
    int behind = k - pawn_step[opp];
    if (cells[behind + 1] == pawn_code[opp]) record(behind + 1, 0);
    if (cells[behind - 1] == pawn_code[opp]) record(behind - 1, 0);
    // Of the pieces seen from the king along open lines or a knight's jump away, those whose
    // kind moves that way give check; they are marked by list slot and taken in list order,
    // the king's own slot left out.
    int k64 = square_to_64[k];
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    uint64_t seen = lines_and_jumps(k64, occupied) & board->men_bits[opp] & ~board->pawn_bits[opp];
    // One bit per list slot, so slot numbers must stay below 32. Going through the bits from the
    // lowest gives list order whatever squares the men stand on.
    unsigned slots = 0;
    for (; seen != 0; seen &= seen - 1) {
        int s = square_from_64[__builtin_ctzll(seen)];
        if (delta_mask(k - s) & cells[s]) slots |= 1u << board->list_slot[s];
    }
    for (slots &= ~1u; slots != 0; slots &= slots - 1) {
        int s = board->piece_list[opp][__builtin_ctz(slots)];
        // The recorded step points from the king toward a sliding checker: with k - s = 48 the
        // line step is 16 and -16 is stored. A knight gets 0, as no square lies between.
        record(s, (cells[s] & (BIT_DIAGONAL | BIT_STRAIGHT)) ? -delta_step_line(k - s) : 0);
    }
    return count;
}

void attack_find_checkers(const board_state* board, attack_info* info) {
    int count = scan_checkers(board, info);
    // scan_checkers counts past two but stores two at most, so the count is cut before it places
    // the closing zero, which needs a third slot in both arrays.
    if (count > 2) count = 2;
    info->checker_squares[count] = 0;
    info->checker_steps[count] = 0;
    info->checker_count = count;
}

int attack_count_checkers(const board_state* board) { return scan_checkers(board, nullptr); }

// Made and unmade on the board, which is left as it was.
bool move_gives_check_special(int move, board_state* board) {
    // The mover and the enemy king are read before the move is made, while side_to_move still
    // names the mover.
    int me = board->side_to_move;
    int k = board->piece_list[me ^ 1][0];
    undo_record undo;
    board_make_move(board, move, &undo);
    bool check = square_attacked(board, k, me);
    board_unmake_move(board, move, &undo);
    return check;
}
