/*
 * Fills the lookup tables behind the inline attack functions: rays, sliding attacks, knight and
 * king sets, and the squares between two squares. bitboard_tables_init must run before any of them
 * is read. Rays come first, because the slider tables and between_bits are cut out of them. A
 * sliding attack is then one lookup: the occupancy is masked, multiplied and shifted down to an
 * index into the square's own stretch of a shared table.
 */
#include "board/bitboard.h"

#include <initializer_list>

// Multipliers found by tools/find_magics.cpp: each maps every relevant occupancy of its square
// to a table slot without two different attack sets meeting.
static const uint64_t BISHOP_MAGICS[64] = {
    0x0020428400408200ULL, 0x2008010104210004ULL, 0x02d0009200480190ULL, 0x0018158b00010100ULL,
    0x02c4042132048008ULL, 0x020082202000c221ULL, 0x4000421050080009ULL, 0x0210140202022020ULL,
    0x00c0101410042248ULL, 0x0405204800d48080ULL, 0x3800c89200420002ULL, 0x180844124a020440ULL,
    0x04403410a8002221ULL, 0x4040209004200400ULL, 0x084004020202a204ULL, 0x3010002104022000ULL,
    0x00200240a9110900ULL, 0x2302800404080210ULL, 0x0204188800240010ULL, 0x8048000c01401200ULL,
    0x120c001a11040900ULL, 0x0000401200500440ULL, 0x00004040840420a0ULL, 0x0020930822880804ULL,
    0x4044401090900161ULL, 0x0034100015210804ULL, 0x8004100009010120ULL, 0x48c8080000820500ULL,
    0x0080848004002000ULL, 0x0801004012005044ULL, 0x000080902c040400ULL, 0x0004009005004100ULL,
    0x0b103010048a0200ULL, 0x8004100203181a00ULL, 0x0800140200100080ULL, 0x8401010800910040ULL,
    0x0840010011290040ULL, 0x40100214202e1000ULL, 0x0842040040010840ULL, 0x0028010040010860ULL,
    0x00080202a2051000ULL, 0x4200841008084204ULL, 0x0021120110000d02ULL, 0x48c1004208000084ULL,
    0x0010088100414400ULL, 0x0021101000420580ULL, 0x0010040558401410ULL, 0x200c0c82a1050205ULL,
    0x0011108820088000ULL, 0x0001011910120402ULL, 0x1580008608091248ULL, 0x8010018020880c02ULL,
    0x20a1101032088480ULL, 0x0080100408082800ULL, 0x28100401140401c0ULL, 0x8002102200930012ULL,
    0x4001040082080200ULL, 0x082200a498081808ULL, 0x000508610080d003ULL, 0x0052020044842402ULL,
    0x4800a00140c84840ULL, 0x5000000848080820ULL, 0x0101086004240040ULL, 0x0028280808005014ULL,
};
// Entries go by square64. A multiplier fits only the mask and shift that slider_init works out for
// its square, so a change to the mask rule needs new multipliers.
static const uint64_t ROOK_MAGICS[64] = {
    0x008000908064c000ULL, 0x0040200040001000ULL, 0x0180100080a0010aULL, 0x8880041000800800ULL,
    0x1200100201200804ULL, 0x0200020004011008ULL, 0x2180010000800600ULL, 0x0200005088210204ULL,
    0x0400800040008021ULL, 0x0400400020005000ULL, 0x8240801000200080ULL, 0x8611001004200900ULL,
    0x008180800c001800ULL, 0x0100800200800400ULL, 0x0a02000102000408ULL, 0x8020802300104280ULL,
    0x0080004000402000ULL, 0xe010104000402000ULL, 0x0800808010002000ULL, 0xa280210008100100ULL,
    0x0001818014000800ULL, 0xa002010100080400ULL, 0x0080240001020870ULL, 0x0001020004048845ULL,
    0x0081826280004004ULL, 0x2020810900284000ULL, 0x0200100080802000ULL, 0x0200080080100080ULL,
    0x8083080100100500ULL, 0x4406000901000400ULL, 0x0005020080800100ULL, 0x0090204200008114ULL,
    0x0010400094800420ULL, 0x0900804000802002ULL, 0x0201001841002000ULL, 0x4100080080801000ULL,
    0x4540040080800800ULL, 0x0002001004040020ULL, 0x0281195814001002ULL, 0x1240800040800100ULL,
    0x0880042000524004ULL, 0x02c080410206002cULL, 0x0801200241050010ULL, 0x8400080010008080ULL,
    0x0008000500090010ULL, 0x0082009084020008ULL, 0x4012000108020004ULL, 0x9000104d08860004ULL,
    0x2004204114800100ULL, 0x0148802112400300ULL, 0x0202842000100880ULL, 0x001b080080900080ULL,
    0x001a002008100600ULL, 0x0004008004020080ULL, 0x5181000600040300ULL, 0x0000044401128a00ULL,
    0x8044110480002441ULL, 0x2008110084402202ULL, 0x90806005090010c1ULL, 0x000420310a004a42ULL,
    0x0023001004020801ULL, 0x0882001008040102ULL, 0x000230088118020cULL, 0x0000019025040042ULL,
};

slider_magic bishop_magic[64];
slider_magic rook_magic[64];
uint64_t knight_attack_bits[64];
uint64_t king_attack_bits[64];
uint64_t between_bits[64][64];
uint64_t ray_bits[35][64];

