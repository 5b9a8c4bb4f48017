// The material table: balance, phase, endgame kind, draw flags and scale factors per
// material configuration, cached by the material key.
#include "eval/eval.h"
#include "eval/material.h"

#include <cstdlib>
#include <cstring>

#include "base/options.h"
#include "base/runtime.h"
#include "eval/cache.h"
#include "eval/psqt.h"
#include "eval/terms.h"

static const int MATERIAL_TABLE_SIZE = 4096;
static const int PHASE_UNITS = 24;

// Each search thread has a table of its own.
static thread_local eval_table<material_entry> material_table = {nullptr, 0, 0};

// Indexed by colourless kind: pawn, knight, bishop, rook, queen. Defaults until the reader runs.
static int material_value_opening[5] = {80, 325, 325, 500, 1000};
static int material_value_endgame[5] = {90, 325, 325, 500, 1000};
static int bishop_pair_opening = 50;
static int bishop_pair_endgame = 50;
static int weight_material = 256;

// Reads the seven material options into the parameters; leaves the cache unallocated.
void material_read_options() {
    int pawn = option_get_clamped("Pawn");
    int knight = option_get_clamped("Knight");
    int bishop = option_get_clamped("Bishop");
    int rook = option_get_clamped("Rook");
    int queen = option_get_clamped("Queen");
    material_value_opening[0] = pawn * 80 / 100;
    material_value_endgame[0] = pawn * 90 / 100;
    material_value_opening[1] = material_value_endgame[1] = knight * 325 / 100;
    material_value_opening[2] = material_value_endgame[2] = bishop * 325 / 100;
    material_value_opening[3] = material_value_endgame[3] = rook * 5;
    material_value_opening[4] = material_value_endgame[4] = queen * 10;
    bishop_pair_opening = bishop_pair_endgame = option_get_clamped("Bishop Pair") / 2;
    weight_material = percent_to_weight(option_get_clamped("Material"));
    material_table = eval_table<material_entry>{nullptr, 0, 0};
}

// Allocates an empty cache of 4096 slots (fatal when memory runs out).
bool material_table_alloc() {
    eval_cache_clear();
    return eval_table_alloc(&material_table, MATERIAL_TABLE_SIZE);
}

// Releases the cache; safe to call when there is none.
void material_table_free() { eval_table_free(&material_table); }

// Empties every slot of the cache, if it exists.
void material_table_clear() { eval_table_clear(&material_table); }

namespace {

struct side_counts {
    int p, n, b, r, q;
    int count;  // every unit but the king
    int tot;    // pieces in minor units: minor 1, rook 2, queen 4
    int maj;    // rook 1, queen 2
};

}  // namespace

// The counts of one colour, taken from the board's per-piece counters.
static side_counts counts_of(const board_state* board, int colour) {
    side_counts c;
    c.p = board->piece_counts[0 + colour];
    c.n = board->piece_counts[2 + colour];
    c.b = board->piece_counts[4 + colour];
    c.r = board->piece_counts[6 + colour];
    c.q = board->piece_counts[8 + colour];
    c.count = c.p + c.n + c.b + c.r + c.q;
    c.tot = c.n + c.b + 2 * c.r + 4 * c.q;
    c.maj = c.r + 2 * c.q;
    return c;
}

// The single unit kind of a side with count 1, as a letter: 'P', 'N', 'B', 'R' or 'Q'.
static char single_unit(const side_counts& c) {
    if (c.p) return 'P';
    if (c.n) return 'N';
    if (c.b) return 'B';
    if (c.r) return 'R';
    return 'Q';
}

// The recognised material signature, or ENDING_NONE.
static int ending_kind(const side_counts& w, const side_counts& b) {
    if (w.count == 0) {
        if (b.count == 0) return ENDING_KK;
        if (b.count == 1) {
            if (b.b == 1) return ENDING_KKB;
            if (b.n == 1) return ENDING_KKN;
            if (b.p == 1) return ENDING_KKP;
            return ENDING_NONE;
        }
        if (b.count == 2) {
            if (b.b == 1 && b.p == 1) return ENDING_KKBP;
            if (b.n == 1 && b.p == 1) return ENDING_KKNP;
        }
        return ENDING_NONE;
    }
    if (w.count == 1) {
        if (b.count == 0) {
            if (w.b == 1) return ENDING_KBK;
            if (w.n == 1) return ENDING_KNK;
            if (w.p == 1) return ENDING_KPK;
            return ENDING_NONE;
        }
        if (b.count == 1) {
            static const struct {
                char white, black;
                int kind;
            } pairs[] = {{'Q', 'Q', ENDING_KQKQ}, {'Q', 'P', ENDING_KQKP}, {'P', 'Q', ENDING_KPKQ},
                         {'R', 'R', ENDING_KRKR}, {'R', 'P', ENDING_KRKP}, {'P', 'R', ENDING_KPKR},
                         {'B', 'B', ENDING_KBKB}, {'B', 'P', ENDING_KBKP}, {'P', 'B', ENDING_KPKB},
                         {'N', 'N', ENDING_KNKN}, {'N', 'P', ENDING_KNKP}, {'P', 'N', ENDING_KPKN}};
            char wu = single_unit(w), bu = single_unit(b);
            for (const auto& pair : pairs) {
                if (pair.white == wu && pair.black == bu) return pair.kind;
            }
            return ENDING_NONE;
        }
        if (b.count == 2) {
            if (w.r == 1 && b.r == 1 && b.p == 1) return ENDING_KRKRP;
            if (w.b == 1 && b.b == 1 && b.p == 1) return ENDING_KBKBP;
        }
        return ENDING_NONE;
    }
    if (w.count == 2) {
        if (b.count == 0) {
            if (w.b == 1 && w.p == 1) return ENDING_KBPK;
            if (w.n == 1 && w.p == 1) return ENDING_KNPK;
            return ENDING_NONE;
        }
        if (b.count == 1) {
            if (w.r == 1 && w.p == 1 && b.r == 1) return ENDING_KRPKR;
            if (w.b == 1 && w.p == 1 && b.b == 1) return ENDING_KBPKB;
        }
    }
    return ENDING_NONE;
}

