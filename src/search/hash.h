// The transposition table: clusters of four 16-byte entries, aged by a 4-bit generation.
#ifndef ORLAX_HASH_H
#define ORLAX_HASH_H

#include <cstddef>
#include <cstdint>

#include "types.h"

// Entry layout (16 bytes, two 64-bit words):
//   word 0: verify(32) best_move(16) search_depth(8) generation(8)
//   word 1: best_move_depth(8) flags(8) lower_depth(8) upper_depth(8)
//           lower_bound(16) upper_bound(16)
// In the table verify holds the key's upper half folded with word 1 (hash_entry_verify
// undoes it), so that an entry whose words come from two different writes - search threads
// write the table without a lock - does not match the key it claims.
// Both words are then stored XORed with the empty entry's words, so that all-zero bytes
// read as the empty entry (hash_entry_decode undoes both).
struct hash_entry {
    uint32_t verify;
    uint16_t best_move;
    int8_t search_depth;
    uint8_t generation;
    int8_t best_move_depth;
    // HASH_FLAG_PV: a PV node stored the entry, or a node that found the flag in it.
    uint8_t flags;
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
    // Bytes mapped for the entries (released with munmap), 0 when they came from
    // hash_block_alloc (released with free).
    size_t mapped_bytes;
    // Slots allocated; entry_count of them are in use, fewer while a new mapping's pages are
    // still coming in (hash.cpp). Slots past dirty_count have not been written since the
    // table was last cleared.
    uint64_t slot_capacity;
    uint64_t dirty_count;
    // True while every entry is empty: nothing was stored since the table was mapped or
    // cleared, and no search has begun.
    bool pristine;
    // Counted by the main search thread only, on a cache line of their own.
    alignas(64) uint64_t used_count;
    uint64_t store_count;
};

struct hash_probe_result {
    int best_move;
    int lower_depth;
    int upper_depth;
    int lower_bound;
    int upper_bound;
    // The entry carries HASH_FLAG_PV.
    bool pv;
};

const uint8_t HASH_FLAG_PV = 1;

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
// Waits until every page of the table has come and puts all its slots in use (between
// searches; tests).
void hash_await_pages();
bool hash_probe(uint64_t key, hash_probe_result* result);
// Asks the processor to start loading the key's cluster, which spans at most two cache lines.
inline void hash_prefetch(uint64_t key) {
    if (hash_table.entries == nullptr) return;
    const hash_entry* entry = hash_table.entries + ((uint32_t)key & hash_table.index_mask);
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + CLUSTER_SIZE - 1);
}
// Stores into the key's entry, which keeps its flags (a new entry has none).
void hash_store(uint64_t key, int move, int depth, int lower, int upper);
// The same, setting the entry's PV flag to pv.
void hash_store_pv(uint64_t key, int move, int depth, int lower, int upper, bool pv);
// Per mille of the first 1000 slots (or all, when fewer) written in this search.
double hash_sample_permille();
// The key half the entry in the table was stored under.
uint32_t hash_entry_verify(const hash_entry* entry);
// The entry in the table as the search reads it (its verify field the plain key half).
void hash_entry_decode(const hash_entry* slot, hash_entry* entry);
// Whether this thread counts table use (used_count, store_count): the main search thread
// does, helper threads do not.
void hash_count_use(bool on);
int value_to_hash(int value, int height);
int value_from_hash(int value, int height);
// Megabytes the "Hash" option asks for, with the engine's limits applied.
int hash_requested_megabytes();
// When set (tests, fuzzing), the table's memory comes from here, as from malloc: released with
// free(), cleared by hash_alloc; a null result makes hash_alloc try half the size. When null
// (the engine), the table is mapped on huge-page boundaries and needs no clearing.
extern void* (*hash_block_alloc)(size_t bytes);

#endif
