/*
 * Turns FEN text into a complete board record on a 16x16 grid, where real squares have rank and
 * file 4 to 11 and a border of off-board cells surrounds them. square_tables_init and
 * piece_tables_init must run first, because the setup code indexes their tables. board_from_fen
 * writes the cells, side, castling data, en passant square and clock, then board_init_list derives
 * the lists, bit sets, counts, sums and keys from them. Bad text or an illegal position ends in
 * fatal_error, so no error result is returned to the caller.
 */
#include "board/board.h"

#include <cstring>

#include "base/runtime.h"
#include "board/attack.h"
#include "board/keys.h"

const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1";

int16_t piece_square_table[12][64][2];

int square_from_64[64];
int square_to_64[256];
uint8_t on_back_rank[256];

int piece_index[256];
// Even indexes are White and odd ones Black, so index / 2 is the kind. The low two bits of a code
// give the colour, 1 or 2, and the higher bits the way of moving: the white queen is 97 = 64 + 32
// + 1.
const int piece_from_index[12] = {5, 10, 17, 18, 33, 34, 65, 66, 97, 98, 129, 130};
int piece_kind[256];
const int* piece_steps[256];

// Steps are differences of 16x16 squares, one rank being 16: 33 is two ranks up and one file
// right. The closing 0 ends each list.
const int KNIGHT_STEPS[9] = {-33, -31, -18, -14, 14, 18, 31, 33, 0};
const int BISHOP_STEPS[5] = {-17, -15, 15, 17, 0};
const int ROOK_STEPS[5] = {-16, -1, 1, 16, 0};
const int QUEEN_STEPS[9] = {-17, -16, -15, -1, 1, 15, 16, 17, 0};

// A letter's offset here is its piece index, so the order must match piece_from_index.
static const char FEN_LETTERS[] = "PpNnBbRrQqKk";

// Long games keep at most this much history once trimmed; the fifty-move rule makes
// anything older irrelevant to repetition tests.
static const int HISTORY_KEEP = 512;
// Trimming begins 1024 entries before the array is full, which leaves room to append keys between
// two calls of board_trim_history.
static const int HISTORY_TRIM_AT = KEY_HISTORY_SIZE - 1024;

const int promotion_bits[4] = {BIT_KNIGHT, BIT_DIAGONAL, BIT_STRAIGHT, BIT_DIAGONAL | BIT_STRAIGHT};

void castle_destinations(int king_square, int rook_square, int* king_to, int* rook_to) {
    int rank = king_square & 0xF0;
    // The squares share a rank, so the larger number is the one nearer the h file. The
    // destinations depend on the side alone, not on the starting files, as Chess960 requires.
    if (rook_square > king_square) {
        *king_to = rank | (6 + 4);
        *rook_to = rank | (5 + 4);
    } else {
        *king_to = rank | (2 + 4);
        *rook_to = rank | (3 + 4);
    }
}

void square_tables_init() {
    for (int s = 0; s < 256; s++) {
        square_to_64[s] = -1;
        on_back_rank[s] = 0;
    }
    for (int s64 = 0; s64 < 64; s64++) {
        // Square 28 (e4) has rank 3 and file 4, which gives (7 << 4) | 8 = 120.
        int square = ((s64 / 8 + 4) << 4) | (s64 % 8 + 4);
        square_from_64[s64] = square;
        square_to_64[square] = s64;
        if (s64 < 8 || s64 >= 56) on_back_rank[square] = 1;
    }
}

