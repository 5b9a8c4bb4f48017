/*
 * Works out attacks, moves and derived board fields the slow way, from coordinates and cell
 * contents, so that engine results can be compared with them. The attack test for one man feeds a
 * scan of the whole board; castling and the legality filter use that scan, and perft and move
 * playing build on the filter's sorted list. The filter changes the caller's board through the
 * engine's make and unmake, so each make must be paired with its own undo record. The consistency
 * check runs in a fixed order, since later steps index by values that earlier ones have validated.
 */
#include "board/board_checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/keys.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "support/engine_fixture.h"

int sq(const char* name) { return square_parse(name); }

// Packs the origin's 0-63 index into bits 6 to 11, the target's into bits 0 to 5 and the special
// value above them. For e2 to e4 that is 12 * 64 + 28 = 796. Both names must be valid, because
// square 0, the result for a bad name, lies outside the board and has no such index.
move_code code_of(const char* from, const char* to, int special) {
    return (move_code)((square_to_64[sq(from)] << 6) | square_to_64[sq(to)] | special);
}

std::string text_of(int move, bool chess960) {
    // Room for the longest text, a promotion such as e7e8q, and its terminating zero.
    char text[6];
    move_format(move, chess960, text);
    return text;
}

std::vector<std::string> texts_of(const move_list& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.size; i++) texts.push_back(text_of(list.moves[i]));
    return texts;
}

