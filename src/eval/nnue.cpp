// The network's forward pass and its accumulators.
//
// Each search thread keeps a stack of accumulators beside the board's ring of changed men, one
// entry per ply at the same index. An entry is valid for a ply when it carries that ply's
// position key mixed with the active network's salt. To evaluate, the stack is brought up to
// date from the nearest valid entry below by the men each ply changed, or, when none is near,
// computed afresh from the men on the board.
#include "eval/nnue.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "board/board.h"

bool nnue_enabled = false;
nnue_network nnue_net;
uint64_t nnue_net_salt = 0x9E3779B97F4A7C15ULL;

namespace {

struct nnue_stack_entry {
    nnue_accumulator accumulator;
    uint64_t stamp;
};

}  // namespace

static thread_local nnue_stack_entry nnue_stack[DIRTY_RING_SIZE];

// Beyond this many plies back a refresh costs less than replaying the changes.
static const uint32_t NNUE_REPLAY_LIMIT = 12;

// The input of piece index p (colour p & 1, kind p >> 1) on square64 s seen by side: its own
// men first, squares mirrored top to bottom for Black.
static inline int feature_of(int side, int p, int s) {
    return (((p & 1) != side ? 6 : 0) + (p >> 1)) * 64 + (s ^ (side == BLACK ? 56 : 0));
}

static inline void add_feature(int16_t* values, int feature) {
    const int16_t* w = nnue_net.feature_weights[feature];
    for (int j = 0; j < NNUE_HIDDEN; j++) values[j] = (int16_t)(values[j] + w[j]);
}

static inline void sub_feature(int16_t* values, int feature) {
    const int16_t* w = nnue_net.feature_weights[feature];
    for (int j = 0; j < NNUE_HIDDEN; j++) values[j] = (int16_t)(values[j] - w[j]);
}

void nnue_refresh(const board_state* board, nnue_accumulator* accumulator) {
    for (int side = 0; side < 2; side++) {
        int16_t* values = accumulator->values[side];
        for (int j = 0; j < NNUE_HIDDEN; j++) values[j] = nnue_net.feature_bias[j];
        for (int colour = 0; colour < 2; colour++) {
            uint64_t men = board->men_bits[colour];
            while (men != 0) {
                int s = __builtin_ctzll(men);
                men &= men - 1;
                int p = piece_index[board->cells[square_from_64[s]]];
                add_feature(values, feature_of(side, p, s));
            }
        }
    }
}

// The accumulator of a ply from its parent's and the men the ply changed, in one pass over the
// sums per side: the common moves (one man moves; one moves and one leaves) have passes of
// their own that the compiler turns into vector code.
static void apply_changes(const nnue_accumulator* parent, nnue_accumulator* child, const dirty_men_record* dirty) {
    for (int side = 0; side < 2; side++) {
        const int16_t* adds[3];
        const int16_t* subs[3];
        int add_count = 0, sub_count = 0;
        for (int k = 0; k < dirty->count; k++) {
            int p = dirty->piece[k];
            if (dirty->from[k] != DIRTY_NONE) subs[sub_count++] = nnue_net.feature_weights[feature_of(side, p, dirty->from[k])];
            if (dirty->to[k] != DIRTY_NONE) adds[add_count++] = nnue_net.feature_weights[feature_of(side, p, dirty->to[k])];
        }
        const int16_t* in = parent->values[side];
        int16_t* out = child->values[side];
        if (add_count == 1 && sub_count == 1) {
            const int16_t* a = adds[0];
            const int16_t* s = subs[0];
            for (int j = 0; j < NNUE_HIDDEN; j++) out[j] = (int16_t)(in[j] + a[j] - s[j]);
        } else if (add_count == 1 && sub_count == 2) {
            const int16_t* a = adds[0];
            const int16_t* s0 = subs[0];
            const int16_t* s1 = subs[1];
            for (int j = 0; j < NNUE_HIDDEN; j++) out[j] = (int16_t)(in[j] + a[j] - s0[j] - s1[j]);
        } else {
            for (int j = 0; j < NNUE_HIDDEN; j++) out[j] = in[j];
            for (int k = 0; k < add_count; k++) add_feature(out, (int)(adds[k] - nnue_net.feature_weights[0]) / NNUE_HIDDEN);
            for (int k = 0; k < sub_count; k++) sub_feature(out, (int)(subs[k] - nnue_net.feature_weights[0]) / NNUE_HIDDEN);
        }
    }
}

