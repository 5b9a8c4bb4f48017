// The transposition table: sizing from "Hash", the merge and replacement rules, the
// generation bookkeeping, the stored best line and the mate-score conversion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "board/board.h"
#include "board/make.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/root.h"
#include "shell/engine.h"
#include "support/engine_fixture.h"

namespace {

// Keys sharing one cluster: the same low half, told apart by their high half.
const uint32_t CLUSTER_LOW = 0x00012340;

uint64_t cluster_key(uint32_t high) { return ((uint64_t)high << 32) | CLUSTER_LOW; }

hash_entry* cluster_slot(int i) { return hash_table.entries + (CLUSTER_LOW & hash_table.index_mask) + i; }

// The slot's entry as the search reads it.
hash_entry decoded(const hash_entry* slot) {
    hash_entry entry;
    hash_entry_decode(slot, &entry);
    return entry;
}

bool probe(uint64_t key, hash_probe_result* out) { return hash_probe(key, out); }

bool present(uint64_t key) {
    hash_probe_result r;
    return hash_probe(key, &r);
}

// Every field of the record, and the key history as far as it is in use, agree.
bool same_position_record(const board_state* a, const board_state* b) {
    size_t head = offsetof(board_state, key_history);
    if (memcmp(a, b, head) != 0) return false;
    return memcmp(a->key_history, b->key_history, sizeof(uint64_t) * (size_t)a->history_len) == 0;
}

class HashTable : public ::testing::Test {
protected:
    void SetUp() override {
        test_engine_init();
        hash_clear();
    }
    void TearDown() override { hash_clear(); }
};

class HashSizing : public ::testing::Test {
protected:
    void SetUp() override { test_engine_init(); }
    void TearDown() override {
        option_assign("Hash", "16");
        hash_free();
        hash_alloc();
    }
};

struct sizing_case {
    const char* option;
    uint32_t power;  // slots before the three extra ones
};

// The slot count is the largest power of two of 16-byte slots that fits, plus three; values
// below the declared minimum give the 16 MB table.
TEST_F(HashSizing, SlotCountFollowsTheOption) {
    const sizing_case cases[] = {
        {"16", 1048576}, {"31", 1048576}, {"32", 2097152}, {"20", 1048576}, {"4", 262144},
        {"3", 1048576},  {"2", 1048576},  {"0", 1048576},  {"-1", 1048576}, {"junk", 1048576},
    };
    for (const sizing_case& c : cases) {
        option_assign("Hash", c.option);
        hash_free();
        hash_alloc();
        // The slots are all allocated at once; they are all in use once their pages have come.
        EXPECT_EQ(hash_table.slot_capacity, c.power + 3) << "Hash " << c.option;
        EXPECT_LE(hash_table.entry_count, hash_table.slot_capacity) << "Hash " << c.option;
        hash_await_pages();
        EXPECT_EQ(hash_table.entry_count, c.power + 3) << "Hash " << c.option;
        EXPECT_EQ(hash_table.index_mask, c.power - 1) << "Hash " << c.option;
        EXPECT_EQ(hash_table.generation, 0) << "Hash " << c.option;
        EXPECT_EQ(hash_table.used_count, 0u);
        EXPECT_EQ(hash_table.store_count, 0u);
        // The table starts on a 2 MiB boundary, so that it can sit on huge pages.
        EXPECT_EQ((uintptr_t)hash_table.entries % ((uintptr_t)2 << 20), 0u) << "Hash " << c.option;
        // Every slot, the three extra ones included, starts empty.
        const hash_entry last = decoded(&hash_table.entries[hash_table.entry_count - 1]);
        EXPECT_EQ(last.search_depth, DEPTH_EMPTY);
        EXPECT_EQ(last.lower_bound, -30000);
        EXPECT_EQ(last.upper_bound, 30000);
        EXPECT_EQ(last.verify, 0u);
    }
}

// A table larger than its first piece starts with fewer slots in use and grows to all of them;
// the slots used on the way are emptied by a clear like the others.
TEST_F(HashSizing, AGrowingTableIsClearedWhereverItWasWritten) {
    option_assign("Hash", "256");
    hash_free();
    hash_alloc();
    const uint64_t capacity = hash_table.slot_capacity;
    ASSERT_EQ(capacity, (uint64_t)16777216 + 3);
    uint64_t early = hash_table.entry_count;
    // (Under AddressSanitizer the table comes from the allocator, cleared and whole at once.)
    if (hash_table.mapped_bytes > 0) {
        EXPECT_LT(early, capacity) << "the first piece is smaller than the table";
    }
    const uint64_t low_key = 0x1234567800000040ull;
    hash_store(low_key, 100, 5, 10, 30000);
    hash_await_pages();
    EXPECT_EQ(hash_table.entry_count, capacity);
    // A key whose cluster lies in the part that came later.
    const uint64_t high_key = 0x8765432100000040ull | (uint64_t)(capacity - 4 - 64);
    hash_store(high_key, 200, 7, 20, 30000);
    EXPECT_TRUE(present(high_key));
    hash_clear();
    EXPECT_FALSE(present(low_key));
    EXPECT_FALSE(present(high_key));
    for (uint64_t i : {(uint64_t)0, early - 1, capacity / 2, capacity - 1}) {
        const hash_entry e = decoded(&hash_table.entries[i]);
        EXPECT_EQ(e.search_depth, DEPTH_EMPTY) << i;
        EXPECT_EQ(e.verify, 0u) << i;
    }
}

// Requests are held to 4..65536 MB (below 4 gives 16); nothing is allocated here.
TEST_F(HashSizing, RequestedMegabytesAreLimited) {
    const struct {
        const char* option;
        int megabytes;
    } cases[] = {{"16", 16},       {"1024", 1024},   {"2047", 2047},   {"2048", 2048},
                 {"65536", 65536}, {"65537", 65536}, {"100000", 65536}, {"99999999999999999999", 65536},
                 {"3", 16},        {"-7", 16}};
    for (const auto& c : cases) {
        option_assign("Hash", c.option);
        EXPECT_EQ(hash_requested_megabytes(), c.megabytes) << "Hash " << c.option;
    }
}

size_t allocation_limit;
std::vector<size_t> allocation_requests;

void* limited_allocation(size_t bytes) {
    allocation_requests.push_back(bytes);
    return bytes > allocation_limit ? nullptr : malloc(bytes);
}

// A size that cannot be had is halved until one fits; the engine says so and keeps the
// largest table it got. Sizes above the machine's memory are not even asked for.
TEST_F(HashSizing, ASizeTheMachineCannotGiveIsHalvedUntilItFits) {
    const struct {
        const char* option;
        size_t limit_megabytes;
        int used_megabytes;  // 0: no fallback
        uint32_t power;
    } cases[] = {
        {"65536", 40, 32, 2097152},
        {"1000", 300, 500, 16777216},
        {"64", 80, 0, 4194304},
        {"6", 5, 0, 262144},  // 6 MB gives a 4 MB table, which fits
    };
    uint64_t memory = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
    void* (*engine_allocation)(size_t) = hash_block_alloc;
    for (const auto& c : cases) {
        option_assign("Hash", c.option);
        hash_free();
        allocation_limit = c.limit_megabytes << 20;
        allocation_requests.clear();
        hash_block_alloc = limited_allocation;
        testing::internal::CaptureStdout();
        hash_alloc();
        std::string output = testing::internal::GetCapturedStdout();
        hash_block_alloc = engine_allocation;
        EXPECT_EQ(hash_table.index_mask, c.power - 1) << "Hash " << c.option;
        EXPECT_EQ(hash_table.entry_count, (uint64_t)c.power + 3) << "Hash " << c.option;
        EXPECT_EQ(decoded(&hash_table.entries[hash_table.entry_count - 1]).upper_bound, 30000);
        if (c.used_megabytes == 0) {
            EXPECT_EQ(output, "") << "Hash " << c.option;
            EXPECT_EQ(allocation_requests.size(), 1u);
        } else {
            EXPECT_EQ(output, "info string Hash " + std::string(c.option) +
                                  " MB is more than this machine can give; using " +
                                  std::to_string(c.used_megabytes) + " MB\n");
        }
        // Nothing larger than the machine's memory was asked for.
        for (size_t bytes : allocation_requests) EXPECT_LE(bytes, memory) << "Hash " << c.option;
    }
}

TEST(HashSizingDeathTest, NotEvenTheSmallestTableIsFatal) {
    test_engine_init();
    EXPECT_EXIT(
        {
            option_assign("Hash", "40");
            hash_free();
            allocation_limit = 3 << 20;
            hash_block_alloc = limited_allocation;
            hash_alloc();
        },
        testing::ExitedWithCode(1), "^my_malloc\\(\\): malloc\\(\\): ");
}

// After the one-time initialisation, a "Hash" below 4 leaves the existing table alone.
TEST_F(HashSizing, TooSmallValueAfterInitialisationKeepsTheTable) {
    hash_store(cluster_key(7), 100, 5, 10, 30000);
    hash_entry* before = hash_table.entries;
    uint64_t count = hash_table.entry_count;
    option_assign("Hash", "2");
    engine_apply_option("Hash");
    EXPECT_EQ(hash_table.entries, before);
    EXPECT_EQ(hash_table.entry_count, count);
    EXPECT_TRUE(present(cluster_key(7)));
}

// An entry whose two words come from two different writes (search threads write the table
// without a lock) is not taken for the key: a probe misses instead of reading mixed bounds.
TEST_F(HashTable, TornEntryIsRejected) {
    uint64_t key = cluster_key(9);
    hash_store(key, 0x0123, 6, 40, 30000);
    uint64_t first[2];
    memcpy(first, cluster_slot(0), sizeof first);
    hash_store(key, 0x0456, 8, -30000, -20);
    uint64_t second[2];
    memcpy(second, cluster_slot(0), sizeof second);
    ASSERT_TRUE(present(key));

    const struct {
        uint64_t word0, word1;
        bool matches;
    } cases[] = {{first[0], first[1], true}, {second[0], second[1], true}, {first[0], second[1], false},
                 {second[0], first[1], false}};
    for (const auto& c : cases) {
        uint64_t words[2] = {c.word0, c.word1};
        memcpy(cluster_slot(0), words, sizeof words);
        EXPECT_EQ(present(key), c.matches) << std::hex << c.word0 << " " << c.word1;
    }
}

TEST_F(HashTable, StoreIntoEmptyClusterWritesEveryField) {
    hash_store(cluster_key(1), 0x0123, 6, 40, 30000);
    const hash_entry e = decoded(cluster_slot(0));
    EXPECT_EQ(e.verify, 1u);
    EXPECT_EQ(e.best_move, 0x0123);
    EXPECT_EQ(e.search_depth, 6);
    EXPECT_EQ(e.best_move_depth, 6);
    EXPECT_EQ(e.lower_depth, 6);
    EXPECT_EQ(e.lower_bound, 40);
    EXPECT_EQ(e.upper_depth, DEPTH_EMPTY);
    EXPECT_EQ(e.upper_bound, 30000);
    EXPECT_EQ(e.flags, 0);

    // No move and no lower bound: their depths say "none".
    hash_store(cluster_key(2), 0, 3, -30000, -15);
    const hash_entry f = decoded(cluster_slot(1));
    EXPECT_EQ(f.best_move_depth, DEPTH_EMPTY);
    EXPECT_EQ(f.lower_depth, DEPTH_EMPTY);
    EXPECT_EQ(f.upper_depth, 3);
    EXPECT_EQ(f.upper_bound, -15);

    hash_probe_result r;
    ASSERT_TRUE(probe(cluster_key(1), &r));
    EXPECT_EQ(r.best_move, 0x0123);
    EXPECT_EQ(r.lower_depth, 6);
    EXPECT_EQ(r.lower_bound, 40);
    EXPECT_EQ(r.upper_depth, DEPTH_EMPTY);
    EXPECT_EQ(r.upper_bound, 30000);
    EXPECT_FALSE(present(cluster_key(3)));
}

// The PV flag: set or cleared by hash_store_pv, kept by a plain store into the same entry,
// absent from an entry a plain store makes or replaces.
TEST_F(HashTable, PvFlagIsSetKeptAndCleared) {
    uint64_t key = cluster_key(9);
    hash_probe_result r;
    hash_store_pv(key, 0x0123, 6, 40, 30000, true);
    ASSERT_TRUE(probe(key, &r));
    EXPECT_TRUE(r.pv);
    hash_store(key, 0, 8, -30000, 90);
    ASSERT_TRUE(probe(key, &r));
    EXPECT_TRUE(r.pv);
    EXPECT_EQ(r.upper_bound, 90);
    hash_store_pv(key, 0, 9, -30000, 80, false);
    ASSERT_TRUE(probe(key, &r));
    EXPECT_FALSE(r.pv);

    // Three more keys fill the cluster; a fourth replaces the shallowest, flagged entry.
    hash_store_pv(cluster_key(1), 0, 1, 10, 30000, true);
    for (uint32_t high = 2; high <= 3; high++) hash_store(cluster_key(high), 0, 5, 10, 30000);
    hash_store(cluster_key(4), 0, 5, 10, 30000);
    EXPECT_FALSE(present(cluster_key(1)));
    ASSERT_TRUE(probe(cluster_key(4), &r));
    EXPECT_FALSE(r.pv);
}

// A lower bound alone leaves the upper bound and its depth as they were.
TEST_F(HashTable, LowerBoundOnlyKeepsTheUpperBound) {
    uint64_t key = cluster_key(9);
    hash_store(key, 0x0211, 6, -30000, 50);
    hash_store(key, 0, 8, 120, 30000);
    hash_probe_result r;
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.upper_bound, 50);
    EXPECT_EQ(r.upper_depth, 6);
    EXPECT_EQ(r.lower_bound, 120);
    EXPECT_EQ(r.lower_depth, 8);
    EXPECT_EQ(r.best_move, 0x0211);
    EXPECT_EQ(decoded(cluster_slot(0)).search_depth, 8);
    EXPECT_EQ(decoded(cluster_slot(0)).best_move_depth, 6);
}