// Sorts a copy, so the caller's list keeps its generation order. The order is that of the numeric
// move codes, the same as naive_legal_moves returns, so the two results can be compared directly.
std::vector<move_code> sorted_moves(const move_list& list) {
    std::vector<move_code> moves(list.moves, list.moves + list.size);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// The board sits in a 16x16 grid with a margin of four squares on every side, so both coordinates
// carry an offset of 4. Square e4 is 0x78: low nibble 8 gives file 4, high nibble 7 gives rank 3,
// both counted from 0. Margin squares give values outside 0 to 7.
static int file_of(int square) { return (square & 15) - 4; }
static int rank_of(int square) { return (square >> 4) - 4; }
static bool real_square(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
// Inverse of file_of and rank_of. It accepts coordinates a little outside the board and then
// yields a margin square.
static int square_at(int file, int rank) { return ((rank + 4) << 4) | (file + 4); }
// Answers one of the two colours whatever the code is, so callers must rule out EMPTY first.
static int colour_of(int code) { return (code & BIT_BLACK) ? BLACK : WHITE; }
// Reduces a man's code to a kind without colour: 0 pawn, 1 knight, 2 bishop, 3 rook, 4 queen, 5
// king. The numbers matter beyond naming, since list_inconsistency compares them to check the
// order of the piece list.
static int kind_of(int code) {
    switch (code & ~(BIT_WHITE | BIT_BLACK)) {
        // Pawns need a case for each colour because their codes still differ once the colour bit
        // is removed; the other kinds share one case.
        case W_PAWN & ~BIT_WHITE: return 0;
        case B_PAWN & ~BIT_BLACK: return 0;
        case W_KNIGHT & ~BIT_WHITE: return 1;
        case W_BISHOP & ~BIT_WHITE: return 2;
        case W_ROOK & ~BIT_WHITE: return 3;
        case W_QUEEN & ~BIT_WHITE: return 4;
        case W_KING & ~BIT_WHITE: return 5;
    }
    return -1;
}

// True when every square strictly between a and b (on one line) is empty.
static bool line_clear(const board_state* board, int a, int b) {
    // Reduces the distance to a step of -1, 0 or 1 on each axis and walks from the square after a
    // until it meets b. From a1 to h8 the step is (1, 1) and b2 to g7 are tested. Adjacent squares
    // leave nothing to test and count as clear. The two squares must share a line, or the walk
    // would never land on b.
    int df = file_of(b) - file_of(a), dr = rank_of(b) - rank_of(a);
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    int f = file_of(a) + sf, r = rank_of(a) + sr;
    while (f != file_of(b) || r != rank_of(b)) {
        if (board->cells[square_at(f, r)] != EMPTY) return false;
        f += sf;
        r += sr;
    }
    return true;
}

// Ignores what stands on the target, so a man also attacks squares held by its own side and a pawn
// attacks empty diagonal squares. That is what king safety needs: a square the king may want to
// enter counts as attacked even while it is empty.
bool naive_man_attacks(const board_state* board, int s, int target) {
    int code = board->cells[s];
    // The man's own square has to be excluded here: with both distances 0 it would pass as
    // diagonal and straight at once, and every slider would attack itself.
    if (code == EMPTY || s == target) return false;
    int df = file_of(target) - file_of(s), dr = rank_of(target) - rank_of(s);
    int adf = abs(df), adr = abs(dr);
    int kind = kind_of(code);
    switch (kind) {
        case 0: return adf == 1 && dr == (colour_of(code) == WHITE ? 1 : -1);
        case 1: return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
        case 5: return std::max(adf, adr) == 1;
    }
    bool diagonal = adf == adr;
    bool straight = df == 0 || dr == 0;
    bool can = (diagonal && (kind == 2 || kind == 4)) || (straight && (kind == 3 || kind == 4));
    // The geometry test comes first because line_clear may only be called for squares on a common
    // line.
    return can && line_clear(board, s, target);
}

bool naive_attacked(const board_state* board, int target, int colour) {
    for (int s64 = 0; s64 < 64; s64++) {
        int s = square_from_64[s64];
        int code = board->cells[s];
        if (code != EMPTY && colour_of(code) == colour && naive_man_attacks(board, s, target)) return true;
    }
    return false;
}

// Finds the king by scanning the cells instead of trusting the piece list. Without a king the
// result is 0, which is a margin square and not a1.
static int king_square_of(const board_state* board, int colour) {
    for (int s64 = 0; s64 < 64; s64++) {
        int s = square_from_64[s64];
        if (board->cells[s] == (colour == WHITE ? W_KING : B_KING)) return s;
    }
    return 0;
}

static void push_move(std::vector<move_code>* moves, int from, int to, int special) {
    moves->push_back((move_code)((square_to_64[from] << 6) | square_to_64[to] | special));
}

// A pawn reaching either end rank yields four moves, one for each special value 0x8000, 0x9000,
// 0xA000 and 0xB000; any other pawn move yields one with no special value.
static void push_pawn_move(std::vector<move_code>* moves, int from, int to) {
    if (rank_of(to) == 0 || rank_of(to) == 7) {
        for (int special = 0x8000; special <= 0xB000; special += 0x1000) push_move(moves, from, to, special);
    } else {
        push_move(moves, from, to, 0);
    }
}

// Castling by the rules of Chess960 (which include the standard ones): the king and its
// rook end on the g/f or c/d files, every square either crosses or lands on is empty but
// for the two of them, the king is not in check and crosses no attacked square.
static void naive_castling(const board_state* board, std::vector<move_code>* moves) {
    int me = board->side_to_move, opp = me ^ 1;
    int k = king_square_of(board, me);
    if (naive_attacked(board, k, opp)) return;
    for (int side = 0; side < 2; side++) {
        // Rights are numbered 0 and 1 for White, 2 and 3 for Black, with the g-file side first in
        // each pair. The same number selects the bit in castle_rights and the entry in
        // castle_rook.
        int right = 2 * me + side;
        if ((board->castle_rights & (1 << right)) == 0) continue;
        int r = board->castle_rook[right];
        int rank = rank_of(k);
        int king_to = square_at(side == 0 ? 6 : 2, rank), rook_to = square_at(side == 0 ? 5 : 3, rank);
        // All four squares are on one rank, where square numbers are consecutive, so a plain
        // increment visits the files in order. With the king on b1 and the rook on a1, the king
        // goes to c1 and the rook to d1: the span is a1 to d1, and c1 and d1 must be empty.
        int low = std::min(std::min(k, king_to), std::min(r, rook_to));
        int high = std::max(std::max(k, king_to), std::max(r, rook_to));
        bool ok = true;
        for (int s = low; s <= high; s++) {
            bool on_path = (s >= std::min(k, king_to) && s <= std::max(k, king_to)) ||
                           (s >= std::min(r, rook_to) && s <= std::max(r, rook_to));
            if (on_path && s != k && s != r && board->cells[s] != EMPTY) ok = false;
        }
        // Attacks are tested with king and rook still on their old squares. With a black rook on
        // a1, a white rook on b1 and the king on c1, the king stays put and b1 shields it, so the
        // move is accepted here. Once the rook has gone to d1 the king stands in check, and
        // naive_legal_moves drops the move.
        for (int s = std::min(k, king_to); s <= std::max(k, king_to); s++) {
            if (s != k && naive_attacked(board, s, opp)) ok = false;
        }
        // Castling is coded as the king moving to its own rook's square, not to its final square,
        // which keeps it distinct even when the king does not change squares.
        if (ok) push_move(moves, k, r, MOVE_CASTLE);
    }
}

std::vector<move_code> naive_pseudo_moves(const board_state* board) {
    static const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int queen[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    std::vector<move_code> moves;
    int me = board->side_to_move;
    for (int s64 = 0; s64 < 64; s64++) {
        int s = square_from_64[s64];
        int code = board->cells[s];
        if (code == EMPTY || colour_of(code) != me) continue;
        int file = file_of(s), rank = rank_of(s);
        int kind = kind_of(code);
        if (kind == 0) {
            int dir = me == WHITE ? 1 : -1;
            int ahead = square_at(file, rank + dir);
            // The double step is nested in this test because the pawn may not jump over a man on
            // the square ahead.
            if (board->cells[ahead] == EMPTY) {
                push_pawn_move(&moves, s, ahead);
                int start = me == WHITE ? 1 : 6;
                int two = square_at(file, rank + 2 * dir);
                if (rank == start && board->cells[two] == EMPTY) push_move(&moves, s, two, 0);
            }
            for (int df = -1; df <= 1; df += 2) {
                if (!real_square(file + df, rank + dir)) continue;
                int t = square_at(file + df, rank + dir);
                int target = board->cells[t];
                if (target != EMPTY && colour_of(target) != me) push_pawn_move(&moves, s, t);
                // With no en-passant square the field is 0, which can't equal t because t is a
                // real square. When the field is set its square is empty, so the ordinary capture
                // above does not add the same move again.
                if (t == board->en_passant_square) push_move(&moves, s, t, MOVE_EN_PASSANT);
            }
            continue;
        }
        // King, queen, rook and bishop share one table, and the range of rows picks their
        // directions: the bishop takes rows 4 to 7, the rook 0 to 3, king and queen all eight. The
        // knight uses all eight rows of its own table.
        const int(*steps)[2] = kind == 1 ? knight : queen;
        // The queen table holds the straight steps first, then the diagonal ones.
        int first = kind == 2 ? 4 : 0, last = kind == 3 ? 4 : 8;
        bool slides = kind >= 2 && kind <= 4;
        for (int i = first; i < last; i++) {
            int f = file + steps[i][0], r = rank + steps[i][1];
            while (real_square(f, r)) {
                int t = square_at(f, r);
                int target = board->cells[t];
                if (target == EMPTY) {
                    push_move(&moves, s, t, 0);
                } else {
                    if (colour_of(target) != me) push_move(&moves, s, t, 0);
                    break;
                }
                // Knights and kings stop after a single step; sliders go on until they meet a man
                // or the edge.
                if (!slides) break;
                f += steps[i][0];
                r += steps[i][1];
            }
        }
    }
    naive_castling(board, &moves);
    return moves;
}

std::vector<move_code> naive_legal_moves(board_state* board) {
    std::vector<move_code> legal;
    int me = board->side_to_move;
    // The pseudo-legal list is complete before the first move is made, so changing the board
    // inside the loop can't disturb it.
    for (move_code move : naive_pseudo_moves(board)) {
        undo_record undo;
        board_make_move(board, move, &undo);
        // The king is looked up after the move because the move may have been its own. The test
        // covers pins, unanswered checks, en-passant captures that open a line and castling that
        // uncovers the king in one go.
        if (!naive_attacked(board, king_square_of(board, me), me ^ 1)) legal.push_back(move);
        board_unmake_move(board, move, &undo);
    }
    // play_moves runs a binary search on this list, so it has to be sorted.
    std::sort(legal.begin(), legal.end());
    return legal;
}

uint64_t naive_perft(board_state* board, int depth) {
    std::vector<move_code> moves = naive_legal_moves(board);
    // At depth 1 the number of legal moves is already the leaf count, so the last ply is not
    // played. Depth 0 or less counts the position itself as one leaf. From the standard start,
    // depth 1 gives 20 and depth 2 gives 400.
    if (depth <= 1) return depth <= 0 ? 1 : moves.size();
    uint64_t total = 0;
    for (move_code move : moves) {
        undo_record undo;
        board_make_move(board, move, &undo);
        total += naive_perft(board, depth - 1);
        board_unmake_move(board, move, &undo);
    }
    return total;
}

bool play_moves(board_state* board, const std::string& texts) {
    size_t at = 0;
    while (at < texts.size()) {
        size_t end = texts.find(' ', at);
        if (end == std::string::npos) end = texts.size();
        std::string text = texts.substr(at, end - at);
        // Steps past the space. After the last text this lies beyond the end of the string and
        // stops the loop. Doubled or leading spaces give empty texts, which are skipped, and an
        // empty string plays nothing and succeeds.
        at = end + 1;
        if (text.empty()) continue;
        move_code move = move_parse(text.c_str(), board);
        std::vector<move_code> legal = naive_legal_moves(board);
        if (move == MOVE_NONE || !std::binary_search(legal.begin(), legal.end(), move)) return false;
        // The undo record is dropped, so the moves can't be taken back afterwards.
        undo_record undo;
        board_make_move(board, move, &undo);
    }
    return true;
}

std::string fen_of(const board_state* board) {
    // Ordered by piece_index, which alternates White and Black within each kind. A code with no
    // index prints as a question mark, so a damaged board can still be shown.
    static const char letters[] = "PpNnBbRrQqKk";
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int code = board->cells[square_at(file, rank)];
            if (code == EMPTY) {
                empty++;
                continue;
            }
            if (empty > 0) fen += (char)('0' + empty);
            empty = 0;
            fen += piece_index[code] >= 0 ? letters[piece_index[code]] : '?';
        }
        if (empty > 0) fen += (char)('0' + empty);
        if (rank > 0) fen += '/';
    }
    fen += board->side_to_move == WHITE ? " w " : " b ";
    // Each right appears as the file letter of its rook, upper case for White. With all rights and
    // the rooks in their standard corners the result is HAha, in the order of the right numbers.
    std::string rights;
    for (int right = 0; right < 4; right++) {
        if (board->castle_rights & (1 << right))
            rights += (char)((right < 2 ? 'A' : 'a') + file_of(board->castle_rook[right]));
    }
    fen += rights.empty() ? "-" : rights;
    if (board->en_passant_square != 0) {
        fen += ' ';
        fen += (char)('a' + file_of(board->en_passant_square));
        fen += (char)('1' + rank_of(board->en_passant_square));
    } else {
        fen += " -";
    }
    // The record's halfmove clock is written out, while the move number is a constant 1.
    return fen + " " + std::to_string(board->halfmove_clock) + " 1";
}

// Formats with one or two integers; a format with a single placeholder simply ignores b. Longer
// text is cut to fit the buffer.
static std::string describe(const char* format, int a, int b = 0) {
    char text[200];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// Lists, slots and counts of one colour against the cells.
static std::string list_inconsistency(const board_state* b, int c) {
    int counts[12] = {0};
    for (int s64 = 0; s64 < 64; s64++) {
        int code = b->cells[square_from_64[s64]];
        // Indexing by piece_index is valid only because board_inconsistency has already rejected
        // codes whose index is negative.
        if (code != EMPTY) counts[piece_index[code]]++;
    }
    for (int t = 0; t < 12; t++) {
        if (counts[t] != b->piece_counts[t]) return describe("piece_counts[%d] is %d", t, b->piece_counts[t]);
    }
    int pieces = 0, pawns = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = b->cells[square_from_64[s64]];
        if (code == EMPTY || colour_of(code) != c) continue;
        if (kind_of(code) == 0) pawns++;
        else pieces++;
    }
    if (b->piece_list_len[c] != pieces) return describe("piece_list_len[%d] is %d", c, b->piece_list_len[c]);
    if (b->pawn_list_len[c] != pawns) return describe("pawn_list_len[%d] is %d", c, b->pawn_list_len[c]);
    // The entry after the last man must be 0, which works as an end mark because square 0 is in
    // the margin and can't hold a man.
    if (b->piece_list[c][pieces] != 0) return describe("piece_list[%d] not terminated", c);
    if (b->pawn_list[c][pawns] != 0) return describe("pawn_list[%d] not terminated", c);
    if (b->cells[b->piece_list[c][0]] != (c == WHITE ? W_KING : B_KING)) return describe("king of %d not first", c);
    for (int i = 0; i < pieces; i++) {
        int s = b->piece_list[c][i];
        int code = b->cells[s];
        if (code == EMPTY || colour_of(code) != c || kind_of(code) == 0) return describe("piece_list[%d][%d] wrong", c, i);
        // Each square has a single slot value, so a square listed twice fails at one of its two
        // places. Together with the matching length, this proves that the list holds every piece
        // of the colour exactly once.
        if (b->list_slot[s] != i) return describe("list_slot of piece %d of colour %d", i, c);
        // Kinds may only stay equal or fall along the list: king, queens, rooks, bishops, knights.
        // The order among men of the same kind is free.
        if (i > 0 && kind_of(b->cells[b->piece_list[c][i - 1]]) < kind_of(code))
            return describe("piece_list[%d] out of kind order at %d", c, i);
    }
    for (int i = 0; i < pawns; i++) {
        int s = b->pawn_list[c][i];
        if (b->cells[s] != (c == WHITE ? W_PAWN : B_PAWN)) return describe("pawn_list[%d][%d] wrong", c, i);
        if (b->list_slot[s] != i) return describe("list_slot of pawn %d of colour %d", i, c);
    }
    // Masks are indexed by the low nibble of the square, so the e-file is entry 8. All 16 entries
    // are compared, which means those of the margin files must be 0.
    for (int f = 0; f < 16; f++) {
        int mask = 0;
        for (int i = 0; i < pawns; i++) {
            int s = b->pawn_list[c][i];
            if ((s & 15) == f) mask |= 1 << (relative_rank(s, c) - 4);
        }
        if (mask != b->pawn_ranks[c][f]) return describe("pawn_ranks[%d][%d]", c, f);
    }
    return "";
}

std::string board_inconsistency(const board_state* b) {
    for (int s = 0; s < 256; s++) {
        bool real = square_to_64[s] >= 0;
        int code = b->cells[s];
        if (!real && code != OFF_BOARD) return describe("cells[%d] = %d off the board", s, code);
        if (real && code != EMPTY && piece_index[code] < 0) return describe("cells[%d] = %d", s, code);
        // A slot is zero or more exactly on occupied squares; empty and margin squares must hold a
        // negative one.
        if ((real && code != EMPTY) != (b->list_slot[s] >= 0)) return describe("list_slot[%d] = %d", s, b->list_slot[s]);
    }
    for (int c = 0; c < 2; c++) {
        std::string fault = list_inconsistency(b, c);
        if (!fault.empty()) return fault;
    }
    uint64_t men[2] = {0, 0}, pawn_men[2] = {0, 0};
    for (int s64 = 0; s64 < 64; s64++) {
        int code = b->cells[square_from_64[s64]];
        if (code != EMPTY) men[colour_of(code)] |= 1ULL << s64;
        if (code != EMPTY && kind_of(code) == 0) pawn_men[colour_of(code)] |= 1ULL << s64;
    }
    for (int c = 0; c < 2; c++) {
        if (men[c] != b->men_bits[c]) return describe("men_bits[%d] differs from the cells", c);
        if (pawn_men[c] != b->pawn_bits[c]) return describe("pawn_bits[%d] differs from the cells", c);
    }
    int total = b->piece_list_len[0] + b->piece_list_len[1] + b->pawn_list_len[0] + b->pawn_list_len[1];
    if (b->total_count != total) return describe("total_count %d, men %d", b->total_count, total);
    if (b->side_to_move != WHITE && b->side_to_move != BLACK) return describe("side_to_move %d", b->side_to_move);
    for (int right = 0; right < 4; right++) {
        if ((b->castle_rights & (1 << right)) == 0) continue;
        int colour = right / 2;
        int rook = b->castle_rook[right];
        if (b->cells[rook] != (colour == WHITE ? W_ROOK : B_ROOK)) return describe("right %d without its rook", right);
        // The king's square can be read from the first list entry because list_inconsistency has
        // confirmed it. While a right exists, the mask entries of the king's square and of the
        // rook's square must both lack its bit.
        if (b->castle_mask[b->piece_list[colour][0]] & (1 << right)) return describe("right %d with the king moved", right);
        if (b->castle_mask[rook] & (1 << right)) return describe("right %d: rook square keeps the right", right);
    }
    int e = b->en_passant_square;
    if (e != 0) {
        int me = b->side_to_move;
        // Flipping bit 4 moves between the square passed over and the square the pawn landed on,
        // for both colours: e3 is 0x68 and gives e4, 0x78, while e6 is 0x98 and gives e5, 0x88.
        int pushed = e ^ 16;
        // The field may be set only when a pawn of the side to move stands next to the pushed
        // pawn. On an edge file one neighbour is a margin square, whose OFF_BOARD value does not
        // match a pawn.
        bool beside = b->cells[pushed - 1] == pawn_code[me] || b->cells[pushed + 1] == pawn_code[me];
        if (b->cells[e] != EMPTY || b->cells[pushed] != pawn_code[me ^ 1] || !beside ||
            relative_rank(e, me) != 9)
            return describe("en_passant_square %d", e);
    }
    uint64_t position, pawns, material;
    board_compute_keys(b, &position, &pawns, &material);
    if (position != b->key_position) return "key_position differs from scratch";
    if (pawns != b->key_pawns) return "key_pawns differs from scratch";
    if (material != b->key_material) return "key_material differs from scratch";
    uint64_t men_keys[2];
    board_compute_men_keys(b, men_keys);
    if (men_keys[0] != b->key_men[0] || men_keys[1] != b->key_men[1]) return "key_men differs from scratch";
    int opening, endgame;
    board_compute_sums(b, &opening, &endgame);
    if (opening != b->pst_opening) return describe("pst_opening %d, from scratch %d", b->pst_opening, opening);
    if (endgame != b->pst_endgame) return describe("pst_endgame %d, from scratch %d", b->pst_endgame, endgame);
    if (b->history_len < 0 || b->history_len >= KEY_HISTORY_SIZE) return describe("history_len %d", b->history_len);
    return "";
}

std::string board_difference(const board_state* a, const board_state* b) {
    struct field {
        const char* name;
        size_t offset;
        size_t size;
        size_t element;
    };
// For arrays the element is one entry of the first dimension, so a difference within a
// two-dimensional field is reported by its row alone. The null pointer is never followed, because
// sizeof does not evaluate its operand.
#define FIELD(f) {#f, offsetof(board_state, f), sizeof(((board_state*)nullptr)->f), sizeof(((board_state*)nullptr)->f[0])}
// The whole field is one element, so a scalar is reported with index 0, as in side_to_move[0].
#define SCALAR(f) {#f, offsetof(board_state, f), sizeof(((board_state*)nullptr)->f), sizeof(((board_state*)nullptr)->f)}
    static const field fields[] = {
        FIELD(cells), FIELD(list_slot), FIELD(piece_list), FIELD(piece_list_len), FIELD(pawn_list),
        FIELD(pawn_list_len), SCALAR(total_count), FIELD(piece_counts), FIELD(pawn_ranks), FIELD(men_bits), FIELD(pawn_bits), FIELD(castle_rook),
        FIELD(castle_mask), SCALAR(side_to_move), SCALAR(castle_rights), SCALAR(en_passant_square),
        SCALAR(halfmove_clock), SCALAR(history_len), SCALAR(last_capture_square), SCALAR(pst_opening),
        SCALAR(pst_endgame), SCALAR(key_position), SCALAR(key_pawns), SCALAR(key_material),
        FIELD(key_men), FIELD(key_history),
    };
#undef FIELD
#undef SCALAR
    const unsigned char* pa = (const unsigned char*)a;
    const unsigned char* pb = (const unsigned char*)b;
    for (const field& f : fields) {
        for (size_t i = 0; i < f.size; i += f.element) {
            if (memcmp(pa + f.offset + i, pb + f.offset + i, f.element) != 0) {
                char text[120];
                snprintf(text, sizeof text, "%s[%zu]", f.name, i / f.element);
                return text;
            }
        }
    }
    // The ring of changed men: its length and the plies it holds for the position (the slots
    // above its top are scratch that the next move overwrites).
    if (a->dirty_len != b->dirty_len) return "dirty_len";
    // The entry at dirty_len itself counts as live, hence the extra one: with dirty_len 3 in a
    // larger ring, entries 3, 2, 1 and 0 are compared. Once the count reaches the ring size, every
    // slot is live.
    uint32_t live = a->dirty_len < DIRTY_RING_SIZE ? a->dirty_len + 1 : DIRTY_RING_SIZE;
    for (uint32_t back = 0; back < live; back++) {
        uint32_t i = (a->dirty_len - back) & DIRTY_RING_MASK;
        const dirty_men_record& x = a->dirty[i];
        const dirty_men_record& y = b->dirty[i];
        bool same = x.key == y.key && x.count == y.count;
        // Only the first count items of a record are compared, and only after the counts have
        // matched, so leftovers beyond them do not register as differences.
        for (int k = 0; same && k < x.count; k++) {
            same = x.piece[k] == y.piece[k] && x.from[k] == y.from[k] && x.to[k] == y.to[k];
        }
        if (!same) {
            char text[120];
            snprintf(text, sizeof text, "dirty[%u]", i);
            return text;
        }
    }
    // Catches any differing byte before dirty_len that no table entry covers. A field added to the
    // record but not to the table would therefore be reported as padding.
    if (memcmp(a, b, offsetof(board_state, dirty_len)) != 0) return "padding bytes";
    return "";
}

// The state must not be 0, because shifts and exclusive ors would keep it at 0 for good. The
// result is the upper half of the 64-bit product.
uint32_t random_next(test_random* random) {
    // xorshift64*: fixed seeds give the same sequence on every platform.
    uint64_t x = random->state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    random->state = x;
    return (uint32_t)((x * 0x2545F4914F6CDD1DULL) >> 32);
}

// Rights are given as KQkq or as rook files, the latter for kings and rooks on other squares. The
// header's extern declaration gives this constant external linkage, which a const at namespace
// scope would otherwise lack.
const char* const WALK_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9",
    "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1",
    "nrbkqbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w GBgb - 0 1",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "8/8/8/2k5/2pP4/8/B7/4K3 b - d3 0 3",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w BGah - 0 1",
    "3r2kr/8/8/8/8/8/8/RK5R w AHdh - 0 1",
    "r3k1r1/8/8/8/8/8/6P1/R5KR w AHga - 0 1",
    "4k3/8/8/8/8/8/8/rRK5 w B - 0 1",
};
// Computed beside the array because the header declares it without a size, so sizeof can't be
// applied to it elsewhere.
const int WALK_FEN_COUNT = sizeof WALK_FENS / sizeof WALK_FENS[0];

void random_walk(const char* fen, uint64_t seed, int games, int plies, const std::function<void(board_state*)>& visit) {
    std::unique_ptr<board_state> board(new board_state);
    // Adding 1 makes seed 0 start from state 1 instead of the unusable 0. The generator lives
    // across all games, so the games of one call differ from each other.
    test_random random = {seed * 0x9E3779B97F4A7C15ULL + 1};
    for (int game = 0; game < games; game++) {
        test_board(board.get(), fen);
        visit(board.get());
        for (int ply = 0; ply < plies; ply++) {
            move_list list;
            // Moves come from the engine's generator and are picked by position in its list, so a
            // change in generation order changes the games a seed produces. It reads the board
            // right after visit, which must therefore leave the position fit to play on.
            gen_legal(&list, board.get());
            // Mate or stalemate ends the game early, and the next one starts again from the FEN. A
            // game makes at most plies + 1 visits.
            if (list.size == 0) break;
            undo_record undo;
            board_make_move(board.get(), list.moves[random_next(&random) % list.size], &undo);
            visit(board.get());
        }
    }
}
