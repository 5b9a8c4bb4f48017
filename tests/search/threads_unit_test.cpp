// The helper threads in process: searches with helpers give a legal best move from the main
// thread, helpers are idle between searches, and the count changes between searches.
#include <gtest/gtest.h>

#include <memory>

#include "board/board.h"
#include "board/movegen.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/threads.h"
#include "support/engine_fixture.h"
#include "support/search_fixture.h"

namespace {

const char* const POSITIONS[] = {
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

class Threads : public ::testing::Test {
protected:
    std::unique_ptr<board_state> board{new board_state};
    bool saved_reads_input = true;
    bool saved_muted = false;

    void SetUp() override {
        test_search_fresh();
        saved_reads_input = search_reads_input;
        saved_muted = uci_output_muted;
        search_reads_input = false;
        uci_output_muted = true;
    }
    void TearDown() override {
        threads_shutdown(&test_shared());
        hash_clear();
        search_reads_input = saved_reads_input;
        uci_output_muted = saved_muted;
    }
    // Searches the position to the depth with the current helpers; returns the best move.
    int search(const char* fen, int depth) {
        test_board(board.get(), fen);
        go_request request;
        request.depth = depth;
        search_prepare(&test_shared(), &test_worker());
        search_set_limits(&test_shared(), &request, board->side_to_move);
        gen_legal(&test_shared().go_moves, board.get());
        search_run(&test_worker(), board.get());
        return test_worker().best.move;
    }
};

TEST_F(Threads, HelpersSearchBesideTheMainThread) {
    for (int count : {4, 2, 3, 1, 4}) {
        threads_set_count(&test_shared(), count);
        EXPECT_EQ(test_shared().helper_count, count - 1);
        for (const char* fen : POSITIONS) {
            int move = search(fen, 7);
            EXPECT_TRUE(move_is_legal(board.get(), move)) << fen << " with " << count << " threads";
            EXPECT_EQ(test_worker().best.depth, 7) << fen;
            EXPECT_GE(threads_total_nodes(&test_shared()), test_worker().counters.node_count);
        }
    }
}

// With one thread the search is the single-threaded one: the same node count twice.
TEST_F(Threads, OneThreadIsDeterministic) {
    threads_set_count(&test_shared(), 1);
    hash_clear();
    search(POSITIONS[0], 7);
    long long first = test_worker().counters.node_count;
    hash_clear();
    search(POSITIONS[0], 7);
    EXPECT_EQ(test_worker().counters.node_count, first);
    EXPECT_EQ(threads_total_nodes(&test_shared()), first);
}

}  // namespace