// Move, lower bound and upper bound merge each by its own depth; equal depths favour the
// new value, and a shallower store never takes the move.
TEST_F(HashTable, ShallowerStoreKeepsTheMoveButMayReplaceBounds) {
    uint64_t key = cluster_key(9);
    hash_store(key, 0x0AAA, 8, -30000, 40);
    hash_store(key, 0x0BBB, 5, 20, 30000);  // lower had no depth yet: taken
    hash_probe_result r;
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.best_move, 0x0AAA);
    EXPECT_EQ(r.lower_bound, 20);
    EXPECT_EQ(r.lower_depth, 5);
    EXPECT_EQ(r.upper_bound, 40);

    hash_store(key, 0x0CCC, 5, -30000, 35);  // upper is deeper already: kept
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.upper_bound, 40);
    EXPECT_EQ(r.upper_depth, 8);
    EXPECT_EQ(r.best_move, 0x0AAA);

    hash_store(key, 0x0DDD, 8, -30000, 30);  // equal depth: the new move and bound win
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.best_move, 0x0DDD);
    EXPECT_EQ(r.upper_bound, 30);

    hash_store(key, 0, 9, 25, 30000);  // no move: the move stays
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.best_move, 0x0DDD);
    EXPECT_EQ(r.lower_bound, 25);
    EXPECT_EQ(r.lower_depth, 9);
    EXPECT_EQ(decoded(cluster_slot(0)).search_depth, 9);
    EXPECT_EQ(decoded(cluster_slot(0)).best_move_depth, 8);
    // Only one slot was ever used.
    EXPECT_EQ(hash_entry_verify(cluster_slot(1)), 0u);
}