void piece_tables_init() {
    for (int code = 0; code < 256; code++) {
        piece_index[code] = -1;
        piece_kind[code] = -1;
        piece_steps[code] = nullptr;
    }
    for (int i = 0; i < 12; i++) {
        int code = piece_from_index[i];
        piece_index[code] = i;
        piece_kind[code] = i / 2;
    }
    // Taking 1 from a white code clears its colour, and colour_bit then gives the white or the
    // black code. Pawns get no steps here and keep nullptr.
    for (int colour_bit = 1; colour_bit <= 2; colour_bit++) {
        piece_steps[W_KNIGHT - 1 + colour_bit] = KNIGHT_STEPS;
        piece_steps[W_BISHOP - 1 + colour_bit] = BISHOP_STEPS;
        piece_steps[W_ROOK - 1 + colour_bit] = ROOK_STEPS;
        piece_steps[W_QUEEN - 1 + colour_bit] = QUEEN_STEPS;
        piece_steps[W_KING - 1 + colour_bit] = QUEEN_STEPS;
    }
}

[[noreturn]] static void bad_fen(int position) {
    fatal_error("board_from_fen(): bad FEN (pos=%d)\n", position);
}

[[noreturn]] static void illegal_position() {
    fatal_error("board_init_list(): illegal position\n");
}

// "K" and "Q" (X-FEN) name the outermost own rook on the back rank on that side of the
// king: the h- and a-file rooks of the standard start, whichever rook stands outermost
// in Chess960. Returns the file letter of that rook, or 0 when there is none.
static char fen_outer_rook_letter(const board_state* board, char letter, const int king_square[2]) {
    bool white = letter == 'K' || letter == 'Q';
    int colour = white ? WHITE : BLACK;
    int king = king_square[colour];
    int back_rank = white ? 4 : 11;
    // Square 0 lies in the border, so it can stand for a king not yet found.
    if (king == 0 || square_rank(king) != back_rank) return 0;
    bool king_side = letter == 'K' || letter == 'k';
    int rook_code = white ? W_ROOK : B_ROOK;
    int step = king_side ? -1 : 1;
    // The scan runs from the edge towards the king, so the first rook met is the outermost. With
    // the king on e1, 'K' tries files 11, 10 and 9, and a rook on h1 gives 'H'.
    for (int file = king_side ? 11 : 4; file != square_file(king); file += step) {
        if (board->cells[(back_rank << 4) | file] == rook_code) return (char)((white ? 'A' : 'a') + file - 4);
    }
    return 0;
}

// Grants the castling right of the rook named by a FEN letter.
static void fen_castle_letter(board_state* board, char letter, int position, const int king_square[2]) {
    int colour;
    int file;
    if (letter == 'K' || letter == 'Q' || letter == 'k' || letter == 'q') {
        // The side letter becomes a file letter, so both notations share the checks below.
        letter = fen_outer_rook_letter(board, letter, king_square);
        if (letter == 0) bad_fen(position);
    }
    if (letter >= 'A' && letter <= 'H') {
        colour = WHITE;
        file = letter - 'A';
    } else if (letter >= 'a' && letter <= 'h') {
        colour = BLACK;
        file = letter - 'a';
    } else {
        // bad_fen does not return, so colour and file are set whenever the code below runs.
        bad_fen(position);
    }
    int back_rank = colour == WHITE ? 4 : 11;
    int king = king_square[colour];
    int rook = (back_rank << 4) | (file + 4);
    int rook_code = colour == WHITE ? W_ROOK : B_ROOK;
    if (king == 0 || square_rank(king) != back_rank || board->cells[rook] != rook_code) bad_fen(position);
    // Rights are numbered 0 and 1 for White's h side and a side, 2 and 3 for Black's. "HAha" with
    // the kings on the e file sets bits 1, 2, 4 and 8, so castle_rights becomes 15.
    int index = colour * 2 + (rook > king ? 0 : 1);
    int bit = 1 << index;
    board->castle_rights |= bit;
    board->castle_rook[index] = rook;
    // The king's square loses the bit of each right it has, a rook's square only its own. With
    // both white rights from the standard start, the masks are 12 on e1, 14 on h1 and 13 on a1.
    board->castle_mask[king] &= ~bit;
    board->castle_mask[rook] &= ~bit;
}

