// Pawn structure: doubled, isolated, backward and candidate pawns and duos, cached by the
// pawn key, plus the rank/file bit-mask tables shared with king safety and passed pawns.
#include "eval/eval.h"
#include "eval/pawn.h"

#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "board/bitboard.h"
#include "board/board.h"
#include "eval/cache.h"
#include "eval/psqt.h"
#include "eval/terms.h"

int rank_mask_at[16];
int rank_mask_below[16];
int rank_mask_upto[16];
int rank_mask_above[16];
int rank_mask_from[16];
int rank_mask_next1[16];
int rank_mask_next2[16];
int rank_mask_next3[16];
int bits_reversed[256];
int bits_lowest[256];
int bits_highest[256];
int bits_count[256];
int passer_rank_scale[16] = {0, 0, 0, 0, 0, 0, 0, 26, 77, 154, 256, 0, 0, 0, 0, 0};

static const int PAWN_TABLE_SIZE = 16384;

// Each search thread has a table of its own.
static thread_local eval_table<pawn_entry> pawn_table = {nullptr, 0, 0};

// Parameters start at the option defaults so an evaluation before the readers run is sane.
static int weight_pawn_structure = 256;
static bool duo_enabled = false;
static int duo_weight_opening = 4;
static int duo_weight_endgame = 0;
static int duo_file_value[16] = {-1, -1, -1, -1, 1, 2, 3, 4, 3, 2, 1, -1, -1, -1, -1, -1};
static int duo_rank_value[16] = {-1, -1, -1, -1, -1, 0, 0, 4, 5, 6, 7, -1, -1, -1, -1, -1};

// Fills every mask table; entries outside the board's rank/file indices 4..11 stay 0.
void pawn_tables_init() {
    for (int r = 0; r < 16; r++) {
        rank_mask_at[r] = rank_mask_below[r] = rank_mask_upto[r] = 0;
        rank_mask_above[r] = rank_mask_from[r] = 0;
        rank_mask_next1[r] = rank_mask_next2[r] = rank_mask_next3[r] = 0;
    }
    for (int r = 4; r <= 11; r++) {
        int bit = 1 << (r - 4);
        rank_mask_at[r] = bit;
        rank_mask_below[r] = bit - 1;
        rank_mask_upto[r] = (bit << 1) - 1;
        rank_mask_above[r] = 0xFF & ~rank_mask_upto[r];
        rank_mask_from[r] = 0xFF & ~rank_mask_below[r];
    }
    for (int r = 4; r <= 11; r++) {
        for (int k = 1; k <= 3 && r + k <= 11; k++) {
            int bit = rank_mask_at[r + k];
            if (k == 1) rank_mask_next1[r] |= bit;
            if (k <= 2) rank_mask_next2[r] |= bit;
            rank_mask_next3[r] |= bit;
        }
    }
    for (int v = 0; v < 256; v++) {
        int reversed = 0, count = 0, lowest = -1, highest = 4;
        for (int i = 0; i < 8; i++) {
            if ((v & (1 << i)) == 0) continue;
            reversed |= 1 << (7 - i);
            count++;
            if (lowest < 0) lowest = 4 + i;
            highest = 4 + i;
        }
        bits_reversed[v] = reversed;
        bits_count[v] = count;
        bits_lowest[v] = lowest < 0 ? 11 : lowest;
        bits_highest[v] = highest;
    }
}

// Reads the pawn-structure weight and the duo options; leaves the cache unallocated.
void pawn_read_options() {
    weight_pawn_structure = percent_to_weight(option_get_clamped("Pawn Structure"));
    duo_enabled = option_get_flag("Pawn Duo");
    duo_weight_opening = option_get_clamped("Pawn Duo Weight");
    duo_weight_endgame = option_get_clamped("Pawn Duo Weight (Endgame)");
    static const char* const file_options[7] = {"Pawn Duo File a+b", "Pawn Duo File b+c", "Pawn Duo File c+d",
                                                "Pawn Duo File d+e", "Pawn Duo File c+d", "Pawn Duo File b+c",
                                                "Pawn Duo File a+b"};
    static const char* const rank_options[6] = {"Pawn Duo Rank 2", "Pawn Duo Rank 3", "Pawn Duo Rank 4",
                                                "Pawn Duo Rank 5", "Pawn Duo Rank 6", "Pawn Duo Rank 7"};
    for (int i = 0; i < 16; i++) duo_file_value[i] = duo_rank_value[i] = -1;
    for (int i = 0; i < 7; i++) duo_file_value[4 + i] = option_get_clamped(file_options[i]);
    for (int i = 0; i < 6; i++) duo_rank_value[5 + i] = option_get_clamped(rank_options[i]);
    for (int i = 0; i < 16; i++) passer_rank_scale[i] = 0;
    passer_rank_scale[7] = 26;
    passer_rank_scale[8] = 77;
    passer_rank_scale[9] = 154;
    passer_rank_scale[10] = 256;
    pawn_table = eval_table<pawn_entry>{nullptr, 0, 0};
}