// Four current slots of depths 5, 2, 7, 2: the first of the shallowest goes.
TEST_F(HashTable, ReplacesTheFirstShallowestCurrentSlot) {
    const int depths[4] = {5, 2, 7, 2};
    for (int i = 0; i < 4; i++) hash_store(cluster_key(i + 1), 0, depths[i], 0, 30000);
    for (int i = 0; i < 4; i++) ASSERT_EQ(hash_entry_verify(cluster_slot(i)), (uint32_t)(i + 1));
    hash_store(cluster_key(5), 0, 3, 0, 30000);
    EXPECT_EQ(hash_entry_verify(cluster_slot(1)), 5u);
    EXPECT_FALSE(present(cluster_key(2)));
    EXPECT_TRUE(present(cluster_key(1)));
    EXPECT_TRUE(present(cluster_key(3)));
    EXPECT_TRUE(present(cluster_key(4)));
    EXPECT_TRUE(present(cluster_key(5)));
}

// Age counts before depth: an old deep slot goes before a current shallow one, and the
// replacements are counted in used_count as slots of the new generation.
TEST_F(HashTable, OldGenerationIsReplacedBeforeShallowerCurrentSlots) {
    for (int i = 0; i < 4; i++) hash_store(cluster_key(i + 1), 0, 10, 0, 30000);
    hash_new_search();
    EXPECT_EQ(hash_table.used_count, 0u);
    EXPECT_EQ(hash_table.store_count, 0u);

    hash_store(cluster_key(5), 0, 1, 0, 30000);  // all old and equal: the first slot
    hash_store(cluster_key(6), 0, 1, 0, 30000);  // slot 0 is current now: slot 1
    EXPECT_EQ(hash_entry_verify(cluster_slot(0)), 5u);
    EXPECT_EQ(hash_entry_verify(cluster_slot(1)), 6u);
    hash_store(cluster_key(7), 0, 2, 0, 30000);  // old depth 10 beats current depth 1
    EXPECT_EQ(hash_entry_verify(cluster_slot(2)), 7u);
    EXPECT_TRUE(present(cluster_key(5)));
    EXPECT_TRUE(present(cluster_key(6)));
    EXPECT_EQ(hash_table.used_count, 3u);
    EXPECT_EQ(hash_table.store_count, 3u);

    // The remaining old slot is restamped by a probe, once.
    EXPECT_EQ(decoded(cluster_slot(3)).generation, 0);
    EXPECT_TRUE(present(cluster_key(4)));
    EXPECT_EQ(decoded(cluster_slot(3)).generation, 1);
    EXPECT_EQ(hash_table.used_count, 4u);
    EXPECT_TRUE(present(cluster_key(4)));
    EXPECT_EQ(hash_table.used_count, 4u);
    EXPECT_EQ(hash_table.store_count, 3u);

    // Now all four are current; the shallowest (depth 1, first) goes and used_count stays.
    hash_store(cluster_key(8), 0, 4, 0, 30000);
    EXPECT_EQ(hash_entry_verify(cluster_slot(0)), 8u);
    EXPECT_EQ(hash_table.used_count, 4u);
}

