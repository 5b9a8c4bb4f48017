// Square sets as 64-bit words (bit n is square64 n, a1 = 0): attack sets of every man,
// sliding attacks for an occupancy, and the squares between two squares.
#ifndef ORLAX_BITBOARD_H
#define ORLAX_BITBOARD_H

#include <cstdint>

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

// Population count that needs no special instruction (the release build targets any x86-64).
inline int bit_count(uint64_t x) {
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (int)((x * 0x0101010101010101ULL) >> 56);
#endif
}

// A hot function that counts bits is compiled twice where the compiler can pick a version
// when the program loads: one with the popcnt instruction for processors that have it, and
// one for any x86-64. Inside such a function, count with __builtin_popcountll.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__POPCNT__)
#define POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define POPCOUNT_CLONES
#endif

#endif