// Allocates an empty cache of 16384 slots (fatal when memory runs out).
bool pawn_table_alloc() {
    eval_cache_clear();
    return eval_table_alloc(&pawn_table, PAWN_TABLE_SIZE);
}

// Releases the cache; safe to call when there is none.
void pawn_table_free() { eval_table_free(&pawn_table); }

// Empties every slot of the cache, if it exists.
void pawn_table_clear() { eval_table_clear(&pawn_table); }

// Stores into a 16-bit field without wrapping: extreme weights saturate instead of flipping sign.
int16_t eval_saturate16(int value) {
    if (value > 32767) return 32767;
    if (value < -32767) return -32767;
    return (int16_t)value;
}

// Square sets of the pawn terms, seen from one side: its own ranks 1..8 run upward.
static const uint64_t RANK_2_SET = 0x000000000000FF00ULL;

static inline uint64_t north_of(uint64_t set) {  // the squares above each square of the set
    set <<= 8;
    set |= set << 8;
    set |= set << 16;
    return set | set << 32;
}

static inline uint64_t south_of(uint64_t set) {  // the squares below each square of the set
    set >>= 8;
    set |= set >> 8;
    set |= set >> 16;
    return set | set >> 32;
}

static inline uint64_t beside(uint64_t set) {  // the squares left and right of each square
    return ((set << 1) & ~FILE_A_BITS) | ((set >> 1) & ~FILE_H_BITS);
}

static inline int files_of(uint64_t set) {  // bit f for each file f (a = 0) the set meets
    set |= set >> 32;
    set |= set >> 16;
    set |= set >> 8;
    return (int)(set & 0xFF);
}

