#include "search/hash.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/options.h"
#include "base/runtime.h"

hash_table_record hash_table;

static thread_local bool hash_counting = true;

void hash_count_use(bool on) { hash_counting = on; }

// The empty entry of generation 0 as its two words are coded (see hash.h): depths -128,
// bounds -30000 and 30000, verify the fold of word 1. The table holds every entry's words
// XORed with these, so that zero bytes are the empty entry: freshly mapped memory, which the
// system gives zeroed, is an empty table without a single write.
static constexpr uint64_t EMPTY_WORD_1 = (uint64_t)(uint8_t)DEPTH_EMPTY | (uint64_t)(uint8_t)DEPTH_EMPTY << 16 |
                                         (uint64_t)(uint8_t)DEPTH_EMPTY << 24 |
                                         (uint64_t)(uint16_t)-SCORE_INFINITE << 32 |
                                         (uint64_t)(uint16_t)SCORE_INFINITE << 48;
static constexpr uint64_t EMPTY_WORD_0 =
    (uint64_t)((uint32_t)EMPTY_WORD_1 ^ (uint32_t)(EMPTY_WORD_1 >> 32)) | (uint64_t)(uint8_t)DEPTH_EMPTY << 48;
static constexpr uint64_t empty_words[2] = {EMPTY_WORD_0, EMPTY_WORD_1};

