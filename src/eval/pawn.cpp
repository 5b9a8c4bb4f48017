// Pawn structure: doubled, isolated, backward and candidate pawns and duos, cached by the
// pawn key, plus the rank/file bit-mask tables shared with king safety and passed pawns.
#include "eval/eval.h"
#include "eval/pawn.h"

#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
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

struct pawn_cache {
    pawn_entry* entries;
    int size;
    int mask;
};

// Each search thread has a table of its own.
static thread_local pawn_cache pawn_table = {nullptr, 0, 0};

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
    pawn_table.entries = nullptr;
    pawn_table.size = 0;
    pawn_table.mask = 0;
}

// Allocates an empty cache of 16384 slots (fatal when memory runs out).
void pawn_table_alloc() {
    eval_cache_clear();
    pawn_table.size = PAWN_TABLE_SIZE;
    pawn_table.mask = PAWN_TABLE_SIZE - 1;
    pawn_table.entries = (pawn_entry*)my_malloc(sizeof(pawn_entry) * PAWN_TABLE_SIZE);
    pawn_table_clear();
}

// Releases the cache; safe to call when there is none.
void pawn_table_free() {
    free(pawn_table.entries);
    pawn_table.entries = nullptr;
    pawn_table.size = 0;
    pawn_table.mask = 0;
}

// Empties every slot of the cache, if it exists.
void pawn_table_clear() {
    if (pawn_table.entries != nullptr) memset(pawn_table.entries, 0, sizeof(pawn_entry) * pawn_table.size);
}

// Stores into a 16-bit field without wrapping: extreme weights saturate instead of flipping sign.
int16_t eval_saturate16(int value) {
    if (value > 32767) return 32767;
    if (value < -32767) return -32767;
    return (int16_t)value;
}

// Fills every field of the entry except verify from the board's pawns.
void pawn_compute(const board_state* board, pawn_entry* entry) {
    int opening[2] = {0, 0}, endgame[2] = {0, 0};
    int file_set[2] = {0, 0};
    entry->pawn_flags[0] = entry->pawn_flags[1] = 0;
    entry->passed_files[0] = entry->passed_files[1] = 0;
    entry->single_file_square[0] = entry->single_file_square[1] = 0;

    for (int me = 0; me < 2; me++) {
        int opp = me ^ 1;
        const int* mine = board->pawn_ranks[me];
        const int* opp_ranks = board->pawn_ranks[opp];
        for (const int* sq = board->pawn_list[me]; *sq != 0; sq++) {
            int square = *sq;
            int f = square_file(square);
            int r = relative_rank(square, me);
            int theirs_left = bits_reversed[opp_ranks[f - 1]];
            int theirs_right = bits_reversed[opp_ranks[f + 1]];
            int theirs_adj = theirs_left | theirs_right;
            int adj = mine[f - 1] | mine[f + 1];
            int file_all = mine[f] | bits_reversed[opp_ranks[f]];

            file_set[me] |= rank_mask_at[f];
            if (r == 5) entry->pawn_flags[me] |= PAWN_ON_SECOND_RANK;

            bool doubled = (mine[f] & rank_mask_below[r]) != 0;
            bool isolated = false, backward = false;
            if (adj == 0) {
                isolated = true;
            } else if ((adj & rank_mask_upto[r]) == 0) {
                if (adj & rank_mask_next1[r]) {
                    backward = (file_all & rank_mask_next1[r]) != 0 || (theirs_adj & rank_mask_next2[r]) != 0;
                } else if (r == 5 && (adj & rank_mask_at[r + 2])) {
                    backward = (file_all & rank_mask_next2[r]) != 0 || (theirs_adj & rank_mask_next3[r]) != 0;
                } else {
                    backward = true;
                }
            }

            bool open = false, candidate = false;
            if ((file_all & rank_mask_above[r]) == 0) {
                open = true;
                if ((theirs_adj & rank_mask_above[r]) == 0) {
                    entry->passed_files[me] |= rank_mask_at[f];
                } else {
                    int support = bits_count[mine[f - 1] & rank_mask_upto[r]] + bits_count[mine[f + 1] & rank_mask_upto[r]];
                    int against = bits_count[theirs_left & rank_mask_above[r]] + bits_count[theirs_right & rank_mask_above[r]];
                    int helpers = bits_count[mine[f - 1] & rank_mask_at[r - 1]] + bits_count[mine[f + 1] & rank_mask_at[r - 1]];
                    int sentries = bits_count[theirs_left & rank_mask_at[r + 1]] + bits_count[theirs_right & rank_mask_at[r + 1]];
                    candidate = support >= against && helpers >= sentries;
                }
            }

            if (doubled) {
                opening[me] -= 10;
                endgame[me] -= 20;
            }
            if (isolated) {
                opening[me] -= open ? 20 : 10;
                endgame[me] -= 20;
            }
            if (backward) {
                opening[me] -= open ? 16 : 8;
                endgame[me] -= 10;
            }
            if (candidate) {
                int s = passer_rank_scale[r];
                opening[me] += 5 + (50 * s + 128) / 256;
                endgame[me] += 10 + (100 * s + 128) / 256;
            }
            if (duo_enabled && board->cells[square + 1] == board->cells[square]) {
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
