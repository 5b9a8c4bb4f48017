// Network files: checking an image before any of it is trusted, reading one from disk, and the
// network built into the binary.
//
// File layout, little-endian:
//   0   8 bytes  magic "ORLXNNUE"
//   8   u32      version (1)
//   12  u32      inputs (768)
//   16  u32      hidden sums per side (NNUE_HIDDEN)
//   20  u32      outputs (1)
//   24  i32      scale: centipawns of one output unit
//   28  u32      QA (255)
//   32  u32      QB (64)
//   36  u32      FNV-1a hash of the payload
//   40  payload: i16 feature weights [inputs][hidden], i16 feature bias [hidden],
//                i16 output weights [2 * hidden], i32 output bias
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/runtime.h"
#include "eval/nnue.h"

// The network built into the binary (generated from the committed file at build time).
extern const unsigned char nnue_builtin_bytes[];
extern const size_t nnue_builtin_size;

static const char NNUE_MAGIC[8] = {'O', 'R', 'L', 'X', 'N', 'N', 'U', 'E'};
static const uint32_t NNUE_VERSION = 1;
static const size_t NNUE_HEADER_SIZE = 40;
static const size_t NNUE_PAYLOAD_SIZE =
    2 * ((size_t)NNUE_INPUTS * NNUE_HIDDEN + NNUE_HIDDEN + 2 * NNUE_HIDDEN) + 4;
// A file longer than this is not a network of ours; it is not read.
static const long NNUE_FILE_LIMIT = 64L << 20;

static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int16_t read_i16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

static uint32_t fnv1a(const uint8_t* bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

nnue_load_status nnue_parse(const uint8_t* bytes, size_t size, nnue_network* net) {
    if (size >= 8 && memcmp(bytes, NNUE_MAGIC, 8) != 0) return NNUE_BAD_MAGIC;
    if (size < NNUE_HEADER_SIZE) return NNUE_TRUNCATED;
    if (read_u32(bytes + 8) != NNUE_VERSION) return NNUE_BAD_MAGIC;
    if (read_u32(bytes + 12) != (uint32_t)NNUE_INPUTS || read_u32(bytes + 16) != (uint32_t)NNUE_HIDDEN ||
        read_u32(bytes + 20) != 1 || read_u32(bytes + 28) != (uint32_t)NNUE_QA ||
        read_u32(bytes + 32) != (uint32_t)NNUE_QB) {
        return NNUE_BAD_SHAPE;
    }
    if (size < NNUE_HEADER_SIZE + NNUE_PAYLOAD_SIZE) return NNUE_TRUNCATED;
    if (size > NNUE_HEADER_SIZE + NNUE_PAYLOAD_SIZE) return NNUE_BAD_SHAPE;
    const uint8_t* p = bytes + NNUE_HEADER_SIZE;
    if (fnv1a(p, NNUE_PAYLOAD_SIZE) != read_u32(bytes + 36)) return NNUE_DAMAGED;
    int32_t scale = (int32_t)read_u32(bytes + 24);
    if (scale <= 0 || scale > 4096) return NNUE_DAMAGED;

    // Output weights beyond -255..255 could overflow the sums: no trainer of ours writes them.
    for (int j = 0; j < 2 * NNUE_HIDDEN; j++) {
        int16_t weight = read_i16(p + 2 * ((size_t)NNUE_INPUTS * NNUE_HIDDEN + NNUE_HIDDEN + j));
        if (weight < -255 || weight > 255) return NNUE_DAMAGED;
    }
    for (int i = 0; i < NNUE_INPUTS; i++) {
        for (int j = 0; j < NNUE_HIDDEN; j++, p += 2) net->feature_weights[i][j] = read_i16(p);
    }
    for (int j = 0; j < NNUE_HIDDEN; j++, p += 2) net->feature_bias[j] = read_i16(p);
    for (int j = 0; j < 2 * NNUE_HIDDEN; j++, p += 2) net->output_weights[j] = read_i16(p);
    net->output_bias = (int32_t)read_u32(p);
    net->scale = scale;
    return NNUE_OK;
}

// The active network and a fresh value for each load: accumulators computed for another network
// never match (see nnue.cpp).
extern nnue_network nnue_net;
extern uint64_t nnue_net_salt;

static void nnue_new_salt() { nnue_net_salt = nnue_net_salt * 6364136223846793005ULL + 1442695040888963407ULL; }

nnue_load_status nnue_load_file(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return NNUE_MISSING;
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return NNUE_MISSING;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return NNUE_MISSING;
    }
    if (size > NNUE_FILE_LIMIT) {
        fclose(file);
        return NNUE_BAD_SHAPE;
    }
    uint8_t* bytes = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
    nnue_network* staged = (nnue_network*)aligned_alloc(64, sizeof(nnue_network));
    nnue_load_status status = NNUE_MISSING;
    if (bytes != nullptr && staged != nullptr) {
        size_t got = fread(bytes, 1, (size_t)size, file);
        status = nnue_parse(bytes, got, staged);
        if (status == NNUE_OK) {
            nnue_net = *staged;
            nnue_new_salt();
        }
    }
    free(staged);
    free(bytes);
    fclose(file);
    return status;
}

void nnue_load_builtin() {
    nnue_load_status status = nnue_parse(nnue_builtin_bytes, nnue_builtin_size, &nnue_net);
    if (status != NNUE_OK) fatal_error("the built-in network %s", nnue_status_text(status));
    nnue_new_salt();
}

const char* nnue_status_text(nnue_load_status status) {
    switch (status) {
        case NNUE_OK: return "loaded";
        case NNUE_MISSING: return "cannot be read";
        case NNUE_TRUNCATED: return "is truncated";
        case NNUE_BAD_MAGIC: return "is not an Orlax network";
        case NNUE_BAD_SHAPE: return "has the wrong shape";
        case NNUE_DAMAGED: return "is damaged";
    }
    return "?";
}