// How much of me's advantage survives, in sixteenths, before the KRKR/KQKQ override.
static int scale_of(const side_counts& me, const side_counts& opp) {
    if (me.p == 0) {
        if (me.tot == 1) return 0;
        if (me.tot == 2 && me.n == 2) return (opp.tot == 0 && opp.p > 0) ? 1 : 0;
        if (me.tot == 2 && me.b == 2 && opp.tot == 1 && opp.n == 1) return 8;
        return (me.tot - opp.tot <= 1 && me.maj <= 2) ? 2 : 16;
    }
    if (me.p == 1 && (opp.n + opp.b > 0 || opp.r > 0)) {
        // The defender gives up one piece for the pawn: a minor when it has one, else a rook.
        int remaining = opp.tot - (opp.n + opp.b > 0 ? 1 : 2);
        if (me.tot == 1 || (me.tot == 2 && me.n == 2)) return 4;
        return (me.tot - remaining <= 1 && me.maj <= 2) ? 8 : 16;
    }
    return 16;
}

// The side_flags bits of me.
static int flags_of(const side_counts& me, const side_counts& opp) {
    int flags = 0;
    bool opp_has_pieces = opp.tot > 0;
    if (me.n == 0 && me.r == 0 && me.q == 0 && me.p >= 1) {
        flags |= SIDE_PAWNS_BISHOPS;
        if (me.b <= 1 && opp_has_pieces) flags |= SIDE_PAWNS_ONE_BISHOP;
    }
    if (me.n == 1 && me.p == 1 && me.count == 2 && opp_has_pieces) flags |= SIDE_KNIGHT_PAWN;
    if (opp.q >= 1 && opp.n + opp.b + opp.r + opp.q >= 2) flags |= SIDE_KING_DANGER;
    return flags;
}

// Fills every field of the entry except verify from the board's piece counts.
void material_compute(const board_state* board, material_entry* entry) {
    side_counts w = counts_of(board, WHITE);
    side_counts b = counts_of(board, BLACK);

    int kind = ending_kind(w, b);
    entry->endgame_kind = (uint8_t)kind;

    int draw_flags = 0;
    if (w.p + w.r + w.q + b.p + b.r + b.q == 0) {
        if (w.n + w.b + b.n + b.b <= 1 || kind == ENDING_KBKB) draw_flags |= DRAW_RECOGNIZABLE;
    } else if (kind == ENDING_KPK || kind == ENDING_KKP || kind == ENDING_KBPK || kind == ENDING_KKBP) {
        draw_flags |= DRAW_RECOGNIZABLE;
    }
    if (w.n + w.r + w.q + b.n + b.r + b.q == 0 && w.b == 1 && b.b == 1 && abs(w.p - b.p) <= 2) {
        draw_flags |= DRAW_OPPOSITE_BISHOPS;
    }
    entry->draw_flags = (uint8_t)draw_flags;

    entry->scale[WHITE] = (uint8_t)scale_of(w, b);
    entry->scale[BLACK] = (uint8_t)scale_of(b, w);
    if (kind == ENDING_KRKR || kind == ENDING_KQKQ) entry->scale[WHITE] = entry->scale[BLACK] = 0;

    entry->side_flags[WHITE] = (uint8_t)flags_of(w, b);
    entry->side_flags[BLACK] = (uint8_t)flags_of(b, w);

    int units = (w.n + w.b + b.n + b.b) + 2 * (w.r + b.r) + 4 * (w.q + b.q);
    int left = PHASE_UNITS - units;
    if (left < 0) left = 0;
    entry->phase = (int16_t)((left * 256 + PHASE_UNITS / 2) / PHASE_UNITS);

    const int wc[5] = {w.p, w.n, w.b, w.r, w.q};
    const int bc[5] = {b.p, b.n, b.b, b.r, b.q};
    int opening = 0, endgame = 0;
    for (int k = 0; k < 5; k++) {
        opening += (wc[k] - bc[k]) * material_value_opening[k];
        endgame += (wc[k] - bc[k]) * material_value_endgame[k];
    }
    if (w.b >= 2) {
        opening += bishop_pair_opening;
        endgame += bishop_pair_endgame;
    }
    if (b.b >= 2) {
        opening -= bishop_pair_opening;
        endgame -= bishop_pair_endgame;
    }
    entry->opening_score = eval_saturate16(opening * weight_material / 256);
    entry->endgame_score = eval_saturate16(endgame * weight_material / 256);
}

// Fills the caller's entry from the cache, computing and storing it on a miss.
void material_probe(const board_state* board, material_entry* entry) {
    uint32_t low = (uint32_t)board->key_material;
    uint32_t high = (uint32_t)(board->key_material >> 32);
    if (material_table.entries == nullptr) {
        material_compute(board, entry);
        entry->verify = high;
        return;
    }
    material_entry* slot = &material_table.entries[low & material_table.mask];
    if (slot->verify == high) {
        *entry = *slot;
        return;
    }
    material_compute(board, slot);
    slot->verify = high;
    *entry = *slot;
}