// Each square takes 2 to the power of its mask bits. For rooks that is 4 corners of 4096, 24 other
// edge squares of 2048 and 36 inner squares of 1024, together 102400. The bishop squares add up to
// 5248 in the same way.
static const int BISHOP_TABLE_SIZE = 5248;
static const int ROOK_TABLE_SIZE = 102400;
static uint64_t bishop_table[BISHOP_TABLE_SIZE];
static uint64_t rook_table[ROOK_TABLE_SIZE];

// Line steps of the 16x16 board, by kind.
static const int BISHOP_STEPS_16[4] = {-17, -15, 15, 17};
static const int ROOK_STEPS_16[4] = {-16, -1, 1, 16};

static bool inside(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Attack set along the four steps for an occupancy: each ray up to and including its first
// occupied square. A step up the board (positive) meets its first man at the lowest bit.
static uint64_t ray_attacks(int s64, uint64_t occupied, const int* steps) {
    uint64_t result = 0;
    for (int d = 0; d < 4; d++) {
        int step = steps[d];
        uint64_t ray = ray_bits[step + 17][s64];
        uint64_t blockers = ray & occupied;
        // The ray from the first blocker in the same direction is part of this ray, so the
        // exclusive or removes just the squares beyond the blocker. For a rook on a1 looking up
        // the file with a man on a4, a2 to a8 loses a5 to a8 and keeps a2, a3 and a4. The test for
        // zero matters because the bit scans are undefined on 0.
        if (blockers != 0) ray ^= ray_bits[step + 17][step > 0 ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers)];
        result |= ray;
    }
    return result;
}

static void slider_init(slider_magic* magics, const uint64_t* multipliers, uint64_t* table, const int* steps) {
    int offset = 0;
    for (int s64 = 0; s64 < 64; s64++) {
        slider_magic& m = magics[s64];
        // The last square of each ray never changes the attack set, so it is left out.
        uint64_t edges = 0;
        for (int d = 0; d < 4; d++) {
            uint64_t ray = ray_bits[steps[d] + 17][s64];
            // The far end of a ray is its highest bit for a positive step and its lowest for a
            // negative one. A square on the edge has empty rays, which are skipped because the
            // scans need a set bit.
            if (ray != 0) edges |= square_bit(steps[d] > 0 ? 63 - __builtin_clzll(ray) : __builtin_ctzll(ray));
        }
        // With no occupancy the attack set is the full rays. A rook on a1 loses a8 and h1 and
        // keeps 12 squares.
        m.mask = ray_attacks(s64, 0, steps) & ~edges;
        m.multiplier = multipliers[s64];
        // Leaves as many index bits as the mask has squares: 12 squares give a shift of 52 and
        // indexes 0 to 4095.
        m.shift = 64 - __builtin_popcountll(m.mask);
        m.attacks = table + offset;
        uint64_t subset = 0;
        do {
            table[offset + ((subset * m.multiplier) >> m.shift)] = ray_attacks(s64, subset, steps);
            // Steps through every subset of the mask and returns to 0 after the full mask. With
            // mask 101 in binary the order is 0, 1, 4, 5, then 0 again. The loop tests at its end
            // because the empty subset needs an entry too.
            subset = (subset - m.mask) & m.mask;
        } while (subset != 0);
        // Squares lie end to end in the table, so the next one starts after this one's
        // 2-to-the-bits entries.
        offset += 1 << (64 - m.shift);
    }
}

static uint64_t step_set(int s64, const int (*steps)[2]) {
    uint64_t result = 0;
    for (int i = 0; i < 8; i++) {
        int file = s64 % 8 + steps[i][0], rank = s64 / 8 + steps[i][1];
        // File and rank are tested apart, because a step off the side would wrap to another rank:
        // from h1, one file to the right would land on bit 8, which is a2.
        if (inside(file, rank)) result |= square_bit(rank * 8 + file);
    }
    return result;
}

void bitboard_tables_init() {
    for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
        // Splits a 16x16 step into rank and file parts. Adding 24 keeps the dividend positive, so
        // the division rounds down for negative steps too: -15 gives 9 / 16 - 1 = -1 rank and +1
        // file, while 15 gives +1 rank and -1 file.
        int rank_step = (step + 24) / 16 - 1, file_step = step - 16 * rank_step;
        for (int s64 = 0; s64 < 64; s64++) {
            uint64_t ray = 0;
            // The walk starts one step away, so a ray never holds its own square.
            for (int file = s64 % 8 + file_step, rank = s64 / 8 + rank_step; inside(file, rank);
                 file += file_step, rank += rank_step)
                ray |= square_bit(rank * 8 + file);
            ray_bits[step + 17][s64] = ray;
        }
    }
    slider_init(bishop_magic, BISHOP_MAGICS, bishop_table, BISHOP_STEPS_16);
    slider_init(rook_magic, ROOK_MAGICS, rook_table, ROOK_STEPS_16);
    static const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    static const int king[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (int s64 = 0; s64 < 64; s64++) {
        knight_attack_bits[s64] = step_set(s64, knight);
        king_attack_bits[s64] = step_set(s64, king);
    }
    // Between a and b: a's ray toward b, short of b and what lies beyond it.
    for (int a = 0; a < 64; a++) {
        for (int b = 0; b < 64; b++) {
            between_bits[a][b] = 0;
            for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
                uint64_t ray = ray_bits[step + 17][a];
                // At most one direction from a reaches b, so the entry is written once or stays 0.
                // From a1 to a4, the ray a2 to a8 loses a5 to a8 and then a4, leaving a2 and a3;
                // neighbouring squares give 0.
                if (ray & square_bit(b)) between_bits[a][b] = ray & ~ray_bits[step + 17][b] & ~square_bit(b);
            }
        }
    }
}