void board_from_fen(board_state* board, const char* fen) {
    // Step 1. Reset. Unused list slots and history entries start at 0, so equal positions are
    // equal records.
    memset(board, 0, sizeof *board);
    for (int s = 0; s < 256; s++) {
        board->cells[s] = OFF_BOARD;
        board->castle_mask[s] = 15;
    }
    for (int s64 = 0; s64 < 64; s64++) board->cells[square_from_64[s64]] = EMPTY;
    for (int i = 0; i < 4; i++) board->castle_rook[i] = 0;
    board->side_to_move = -1;
    board->castle_rights = 0;
    board->en_passant_square = 0;
    board->halfmove_clock = 0;
    int king_square[2] = {0, 0};

    // Step 2. Placement
    int pos = 0;
    // FEN lists the eighth rank first, which is grid rank 11.
    for (int rank = 11; rank >= 4; rank--) {
        int file = 4;
        while (file <= 11) {
            char c = fen[pos];
            if (c >= '1' && c <= '8') {
                int count = c - '0';
                // A rank may end exactly at 12, one past the last file: from file 9 a '3' fits and
                // a '4' is refused.
                if (file + count > 12) bad_fen(pos);
                file += count;
            } else {
                // strchr also finds the terminating null, which would give index 12, past the end
                // of piece_from_index, so the end of the text is ruled out first.
                const char* letter = c != '\0' ? strchr(FEN_LETTERS, c) : nullptr;
                if (letter == nullptr) bad_fen(pos);
                int code = piece_from_index[letter - FEN_LETTERS];
                int square = (rank << 4) | file;
                board->cells[square] = code;
                // A second king of the same colour overwrites the first here; board_init_list
                // later refuses any count other than one.
                if (code & BIT_KING) king_square[piece_colour(code)] = square;
                file++;
            }
            pos++;
        }
        if (fen[pos] != (rank > 4 ? '/' : ' ')) bad_fen(pos);
        pos++;
    }

    // Step 3. Side to move
    if (fen[pos] == 'w') {
        board->side_to_move = WHITE;
    } else if (fen[pos] == 'b') {
        board->side_to_move = BLACK;
    } else {
        bad_fen(pos);
    }
    pos++;
    if (fen[pos] != ' ') bad_fen(pos);
    pos++;

    // Step 4. Castling rights
    for (int i = 0; i < 4; i++) board->castle_rook[i] = 0;
    for (int s = 0; s < 256; s++) board->castle_mask[s] = 15;
    board->castle_rights = 0;
    if (fen[pos] == '-') {
        pos++;
        if (fen[pos] != ' ') bad_fen(pos);
    } else {
        // Text that ends inside this field stops the loop too, since the terminating null is no
        // castling letter and reaches bad_fen.
        while (fen[pos] != ' ') {
            fen_castle_letter(board, fen[pos], pos, king_square);
            pos++;
        }
    }
    pos++;

    // Step 5. En passant
    if (fen[pos] == '-') {
        pos++;
    } else if (fen[pos] >= 'a' && fen[pos] <= 'h') {
        int file = fen[pos] - 'a' + 4;
        pos++;
        char expected = board->side_to_move == WHITE ? '6' : '3';
        if (fen[pos] != expected) bad_fen(pos);
        int rank = fen[pos] - '1' + 4;
        pos++;
        int square = (rank << 4) | file;
        int me = board->side_to_move;
        int opp = me ^ 1;
        // Flipping the lowest rank bit leads from the skipped square to the pawn that passed it,
        // for both colours: e6 (0x98) gives e5 (0x88), and e3 (0x68) gives e4 (0x78).
        int pushed = square ^ 16;
        // The square is kept only when a pawn of the side to move stands beside the pushed pawn.
        // Otherwise it is dropped without an error, so that it does not enter the position key and
        // set apart positions with the same moves.
        if (board->cells[square] == EMPTY && board->cells[pushed] == pawn_code[opp] &&
            (board->cells[pushed - 1] == pawn_code[me] || board->cells[pushed + 1] == pawn_code[me])) {
            board->en_passant_square = square;
        }
    } else {
        bad_fen(pos);
    }

    // Step 6. Half-move clock, read loosely
    if (fen[pos] == ' ' && fen[pos + 1] >= '0' && fen[pos + 1] <= '9') {
        long clock = 0;
        for (const char* c = fen + pos + 1; *c >= '0' && *c <= '9'; c++) {
            clock = clock * 10 + (*c - '0');
            // Capping after each digit keeps a long run of digits from overflowing.
            if (clock > 1000000) clock = 1000000;
        }
        board->halfmove_clock = (int)clock;
    }

    board_init_list(board);
}