// Fills every field of the entry except verify from the board's pawns.
POPCOUNT_CLONES void pawn_compute(const board_state* board, pawn_entry* entry) {
    int opening[2] = {0, 0}, endgame[2] = {0, 0};
    int file_set[2] = {0, 0};
    entry->pawn_flags[0] = entry->pawn_flags[1] = 0;
    entry->passed_files[0] = entry->passed_files[1] = 0;
    entry->single_file_square[0] = entry->single_file_square[1] = 0;

    for (int me = 0; me < 2; me++) {
        // Both sides' pawns as seen from me: Black's board is turned top to bottom.
        uint64_t mine = me == WHITE ? board->pawn_bits[WHITE] : __builtin_bswap64(board->pawn_bits[BLACK]);
        uint64_t theirs = me == WHITE ? board->pawn_bits[BLACK] : __builtin_bswap64(board->pawn_bits[WHITE]);
        uint64_t all = mine | theirs;
        uint64_t mine_beside = beside(mine);
        uint64_t theirs_beside = beside(theirs);
        uint64_t adjacent_files = mine_beside | north_of(mine_beside) | south_of(mine_beside);

        file_set[me] = files_of(mine);
        if (mine & RANK_2_SET) entry->pawn_flags[me] |= PAWN_ON_SECOND_RANK;

        uint64_t doubled = mine & north_of(mine);
        uint64_t isolated = mine & ~adjacent_files;
        uint64_t open = mine & ~south_of(all);
        uint64_t passed = open & ~south_of(theirs_beside);
        entry->passed_files[me] = (uint8_t)files_of(passed);

        // Not isolated, and no pawn of its own beside it or behind on the files beside.
        uint64_t unsupported = mine & adjacent_files & ~(mine_beside | north_of(mine_beside));
        uint64_t backward = 0;
        for (uint64_t rest = unsupported; rest != 0; rest &= rest - 1) {
            uint64_t bit = rest & (0 - rest);
            uint64_t next1 = bit << 8, next2 = bit << 16, next3 = bit << 24;
            bool is_backward;
            if (mine_beside & next1) {
                is_backward = (all & next1) != 0 || (theirs_beside & (next1 | next2)) != 0;
            } else if ((bit & RANK_2_SET) && (mine_beside & next2)) {
                is_backward = (all & (next1 | next2)) != 0 || (theirs_beside & (next1 | next2 | next3)) != 0;
            } else {
                is_backward = true;
            }
            if (is_backward) backward |= bit;
        }

        opening[me] -= 10 * __builtin_popcountll(doubled) + 10 * __builtin_popcountll(isolated) +
                       10 * __builtin_popcountll(isolated & open) + 8 * __builtin_popcountll(backward) +
                       8 * __builtin_popcountll(backward & open);
        endgame[me] -= 20 * __builtin_popcountll(doubled) + 20 * __builtin_popcountll(isolated) +
                       10 * __builtin_popcountll(backward);

        // An open pawn that is not passed may become one: count the pawns for and against it.
        for (uint64_t rest = open & ~passed; rest != 0; rest &= rest - 1) {
            int s64 = __builtin_ctzll(rest);
            int rank = s64 >> 3;
            uint64_t files_beside = beside(FILE_A_BITS << (s64 & 7));
            uint64_t upto = ~0ULL >> (56 - 8 * rank);
            uint64_t support = mine & files_beside & upto;
            uint64_t against = theirs & files_beside & ~upto;
            uint64_t helpers = mine & files_beside & (0xFFULL << (8 * rank - 8));
            uint64_t sentries = theirs & files_beside & (0xFFULL << (8 * rank + 8));
            if (__builtin_popcountll(support) >= __builtin_popcountll(against) &&
                __builtin_popcountll(helpers) >= __builtin_popcountll(sentries)) {
                int s = passer_rank_scale[rank + 4];
                opening[me] += 5 + (50 * s + 128) / 256;
                endgame[me] += 10 + (100 * s + 128) / 256;
            }
        }

        if (duo_enabled) {
            // A pawn with one of its own to its right on the same rank.
            for (uint64_t rest = mine & ((mine >> 1) & ~FILE_H_BITS); rest != 0; rest &= rest - 1) {
                int s64 = __builtin_ctzll(rest);
                int f = (s64 & 7) + 4, r = (s64 >> 3) + 4;
                opening[me] += duo_weight_opening * duo_file_value[f] * duo_rank_value[r];
                endgame[me] += duo_weight_endgame * duo_file_value[f] * duo_rank_value[r];
            }
        }
    }

    entry->opening_score = eval_saturate16((opening[0] - opening[1]) * weight_pawn_structure / 256);
    entry->endgame_score = eval_saturate16((endgame[0] - endgame[1]) * weight_pawn_structure / 256);

    for (int me = 0; me < 2; me++) {
        if (bits_count[file_set[me]] != 1) continue;
        int opp = me ^ 1;
        int f = bits_lowest[file_set[me]];
        int m = board->pawn_ranks[me][f];
        int theirs_adj = bits_reversed[board->pawn_ranks[opp][f - 1]] | bits_reversed[board->pawn_ranks[opp][f + 1]];
        if (theirs_adj & rank_mask_above[bits_lowest[m]]) continue;
        int rank = bits_highest[m] ^ rank_flip[me];
        entry->single_file_square[me] = (uint8_t)(rank * 16 + f);
    }
}

// Fills the caller's entry from the cache, computing and storing it on a miss.
void pawn_probe(const board_state* board, pawn_entry* entry) {
    uint32_t low = (uint32_t)board->key_pawns;
    uint32_t high = (uint32_t)(board->key_pawns >> 32);
    if (pawn_table.entries == nullptr) {
        pawn_compute(board, entry);
        entry->verify = high;
        return;
    }
    pawn_entry* slot = &pawn_table.entries[low & pawn_table.mask];
    if (slot->verify == high) {
        *entry = *slot;
        return;
    }
    pawn_compute(board, slot);
    slot->verify = high;
    *entry = *slot;
}