// A slot two searches old goes before a slot one search old.
TEST_F(HashTable, OlderGenerationGoesFirst) {
    hash_store(cluster_key(1), 0, 1, 0, 30000);
    hash_store(cluster_key(2), 0, 1, 0, 30000);
    hash_store(cluster_key(3), 0, 1, 0, 30000);
    hash_store(cluster_key(4), 0, 1, 0, 30000);
    hash_new_search();
    hash_store(cluster_key(1), 0, 1, 0, 30000);  // merge: restamps slot 0 to generation 1
    EXPECT_EQ(hash_table.used_count, 1u);
    hash_store(cluster_key(3), 0, 1, 0, 30000);
    hash_store(cluster_key(4), 0, 1, 0, 30000);
    hash_new_search();
    // Slot 1 is two searches old, the others one.
    hash_store(cluster_key(5), 0, 0, 0, 30000);
    EXPECT_EQ(hash_entry_verify(cluster_slot(1)), 5u);
}

// Neighbouring clusters overlap: a slot written through one key's cluster is found through
// the cluster of a key whose index is one higher.
TEST_F(HashTable, OverlappingClustersShareSlots) {
    for (int i = 0; i < 4; i++) hash_store(cluster_key(i + 1), 0, 5, 0, 30000);
    uint64_t next_index_key = ((uint64_t)3 << 32) | (CLUSTER_LOW + 1);
    EXPECT_TRUE(present(next_index_key));  // high half 3 sits in slot 2 = index + 1, second slot
    uint64_t next_index_first = ((uint64_t)1 << 32) | (CLUSTER_LOW + 1);
    EXPECT_FALSE(present(next_index_first));  // slot 0 is outside that cluster
}

