/*
 * Converts between coordinate text, 16x16 board squares and packed move codes. Board squares hold
 * rank and file in separate nibbles, both offset by 4, while move codes hold 0-63 squares, so the
 * conversion tables sit between the two. Castling is coded as the king moving to its rook's
 * square; formatting and parsing translate that to and from the king's two-file step.
 */
#include "board/notation.h"

#include "board/board.h"

int square_parse(const char* text) {
    if (text[0] < 'a' || text[0] > 'h') return 0;
    if (text[1] < '1' || text[1] > '8') return 0;
    if (text[2] != '\0') return 0;
    // For "e4" this is (3 + 4) << 4 | (4 + 4) = 0x78. Real squares start at 0x44, which leaves 0
    // free to mean unreadable.
    return ((text[1] - '1' + 4) << 4) | (text[0] - 'a' + 4);
}

static void square_text(int square, char* text) {
    text[0] = (char)((square & 15) + 93);
    text[1] = (char)((square >> 4) + 45);
}

void move_format(int move, bool chess960, char* text) {
    if (move == MOVE_NULL) {
        text[0] = text[1] = text[2] = text[3] = '0';
        text[4] = '\0';
        return;
    }
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    if ((move & MOVE_FLAGS) == MOVE_CASTLE && !chess960) {
        static const int E1 = 0x48, H1 = 0x4B, A1 = 0x44, E8 = 0xB8, H8 = 0xBB, A8 = 0xB4;
        // Just the standard king and rook squares are rewritten, e1h1 to e1g1 for instance; other
        // castling keeps the rook's square.
        if (from == E1 && to == H1) to = 0x4A;
        else if (from == E1 && to == A1) to = 0x46;
        else if (from == E8 && to == H8) to = 0xBA;
        else if (from == E8 && to == A8) to = 0xB6;
    }
    square_text(from, text);
    square_text(to, text + 2);
    int length = 4;
    if ((move & MOVE_FLAGS) == MOVE_PROMOTE) {
        static const char letters[4] = {'n', 'b', 'r', 'q'};
        text[length++] = letters[(move >> 12) & 3];
    }
    text[length] = '\0';
}

move_code move_parse(const char* text, const board_state* board) {
    char part[3];
    for (int i = 0; i < 4; i++) {
        if (text[i] == '\0') return MOVE_NONE;
    }
    part[0] = text[0];
    part[1] = text[1];
    part[2] = '\0';
    int from = square_parse(part);
    part[0] = text[2];
    part[1] = text[3];
    int to = square_parse(part);
    if (from == 0 || to == 0) return MOVE_NONE;
    int promotion = 0;
    // A space ends the move too, so the text may point into a longer line.
    if (text[4] != '\0' && text[4] != ' ') {
        switch (text[4]) {
            case 'N': case 'n': promotion = MOVE_PROMOTE_KNIGHT; break;
            case 'B': case 'b': promotion = MOVE_PROMOTE_BISHOP; break;
            case 'R': case 'r': promotion = MOVE_PROMOTE_ROOK; break;
            case 'Q': case 'q': promotion = MOVE_PROMOTE_QUEEN; break;
            default: return MOVE_NONE;
        }
    }
    int me = board->side_to_move;
    int piece = board->cells[from];
    if ((piece & BIT_KING) && square_rank(from) == square_rank(to)) {
        int distance = square_file(to) - square_file(from);
        if (distance > 1 || distance < -1) {
            // Both e1g1 and e1h1 get the rook's square here. A rook right beside the king skips
            // this and is recognised below by the piece on the target.
            to = board->castle_rook[2 * me + (distance > 0 ? 0 : 1)];
            if (to == 0) return MOVE_NONE;
        }
    }
    int move = (square_to_64[from] << 6) | square_to_64[to] | promotion;
    if ((piece & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) && to == board->en_passant_square) {
        move += MOVE_EN_PASSANT;
    } else if ((piece & BIT_KING) && board->cells[to] == (me == WHITE ? W_ROOK : B_ROOK)) {
        move += MOVE_CASTLE;
    }
    return (move_code)move;
}
