// The evaluation network: 768 piece-square inputs per side into one shared layer of
// NNUE_HIDDEN sums (the accumulator of each side's point of view), clipped to 0..QA, the side
// to move's half first, into one output. Integer arithmetic throughout; the accumulators follow
// make and unmake through the board's record of changed men.
#ifndef ORLAX_EVAL_NNUE_H
#define ORLAX_EVAL_NNUE_H

#include <cstddef>
#include <cstdint>

#include "types.h"

const int NNUE_INPUTS = 768;
const int NNUE_HIDDEN = 256;
// The weights' fixed-point scales: the first layer's weights and sums carry NNUE_QA, the output
// weights NNUE_QB, the output bias both.
const int NNUE_QA = 255;
const int NNUE_QB = 64;

struct nnue_network {
    alignas(64) int16_t feature_weights[NNUE_INPUTS][NNUE_HIDDEN];
    alignas(64) int16_t feature_bias[NNUE_HIDDEN];
    alignas(64) int16_t output_weights[2 * NNUE_HIDDEN];
    int32_t output_bias;
    // Centipawns of one unit of output: value = sum * scale / (QA * QB), truncated toward zero.
    int32_t scale;
};

struct nnue_accumulator {
    alignas(64) int16_t values[2][NNUE_HIDDEN];
};

// What reading a network file can find wrong, or NNUE_OK.
enum nnue_load_status {
    NNUE_OK,
    NNUE_MISSING,
    NNUE_TRUNCATED,
    NNUE_BAD_MAGIC,
    NNUE_BAD_SHAPE,
    NNUE_DAMAGED,
};

// True when the evaluation uses the network ("Use NNUE"; read with the other options).
extern bool nnue_enabled;

// Fills the feature table and loads the network built into the binary.
void nnue_init();
// Checks a network image and, when it is sound, copies it into net; net is left as it was
// otherwise. Never reads outside bytes[0..size).
nnue_load_status nnue_parse(const uint8_t* bytes, size_t size, nnue_network* net);
// Reads a network file into the active network; on failure the active one stays.
nnue_load_status nnue_load_file(const char* path);
// Makes the built-in network the active one.
void nnue_load_builtin();
// Words for a status, for the "info string" lines.
const char* nnue_status_text(nnue_load_status status);

// The network's value of the position in centipawns, side to move's view, from the
// accumulators brought up to date from the nearest computed ply (refreshed when none is near).
int nnue_evaluate(const board_state* board);
// The same from accumulators computed afresh from the men on the board.
int nnue_evaluate_fresh(const board_state* board);
// The accumulators of the position from scratch, and the up-to-date incremental ones.
void nnue_refresh(const board_state* board, nnue_accumulator* accumulator);
const nnue_accumulator* nnue_accumulator_of(const board_state* board);
// The output for the side to move from the accumulators: the plain path and the one the build
// uses (AVX2 when the build allows it; both give the same value).
int nnue_output_plain(const nnue_accumulator* accumulator, int side);
int nnue_output(const nnue_accumulator* accumulator, int side);

#endif
