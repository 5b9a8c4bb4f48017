// The evaluation driver: assembles the opening and endgame terms, blends them by phase,
// pulls drawish material toward the draw value and bounds the result; also the draw value,
// the fixed patterns, the per-search option readers and the developer trace.
#include "eval/eval.h"

#include <cstdio>
#include <cstring>

#include "base/options.h"
#include "board/board.h"
#include "board/legal.h"
#include "eval/material.h"
#include "eval/nnue.h"
#include "eval/pawn.h"
#include "eval/psqt.h"
#include "eval/terms.h"

int draw_value_opening = 0;
int draw_value_endgame = 0;

namespace {

// What the driver saw, filled only for the developer trace (null during the search).
struct eval_trace {
    int material[2];
    int piece_square[2];
    int pawns[2];
    int activity[2];
    int king_safety[2];
    int passed[2];
    int patterns[2];
    int tempo[2];
    int phase;
    int scale_material[2];
    int scale_rules[2];
    int scale_final[2];
    bool scaled_out;
    int blended;
    int anchor;
    int scaled;
};

}  // namespace

// Square of file 0..7 (a..h) and rank 1..8.
static constexpr int sq(int file, int rank) { return ((rank + 3) << 4) | (file + 4); }

// The squares of the fixed patterns a bishop can stand on, one bit each: White's a7, b8,
// h7, g8, a6, h6, c1, f1 (bits 0..7), Black's a2, b1, h2, g1, a3, h3, c8, f8 (bits 8..15).
enum {
    SPOT_W_A7 = 1 << 0, SPOT_W_B8 = 1 << 1, SPOT_W_H7 = 1 << 2, SPOT_W_G8 = 1 << 3,
    SPOT_W_A6 = 1 << 4, SPOT_W_H6 = 1 << 5, SPOT_W_C1 = 1 << 6, SPOT_W_F1 = 1 << 7,
    SPOT_B_A2 = 1 << 8, SPOT_B_B1 = 1 << 9, SPOT_B_H2 = 1 << 10, SPOT_B_G1 = 1 << 11,
    SPOT_B_A3 = 1 << 12, SPOT_B_H3 = 1 << 13, SPOT_B_C8 = 1 << 14, SPOT_B_F8 = 1 << 15,
};

struct pattern_spot_table {
    uint16_t bits[2][64];
};

static constexpr pattern_spot_table pattern_spots_build() {
    pattern_spot_table t{};
    // (file, rank) of each spot in bit order; Black's are White's mirrored top to bottom.
    const int files[8] = {0, 1, 7, 6, 0, 7, 2, 5};
    const int ranks[8] = {7, 8, 7, 8, 6, 6, 1, 1};
    for (int i = 0; i < 8; i++) {
        t.bits[WHITE][files[i] + 8 * (ranks[i] - 1)] = (uint16_t)(1 << i);
        t.bits[BLACK][files[i] + 8 * (8 - ranks[i])] = (uint16_t)(1 << (8 + i));
    }
    return t;
}

static constexpr pattern_spot_table pattern_spots = pattern_spots_build();

uint32_t pattern_bishop_spot(int colour, int s64) { return pattern_spots.bits[colour][s64]; }

