// The tests of board_from_fen and board_init_list, made without a fatal error: the same text
// rules, castling letters, counts of men and the check rules.
#include "board/fen_check.h"

#include <cstring>

#include "board/attack.h"
#include "board/bitboard.h"
#include "board/board.h"

namespace {

// The offset of a letter is used as an index into piece_from_index, so the two orders must agree.
const char FEN_LETTERS[] = "PpNnBbRrQqKk";

// Working space for one test. Of the board only the cells, men_bits and pawn_bits are filled, so
// functions that need piece lists, counts or keys cannot be used on it. king_square holds the last
// king read of each colour, and king_count shows whether there was more than one.
struct fen_scratch {
    board_state board;
    int king_square[2];
    int king_count[2];
};

// The file letter of the outermost own rook on the named side of the king, or 0 (as the
// X-FEN letters K, Q, k and q are read).
char outer_rook_letter(const fen_scratch* scratch, char letter) {
    bool white = letter == 'K' || letter == 'Q';
    int colour = white ? WHITE : BLACK;
    int king = scratch->king_square[colour];
    int back_rank = white ? 4 : 11;
    if (king == 0 || square_rank(king) != back_rank) return 0;
    bool king_side = letter == 'K' || letter == 'k';
    int rook_code = white ? W_ROOK : B_ROOK;
    int step = king_side ? -1 : 1;
    // Going from the edge inwards makes the first rook found the outermost, and the scan ends at
    // the king's own file.
    for (int file = king_side ? 11 : 4; file != square_file(king); file += step) {
        if (scratch->board.cells[(back_rank << 4) | file] == rook_code) return (char)((white ? 'A' : 'a') + file - 4);
    }
    return 0;
}

// Accepts a letter when a rook of that colour stands on the named file of the back rank and its
// king is on that rank too. It must follow the same conditions as fen_castle_letter, or the two
// would disagree about a text.
bool castle_letter_ok(const fen_scratch* scratch, char letter) {
    if (letter == 'K' || letter == 'Q' || letter == 'k' || letter == 'q') {
        letter = outer_rook_letter(scratch, letter);
        if (letter == 0) return false;
    }
    int colour;
    int file;
    if (letter >= 'A' && letter <= 'H') {
        colour = WHITE;
        file = letter - 'A';
    } else if (letter >= 'a' && letter <= 'h') {
        colour = BLACK;
        file = letter - 'a';
    } else {
        return false;
    }
    int back_rank = colour == WHITE ? 4 : 11;
    int king = scratch->king_square[colour];
    int rook = (back_rank << 4) | (file + 4);
    return king != 0 && square_rank(king) == back_rank &&
           scratch->board.cells[rook] == (colour == WHITE ? W_ROOK : B_ROOK);
}

// Men of the colour that give check to the king on k: pawns and pieces other than the king.
int checkers_of(const board_state* board, int k, int colour) {
    int count = 0;
    // A pawn attacks one rank forward, so a checking pawn stands one rank behind the king as seen
    // from the pawn's side. For a black king on e8 (0xB8) the white pawns would be on d7 (0xA7)
    // and f7 (0xA9).
    int behind = k - pawn_step[colour];
    if (board->cells[behind + 1] == pawn_code[colour]) count++;
    if (board->cells[behind - 1] == pawn_code[colour]) count++;
    uint64_t occupied = board->men_bits[WHITE] | board->men_bits[BLACK];
    // Looking outward from the king leaves out men hidden behind others. Pawns are removed because
    // they were counted above.
    uint64_t seen = lines_and_jumps(square_to_64[k], occupied) & board->men_bits[colour] & ~board->pawn_bits[colour];
    for (; seen != 0; seen &= seen - 1) {
        int s = square_from_64[__builtin_ctzll(seen)];
        // Being in line is not enough: the man must also move in that direction, so a rook on an
        // open diagonal is not counted.
        if ((board->cells[s] & BIT_KING) == 0 && (delta_mask(k - s) & board->cells[s])) count++;
    }
    return count;
}

// The placement, side and castling fields; fills the scratch board's cells and square sets.
bool text_ok(const char* fen, fen_scratch* scratch, int* side) {
    board_state* board = &scratch->board;
    // The border needs its off-board code because the pawn test in checkers_of reads cells beside
    // the a and h files.
    for (int s = 0; s < 256; s++) board->cells[s] = OFF_BOARD;
    for (int s64 = 0; s64 < 64; s64++) board->cells[square_from_64[s64]] = EMPTY;
    board->men_bits[WHITE] = board->men_bits[BLACK] = 0;
    board->pawn_bits[WHITE] = board->pawn_bits[BLACK] = 0;
    scratch->king_square[WHITE] = scratch->king_square[BLACK] = 0;
    scratch->king_count[WHITE] = scratch->king_count[BLACK] = 0;
    int pos = 0;
    for (int rank = 11; rank >= 4; rank--) {
        int file = 4;
        while (file <= 11) {
            char c = fen[pos];
            if (c >= '1' && c <= '8') {
                int count = c - '0';
                if (file + count > 12) return false;
                file += count;
            } else {
                // The null is excluded because strchr would match the string's own terminator.
                const char* letter = c != '\0' ? strchr(FEN_LETTERS, c) : nullptr;
                if (letter == nullptr) return false;
                int code = piece_from_index[letter - FEN_LETTERS];
                int square = (rank << 4) | file;
                board->cells[square] = code;
                int colour = piece_colour(code);
                board->men_bits[colour] |= 1ULL << square_to_64[square];
                if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) board->pawn_bits[colour] |= 1ULL << square_to_64[square];
                if (code & BIT_KING) {
                    scratch->king_square[colour] = square;
                    scratch->king_count[colour]++;
                }
                file++;
            }
            pos++;
        }
        if (fen[pos] != (rank > 4 ? '/' : ' ')) return false;
        pos++;
    }
    if (fen[pos] != 'w' && fen[pos] != 'b') return false;
    *side = fen[pos] == 'w' ? WHITE : BLACK;
    pos++;
    if (fen[pos] != ' ') return false;
    pos++;
    if (fen[pos] == '-') {
        pos++;
        if (fen[pos] != ' ') return false;
    } else {
        // The terminating null is no valid castling letter, so a text cut short here returns
        // false.
        for (; fen[pos] != ' '; pos++) {
            if (!castle_letter_ok(scratch, fen[pos])) return false;
        }
    }
    pos++;
    // Nothing after this field can make board_from_fen refuse the text, so the clock is not
    // tested.
    if (fen[pos] == '-') return true;
    if (fen[pos] < 'a' || fen[pos] > 'h') return false;
    // Only the rank digit matters: board_from_fen drops a square with no possible capture without
    // calling it an error.
    return fen[pos + 1] == (*side == WHITE ? '6' : '3');
}

}  // namespace

