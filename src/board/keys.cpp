/*
 * Computes position, pawn, material and men keys from scratch by XOR of random table entries, and
 * looks for repetitions in the key history. key_castle_table_init must run before
 * board_compute_keys, which reads castle_keys.
 */
#include "board/keys.h"

#include "board/board.h"

uint64_t castle_keys[16];

void key_castle_table_init() {
    for (int f = 0; f < 16; f++) {
        uint64_t key = 0;
        for (int b = 0; b < 4; b++) {
            // Rights 5 combine entries 768 and 770; no rights give 0.
            if (f & (1 << b)) key ^= random_keys[KEY_CASTLE_BASE + b];
        }
        castle_keys[f] = key;
    }
}

void board_compute_keys(const board_state* board, uint64_t* position, uint64_t* pawns, uint64_t* material) {
    uint64_t pos = 0, pwn = 0, mat = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        if (code == EMPTY) continue;
        int p = piece_index[code];
        pos ^= key_man(p, s64);
        if (p < 2) pwn ^= key_man(p, s64);
    }
    pos ^= castle_keys[board->castle_rights];
    if (board->en_passant_square != 0) pos ^= random_keys[KEY_EN_PASSANT_BASE + square_file(board->en_passant_square) - 4];
    if (board->side_to_move == WHITE) pos ^= random_keys[KEY_TURN];
    for (int t = 0; t < 12; t++) {
        // Each man of a type has its own entry: two white knights use 32 and 33, so the key
        // depends on the counts alone.
        for (int n = 0; n < board->piece_counts[t]; n++) mat ^= random_keys[16 * t + n];
    }
    *position = pos;
    *pawns = pwn;
    *material = mat;
}

void board_compute_men_keys(const board_state* board, uint64_t men[2]) {
    men[0] = men[1] = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        if (code == EMPTY) continue;
        int p = piece_index[code];
        if (p >= 2) men[piece_colour(code)] ^= key_man(p, s64);
    }
}

bool board_repeated(const board_state* board) {
    int window = board->halfmove_clock;
    if (window < 4) return false;
    // A trimmed or capped history holds fewer entries than the clock counts.
    if (window > board->history_len) window = board->history_len;
    const uint64_t* past = board->key_history + board->history_len;
    // Steps of 2 compare only positions with the same side to move; a window of 7 tests 4 and 6
    // plies back.
    for (int i = 4; i <= window; i += 2) {
        if (past[-i] == board->key_position) return true;
    }
    return false;
}
