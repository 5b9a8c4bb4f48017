// The root search and the iteration loop around it: the ordering of the root list, one
// pass at depth 1 and 2 with its windows, bounds and reports, the fail-high signals, the
// value-drop bookkeeping of the best move, and the depth rules of a whole search.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/runtime.h"
#include "board/board.h"
#include "board/board_checks.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/root.h"
#include "search/search.h"
#include "support/engine_fixture.h"
#include "support/option_guard.h"
#include "support/search_fixture.h"

namespace {

const char* const MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
const char* const SINGLE_REPLY = "3k4/8/8/8/8/8/5PP1/r6K w - - 0 1";

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
}

class Root : public ::testing::Test {
protected:
    std::unique_ptr<board_state> board{new board_state};
    option_guard options;
    bool saved_reads_input = true;
    bool saved_muted = false;

    void SetUp() override {
        test_engine_init();
        saved_reads_input = search_reads_input;
        saved_muted = uci_output_muted;
        search_reads_input = false;
        uci_output_muted = true;
        set_option("OwnBook", "false");
        test_search_fresh();
        fresh();
    }
    void TearDown() override {
        options.restore();
        hash_clear();
        search_reads_input = saved_reads_input;
        uci_output_muted = saved_muted;
    }
    void fresh() {
        search_prepare(&test_shared(), &test_worker());
        // The search clock starts with the search, as it does in a real one.
        stopwatch_reset(&test_shared().clock.watch);
        stopwatch_start(&test_shared().clock.watch);
        hash_clear();
        hash_new_search();
        history_reset(&test_worker().history);
        search_read_parameters(&test_shared().params);
        test_worker().counters.poll_countdown = 1 << 30;
    }
    void set(const char* fen) { test_board(board.get(), fen); }
    // The worker searching the test's board, which it copies.
    search_worker* at_board() {
        test_worker().board = *board;
        return &test_worker();
    }
    void set_option(const char* name, const char* value) {
        options.set(name, value);
        search_read_parameters(&test_shared().params);
    }
    move_code mv(const char* text) {
        move_code m = move_parse(text, board.get());
        EXPECT_NE(m, 0) << text;
        return m;
    }
    void init_root() {
        move_list moves;
        gen_legal(&moves, board.get());
        root_list_init(at_board(), &moves);
    }
    std::string root_texts() {
        std::string s;
        for (int i = 0; i < test_worker().root.count; i++) s += (i ? " " : "") + text_of(test_worker().root.entries[i].move);
        return s;
    }
    // Runs one pass with the output captured; returns the pass's score.
    int pass(int depth, std::string* output) {
        uci_output_muted = false;
        testing::internal::CaptureStdout();
        int v = search_root_pass(at_board(), depth, depth <= 1);
        *output = testing::internal::GetCapturedStdout();
        uci_output_muted = true;
        return v;
    }
    void expect_list_ordered(const char* context) {
        for (int i = 1; i < test_worker().root.count; i++) {
            const root_entry& a = test_worker().root.entries[i - 1];
            const root_entry& b = test_worker().root.entries[i];
            EXPECT_GE(a.depth * 65536 + a.sort_value, b.depth * 65536 + b.sort_value) << context << " at " << i;
        }
    }
};

// Hash move, good captures by victim, quiet moves in (from, to) order, then losing
// captures and under-promotions; the order the moves arrive in does not matter.
TEST_F(Root, ListInitOrdersTheMoves) {
    set("4k3/2P5/1p6/p7/3n4/4P3/8/R3K3 w - - 0 1");
    hash_store(board->key_position, mv("e1f2"), 3, -30000, 30000);
    move_list moves;
    gen_legal(&moves, board.get());
    move_list reversed = moves;
    for (int i = 0; i < moves.size; i++) reversed.moves[i] = moves.moves[moves.size - 1 - i];
    const char* expected =
        "e1f2 e3d4 c7c8q a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 e1d1 e1f1 e1d2 e3e4 a1a5 c7c8r c7c8b c7c8n";
    root_list_init(at_board(), &moves);
    EXPECT_EQ(root_texts(), expected);
    root_list_init(at_board(), &reversed);
    EXPECT_EQ(root_texts(), expected);
    for (int i = 0; i < test_worker().root.count; i++) {
        EXPECT_EQ(test_worker().root.entries[i].depth, 0);
        EXPECT_EQ(test_worker().root.entries[i].sort_value, SCORE_NONE);
    }

    // Without a hash move the canonical order decides among quiet moves.
    set(START_FEN);
    fresh();
    init_root();
    EXPECT_EQ(root_texts(),
              "b1a3 b1c3 g1f3 g1h3 a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4");
}