TEST_F(HashTable, GenerationAgingAndClear) {
    hash_store(cluster_key(1), 0x0123, 4, 10, 20);
    EXPECT_EQ(hash_table.generation_age[0], 0);
    EXPECT_EQ(hash_table.generation_age[1], 15);
    EXPECT_EQ(hash_table.generation_age[15], 1);
    for (int i = 0; i < 3; i++) hash_new_search();
    EXPECT_EQ(hash_table.generation, 3);
    EXPECT_EQ(hash_table.generation_age[3], 0);
    EXPECT_EQ(hash_table.generation_age[2], 1);
    EXPECT_EQ(hash_table.generation_age[0], 3);
    EXPECT_EQ(hash_table.generation_age[4], 15);
    EXPECT_TRUE(present(cluster_key(1)));  // aging does not touch entries

    // Sixteen searches later the generation wraps and the entry counts as current again.
    for (int i = 0; i < 16; i++) hash_new_search();
    EXPECT_EQ(hash_table.generation, 3);
    EXPECT_TRUE(present(cluster_key(1)));
    EXPECT_EQ(hash_table.used_count, 0u);
    for (int i = 0; i < 13; i++) hash_new_search();
    EXPECT_EQ(hash_table.generation, 0);

    hash_new_search();
    hash_store(cluster_key(2), 0, 1, 0, 30000);
    hash_clear();
    EXPECT_EQ(hash_table.generation, 0);
    EXPECT_EQ(hash_table.generation_age[1], 15);
    EXPECT_EQ(hash_table.used_count, 0u);
    EXPECT_EQ(hash_table.store_count, 0u);
    EXPECT_FALSE(present(cluster_key(1)));
    EXPECT_FALSE(present(cluster_key(2)));
    const hash_entry e = decoded(cluster_slot(0));
    EXPECT_EQ(e.verify, 0u);
    EXPECT_EQ(e.best_move, 0);
    EXPECT_EQ(e.search_depth, DEPTH_EMPTY);
    EXPECT_EQ(e.best_move_depth, DEPTH_EMPTY);
    EXPECT_EQ(e.lower_depth, DEPTH_EMPTY);
    EXPECT_EQ(e.upper_depth, DEPTH_EMPTY);
    EXPECT_EQ(e.lower_bound, -30000);
    EXPECT_EQ(e.upper_bound, 30000);
}

