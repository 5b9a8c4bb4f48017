// Square sets as 64-bit words (bit n is square64 n, a1 = 0): attack sets of every man,
// sliding attacks for an occupancy, and the squares between two squares.
#ifndef ORLAX_BITBOARD_H
#define ORLAX_BITBOARD_H

#include <cstdint>

#include "types.h"

struct slider_magic {
    uint64_t mask;
    uint64_t multiplier;
    const uint64_t* attacks;
    int shift;
};

extern slider_magic bishop_magic[64];
extern slider_magic rook_magic[64];
extern uint64_t knight_attack_bits[64];
extern uint64_t king_attack_bits[64];
// Squares strictly between two squares on a line; 0 when they share no line.
extern uint64_t between_bits[64][64];
// Squares from a square to the edge along one of the eight line steps of the 16x16 board
// (-17, -16, -15, -1, 1, 15, 16, 17), indexed by step + 17.
extern uint64_t ray_bits[35][64];

const uint64_t FILE_A_BITS = 0x0101010101010101ULL;
const uint64_t FILE_H_BITS = FILE_A_BITS << 7;

void bitboard_tables_init();

inline uint64_t square_bit(int s64) { return 1ULL << s64; }

inline uint64_t bishop_attacks(int s64, uint64_t occupied) {
    const slider_magic& m = bishop_magic[s64];
    return m.attacks[((occupied & m.mask) * m.multiplier) >> m.shift];
}

inline uint64_t rook_attacks(int s64, uint64_t occupied) {
    const slider_magic& m = rook_magic[s64];
    return m.attacks[((occupied & m.mask) * m.multiplier) >> m.shift];
}

// Squares a piece (not a pawn) of the code attacks from s64, by its capability bits.
inline uint64_t man_attack_bits(int code, int s64, uint64_t occupied) {
    uint64_t set = 0;
    if (code & BIT_KNIGHT) set = knight_attack_bits[s64];
    if (code & BIT_KING) set = king_attack_bits[s64];
    if (code & BIT_DIAGONAL) set |= bishop_attacks(s64, occupied);
    if (code & BIT_STRAIGHT) set |= rook_attacks(s64, occupied);
    return set;
}

// Squares seen from s64 along open lines or a knight's jump away: every man that attacks
// s64 stands on one of them.
inline uint64_t lines_and_jumps(int s64, uint64_t occupied) {
    return bishop_attacks(s64, occupied) | rook_attacks(s64, occupied) | knight_attack_bits[s64];
}

// A hot function that counts bits is compiled twice where the compiler can pick a version
// when the program loads: one with the popcnt instruction for processors that have it, and
// one for any x86-64. Inside such a function, count with __builtin_popcountll. Not under the
// thread sanitizer, whose runtime is not ready when the loader picks the version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__POPCNT__) && \
    !defined(__SANITIZE_THREAD__)
#define POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define POPCOUNT_CLONES
#endif

#endif