// Adds up the men beyond the starting set, each of which must have used up a pawn. Three queens
// and three rooks make extra 2, which passes with 6 pawns and fails with 7. More than 8 pawns make
// the right side negative and fail as well.
bool material_possible(const int counts[12], int colour) {
    int extra = 0;
    int pawns = counts[0 + colour];
    int knights = counts[2 + colour], bishops = counts[4 + colour];
    int rooks = counts[6 + colour], queens = counts[8 + colour];
    if (knights > 2) extra += knights - 2;
    if (bishops > 2) extra += bishops - 2;
    if (rooks > 2) extra += rooks - 2;
    if (queens > 1) extra += queens - 1;
    return extra <= 8 - pawns;
}

// Both colours are added without a change of sign, so the table's entries for black men must
// already count from White's side. The lists must be filled first, and sums taken before the table
// changes no longer match it.
void board_compute_sums(const board_state* board, int* opening, int* endgame) {
    int o = 0, e = 0;
    for (int c = 0; c < 2; c++) {
        for (int i = 0; i < board->piece_list_len[c]; i++) {
            int s = board->piece_list[c][i];
            int p = piece_index[board->cells[s]];
            o += piece_square_table[p][square_to_64[s]][0];
            e += piece_square_table[p][square_to_64[s]][1];
        }
        for (int i = 0; i < board->pawn_list_len[c]; i++) {
            int s = board->pawn_list[c][i];
            int p = piece_index[board->cells[s]];
            o += piece_square_table[p][square_to_64[s]][0];
            e += piece_square_table[p][square_to_64[s]][1];
        }
    }
    *opening = o;
    *endgame = e;
}