// At depth 1 every move gets the full window and an exact score; the lines are printed
// once, after the last move, and the best line goes into the table.
TEST_F(Root, FirstPassScoresEveryMoveExactly) {
    set(MATE_IN_ONE);
    init_root();
    const int count = test_worker().root.count;
    ASSERT_GT(count, 5);
    std::string out;
    int v = pass(1, &out);
    EXPECT_EQ(v, 29999);
    EXPECT_EQ(test_worker().best.move, mv("a1a8"));
    EXPECT_EQ(test_worker().best.value, 29999);
    EXPECT_EQ(test_worker().best.bound, BOUND_EXACT);
    EXPECT_EQ(test_worker().best.depth, 1);
    EXPECT_EQ(test_worker().best.pv[0], mv("a1a8"));
    EXPECT_EQ(test_worker().best.pv[1], 0);
    EXPECT_EQ(test_worker().root.entries[0].move, mv("a1a8"));
    for (int i = 0; i < count; i++) {
        const root_entry& e = test_worker().root.entries[i];
        EXPECT_EQ(e.depth, 1);
        EXPECT_EQ(e.bound, BOUND_EXACT) << text_of(e.move);
        EXPECT_EQ(e.sort_value, e.value);
        EXPECT_EQ(e.pv[0], e.move);
    }
    expect_list_ordered("depth 1");
    std::vector<std::string> lines = lines_starting(out, "info multipv ");
    ASSERT_EQ(lines.size(), 1u) << out;
    EXPECT_EQ(lines[0].rfind("info multipv 1 depth 1 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("score mate 1 "), std::string::npos) << lines[0];
    EXPECT_EQ(lines_starting(out, "info currmove").size(), 0u);
    EXPECT_GE(test_worker().counters.node_count, count + 1);

    hash_probe_result r;
    ASSERT_TRUE(hash_probe(board->key_position, &r));
    EXPECT_EQ(r.best_move, mv("a1a8"));
}

// A move outside the shown line that beats it in the zero-window search signals the
// change, cancels an easy move or pending stop, and is searched again to an exact score.
TEST_F(Root, FailHighReplacesTheBestMove) {
    set(MATE_IN_ONE);
    init_root();
    std::string out;
    pass(1, &out);
    // Put the mate last, as if an earlier iteration had misjudged it.
    root_entry mate = test_worker().root.entries[0];
    const int count = test_worker().root.count;
    for (int i = 0; i + 1 < count; i++) test_worker().root.entries[i] = test_worker().root.entries[i + 1];
    test_worker().root.entries[count - 1] = mate;
    test_worker().progress.best_changed = false;
    test_worker().progress.easy_move = true;
    test_worker().progress.want_stop = true;
    test_worker().progress.previous_value = test_worker().best.value;

    int v = pass(2, &out);
    EXPECT_EQ(v, 29999);
    EXPECT_TRUE(test_worker().progress.best_changed);
    EXPECT_FALSE(test_worker().progress.easy_move);
    EXPECT_FALSE(test_worker().progress.want_stop);
    EXPECT_EQ(test_worker().best.move, mv("a1a8"));
    EXPECT_EQ(test_worker().best.value, 29999);
    EXPECT_EQ(test_worker().best.bound, BOUND_EXACT);
    EXPECT_EQ(test_worker().best.depth, 2);
    EXPECT_EQ(test_worker().root.entries[0].move, mv("a1a8"));
    EXPECT_EQ(test_worker().root.entries[0].bound, BOUND_EXACT);

    // Moves that failed low hold an upper bound that sorts behind every exact score.
    bool seen_upper = false;
    int uppers = 0;
    for (int i = 0; i < count; i++) {
        const root_entry& e = test_worker().root.entries[i];
        EXPECT_EQ(e.depth, 2);
        if (e.bound == BOUND_UPPER) {
            seen_upper = true;
            uppers++;
            EXPECT_EQ(e.sort_value, -30000);
        } else {
            EXPECT_FALSE(seen_upper) << "exact entry after an upper bound at " << i;
            EXPECT_EQ(e.sort_value, e.value);
        }
    }
    EXPECT_GT(uppers, 0);
    expect_list_ordered("depth 2");
    // Lines appear after the first move and after the move that entered them, not after
    // the moves that failed low.
    std::vector<std::string> lines = lines_starting(out, "info multipv ");
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), (size_t)(count - uppers));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("score mate 1 "), std::string::npos) << lines.back();
}

// With more lines asked for than there are moves, every move is searched with the full
// window, and each report shows all of them.
TEST_F(Root, MultiPvBeyondTheMoveCount) {
    set_option("MultiPV", "3");
    set("3k4/8/8/8/8/2N5/6PP/r6K w - - 0 1");
    init_root();
    ASSERT_EQ(test_worker().root.count, 2);
    std::string out;
    pass(1, &out);
    std::vector<std::string> lines = lines_starting(out, "info multipv ");
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0].rfind("info multipv 1 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("info multipv 2 ", 0), 0u);

    pass(2, &out);
    lines = lines_starting(out, "info multipv ");
    EXPECT_EQ(lines.size(), 4u) << out;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(test_worker().root.entries[i].depth, 2);
        EXPECT_EQ(test_worker().root.entries[i].bound, BOUND_EXACT);
    }
    EXPECT_FALSE(test_worker().progress.best_changed);
}

