// Square-set tables: sliding attacks for any occupancy, step attacks and between sets,
// each against a walk on the coordinates.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/board_checks.h"
#include "support/engine_fixture.h"

namespace {

uint64_t walked(int s64, uint64_t occupied, const int (*dirs)[2], int count, bool slide) {
    uint64_t result = 0;
    for (int d = 0; d < count; d++) {
        int file = s64 % 8 + dirs[d][0], rank = s64 / 8 + dirs[d][1];
        while (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
            uint64_t bit = 1ULL << (rank * 8 + file);
            result |= bit;
            if (!slide || (occupied & bit)) break;
            file += dirs[d][0];
            rank += dirs[d][1];
        }
    }
    return result;
}

const int DIAGONALS[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
const int LINES[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

TEST(Bitboards, SlidingAttacksMatchWalksForRandomOccupancies) {
    test_engine_init();
    test_random random{0x9E3779B97F4A7C15ULL};
    for (int s64 = 0; s64 < 64; s64++) {
        for (int trial = 0; trial < 3000; trial++) {
            uint64_t occupied = ((uint64_t)random_next(&random) << 32) | random_next(&random);
            // Sparse and dense boards both: thin the bits out on most trials.
            if (trial % 3 != 0) occupied &= ((uint64_t)random_next(&random) << 32) | random_next(&random);
            if (trial % 3 == 2) occupied &= ((uint64_t)random_next(&random) << 32) | random_next(&random);
            ASSERT_EQ(bishop_attacks(s64, occupied), walked(s64, occupied, DIAGONALS, 4, true)) << s64;
            ASSERT_EQ(rook_attacks(s64, occupied), walked(s64, occupied, LINES, 4, true)) << s64;
        }
        EXPECT_EQ(bishop_attacks(s64, 0), walked(s64, 0, DIAGONALS, 4, true));
        EXPECT_EQ(rook_attacks(s64, ~0ULL), walked(s64, ~0ULL, LINES, 4, true));
    }
}

TEST(Bitboards, EveryRelevantOccupancyHasItsOwnAttackSet) {
    test_engine_init();
    // Each multiplier must send every occupancy of its square's mask to a slot holding that
    // occupancy's attacks: a collision between two different sets would show here.
    for (int s64 = 0; s64 < 64; s64++) {
        for (int k = 0; k < 2; k++) {
            const slider_magic& m = k == 0 ? bishop_magic[s64] : rook_magic[s64];
            uint64_t subset = 0;
            do {
                uint64_t expected = walked(s64, subset, k == 0 ? DIAGONALS : LINES, 4, true);
                ASSERT_EQ(k == 0 ? bishop_attacks(s64, subset) : rook_attacks(s64, subset), expected) << s64;
                subset = (subset - m.mask) & m.mask;
            } while (subset != 0);
        }
    }
}

TEST(Bitboards, StepAttacksAndBetweenSets) {
    test_engine_init();
    const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    const int king[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (int s64 = 0; s64 < 64; s64++) {
        EXPECT_EQ(knight_attack_bits[s64], walked(s64, 0, knight, 8, false));
        EXPECT_EQ(king_attack_bits[s64], walked(s64, 0, king, 8, false));
    }
    // Rays by 16x16 step: to the edge, as a lone slider's walk in that one direction.
    const struct {
        int step;
        int dir[1][2];
    } rays[] = {{-17, {{-1, -1}}}, {-16, {{0, -1}}}, {-15, {{1, -1}}}, {-1, {{-1, 0}}},
                {1, {{1, 0}}},     {15, {{-1, 1}}},  {16, {{0, 1}}},   {17, {{1, 1}}}};
    for (const auto& ray : rays) {
        for (int s64 = 0; s64 < 64; s64++) EXPECT_EQ(ray_bits[ray.step + 17][s64], walked(s64, 0, ray.dir, 1, true));
    }
    // a1-h8: six squares between; a1-a2: none; a1-b3: no line; h1-a8 the long diagonal.
    EXPECT_EQ(between_bits[0][63], 0x0040201008040200ULL);
    EXPECT_EQ(between_bits[63][0], 0x0040201008040200ULL);
    EXPECT_EQ(between_bits[0][8], 0ULL);
    EXPECT_EQ(between_bits[0][17], 0ULL);
    EXPECT_EQ(between_bits[7][56], 0x0002040810204000ULL);
    EXPECT_EQ(between_bits[4][60], 0x0010101010101000ULL);
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            uint64_t line = between_bits[a][b];
            // Every square between lies on both sliders' rays, and blocking none of it leaves
            // b attacked from a exactly when they share a line.
            bool attacked = ((bishop_attacks(a, ~line & ~(1ULL << a)) | rook_attacks(a, ~line & ~(1ULL << a))) >> b) & 1;
            bool shares = (bishop_attacks(a, 0) | rook_attacks(a, 0)) >> b & 1;
            EXPECT_EQ(attacked, shares) << a << " " << b;
        }
    }
}

}  // namespace