// Rebuilds everything derived from the cells. The caller must already have set the cells, side to
// move, castling rights, en passant square and half-move clock, because the keys and the history
// length depend on them.
void board_init_list(board_state* board) {
    // Step 1. Slots, counts and square sets
    for (int s = 0; s < 256; s++) board->list_slot[s] = -1;
    board->total_count = 0;
    for (int i = 0; i < 12; i++) board->piece_counts[i] = 0;
    board->men_bits[WHITE] = board->men_bits[BLACK] = 0;
    board->pawn_bits[WHITE] = board->pawn_bits[BLACK] = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        // An unknown code is only passed over here; step 2 reaches the same cell and refuses the
        // position.
        if (code == EMPTY || piece_index[code] < 0) continue;
        board->men_bits[piece_colour(code)] |= 1ULL << s64;
        if (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) board->pawn_bits[piece_colour(code)] |= 1ULL << s64;
    }

    // Step 2. Lists per colour, pieces then pawns
    for (int colour = 0; colour < 2; colour++) {
        int colour_bit = colour + 1;
        int length = 0;
        for (int s64 = 0; s64 < 64; s64++) {
            int square = square_from_64[s64];
            int code = board->cells[square];
            if (code == EMPTY) continue;
            if (piece_index[code] < 0) illegal_position();
            if ((code & colour_bit) == 0 || (code & (BIT_WHITE_PAWN | BIT_BLACK_PAWN)) != 0) continue;
            if (length >= 16) illegal_position();
            board->piece_list[colour][length] = square;
            board->list_slot[square] = length;
            length++;
            board->total_count++;
            board->piece_counts[piece_index[code]]++;
        }
        // The test for exactly one king, with the sort below, puts the king in slot 0, where the
        // move legality code reads it.
        if (board->piece_counts[piece_index[colour == WHITE ? W_KING : B_KING]] != 1) illegal_position();
        // The 0 after the last man lets loops walk the list without its length, and 0 is never a
        // real square.
        board->piece_list[colour][length] = 0;
        board->piece_list_len[colour] = length;
        // Stable insertion sort by kind, highest first.
        int* list = board->piece_list[colour];
        // From the standard start White's list becomes king, queen, rooks, bishops, knights. Each
        // shift also updates list_slot, so that a square's slot still points back to its list
        // entry.
        for (int i = 1; i < length; i++) {
            int square = list[i];
            int kind = piece_kind[board->cells[square]];
            int j = i;
            while (j > 0 && piece_kind[board->cells[list[j - 1]]] < kind) {
                list[j] = list[j - 1];
                board->list_slot[list[j]] = j;
                j--;
            }
            list[j] = square;
            board->list_slot[square] = j;
        }

        for (int f = 0; f < 16; f++) board->pawn_ranks[colour][f] = 0;
        int pawns = 0;
        for (int s64 = 0; s64 < 64; s64++) {
            int square = square_from_64[s64];
            if (board->cells[square] != pawn_code[colour]) continue;
            if (pawns >= 8 || on_back_rank[square]) illegal_position();
            board->pawn_list[colour][pawns] = square;
            // Pawn slots count from 0 in their own list, so a slot can only be read together with
            // the kind of man on the square.
            board->list_slot[square] = pawns;
            pawns++;
            board->total_count++;
            board->piece_counts[piece_index[pawn_code[colour]]]++;
            // Bit 0 is the colour's own first rank, so a pawn on its starting square sets bit 1
            // for either side. Files are indexed 4 to 11, which leaves empty entries beside the a
            // and h files.
            board->pawn_ranks[colour][square_file(square)] |= 1 << (relative_rank(square, colour) - RELATIVE_RANK_1);
        }
        board->pawn_list[colour][pawns] = 0;
        board->pawn_list_len[colour] = pawns;
        if (length + pawns > 16) illegal_position();
        if (!material_possible(board->piece_counts, colour)) illegal_position();
    }

    // Step 3. No last capture
    board->last_capture_square = 0;
    // Step 4. Piece-square sums
    board_compute_sums(board, &board->pst_opening, &board->pst_endgame);
    // Step 5. Key history: it starts with placeholder entries for the reversible plies the
    // FEN claims, as far as the array can hold them.
    int fill = board->halfmove_clock < HISTORY_KEEP ? board->halfmove_clock : HISTORY_KEEP;
    for (int i = 0; i < fill; i++) board->key_history[i] = 0;
    board->history_len = fill;
    // Step 6. Keys
    board_compute_keys(board, &board->key_position, &board->key_pawns, &board->key_material);
    board_compute_men_keys(board, board->key_men);
    // Step 7. The ring of changed men starts at this position, with no change.
    board->dirty_len = 0;
    board->dirty[0] = dirty_men_record{board->key_position, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // Step 8. Legality: the side not to move may not be in check, and the side to move may face
    // at most two checkers.
    if (!board_position_legal(board)) illegal_position();
    if (attack_count_checkers(board) > 2) illegal_position();
}

void board_trim_history(board_state* board) {
    if (board->history_len < HISTORY_TRIM_AT) return;
    int first = board->history_len - HISTORY_KEEP;
    // The newest entries move to the front in unchanged order, so counting back from history_len
    // still finds the same plies. memmove allows the two ranges to overlap.
    memmove(board->key_history, board->key_history + first, HISTORY_KEEP * sizeof(uint64_t));
    board->history_len = HISTORY_KEEP;
}