// Empty slots carry the generation they were cleared in, so filling them right after a
// clear counts nothing; a merge into a slot of an older generation counts it once.
TEST_F(HashTable, MergeIntoOldSlotCountsItOnce) {
    hash_store(cluster_key(1), 0, 3, 0, 30000);
    EXPECT_EQ(hash_table.used_count, 0u);
    hash_store(cluster_key(1), 0, 3, 0, 30000);
    EXPECT_EQ(hash_table.used_count, 0u);
    hash_new_search();
    hash_store(cluster_key(1), 0, 3, 0, 30000);
    hash_store(cluster_key(1), 0, 4, 0, 30000);
    EXPECT_EQ(hash_table.used_count, 1u);
    EXPECT_EQ(hash_table.store_count, 2u);
    EXPECT_EQ(decoded(cluster_slot(0)).generation, 1);
}

class HashLine : public HashTable {
protected:
    std::unique_ptr<board_state> board{new board_state};
    move_code move(const char* text) { return move_parse(text, board.get()); }
    // Key of the position after the moves, played on a copy.
    uint64_t key_after(const char* const* moves, int count) {
        std::unique_ptr<board_state> copy(new board_state(*board));
        for (int i = 0; i < count; i++) {
            undo_record undo;
            board_make_move(copy.get(), move_parse(moves[i], copy.get()), &undo);
        }
        return copy->key_position;
    }
};

// The line is stored without bounds; a move a search stored wins over a line move, an
// earlier line move or a slot without a move takes the new line move.
TEST_F(HashLine, StoresMovesWithoutDisplacingSearchedMoves) {
    test_board(board.get(), START_FEN);
    const char* texts[] = {"e2e4", "e7e5", "g1f3", "b8c6"};
    uint64_t k0 = board->key_position;
    uint64_t k1 = key_after(texts, 1);
    uint64_t k2 = key_after(texts, 2);
    uint64_t k3 = key_after(texts, 3);
    uint64_t k4 = key_after(texts, 4);

    // After e2e4 a search found d7d5 at depth 3; after e7e5 only a null-move bound exists.
    undo_record undo;
    board_make_move(board.get(), move("e2e4"), &undo);
    move_code d7d5 = move("d7d5");
    board_unmake_move(board.get(), move("e2e4"), &undo);
    hash_store(k1, d7d5, 3, -5, 30000);
    hash_store(k2, 0, 4, 70, 30000);

    std::unique_ptr<board_state> before(new board_state(*board));
    move_code line[5];
    {
        std::unique_ptr<board_state> walk(new board_state(*board));
        for (int i = 0; i < 4; i++) {
            line[i] = move_parse(texts[i], walk.get());
            board_make_move(walk.get(), line[i], &undo);
        }
        line[4] = 0;
    }
    root_store_line(board.get(), line);
    EXPECT_TRUE(same_position_record(before.get(), board.get())) << "the board must come back unchanged";

    hash_probe_result r;
    ASSERT_TRUE(hash_probe(k0, &r));
    EXPECT_EQ(r.best_move, line[0]);
    EXPECT_EQ(r.lower_depth, DEPTH_EMPTY);
    EXPECT_EQ(r.upper_depth, DEPTH_EMPTY);
    ASSERT_TRUE(hash_probe(k1, &r));
    EXPECT_EQ(r.best_move, d7d5);
    EXPECT_EQ(r.lower_bound, -5);
    EXPECT_EQ(r.lower_depth, 3);
    ASSERT_TRUE(hash_probe(k2, &r));
    EXPECT_EQ(r.best_move, line[2]);
    EXPECT_EQ(r.lower_bound, 70);
    EXPECT_EQ(r.lower_depth, 4);
    ASSERT_TRUE(hash_probe(k3, &r));
    EXPECT_EQ(r.best_move, line[3]);
    EXPECT_FALSE(hash_probe(k4, &r));  // the position after the last move is not stored

    // A second line replaces the first line's moves but still not the searched one.
    move_code other[3] = {move("d2d4"), 0, 0};
    root_store_line(board.get(), other);
    ASSERT_TRUE(hash_probe(k0, &r));
    EXPECT_EQ(r.best_move, other[0]);
    EXPECT_EQ(hash_table.store_count, 2u + 4u + 1u);
}

