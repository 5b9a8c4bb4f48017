/*
 * Packs a position into a fixed 32-byte record: an occupancy mask, a table of nibbles, then score,
 * result, side to move and the counters, with score and counters clamped before they are narrowed.
 */
#include "shell/datagen_record.h"

#include <cstring>

#include "board/board.h"

static void put_le(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out[i] = (uint8_t)(value >> (8 * i));
}

void datagen_record_encode(const board_state* board, int score, int result, int fullmove,
                           uint8_t out[DATAGEN_RECORD_SIZE]) {
    memset(out, 0, DATAGEN_RECORD_SIZE);
    uint64_t occupied = 0;
    int count = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        int code = board->cells[square_from_64[s64]];
        if (code == EMPTY) continue;
        occupied |= 1ULL << s64;
        // A legal position holds at most 32 men; the nibble table has room for no more.
        if (count < 32) {
            // Nibble n belongs to the nth occupied square in mask order, so the table is readable
            // only with the mask. Count 4 lands in the low half of byte 10, count 5 in its high
            // half.
            int nibble = piece_kind[code] + 8 * piece_colour(code);
            out[8 + count / 2] |= (uint8_t)(nibble << (4 * (count & 1)));
        }
        count++;
    }
    put_le(out, occupied, 8);
    if (score > 32000) score = 32000;
    if (score < -32000) score = -32000;
    put_le(out + 24, (uint16_t)(int16_t)score, 2);
    out[26] = (uint8_t)(int8_t)result;
    out[27] = (uint8_t)board->side_to_move;
    out[28] = (uint8_t)(board->halfmove_clock > 255 ? 255 : board->halfmove_clock);
    out[29] = 0;
    if (fullmove < 0) fullmove = 0;
    if (fullmove > 65535) fullmove = 65535;
    put_le(out + 30, (uint16_t)fullmove, 2);
}