bool fen_is_acceptable(const char* fen) {
    // All calls share this one scratch record, so two calls must not overlap. text_ok resets the
    // parts used here each time.
    static fen_scratch scratch;
    int side = WHITE;
    if (!text_ok(fen, &scratch, &side)) return false;
    const board_state* board = &scratch.board;
    int counts[12] = {0};
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        if (code != EMPTY) counts[piece_index[code]]++;
    }
    for (int colour = 0; colour < 2; colour++) {
        int pieces = 0;
        // Kinds 1 to 5 are the knight to the king, and 2 * kind + colour is the piece index:
        // White's are 2, 4, 6, 8 and 10.
        for (int kind = 1; kind < 6; kind++) pieces += counts[2 * kind + colour];
        int pawns = counts[colour];
        // With exactly one king of each colour, the king squares used by the check tests below are
        // real squares.
        if (scratch.king_count[colour] != 1 || pieces > 16 || pawns > 8 || pieces + pawns > 16) return false;
        if (!material_possible(counts, colour)) return false;
        // The set bits are squares 0 to 7 and 56 to 63, the first and eighth ranks.
        uint64_t back_ranks = 0xFF000000000000FFULL;
        if (board->pawn_bits[colour] & back_ranks) return false;
    }
    // The side not to move may not be in check; the side to move faces at most two checkers.
    if (square_attacked(board, scratch.king_square[side ^ 1], side)) return false;
    return checkers_of(board, scratch.king_square[side], side ^ 1) <= 2;
}