// The line ends at the first null move.
TEST_F(HashLine, StopsAtNullMove) {
    test_board(board.get(), START_FEN);
    const char* texts[] = {"e2e4"};
    uint64_t k1 = key_after(texts, 1);
    move_code line[4] = {move("e2e4"), MOVE_NULL, 0, 0};
    root_store_line(board.get(), line);
    EXPECT_TRUE(present(board->key_position));
    EXPECT_FALSE(present(k1));
    move_code empty[1] = {0};
    root_store_line(board.get(), empty);
    EXPECT_EQ(hash_table.store_count, 1u);
}

TEST(HashMateScores, ConvertBetweenRootAndNodeRelative) {
    const struct {
        int value, height, to_hash;
    } cases[] = {
        {30000 - 10, 5, 30000 - 5}, {-30000 + 10, 5, -30000 + 5}, {29745, 1, 29746}, {-29745, 1, -29746},
        {29744, 7, 29744},          {-29744, 7, -29744},          {0, 9, 0},         {250, 3, 250},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_to_hash(c.value, c.height), c.to_hash) << c.value << " at " << c.height;
        EXPECT_EQ(value_from_hash(c.to_hash, c.height), c.value) << c.value << " at " << c.height;
    }
    // A mate found 10 plies from the root, stored at height 5 and read at height 3.
    EXPECT_EQ(value_from_hash(value_to_hash(30000 - 10, 5), 3), 30000 - 8);
    EXPECT_EQ(value_from_hash(value_to_hash(-30000 + 10, 5), 3), -30000 + 8);
}

TEST_F(HashTable, MateBoundSurvivesStoreAndProbe) {
    uint64_t key = cluster_key(3);
    hash_store(key, 0, 4, value_to_hash(30000 - 10, 5), 30000);
    hash_probe_result r;
    ASSERT_TRUE(probe(key, &r));
    EXPECT_EQ(r.lower_bound, 30000 - 5);
    EXPECT_EQ(value_from_hash(r.lower_bound, 3), 30000 - 8);
}

}  // namespace

TEST(HashTableWinScores, CarryTheirHeightLikeMates) {
    // A table win found 10 plies from the root, stored at height 5 and read at height 3.
    EXPECT_EQ(value_to_hash(SCORE_TB_WIN - 10, 5), SCORE_TB_WIN - 5);
    EXPECT_EQ(value_from_hash(value_to_hash(SCORE_TB_WIN - 10, 5), 3), SCORE_TB_WIN - 8);
    EXPECT_EQ(value_from_hash(value_to_hash(-SCORE_TB_WIN + 10, 5), 3), -SCORE_TB_WIN + 8);
    // The band's edges; below it and the null-move cap above it are plain values.
    EXPECT_EQ(value_to_hash(SCORE_TB_THRESHOLD + 1, 4), SCORE_TB_THRESHOLD + 5);
    EXPECT_EQ(value_to_hash(SCORE_TB_THRESHOLD, 4), SCORE_TB_THRESHOLD);
    EXPECT_EQ(value_to_hash(-SCORE_TB_THRESHOLD, 4), -SCORE_TB_THRESHOLD);
    EXPECT_EQ(value_to_hash(29744, 4), 29744);
    EXPECT_EQ(value_from_hash(29744, 4), 29744);
    EXPECT_LT(SCORE_TB_WIN, SCORE_MATE - HEIGHT_LIMIT);
}