// The entry's words are read and written whole, with relaxed atomic accesses: other search
// threads may write the same slot at any time.
static inline void entry_load(const hash_entry* slot, hash_entry* entry) {
    uint64_t words[2];
    const uint64_t* source = reinterpret_cast<const uint64_t*>(slot);
    words[0] = __atomic_load_n(source, __ATOMIC_RELAXED) ^ empty_words[0];
    words[1] = __atomic_load_n(source + 1, __ATOMIC_RELAXED) ^ empty_words[1];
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
    __atomic_store_n(target, words[0] ^ empty_words[0], __ATOMIC_RELAXED);
    __atomic_store_n(target + 1, words[1] ^ empty_words[1], __ATOMIC_RELAXED);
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

void hash_entry_decode(const hash_entry* slot, hash_entry* entry) { entry_read(slot, entry); }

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

static const size_t HUGE_PAGE_BYTES = (size_t)2 << 20;

// The table's memory, mapped on 2 MiB boundaries and marked for huge pages where the system
// has them: random probes then miss the address-translation caches far less often. The
// mapping comes zeroed; its pages are only given when first touched. Null when the system
// cannot give the size (hash_alloc then tries a smaller table).
static void* table_map(size_t length) {
    void* block = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    uintptr_t start = ((uintptr_t)block + HUGE_PAGE_BYTES - 1) & ~(uintptr_t)(HUGE_PAGE_BYTES - 1);
    size_t head = start - (uintptr_t)block;
    if (head > 0) munmap(block, head);
    if (HUGE_PAGE_BYTES - head > 0) munmap((void*)(start + length), HUGE_PAGE_BYTES - head);
#ifdef MADV_HUGEPAGE
    madvise((void*)start, length, MADV_HUGEPAGE);
#endif
    return (void*)start;
}

void* (*hash_block_alloc)(size_t bytes) = nullptr;

// Under AddressSanitizer the table comes from its allocator, whose limit on one allocation
// the test suite sets where other builds limit the address space (a mapping would pass it).
#if defined(__SANITIZE_ADDRESS__)
#define ORLAX_TABLE_FROM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLAX_TABLE_FROM_ALLOCATOR 1
#endif
#endif
#ifdef ORLAX_TABLE_FROM_ALLOCATOR
static void* aligned_block(size_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, HUGE_PAGE_BYTES, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}
static void* (*const table_allocator)(size_t) = aligned_block;
#else
static void* (*const table_allocator)(size_t) = nullptr;
#endif

// The first touch of each page of a new mapping costs the system time (a whole second per
// few gigabytes on some machines), which would keep the GUI waiting for "readyok" if the
// table were cleared, and would stall the first searches if they touched the pages. So a
// thread of its own asks for the pages, in order and a piece at a time, while the engine
// answers and searches; each search uses the largest power of two of slots whose pages have
// come (hash_new_search), so no search waits for a page. The first piece comes before
// hash_alloc returns: a table of up to 16 MB is whole at once, as is every search's table
// from then on.
namespace {
struct page_filler_record {
    std::mutex lock;
    std::condition_variable done;
    bool running;
    std::atomic<bool> cancel;
    // Bytes from the table's start whose pages have come.
    std::atomic<size_t> filled;
    // The block the filler thread brings in, set before it starts.
    char* start;
    size_t length;
};
// Never destroyed: a filler may still be at work when the process exits.
page_filler_record& page_filler = *new page_filler_record();
const size_t FILL_PIECE_BYTES = (size_t)64 << 20;
// The piece filled before hash_alloc returns: 16 MB of slots (the default table) and the
// three past them.
const size_t FIRST_FILL_BYTES = ((size_t)16 << 20) + HUGE_PAGE_BYTES;
}  // namespace

// Brings in the pages of the piece without changing its bytes, or zeroes them where the
// system cannot be asked (no search touches bytes beyond the filled ones). False when the
// system cannot give them.
static bool fill_piece(char* piece, size_t length) {
#ifdef MADV_POPULATE_WRITE
    if (madvise(piece, length, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;
#endif
    memset(piece, 0, length);
    return true;
}

static void fill_pages(char* start, size_t length) {
    size_t done = page_filler.filled.load(std::memory_order_relaxed);
    while (done < length && !page_filler.cancel.load(std::memory_order_relaxed)) {
        size_t piece = length - done < FILL_PIECE_BYTES ? length - done : FILL_PIECE_BYTES;
        if (!fill_piece(start + done, piece)) break;
        done += piece;
        page_filler.filled.store(done, std::memory_order_release);
    }
    std::lock_guard<std::mutex> guard(page_filler.lock);
    page_filler.running = false;
    page_filler.done.notify_all();
}

static void* fill_pages_thread(void*) {
    fill_pages(page_filler.start, page_filler.length);
    return nullptr;
}

// Fills the first piece, then leaves the rest to the filler thread.
static void page_filler_start(void* start, size_t length) {
    size_t first = length < FIRST_FILL_BYTES ? length : FIRST_FILL_BYTES;
    page_filler.filled.store(fill_piece((char*)start, first) ? first : 0, std::memory_order_relaxed);
    if (first == length) return;
    {
        std::lock_guard<std::mutex> guard(page_filler.lock);
        page_filler.running = true;
    }
    page_filler.cancel.store(false, std::memory_order_relaxed);
    page_filler.start = (char*)start;
    page_filler.length = length;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, fill_pages_thread, nullptr) == 0) {
        pthread_detach(thread);
    } else {
        // No thread to spare: the table is brought in before the engine goes on.
        fill_pages((char*)start, length);
    }
}

static void page_filler_stop() {
    page_filler.cancel.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(page_filler.lock);
    page_filler.done.wait(guard, [] { return !page_filler.running; });
}

// The slots in use become the largest power of two (and the three past it) whose bytes have
// been filled, up to the table's capacity. Only between searches: a search keeps its size.
static void hash_take_filled_pages() {
    if (hash_table.entry_count >= hash_table.slot_capacity) return;
    size_t filled = hash_table.mapped_bytes > 0 ? page_filler.filled.load(std::memory_order_acquire) : 0;
    uint64_t power = hash_table.index_mask + (uint64_t)1;
    while (power * 2 + 3 <= hash_table.slot_capacity && (power * 2 + 3) * sizeof(hash_entry) <= filled) power *= 2;
    hash_table.index_mask = (uint32_t)(power - 1);
    hash_table.entry_count = power + 3;
    if (hash_table.entry_count > hash_table.dirty_count) hash_table.dirty_count = hash_table.entry_count;
}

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
// as not available even where the system would promise it, since the search would touch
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
        size_t length = ((size_t)bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
        void* (*allocator)(size_t) = hash_block_alloc != nullptr ? hash_block_alloc : table_allocator;
        if (fits) entries = (hash_entry*)(allocator != nullptr ? allocator((size_t)bytes) : table_map(length));
        if (entries != nullptr) {
            hash_table.index_mask = (uint32_t)(slots - 4);
            hash_table.entry_count = slots;
            hash_table.slot_capacity = slots;
            hash_table.mapped_bytes = allocator != nullptr ? 0 : length;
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
    // A mapping is empty as it comes; other memory is cleared. A mapping's slots in use start
    // with what its first piece holds.
    hash_table.dirty_count = hash_table.entry_count;
    hash_table.pristine = hash_table.mapped_bytes > 0;
    hash_clear();
    if (hash_table.mapped_bytes > 0) {
        page_filler_start(entries, hash_table.mapped_bytes);
        hash_table.index_mask = 0;
        hash_table.entry_count = 0;
        hash_take_filled_pages();
        hash_table.dirty_count = hash_table.entry_count;
    }
}

void hash_await_pages() {
    if (hash_table.mapped_bytes > 0) {
        std::unique_lock<std::mutex> guard(page_filler.lock);
        page_filler.done.wait(guard, [] { return !page_filler.running; });
    }
    hash_take_filled_pages();
}

void hash_free() {
    if (hash_table.mapped_bytes > 0) {
        page_filler_stop();
        munmap(hash_table.entries, hash_table.mapped_bytes);
    } else {
        free(hash_table.entries);
    }
    hash_table.entries = nullptr;
    hash_table.entry_count = 0;
    hash_table.index_mask = 0;
    hash_table.slot_capacity = 0;
    hash_table.dirty_count = 0;
    hash_table.mapped_bytes = 0;
}

void hash_clear() {
    hash_table.generation = 0;
    hash_set_ages();
    hash_table.used_count = 0;
    hash_table.store_count = 0;
    // Zero bytes are empty entries of generation 0; a table nothing was written into since it
    // was mapped or cleared is left as it is, and only slots that were in use may need it.
    if (!hash_table.pristine && hash_table.entries != nullptr) {
        memset(hash_table.entries, 0, hash_table.dirty_count * sizeof(hash_entry));
    }
    hash_table.dirty_count = hash_table.entry_count;
    hash_table.pristine = true;
}

void hash_new_search() {
    hash_take_filled_pages();
    hash_table.pristine = false;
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
        result->pv = (entry.flags & HASH_FLAG_PV) != 0;
        return true;
    }
    return false;
}

// pv_flag: 1 sets the PV flag, 0 clears it, -1 keeps an entry's (a new entry has none).
static void hash_store_flagged(uint64_t key, int move, int depth, int lower, int upper, int pv_flag) {
    if (hash_table.entries == nullptr) return;
    if (hash_counting) hash_table.store_count++;
    // Only the main thread stores into a pristine table: a search starts by ending it.
    if (hash_table.pristine) hash_table.pristine = false;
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
        if (pv_flag >= 0) entry.flags = (uint8_t)(pv_flag ? entry.flags | HASH_FLAG_PV : entry.flags & ~HASH_FLAG_PV);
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
    entry.flags = pv_flag > 0 ? HASH_FLAG_PV : 0;
    entry_store(cluster + victim, &entry);
}

void hash_store(uint64_t key, int move, int depth, int lower, int upper) {
    hash_store_flagged(key, move, depth, lower, upper, -1);
}

void hash_store_pv(uint64_t key, int move, int depth, int lower, int upper, bool pv) {
    hash_store_flagged(key, move, depth, lower, upper, pv ? 1 : 0);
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
