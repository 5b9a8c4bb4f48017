/*
 * Turns a board into FEN text by appending field after field at a running length. Ranks are walked
 * from the eighth down and files from a to h, on the 16x16 board whose real squares have rank and
 * file indexes 4 to 11. The castling field asks a helper whether the plain letter would be
 * unambiguous.
 */
#include "board/fen_text.h"

#include <cstdio>

#include "board/board.h"

static const char PIECE_LETTERS[] = "PpNnBbRrQqKk";

// True when no other own rook stands between the castling rook and the board's edge.
static bool rook_is_outermost(const board_state* board, int rook) {
    int code = board->cells[rook];
    int king = board->piece_list[piece_colour(code)][0];
    int step = rook > king ? 1 : -1;
    // The off-board border ends the scan. With the king on e1 and rooks on f1 and h1, a scan from
    // f1 meets h1 and returns false, so that right is written F.
    for (int square = rook + step; board->cells[square] != OFF_BOARD; square += step) {
        if (board->cells[square] == code) return false;
    }
    return true;
}

void board_to_fen(const board_state* board, char* text) {
    int length = 0;
    for (int rank = 11; rank >= 4; rank--) {
        int empty = 0;
        for (int file = 4; file <= 11; file++) {
            int code = board->cells[(rank << 4) | file];
            if (code == EMPTY) {
                empty++;
                continue;
            }
            if (empty > 0) text[length++] = (char)('0' + empty);
            empty = 0;
            text[length++] = PIECE_LETTERS[piece_index[code]];
        }
        if (empty > 0) text[length++] = (char)('0' + empty);
        if (rank > 4) text[length++] = '/';
    }
    text[length++] = ' ';
    text[length++] = board->side_to_move == WHITE ? 'w' : 'b';
    text[length++] = ' ';
    static const char OUTER_LETTERS[] = "KQkq";
    int rights = 0;
    for (int index = 0; index < 4; index++) {
        if (!(board->castle_rights & (1 << index))) continue;
        int rook = board->castle_rook[index];
        if (rook_is_outermost(board, rook)) {
            text[length++] = OUTER_LETTERS[index];
        } else {
            text[length++] = (char)((index < 2 ? 'A' : 'a') + square_file(rook) - 4);
        }
        rights++;
    }
    if (rights == 0) text[length++] = '-';
    text[length++] = ' ';
    if (board->en_passant_square != 0) {
        text[length++] = (char)('a' + square_file(board->en_passant_square) - 4);
        text[length++] = (char)('1' + square_rank(board->en_passant_square) - 4);
    } else {
        text[length++] = '-';
    }
    // The buffer must hold FEN_TEXT_SIZE characters; snprintf also writes the terminating zero.
    snprintf(text + length, (size_t)(FEN_TEXT_SIZE - length), " %d 1", board->halfmove_clock);
}
