#include "search/hash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "base/options.h"
#include "base/runtime.h"

hash_table_record hash_table;

static thread_local bool hash_counting = true;

void hash_count_use(bool on) { hash_counting = on; }

// The entry's words are read and written whole, with relaxed atomic accesses: other search
// threads may write the same slot at any time.
static inline void entry_load(const hash_entry* slot, hash_entry* entry) {
    uint64_t words[2];
    const uint64_t* source = reinterpret_cast<const uint64_t*>(slot);
    words[0] = __atomic_load_n(source, __ATOMIC_RELAXED);
    words[1] = __atomic_load_n(source + 1, __ATOMIC_RELAXED);
    memcpy(entry, words, sizeof words);
}

static inline uint32_t fold_word(const hash_entry* entry) {
    uint64_t words[2];
    memcpy(words, entry, sizeof words);
    return (uint32_t)words[1] ^ (uint32_t)(words[1] >> 32);
}

// Stores both words of the entry, whose verify field holds the plain key half.
static inline void entry_store(hash_entry* slot, const hash_entry* entry) {
    hash_entry coded = *entry;
    coded.verify = entry->verify ^ fold_word(entry);
    uint64_t words[2];
    memcpy(words, &coded, sizeof words);
    uint64_t* target = reinterpret_cast<uint64_t*>(slot);
    __atomic_store_n(target, words[0], __ATOMIC_RELAXED);
    __atomic_store_n(target + 1, words[1], __ATOMIC_RELAXED);
}

// Loads the entry with its verify field decoded to the plain key half.
static inline void entry_read(const hash_entry* slot, hash_entry* entry) {
    entry_load(slot, entry);
    entry->verify ^= fold_word(entry);
}

double hash_sample_permille() {
    uint32_t count = hash_table.entry_count < 1000 ? hash_table.entry_count : 1000;
    if (count == 0) return 0.0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; i++) {
        hash_entry entry;
        entry_read(hash_table.entries + i, &entry);
        used += entry.generation == hash_table.generation && entry.search_depth != DEPTH_EMPTY;
    }
    return used * 1000.0 / count;
}

uint32_t hash_entry_verify(const hash_entry* slot) {
    hash_entry entry;
    entry_read(slot, &entry);
    return entry.verify;
}

static void hash_set_ages() {
    for (int g = 0; g < 16; g++) hash_table.generation_age[g] = (hash_table.generation - g) & 15;
}

void hash_init() {
    hash_table.entries = nullptr;
    hash_table.entry_count = 0;
    hash_table.index_mask = 0;
    hash_table.generation = 0;
    hash_set_ages();
    hash_table.used_count = 0;
    hash_table.store_count = 0;
}

// "Hash" in megabytes: values below 4 (negative included) give 16, values above 65536
// are held to it.
int hash_requested_megabytes() {
    long long value = strtoll(option_get("Hash"), nullptr, 10);
    if (value < 4) return 16;
    if (value > HASH_MAX_MEGABYTES) return HASH_MAX_MEGABYTES;
    return (int)value;
}

// The table's memory, on 2 MiB boundaries and marked for huge pages where the system has them: random
// probes then miss the address-translation caches far less often. Plain memory otherwise, and null
// when there is not even that (hash_alloc then tries a smaller table). Either way the block is
// released with free().
static void* table_memory_alloc(size_t bytes) {
    const size_t huge_page = (size_t)2 << 20;
    void* block = nullptr;
    if (posix_memalign(&block, huge_page, bytes) == 0) {
#ifdef MADV_HUGEPAGE
        madvise(block, bytes, MADV_HUGEPAGE);
#endif
        return block;
    }
    return malloc(bytes);
}

void* (*hash_block_alloc)(size_t bytes) = table_memory_alloc;

// Bytes of physical memory, or 0 when the system does not say.
static uint64_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return (uint64_t)pages * (uint64_t)page_size;
}

// The largest power of two of 16-byte slots that fits into the megabytes, plus the three
// slots that keep the last cluster inside the array (64-bit arithmetic throughout).
static uint64_t hash_slots_for(int megabytes) {
    uint64_t bytes = (uint64_t)megabytes << 20;
    uint64_t n = 1;
    while (n <= bytes) n <<= 1;
    return n / 32 + 3;
}

// A size the machine cannot give is halved until it fits: the engine keeps playing with
// the largest table it can get and says so. A table larger than the physical memory counts
// as not available even where the system would promise it, since clearing it would touch
// every page. Only when even the smallest size fails is the failure fatal.
void hash_alloc() {
    int requested = hash_requested_megabytes();
    uint64_t memory = physical_memory_bytes();
    int megabytes = requested;
    hash_entry* entries = nullptr;
    for (;;) {
        uint64_t slots = hash_slots_for(megabytes);
        uint64_t bytes = slots * sizeof(hash_entry);
        bool fits = memory == 0 || bytes <= memory || megabytes <= HASH_MIN_MEGABYTES;
        if (fits) entries = (hash_entry*)hash_block_alloc((size_t)bytes);
        if (entries != nullptr) {
            hash_table.index_mask = (uint32_t)(slots - 4);
            hash_table.entry_count = slots;
            break;
        }
        if (megabytes <= HASH_MIN_MEGABYTES) fatal_error("my_malloc(): malloc(): %s\n", strerror(ENOMEM));
        megabytes /= 2;
        if (megabytes < HASH_MIN_MEGABYTES) megabytes = HASH_MIN_MEGABYTES;
    }
    hash_table.entries = entries;
    if (megabytes != requested) {
        uci_send_line("info string Hash %d MB is more than this machine can give; using %d MB", requested, megabytes);
    }
    hash_clear();
}

void hash_free() {
    free(hash_table.entries);
    hash_table.entries = nullptr;
    hash_table.entry_count = 0;
    hash_table.index_mask = 0;
}