// Adds the fixed-square patterns of the standard set-up: trapped and blocked bishops, rooks
// boxed in by an uncastled king. White's point of view. bishop_spots has the bits of the
// spots a bishop of the right colour stands on.
void eval_fixed_patterns_spots(const board_state* board, uint32_t bishop_spots, int* opening, int* endgame) {
    const int* c = board->cells;
    int op = 0, eg = 0;
    if (bishop_spots != 0) {
        // Bishops trapped behind an enemy pawn on the rim.
        if (((bishop_spots & SPOT_W_A7) && c[sq(1, 6)] == B_PAWN) || ((bishop_spots & SPOT_W_B8) && c[sq(2, 7)] == B_PAWN)) {
            op -= 100;
            eg -= 100;
        }
        if (((bishop_spots & SPOT_W_H7) && c[sq(6, 6)] == B_PAWN) || ((bishop_spots & SPOT_W_G8) && c[sq(5, 7)] == B_PAWN)) {
            op -= 100;
            eg -= 100;
        }
        if (((bishop_spots & SPOT_B_A2) && c[sq(1, 3)] == W_PAWN) || ((bishop_spots & SPOT_B_B1) && c[sq(2, 2)] == W_PAWN)) {
            op += 100;
            eg += 100;
        }
        if (((bishop_spots & SPOT_B_H2) && c[sq(6, 3)] == W_PAWN) || ((bishop_spots & SPOT_B_G1) && c[sq(5, 2)] == W_PAWN)) {
            op += 100;
            eg += 100;
        }
        if ((bishop_spots & SPOT_W_A6) && c[sq(1, 5)] == B_PAWN) {
            op -= 50;
            eg -= 50;
        }
        if ((bishop_spots & SPOT_W_H6) && c[sq(6, 5)] == B_PAWN) {
            op -= 50;
            eg -= 50;
        }
        if ((bishop_spots & SPOT_B_A3) && c[sq(1, 4)] == W_PAWN) {
            op += 50;
            eg += 50;
        }
        if ((bishop_spots & SPOT_B_H3) && c[sq(6, 4)] == W_PAWN) {
            op += 50;
            eg += 50;
        }
        // A centre pawn on its home square with the square in front occupied shuts in its bishop.
        if ((bishop_spots & SPOT_W_C1) && c[sq(3, 2)] == W_PAWN && c[sq(3, 3)] != EMPTY) op -= 50;
        if ((bishop_spots & SPOT_W_F1) && c[sq(4, 2)] == W_PAWN && c[sq(4, 3)] != EMPTY) op -= 50;
        if ((bishop_spots & SPOT_B_C8) && c[sq(3, 7)] == B_PAWN && c[sq(3, 6)] != EMPTY) op += 50;
        if ((bishop_spots & SPOT_B_F8) && c[sq(4, 7)] == B_PAWN && c[sq(4, 6)] != EMPTY) op += 50;
    }
    // A king that stepped aside without castling keeps its rook in the corner.
    int white_king = board->piece_list[WHITE][0];
    int black_king = board->piece_list[BLACK][0];
    if ((white_king == sq(2, 1) || white_king == sq(1, 1)) &&
        (c[sq(0, 1)] == W_ROOK || c[sq(0, 2)] == W_ROOK || c[sq(1, 1)] == W_ROOK)) {
        op -= 50;
    }
    if ((white_king == sq(5, 1) || white_king == sq(6, 1)) &&
        (c[sq(7, 1)] == W_ROOK || c[sq(7, 2)] == W_ROOK || c[sq(6, 1)] == W_ROOK)) {
        op -= 50;
    }
    if ((black_king == sq(2, 8) || black_king == sq(1, 8)) &&
        (c[sq(0, 8)] == B_ROOK || c[sq(0, 7)] == B_ROOK || c[sq(1, 8)] == B_ROOK)) {
        op += 50;
    }
    if ((black_king == sq(5, 8) || black_king == sq(6, 8)) &&
        (c[sq(7, 8)] == B_ROOK || c[sq(7, 7)] == B_ROOK || c[sq(6, 8)] == B_ROOK)) {
        op += 50;
    }
    *opening += op;
    *endgame += eg;
}

// The same with the bishops found on the board.
void eval_fixed_patterns(const board_state* board, int* opening, int* endgame) {
    uint32_t spots = 0;
    for (int colour = 0; colour < 2; colour++) {
        for (const int* s = board->piece_list[colour] + 1; *s != 0; s++) {
            if (piece_kind[board->cells[*s]] == KIND_BISHOP) spots |= pattern_bishop_spot(colour, square_to_64[*s]);
        }
    }
    eval_fixed_patterns_spots(board, spots, opening, endgame);
}

// The draw value from White's point of view at the phase, truncated toward zero.
static int draw_anchor(int phase) { return (draw_value_opening * (256 - phase) + draw_value_endgame * phase) / 256; }

// Keeps scale_White sixteenths of an advantage for White above the anchor (scale_Black for
// Black below it); the rest is replaced by the anchor.
int eval_scale_toward_draw(int value, int phase, const int scale[2]) {
    // Full scales keep all of the value: (value * 16 + anchor * 0) / 16 = value.
    if (scale[WHITE] == 16 && scale[BLACK] == 16) return value;
    int anchor = draw_anchor(phase);
    if (value > anchor) return (value * scale[WHITE] + anchor * (16 - scale[WHITE])) / 16;
    if (value < anchor) return (value * scale[BLACK] + anchor * (16 - scale[BLACK])) / 16;
    return value;
}

