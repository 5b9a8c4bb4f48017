// The transposition table: clusters of four 16-byte entries, aged by a 4-bit generation.
#ifndef ORLAX_HASH_H
#define ORLAX_HASH_H

#include <cstddef>
#include <cstdint>

#include "types.h"

// Entry layout (16 bytes):
//   verify(32) best_move(16) search_depth(8) generation(8)
//   best_move_depth(8) reserved(8) lower_depth(8) upper_depth(8)
//   lower_bound(16) upper_bound(16)
struct hash_entry {
    uint32_t verify;
    uint16_t best_move;
    int8_t search_depth;
    uint8_t generation;
    int8_t best_move_depth;
    uint8_t reserved;
    int8_t lower_depth;
    int8_t upper_depth;
    int16_t lower_bound;
    int16_t upper_bound;
};

struct hash_table_record {
    hash_entry* entries;
    uint64_t entry_count;
    uint32_t index_mask;
    int generation;
    int generation_age[16];
    uint64_t used_count;
    uint64_t store_count;
};

struct hash_probe_result {
    int best_move;
    int lower_depth;
    int upper_depth;
    int lower_bound;
    int upper_bound;
};

static_assert(sizeof(hash_entry) == 16, "a hash entry is 16 bytes");

const int DEPTH_EMPTY = -128;
const int DEPTH_LINE = -127;
const int CLUSTER_SIZE = 4;
const int HASH_MIN_MEGABYTES = 4;
const int HASH_MAX_MEGABYTES = 65536;

extern hash_table_record hash_table;

void hash_init();
void hash_alloc();
void hash_free();
void hash_clear();
void hash_new_search();
bool hash_probe(uint64_t key, hash_probe_result* result);
// Asks the processor to start loading the key's cluster, which spans at most two cache lines.
inline void hash_prefetch(uint64_t key) {
    if (hash_table.entries == nullptr) return;
    const hash_entry* entry = hash_table.entries + ((uint32_t)key & hash_table.index_mask);
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + CLUSTER_SIZE - 1);
}
void hash_store(uint64_t key, int move, int depth, int lower, int upper);
void hash_store_line(board_state* board, const move_code* line);
int value_to_hash(int value, int height);
int value_from_hash(int value, int height);
// Megabytes the "Hash" option asks for, with the engine's limits applied.
int hash_requested_megabytes();
// The table's memory comes from here (malloc); a null result makes hash_alloc try half the size.
extern void* (*hash_block_alloc)(size_t bytes);

#endif