const nnue_accumulator* nnue_accumulator_of(const board_state* board) {
    uint32_t ply = board->dirty_len;
    nnue_stack_entry* top = &nnue_stack[ply & DIRTY_RING_MASK];
    if (top->stamp == (board->dirty[ply & DIRTY_RING_MASK].key ^ nnue_net_salt)) return &top->accumulator;
    // The nearest computed ancestor, within the replay limit and the plies the ring holds.
    uint32_t reach = board->dirty_len < NNUE_REPLAY_LIMIT ? board->dirty_len : NNUE_REPLAY_LIMIT;
    uint32_t base = ply;
    bool found = false;
    for (uint32_t back = 1; back <= reach; back++) {
        uint32_t at = (ply - back) & DIRTY_RING_MASK;
        if (nnue_stack[at].stamp == (board->dirty[at].key ^ nnue_net_salt)) {
            base = ply - back;
            found = true;
            break;
        }
    }
    if (!found) {
        nnue_refresh(board, &top->accumulator);
    } else {
        for (uint32_t at = base + 1; at != ply + 1; at++) {
            const nnue_stack_entry* parent = &nnue_stack[(at - 1) & DIRTY_RING_MASK];
            nnue_stack_entry* child = &nnue_stack[at & DIRTY_RING_MASK];
            apply_changes(&parent->accumulator, &child->accumulator, &board->dirty[at & DIRTY_RING_MASK]);
            child->stamp = board->dirty[at & DIRTY_RING_MASK].key ^ nnue_net_salt;
        }
    }
    top->stamp = board->dirty[ply & DIRTY_RING_MASK].key ^ nnue_net_salt;
    return &top->accumulator;
}

// The network's sum in output units scaled to centipawns, truncated toward zero.
static inline int output_to_centipawns(int64_t sum) {
    int64_t scaled = sum * nnue_net.scale;
    int64_t unit = (int64_t)NNUE_QA * NNUE_QB;
    return (int)(scaled >= 0 ? scaled / unit : -((-scaled) / unit));
}

static inline int clipped(int16_t value) { return value < 0 ? 0 : value > NNUE_QA ? NNUE_QA : value; }

int nnue_output_plain(const nnue_accumulator* accumulator, int side) {
    const int16_t* us = accumulator->values[side];
    const int16_t* them = accumulator->values[side ^ 1];
    const int16_t* w = nnue_net.output_weights;
    int32_t sum = 0;
    for (int j = 0; j < NNUE_HIDDEN; j++) sum += clipped(us[j]) * w[j];
    for (int j = 0; j < NNUE_HIDDEN; j++) sum += clipped(them[j]) * w[NNUE_HIDDEN + j];
    return output_to_centipawns((int64_t)sum + nnue_net.output_bias);
}

#if defined(__AVX2__)
// Sixteen sums at a time: clipped to 0..QA, multiplied by their weights and added in pairs into
// 32-bit lanes. The loader holds the output weights to -255..255, so no sum can overflow and
// the value is the plain path's.
static int nnue_output_avx2(const nnue_accumulator* accumulator, int side) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(NNUE_QA);
    __m256i total = _mm256_setzero_si256();
    for (int half = 0; half < 2; half++) {
        const int16_t* values = accumulator->values[side ^ half];
        const int16_t* w = nnue_net.output_weights + half * NNUE_HIDDEN;
        for (int j = 0; j < NNUE_HIDDEN; j += 16) {
            __m256i v = _mm256_load_si256((const __m256i*)(values + j));
            v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
            __m256i weights = _mm256_load_si256((const __m256i*)(w + j));
            total = _mm256_add_epi32(total, _mm256_madd_epi16(v, weights));
        }
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return output_to_centipawns((int64_t)_mm_cvtsi128_si32(sum) + nnue_net.output_bias);
}
#endif

int nnue_output(const nnue_accumulator* accumulator, int side) {
#if defined(__AVX2__)
    return nnue_output_avx2(accumulator, side);
#else
    return nnue_output_plain(accumulator, side);
#endif
}

int nnue_evaluate(const board_state* board) { return nnue_output(nnue_accumulator_of(board), board->side_to_move); }

int nnue_evaluate_fresh(const board_state* board) {
    static thread_local nnue_accumulator fresh;
    nnue_refresh(board, &fresh);
    return nnue_output(&fresh, board->side_to_move);
}

void nnue_init() { nnue_load_builtin(); }