// The draw value for the side to move; it shrinks with the material as the contempt does.
int eval_draw_value(const board_state* board) {
    material_entry material;
    material_probe(board, &material);
    int anchor = draw_anchor(material.phase);
    return board->side_to_move == WHITE ? anchor : -anchor;
}

// Records the change of the accumulators since the last mark into the trace slot.
static void trace_mark(eval_trace* trace, int* slot, int opening, int endgame, int* mark) {
    if (trace == nullptr) return;
    slot[0] = opening - mark[0];
    slot[1] = endgame - mark[1];
    mark[0] = opening;
    mark[1] = endgame;
}

// Bishops of opposite colours, one each: a side whose scale is still full counts half.
static inline void scale_for_opposite_bishops(const board_state* board, int* scale) {
    int white_bishop = board->piece_list[WHITE][1];
    int black_bishop = board->piece_list[BLACK][1];
    int white_shade = (square_rank(white_bishop) + square_file(white_bishop)) & 1;
    int black_shade = (square_rank(black_bishop) + square_file(black_bishop)) & 1;
    if (white_shade == black_shade) return;
    for (int c = 0; c < 2; c++) {
        if (scale[c] == 16) scale[c] = 8;
    }
}

// The static value for the side to move; fills the trace when one is given.
static int eval_compute(const board_state* board, eval_trace* trace) {
    material_entry material;
    material_probe(board, &material);
    int opening = material.opening_score + board->pst_opening;
    int endgame = material.endgame_score + board->pst_endgame;
    int phase = material.phase;

    pawn_entry pawns;
    pawn_probe(board, &pawns);
    opening += pawns.opening_score;
    endgame += pawns.endgame_score;

    int scale[2] = {material.scale[WHITE], material.scale[BLACK]};
    int rules[2] = {scale[WHITE], scale[BLACK]};
    eval_scale_draws(board, &material, &pawns, rules);
    for (int c = 0; c < 2; c++) {
        if (rules[c] < scale[c]) scale[c] = rules[c];
    }

    int mark[2] = {0, 0};
    if (trace != nullptr) {
        *trace = eval_trace();
        trace->material[0] = material.opening_score;
        trace->material[1] = material.endgame_score;
        trace->piece_square[0] = board->pst_opening;
        trace->piece_square[1] = board->pst_endgame;
        trace->pawns[0] = pawns.opening_score;
        trace->pawns[1] = pawns.endgame_score;
        trace->phase = phase;
        for (int c = 0; c < 2; c++) {
            trace->scale_material[c] = material.scale[c];
            trace->scale_rules[c] = trace->scale_final[c] = scale[c];
        }
        mark[0] = opening;
        mark[1] = endgame;
    }

    // Nothing can change a position in which neither side can win: skip the piece terms.
    if (scale[WHITE] == 0 && scale[BLACK] == 0) {
        if (trace != nullptr) trace->scaled_out = true;
        return eval_draw_value(board);
    }

    activity_notes attackers;
    eval_piece_activity(board, &material, &pawns, &attackers, &opening, &endgame);
    trace_mark(trace, trace ? trace->activity : nullptr, opening, endgame, mark);
    eval_king_safety(board, &material, &attackers, &opening, &endgame);
    trace_mark(trace, trace ? trace->king_safety : nullptr, opening, endgame, mark);
    eval_passed_pawns(board, &pawns, &opening, &endgame);
    trace_mark(trace, trace ? trace->passed : nullptr, opening, endgame, mark);
    eval_fixed_patterns_spots(board, attackers.bishop_spots, &opening, &endgame);
    trace_mark(trace, trace ? trace->patterns : nullptr, opening, endgame, mark);

    if (board->side_to_move == WHITE) {
        opening += TEMPO_OPENING;
        endgame += TEMPO_ENDGAME;
    } else {
        opening -= TEMPO_OPENING;
        endgame -= TEMPO_ENDGAME;
    }
    trace_mark(trace, trace ? trace->tempo : nullptr, opening, endgame, mark);

    int value = (opening * (256 - phase) + endgame * phase) / 256;

    if (material.draw_flags & DRAW_OPPOSITE_BISHOPS) scale_for_opposite_bishops(board, scale);

    int scaled = eval_scale_toward_draw(value, phase, scale);
    if (trace != nullptr) {
        trace->blended = value;
        trace->anchor = draw_anchor(phase);
        trace->scaled = scaled;
        trace->scale_final[0] = scale[0];
        trace->scale_final[1] = scale[1];
    }
    value = scaled;
    if (value > SCORE_MATE_THRESHOLD) value = SCORE_MATE_THRESHOLD;
    if (value < -SCORE_MATE_THRESHOLD) value = -SCORE_MATE_THRESHOLD;
    return board->side_to_move == WHITE ? value : -value;
}

