// Finds multipliers for the sliding-attack tables of src/board/bitboard.cpp and prints them as
// C++ initialisers. The search is seeded, so the output is reproducible:
//     g++ -O2 -o /tmp/find_magics tools/find_magics.cpp && /tmp/find_magics
#include <cstdint>
#include <cstdio>
#include <vector>

// The seed must not be zero: the shifts and XORs would then keep the state at zero for good.
static uint64_t rng_state = 0x2545F4914F6CDD1DULL;
static uint64_t rng() {
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545F4914F6CDD1DULL;
}

// Follows four directions from the square and includes the first occupied square it meets. With
// mask_only the last square before the edge is left out, because a piece there cannot change the
// attack: a rook on square 0 has 12 mask squares but attacks 14 on an empty board.
static uint64_t walk(int square, uint64_t occupied, const int (*dirs)[2], bool mask_only) {
    uint64_t result = 0;
    int file = square % 8, rank = square / 8;
    for (int d = 0; d < 4; d++) {
        int f = file + dirs[d][0], r = rank + dirs[d][1];
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            if (mask_only) {
                int nf = f + dirs[d][0], nr = r + dirs[d][1];
                if (nf < 0 || nf > 7 || nr < 0 || nr > 7) break;
            }
            uint64_t bit = 1ULL << (r * 8 + f);
            result |= bit;
            if (occupied & bit) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}

int main() {
    static const int rook[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const int bishop[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    const int (*kinds[2])[2] = {bishop, rook};
    const char* names[2] = {"BISHOP_MAGICS", "ROOK_MAGICS"};
    for (int k = 0; k < 2; k++) {
        printf("const uint64_t %s[64] = {\n", names[k]);
        for (int square = 0; square < 64; square++) {
            uint64_t mask = walk(square, 0, kinds[k], true);
            int bits = __builtin_popcountll(mask);
            std::vector<uint64_t> occ, att;
            uint64_t subset = 0;
            do {
                occ.push_back(subset);
                att.push_back(walk(square, subset, kinds[k], false));
                // Steps through every subset of the mask and returns to 0 after the last one. For
                // mask 101 in binary the order is 000, 001, 100, 101.
                subset = (subset - mask) & mask;
            } while (subset != 0);
            std::vector<uint64_t> table(1u << bits);
            // An entry of table counts only when its stamp equals the current attempt, which saves
            // clearing the table for each candidate. Attempts start at 1, so the initial 0 means
            // unused.
            std::vector<int> stamp(1u << bits, 0);
            uint64_t magic = 0;
            for (int attempt = 1;; attempt++) {
                // Each bit survives the two ANDs with a chance of one in eight; such sparse
                // multipliers succeed more often.
                magic = rng() & rng() & rng();
                // A cheap test first: candidates that bring few mask bits into the top byte rarely
                // spread the index well.
                if (__builtin_popcountll((mask * magic) >> 56) < 6) continue;
                bool ok = true;
                for (size_t i = 0; i < occ.size() && ok; i++) {
                    // The top bits of the product form the index: 12 mask bits mean a shift by 52
                    // and indexes 0 to 4095.
                    unsigned index = (unsigned)((occ[i] * magic) >> (64 - bits));
                    if (stamp[index] != attempt) {
                        stamp[index] = attempt;
                        table[index] = att[i];
                    } else if (table[index] != att[i]) {
                        ok = false;
                    }
                }
                if (ok) break;
            }
            printf("%s0x%016llxULL,%s", square % 4 == 0 ? "    " : " ", (unsigned long long)magic, square % 4 == 3 ? "\n" : "");
        }
        printf("};\n");
    }
    return 0;
}