TEST_F(Root, SingleReplyInCheckKeepsTheIterationDepth) {
    set(SINGLE_REPLY);
    init_root();
    ASSERT_EQ(test_worker().root.count, 1);
    std::string out;
    pass(1, &out);
    // The reply is searched at depth 1, so the opponent's moves are searched below it;
    // at depth 0 it would be a quiescence node at height 1 with nothing to search.
    EXPECT_GE(test_worker().counters.seldepth, 2);
    EXPECT_EQ(test_worker().root.entries[0].bound, BOUND_EXACT);
    EXPECT_EQ(test_worker().best.move, mv("h1h2"));
}

TEST_F(Root, EmptyListReturnsNoScore) {
    set("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    init_root();
    EXPECT_EQ(test_worker().root.count, 0);
    std::string out;
    EXPECT_EQ(pass(1, &out), SCORE_NONE);
    EXPECT_EQ(test_worker().counters.node_count, 1);
    EXPECT_EQ(test_worker().best.move, 0);
    EXPECT_EQ(lines_starting(out, "info multipv").size(), 0u);
}

// A value 40 or more below the last iteration's marks a drop and cancels an easy move and
// a pending stop; a smaller fall clears the mark; the first iteration never marks.
TEST_F(Root, RecordBestTracksValueDrops) {
    const move_code line[3] = {0x0123, 0x0456, 0};
    const struct {
        int depth, value;
        bool dropped;
        bool flags_cancelled;
    } cases[] = {{2, 60, true, true}, {2, 61, false, false}, {5, -200, true, true}, {1, -500, false, false}};
    for (const auto& c : cases) {
        const bool before = c.depth > 1 ? !c.dropped : true;
        test_worker().progress.previous_value = 100;
        test_worker().progress.value_dropped = before;
        test_worker().progress.easy_move = true;
        test_worker().progress.want_stop = true;
        search_record_best(&test_worker(), 0x0123, c.value, BOUND_EXACT, c.depth, line);
        EXPECT_EQ(test_worker().best.move, 0x0123);
        EXPECT_EQ(test_worker().best.value, c.value);
        EXPECT_EQ(test_worker().best.depth, c.depth);
        EXPECT_EQ(test_worker().best.pv[1], 0x0456);
        EXPECT_EQ(test_worker().best.pv[2], 0);
        EXPECT_EQ(test_worker().progress.value_dropped, c.depth > 1 ? c.dropped : before) << c.value;
        EXPECT_EQ(test_worker().progress.easy_move, !c.flags_cancelled) << c.value;
        EXPECT_EQ(test_worker().progress.want_stop, !c.flags_cancelled) << c.value;
    }
}

struct run_case {
    const char* fen;
    int depth, mate;
    double wtime;
    const char* allocation;
    int iterations;
    const char* why;
};

// How many iterations a whole search completes under the depth rules and a zero budget.
TEST_F(Root, RunStopsByTheDepthRules) {
    const run_case cases[] = {
        {START_FEN, 0, -1, -1, "100", 1, "depth 0 still completes one iteration"},
        {START_FEN, 3, -1, -1, "100", 3, "depth 3"},
        {MATE_IN_ONE, -1, 1, -1, "100", 1, "mate 1 limits the depth to 1"},
        {MATE_IN_ONE, -1, 2, -1, "100", 3, "mate 2 limits the depth to 3"},
        {SINGLE_REPLY, -1, -1, -1, "100", 4, "a single legal move: four iterations"},
        {SINGLE_REPLY, 7, -1, -1, "100", 4, "a single legal move overrides the depth asked for"},
        {START_FEN, -1, -1, 60, "0", 1, "a soft limit of 0 stops after the first iteration"},
    };
    for (const run_case& c : cases) {
        set_option("Time Allocation", c.allocation);
        set(c.fen);
        fresh();
        go_request r;
        r.depth = c.depth;
        r.mate = c.mate;
        r.wtime = c.wtime;
        search_prepare(&test_shared(), &test_worker());
        search_set_limits(&test_shared(), &r, board->side_to_move);
        gen_legal(&test_shared().go_moves, board.get());
        search_run(&test_worker(), board.get());
        EXPECT_EQ(test_worker().progress.depth, c.iterations) << c.why;
        EXPECT_TRUE(move_is_legal(board.get(), test_worker().best.move)) << c.why;
        EXPECT_GE(test_worker().best.depth, 1) << c.why;
        EXPECT_TRUE(test_shared().flow.can_stop) << c.why;
    }

    // Without a legal move the search still ends, with no move.
    set("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    fresh();
    go_request r;
    search_prepare(&test_shared(), &test_worker());
    search_set_limits(&test_shared(), &r, board->side_to_move);
    gen_legal(&test_shared().go_moves, board.get());
    search_run(&test_worker(), board.get());
    EXPECT_EQ(test_worker().best.move, 0);
}

}  // namespace
