// SAN moves are matched against the legal move list, so a text that reads but names no
// legal move, or more than one, is told apart from one that does not read at all.
#include "board/san.h"

#include <cstring>

#include "board/attack.h"
#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"

namespace {

// A letter's index is its piece kind, for reading and for writing.
const char KIND_LETTERS[] = "PNBRQK";

// What a SAN text asks for; -1 where it says nothing.
struct san_request {
    int castle;  // 0 king side, 1 queen side, -1 no castling
    int kind;    // 0 pawn .. 5 king
    int from_file;
    int from_rank;
    int to64;
    int promotion;  // 0 knight .. 3 queen
};

int promotion_of(char c) {
    switch (c) {
        case 'N': case 'n': return 0;
        case 'B': case 'b': return 1;
        case 'R': case 'r': return 2;
        case 'Q': case 'q': return 3;
        default: return -1;
    }
}

bool is_file(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank(char c) { return c >= '1' && c <= '8'; }

// The letter o and zeros are folded to O before comparing; testing the length first keeps norm
// from overflowing.
bool read_castling(const char* core, int length, san_request* request) {
    char norm[8];
    if (length != 3 && length != 5) return false;
    for (int i = 0; i < length; i++) {
        char c = core[i];
        if (c == '0' || c == 'o') c = 'O';
        norm[i] = c;
    }
    norm[length] = '\0';
    if (strcmp(norm, "O-O") == 0) {
        request->castle = 0;
        return true;
    }
    if (strcmp(norm, "O-O-O") == 0) {
        request->castle = 1;
        return true;
    }
    return false;
}

// Works on a copy from the end inwards: marks, then the promotion piece, then the leading piece
// letter, so that what remains is squares and separators. On false the request may be partly
// filled and must not be used.
bool read_request(const char* text, san_request* request) {
    request->castle = -1;
    request->kind = 0;
    request->from_file = request->from_rank = request->to64 = request->promotion = -1;
    char core[16];
    int length = (int)strlen(text);
    // At most 15 characters fit beside the terminator; longer text counts as unreadable.
    if (length == 0 || length >= (int)sizeof core) return false;
    memcpy(core, text, (size_t)length + 1);
    // Marks after the move: check, mate, annotation glyphs, "e.p.".
    if (length > 4 && strcmp(core + length - 4, "e.p.") == 0) length -= 4;
    while (length > 0 && strchr("+#!?", core[length - 1]) != nullptr) length--;
    core[length] = '\0';
    // Text made of marks alone, such as "+!", is empty by now.
    if (length == 0) return false;
    if (read_castling(core, length, request)) return true;

    // Promotion at the end: "=Q", "Q", "/Q", "(Q)".
    if (length >= 3 && core[length - 1] == ')' && core[length - 3] == '(') {
        // Turns "e8(Q)" into "e8Q", which the next test then reads.
        core[length - 3] = core[length - 2];
        length -= 2;
    }
    // The letter must follow a rank, "=" or "/". From "e8=Q" the "Q" goes first and then the "=",
    // leaving "e8".
    if (length >= 3 && promotion_of(core[length - 1]) >= 0 &&
        (is_rank(core[length - 2]) || core[length - 2] == '=' || core[length - 2] == '/')) {
        request->promotion = promotion_of(core[length - 1]);
        length--;
        if (core[length - 1] == '=' || core[length - 1] == '/') length--;
    }

    int pos = 0;
    // The match is case-sensitive: "Bxc3" is a bishop move, "bxc3" a pawn move from the b-file.
    // strchr also finds the terminator, hence the second test below.
    const char* kind = strchr(KIND_LETTERS, core[0]);
    if (kind != nullptr && core[0] != '\0') {
        request->kind = (int)(kind - KIND_LETTERS);
        pos = 1;
    }
    // What is left: origin hints, capture or separator marks, the destination last.
    char squares[4];
    int count = 0;
    for (; pos < length; pos++) {
        char c = core[pos];
        if (c == 'x' || c == ':' || c == '-') continue;
        if (!is_file(c) && !is_rank(c)) return false;
        if (count == 4) return false;
        squares[count++] = c;
    }
    // The last two characters must be the destination: "Ng1f3" leaves g1f3, and f3 gives 2 * 8 + 5
    // = 21.
    if (count < 2 || !is_file(squares[count - 2]) || !is_rank(squares[count - 1])) return false;
    request->to64 = (squares[count - 1] - '1') * 8 + (squares[count - 2] - 'a');
    // One extra character is a file or a rank: "Nbd2" sets from_file to 1, "R1a3" sets from_rank
    // to 0.
    if (count == 3) {
        if (is_file(squares[0])) {
            request->from_file = squares[0] - 'a';
        } else {
            request->from_rank = squares[0] - '1';
        }
    } else if (count == 4) {
        if (!is_file(squares[0]) || !is_rank(squares[1])) return false;
        request->from_file = squares[0] - 'a';
        request->from_rank = squares[1] - '1';
    }
    if (request->promotion >= 0 && request->kind != 0) return false;
    return true;
}

// Tests one legal move against the request. Origin fields left at -1 match anything, while the
// promotion must agree in both directions.
bool move_matches(const board_state* board, int move, const san_request* request) {
    if (request->castle >= 0) {
        if ((move & MOVE_FLAGS) != MOVE_CASTLE) return false;
        // A castling code's target is the rook's own square, so the wanted side is told by which
        // rook the move names.
        int rook = board->castle_rook[2 * board->side_to_move + request->castle];
        return rook != 0 && move_to64(move) == square_to_64[rook];
    }
    // Castling also has the king as mover and the rook's square as target, so without this "Kh1"
    // could match castling with a rook on h1.
    if ((move & MOVE_FLAGS) == MOVE_CASTLE) return false;
    int from64 = move_from64(move);
    if (move_to64(move) != request->to64) return false;
    if (piece_kind[board->cells[square_from_64[from64]]] != request->kind) return false;
    if (request->from_file >= 0 && (from64 & 7) != request->from_file) return false;
    if (request->from_rank >= 0 && (from64 >> 3) != request->from_rank) return false;
    if ((move & MOVE_FLAGS) != MOVE_PROMOTE) return request->promotion < 0;
    // A promotion written without its piece leaves -1, which equals none of the four codes, so a
    // bare "e8" comes out illegal.
    return request->promotion == ((move >> 12) & 3);
}

}  // namespace

move_code move_from_san(board_state* board, const char* text, san_result* result) {
    san_request request;
    if (!read_request(text, &request)) {
        *result = SAN_UNREADABLE;
        return MOVE_NONE;
    }
    move_list list;
    gen_legal(&list, board);
    move_code found = MOVE_NONE;
    int matches = 0;
    for (int i = 0; i < list.size; i++) {
        // The scan goes on after a match, since a second one makes the text ambiguous.
        if (!move_matches(board, list.moves[i], &request)) continue;
        found = list.moves[i];
        matches++;
    }
    if (matches == 1) {
        *result = SAN_OK;
        return found;
    }
    *result = matches == 0 ? SAN_ILLEGAL : SAN_AMBIGUOUS;
    return MOVE_NONE;
}

// The letters and origin are read from the position before the move; then the move is played on
// the same board to find the check mark and taken back, so the caller's position is restored on
// return.
void move_to_san(board_state* board, int move, char* text) {
    int length = 0;
    int from = square_from_64[move_from64(move)];
    int to = square_from_64[move_to64(move)];
    int kind = piece_kind[board->cells[from]];
    if ((move & MOVE_FLAGS) == MOVE_CASTLE) {
        // The target is the rook's square, so a rook to the right of the king means king side,
        // wherever the two started.
        strcpy(text, to > from ? "O-O" : "O-O-O");
        length = (int)strlen(text);
    } else {
        // En passant lands on an empty square and has to be recognised by its flag.
        bool capture = board->cells[to] != EMPTY || (move & MOVE_FLAGS) == MOVE_EN_PASSANT;
        if (kind == 0) {
            if (capture) text[length++] = (char)('a' + square_file(from) - 4);
        } else {
            text[length++] = KIND_LETTERS[kind];
            // The origin's file when that tells the movers apart, else its rank, else both.
            move_list list;
            gen_legal(&list, board);
            bool other = false, same_file = false, same_rank = false;
            for (int i = 0; i < list.size; i++) {
                int m = list.moves[i];
                int f = square_from_64[move_from64(m)];
                // Rivals come from the legal list, so a pinned piece that may not go to the square
                // forces no extra letter.
                if (m == move || move_to64(m) != move_to64(move) || (m & MOVE_FLAGS) == MOVE_CASTLE) continue;
                if (piece_kind[board->cells[f]] != kind) continue;
                other = true;
                if (square_file(f) == square_file(from)) same_file = true;
                if (square_rank(f) == square_rank(from)) same_rank = true;
            }
            // Knights on b1 and f3 going to d2 differ by file: "Nbd2". Rooks on a1 and a5 going to
            // a3 share it: "R1a3". A queen on h4 with others on e4 and h1, going to e1, needs
            // both: "Qh4e1".
            if (other && (!same_file || same_rank)) text[length++] = (char)('a' + square_file(from) - 4);
            if (other && same_file) text[length++] = (char)('1' + square_rank(from) - 4);
        }
        if (capture) text[length++] = 'x';
        text[length++] = (char)('a' + square_file(to) - 4);
        text[length++] = (char)('1' + square_rank(to) - 4);
        if ((move & MOVE_FLAGS) == MOVE_PROMOTE) {
            text[length++] = '=';
            text[length++] = "NBRQ"[(move >> 12) & 3];
        }
    }
    undo_record undo;
    board_make_move(board, move, &undo);
    // Without a checker there is no mark, so stalemate gets none; in check, an empty reply list
    // means mate.
    if (attack_count_checkers(board) > 0) {
        move_list replies;
        gen_legal(&replies, board);
        text[length++] = replies.size == 0 ? '#' : '+';
    }
    board_unmake_move(board, move, &undo);
    text[length] = '\0';
}
