// Passed pawns: valued on every evaluation from the kings, the stop square and whether the
// defender has pieces left; the files come from the pawn table.
#include "board/board.h"
#include "board/distance.h"
#include "board/legal.h"
#include "eval/terms.h"

int weight_passed_pawns = 256;

// Promotion square of a pawn of the colour on the square's file.
static int promotion_square(int square, int colour) { return (colour == WHITE ? 0xB0 : 0x40) | square_file(square); }

// True when the pawn runs in before the enemy king can reach its promotion square.
bool passer_unstoppable(const board_state* board, int square, int colour) {
    int opp = colour ^ 1;
    int file = square_file(square);
    int rank = relative_rank(square, colour);
    for (const int* sq = board->piece_list[colour]; *sq != 0; sq++) {
        if (square_file(*sq) == file && relative_rank(*sq, colour) > rank) return false;
    }
    int from = rank == 5 ? square + pawn_step[colour] : square;
    int prom = promotion_square(square, colour);
    int pawn_distance = square_distance(prom - from) + (board->side_to_move == opp ? 1 : 0);
    return pawn_distance < square_distance(prom - board->piece_list[opp][0]);
}

// Adds the weighted passed-pawn difference of the two sides to the accumulators.
void eval_passed_pawns(const board_state* board, const pawn_entry* pawns, int* opening, int* endgame) {
    if ((pawns->passed_files[WHITE] | pawns->passed_files[BLACK]) == 0) return;
    int op[2] = {0, 0}, eg[2] = {0, 0};
    for (int me = 0; me < 2; me++) {
        int opp = me ^ 1;
        int own_king = board->piece_list[me][0];
        int enemy_king = board->piece_list[opp][0];
        bool bare_enemy = board->piece_list_len[opp] == 1;
        for (int files = pawns->passed_files[me]; files != 0; files &= files - 1) {
            int file = bits_lowest[files];
            int rank = bits_highest[board->pawn_ranks[me][file]];
            int p = (rank ^ rank_flip[me]) * 16 + file;
            int s = passer_rank_scale[rank];
            int prom = promotion_square(p, me);
            int stop = p + pawn_step[me];

            op[me] += 10 + (60 * s + 128) / 256;
            eg[me] += 20;
            // On the second and third ranks the scale is 0: the endgame share below adds
            // (0 * x + 128) / 256 = 0 whatever the base, so the exchange need not be played out.
            if (s == 0) continue;

            int base = 0;
            if (bare_enemy) {
                if (passer_unstoppable(board, p, me)) {
                    base = UNSTOPPABLE_PASSER;
                } else if (square_distance(prom - own_king) <= 1 && square_distance(p - own_king) <= 1 &&
                           !(square_file(own_king) == file && (file == 4 || file == 11))) {
                    base = UNSTOPPABLE_PASSER;
                }
            }
            if (base == 0) {
                int advance = (square_to_64[p] << 6) | square_to_64[stop];
                base = board->cells[stop] == EMPTY && see_not_losing(advance, board) ? 180 : 120;
            }
            int x = base - 5 * square_distance(stop - own_king) + 20 * square_distance(stop - enemy_king);
            if (x > 0) eg[me] += (s * x + 128) / 256;
        }
    }
    *opening += (op[0] - op[1]) * weight_passed_pawns / 256;
    *endgame += (eg[0] - eg[1]) * weight_passed_pawns / 256;
}