// A build with -DORLAX_NNUE_DRAW_RULES=0 leaves the network's value as it is (to play the
// rules on top against the bare network).
#ifndef ORLAX_NNUE_DRAW_RULES
#define ORLAX_NNUE_DRAW_RULES 1
#endif

// The network's value for the side to move, with the material draw rules on top: the same
// scale factors pull it toward the draw value, and a position neither side can win is a draw.
static int eval_network(const board_state* board) {
    int value = nnue_evaluate(board);
    if (!ORLAX_NNUE_DRAW_RULES) {
        if (value > SCORE_MATE_THRESHOLD) value = SCORE_MATE_THRESHOLD;
        if (value < -SCORE_MATE_THRESHOLD) value = -SCORE_MATE_THRESHOLD;
        return value;
    }
    if (board->side_to_move == BLACK) value = -value;
    material_entry material;
    material_probe(board, &material);
    int scale[2] = {material.scale[WHITE], material.scale[BLACK]};
    // The pawn entry only for the rules that read it: most positions have none.
    if (eval_draw_rules_apply(&material)) {
        pawn_entry pawns;
        pawn_probe(board, &pawns);
        int rules[2] = {scale[WHITE], scale[BLACK]};
        eval_scale_draws(board, &material, &pawns, rules);
        for (int c = 0; c < 2; c++) {
            if (rules[c] < scale[c]) scale[c] = rules[c];
        }
    }
    if (scale[WHITE] == 0 && scale[BLACK] == 0) return eval_draw_value(board);
    if (material.draw_flags & DRAW_OPPOSITE_BISHOPS) scale_for_opposite_bishops(board, scale);
    value = eval_scale_toward_draw(value, material.phase, scale);
    if (value > SCORE_MATE_THRESHOLD) value = SCORE_MATE_THRESHOLD;
    if (value < -SCORE_MATE_THRESHOLD) value = -SCORE_MATE_THRESHOLD;
    return board->side_to_move == WHITE ? value : -value;
}

// Recent evaluations by position key. A value depends only on the position and on what the
// option readers set up, so the cache is emptied whenever any of them runs. A slot packs
// the key's bits above the index with the value (within +-SCORE_MATE_THRESHOLD) in its low
// 16 bits: with the index, the stored bits give back the whole key. A key whose bits above the
// index are all zero is never found, so an empty slot never matches.
static const int EVAL_CACHE_BITS = 17;
static const int EVAL_CACHE_SIZE = 1 << EVAL_CACHE_BITS;
static const uint64_t EVAL_VALUE_MASK = 0xFFFF;
static_assert(EVAL_CACHE_BITS >= 16, "the value takes the low 16 bits of the slot");
// Each search thread has caches of its own.
static thread_local uint64_t eval_cache[EVAL_CACHE_SIZE];

void eval_cache_clear() { memset(eval_cache, 0, sizeof eval_cache); }

bool eval_thread_caches_alloc() {
    if (pawn_table_alloc() && material_table_alloc()) return true;
    eval_thread_caches_free();
    return false;
}

void eval_thread_caches_clear() {
    pawn_table_clear();
    material_table_clear();
    eval_cache_clear();
}

void eval_thread_caches_free() {
    pawn_table_free();
    material_table_free();
}

void eval_prefetch(uint64_t key) { __builtin_prefetch(&eval_cache[key & (EVAL_CACHE_SIZE - 1)]); }

// Centipawns for the side to move, within -SCORE_MATE_THRESHOLD..SCORE_MATE_THRESHOLD.
int eval_position(const board_state* board) {
    uint64_t key = board->key_position;
    uint64_t* slot = &eval_cache[key & (EVAL_CACHE_SIZE - 1)];
    uint64_t high = key & ~(uint64_t)(EVAL_CACHE_SIZE - 1);
    uint64_t stored = *slot;
    if ((stored & ~EVAL_VALUE_MASK) == high && high != 0) return (int16_t)(stored & EVAL_VALUE_MASK);
    int value = nnue_enabled ? eval_network(board) : eval_compute(board, nullptr);
    *slot = high | (uint16_t)value;
    return value;
}