void hash_clear() {
    hash_table.generation = 0;
    hash_set_ages();
    hash_table.used_count = 0;
    hash_table.store_count = 0;
    hash_entry empty;
    empty.verify = 0;
    empty.best_move = 0;
    empty.search_depth = DEPTH_EMPTY;
    empty.generation = (uint8_t)hash_table.generation;
    empty.best_move_depth = DEPTH_EMPTY;
    empty.reserved = 0;
    empty.lower_depth = DEPTH_EMPTY;
    empty.upper_depth = DEPTH_EMPTY;
    empty.lower_bound = -SCORE_INFINITE;
    empty.upper_bound = SCORE_INFINITE;
    // The slots are written as two 64-bit words each, which the compiler turns into wide stores.
    empty.verify ^= fold_word(&empty);
    uint64_t words[2];
    memcpy(words, &empty, sizeof words);
    uint64_t* slot = reinterpret_cast<uint64_t*>(hash_table.entries);
    for (uint64_t i = 0; i < hash_table.entry_count; i++) {
        slot[2 * i] = words[0];
        slot[2 * i + 1] = words[1];
    }
}

void hash_new_search() {
    hash_table.generation = (hash_table.generation + 1) % 16;
    hash_set_ages();
    hash_table.used_count = 0;
    hash_table.store_count = 0;
}

bool hash_probe(uint64_t key, hash_probe_result* result) {
    if (hash_table.entries == nullptr) return false;
    hash_entry* slot = hash_table.entries + ((uint32_t)key & hash_table.index_mask);
    uint32_t verify = (uint32_t)(key >> 32);
    for (int i = 0; i < CLUSTER_SIZE; i++, slot++) {
        hash_entry entry;
        entry_read(slot, &entry);
        if (entry.verify != verify) continue;
        if (entry.generation != hash_table.generation) {
            entry.generation = (uint8_t)hash_table.generation;
            entry_store(slot, &entry);
            if (hash_counting) hash_table.used_count++;
        }
        result->best_move = entry.best_move;
        result->lower_depth = entry.lower_depth;
        result->upper_depth = entry.upper_depth;
        result->lower_bound = entry.lower_bound;
        result->upper_bound = entry.upper_bound;
        return true;
    }
    return false;
}

void hash_store(uint64_t key, int move, int depth, int lower, int upper) {
    if (hash_table.entries == nullptr) return;
    if (hash_counting) hash_table.store_count++;
    hash_entry* cluster = hash_table.entries + ((uint32_t)key & hash_table.index_mask);
    uint32_t verify = (uint32_t)(key >> 32);
    hash_entry entries[CLUSTER_SIZE];
    for (int i = 0; i < CLUSTER_SIZE; i++) entry_read(cluster + i, &entries[i]);
    for (int i = 0; i < CLUSTER_SIZE; i++) {
        hash_entry& entry = entries[i];
        if (entry.verify != verify) continue;
        if (entry.generation != hash_table.generation) {
            entry.generation = (uint8_t)hash_table.generation;
            if (hash_counting) hash_table.used_count++;
        }
        if (depth > entry.search_depth) entry.search_depth = (int8_t)depth;
        if (move != 0 && depth >= entry.best_move_depth) {
            entry.best_move_depth = (int8_t)depth;
            entry.best_move = (uint16_t)move;
        }
        if (lower > -SCORE_INFINITE && depth >= entry.lower_depth) {
            entry.lower_depth = (int8_t)depth;
            entry.lower_bound = (int16_t)lower;
        }
        if (upper < SCORE_INFINITE && depth >= entry.upper_depth) {
            entry.upper_depth = (int8_t)depth;
            entry.upper_bound = (int16_t)upper;
        }
        entry_store(cluster + i, &entry);
        return;
    }
    int victim = 0;
    int best_score = -100000;
    for (int i = 0; i < CLUSTER_SIZE; i++) {
        int score = hash_table.generation_age[entries[i].generation & 15] * 256 - entries[i].search_depth;
        if (score > best_score) {
            best_score = score;
            victim = i;
        }
    }
    hash_entry& entry = entries[victim];
    if (entry.generation != hash_table.generation && hash_counting) hash_table.used_count++;
    entry.verify = verify;
    entry.generation = (uint8_t)hash_table.generation;
    entry.search_depth = (int8_t)depth;
    entry.best_move = (uint16_t)move;
    entry.best_move_depth = (int8_t)(move != 0 ? depth : DEPTH_EMPTY);
    entry.lower_depth = (int8_t)(lower > -SCORE_INFINITE ? depth : DEPTH_EMPTY);
    entry.lower_bound = (int16_t)lower;
    entry.upper_depth = (int8_t)(upper < SCORE_INFINITE ? depth : DEPTH_EMPTY);
    entry.upper_bound = (int16_t)upper;
    entry_store(cluster + victim, &entry);
}

// Table wins (SCORE_TB_THRESHOLD, SCORE_TB_WIN] carry their height like mates.
static inline bool in_tb_band(int value) {
    int magnitude = value < 0 ? -value : value;
    return magnitude > SCORE_TB_THRESHOLD && magnitude <= SCORE_TB_WIN;
}

int value_to_hash(int value, int height) {
    if (value < -SCORE_MATE_THRESHOLD) return value - height;
    if (value > SCORE_MATE_THRESHOLD) return value + height;
    if (in_tb_band(value)) return value < 0 ? value - height : value + height;
    return value;
}

int value_from_hash(int value, int height) {
    if (value < -SCORE_MATE_THRESHOLD) return value + height;
    if (value > SCORE_MATE_THRESHOLD) return value - height;
    if (in_tb_band(value)) return value < 0 ? value + height : value - height;
    return value;
}