// Sets the draw value: the contempt counts for root_side, the side to move in the game position.
// While a GUI analyses, the scores shown are the position's own, so the contempt counts as 0.
static void read_draw_value(int root_side) {
    eval_cache_clear();
    int contempt = option_get_flag("UCI_AnalyseMode") ? 0 : option_get_clamped("Contempt Factor");
    draw_value_opening = root_side == BLACK ? -contempt : contempt;
    draw_value_endgame = 0;
}

// Re-reads the activity, king-safety and passed-pawn weights, the draw value and the unit tables.
void eval_read_options(int root_side) {
    weight_piece_activity = percent_to_weight(option_get_clamped("Piece Activity"));
    weight_king_safety = percent_to_weight(option_get_clamped("King Safety"));
    weight_passed_pawns = percent_to_weight(option_get_clamped("Passed Pawns"));
    // The strength levels at the top are the full-strength engine, which evaluates with the network.
    nnue_enabled = option_get_flag("Use NNUE") || option_full_strength_level();
    read_draw_value(root_side);
    for (int colour = 0; colour < 2; colour++) {
        for (int code = 0; code < 256; code++) mobility_unit[colour][code] = 0;
        mobility_unit[colour][EMPTY] = 1;
        for (int i = 0; i < 12; i++) {
            int code = piece_from_index[i];
            if (piece_colour(code) != colour) mobility_unit[colour][code] = 1;
        }
    }
    for (int code = 0; code < 256; code++) king_attack_unit[code] = 0;
    king_attack_unit[W_KNIGHT] = king_attack_unit[B_KNIGHT] = 1;
    king_attack_unit[W_BISHOP] = king_attack_unit[B_BISHOP] = 1;
    king_attack_unit[W_ROOK] = king_attack_unit[B_ROOK] = 2;
    king_attack_unit[W_QUEEN] = king_attack_unit[B_QUEEN] = 4;
}

// Sets the draw value and refills the fixed exchange values (never changed by the options).
void eval_read_contempt(int root_side) {
    read_draw_value(root_side);
    for (int code = 0; code < 256; code++) exchange_value[code] = -1;
    exchange_value[EMPTY] = exchange_value[OFF_BOARD] = 0;
    exchange_value[W_PAWN] = exchange_value[B_PAWN] = 100;
    exchange_value[W_KNIGHT] = exchange_value[B_KNIGHT] = 325;
    exchange_value[W_BISHOP] = exchange_value[B_BISHOP] = 325;
    exchange_value[W_ROOK] = exchange_value[B_ROOK] = 500;
    exchange_value[W_QUEEN] = exchange_value[B_QUEEN] = 1000;
    exchange_value[W_KING] = exchange_value[B_KING] = 10000;
}

// Prints every term of the position's evaluation; the last line is "eval V", V = eval_position.
void eval_print_trace(const board_state* board) {
    eval_trace trace;
    int value = eval_compute(board, &trace);
    struct row {
        const char* name;
        const int* pair;
    };
    const row rows[] = {{"material", trace.material},       {"piece-square", trace.piece_square},
                        {"pawns", trace.pawns},             {"activity", trace.activity},
                        {"king safety", trace.king_safety}, {"passed pawns", trace.passed},
                        {"patterns", trace.patterns},       {"tempo", trace.tempo}};
    int total[2] = {0, 0};
    printf("%-14s %8s %8s\n", "term (White)", "opening", "endgame");
    for (const row& r : rows) {
        printf("%-14s %8d %8d\n", r.name, r.pair[0], r.pair[1]);
        total[0] += r.pair[0];
        total[1] += r.pair[1];
    }
    printf("%-14s %8d %8d\n", "total", total[0], total[1]);
    printf("phase %d\n", trace.phase);
    printf("scale material %d %d\n", trace.scale_material[WHITE], trace.scale_material[BLACK]);
    printf("scale rules %d %d\n", trace.scale_rules[WHITE], trace.scale_rules[BLACK]);
    if (trace.scaled_out) {
        printf("no side can win: draw value\n");
    } else {
        printf("scale final %d %d\n", trace.scale_final[WHITE], trace.scale_final[BLACK]);
        printf("blended %d, draw anchor %d, scaled %d (White)\n", trace.blended, trace.anchor, trace.scaled);
    }
    printf("network %d (side to move, before the draw rules)\n", nnue_evaluate_fresh(board));
    printf("eval %d\n", value);
}
