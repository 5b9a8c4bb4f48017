// The searches on crafted positions: the steps every node opens with (draws, mate
// distance), the check test, the quiescence search (stand pat, delta pruning, checks,
// evasions, lone-king stalemate) and the full-width search (table cut-offs, null move and
// its verification, futility, history pruning, extensions, positions without moves).
// Scores that depend on the evaluation are compared with eval_position itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "board/board_checks.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "eval/eval.h"
#include "search/hash.h"
#include "search/node.h"
#include "search/params.h"
#include "search/picker.h"
#include "search/quiesce.h"
#include "search/search.h"
#include "support/engine_fixture.h"
#include "support/option_guard.h"
#include "support/search_fixture.h"

namespace {

const char* const FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
// White is in check and Kh2 is the only move; after it Black has no capture and no safe check.
const char* const SINGLE_REPLY = "3k4/8/8/8/8/8/5PP1/r6K w - - 0 1";

class SearchBench : public ::testing::Test {
protected:
    // The board the searches work on: the fresh worker's own.
    board_state* board = nullptr;
    option_guard options;
    bool saved_reads_input = true;
    bool saved_muted = false;
    move_code line[HEIGHT_LIMIT + 1];

    void SetUp() override {
        test_engine_init();
        saved_reads_input = search_reads_input;
        saved_muted = uci_output_muted;
        search_reads_input = false;
        uci_output_muted = true;
        test_search_fresh();
        board = &test_worker().board;
        fresh();
    }
    void TearDown() override {
        options.restore();
        hash_clear();
        search_reads_input = saved_reads_input;
        uci_output_muted = saved_muted;
    }
    // The state a search starts from: empty tables, counters at 0, no poll in sight.
    void fresh() {
        stopwatch_reset(&test_shared().clock.watch);
        stopwatch_start(&test_shared().clock.watch);
        hash_clear();
        hash_new_search();
        history_reset(&test_worker().history);
        search_read_parameters(&test_shared().params);
        test_worker().counters.node_count = 0;
        test_worker().counters.seldepth = 0;
        test_worker().counters.tbhit_count = 0;
        test_shared().flow.can_stop = false;
        test_worker().counters.poll_countdown = 1 << 30;
        line[0] = 0;
    }
    void set(const char* fen) { test_board(board, fen); }
    void set_option(const char* name, const char* value) {
        options.set(name, value);
        search_read_parameters(&test_shared().params);
    }
    move_code mv(const char* text) {
        move_code m = move_parse(text, board);
        EXPECT_NE(m, 0) << text;
        return m;
    }
    void play(const char* text) {
        undo_record undo;
        board_make_move(board, mv(text), &undo);
    }
    int eval() { return eval_position(board); }
    int draw() { return eval_draw_value(board); }
    long long nodes() { return test_worker().counters.node_count; }
    int quiesce(int alpha, int beta, int depth = 0, int height = 1) {
        return search_quiesce(&test_worker(), alpha, beta, depth, height, line);
    }
    int node(int alpha, int beta, int depth, int height, int type) {
        return search_node(&test_worker(), alpha, beta, depth, height, line, type);
    }
    // Nodes one search visits from a clean start.
    long long count(int alpha, int beta, int depth, int type) {
        fresh();
        node(alpha, beta, depth, 1, type);
        return nodes();
    }
    bool stored() {
        hash_probe_result r;
        return hash_probe(board->key_position, &r);
    }
};

class Quiesce : public SearchBench {};
class Node : public SearchBench {};

bool really_checks(board_state* board, int move) {
    undo_record undo;
    board_make_move(board, move, &undo);
    attack_info info;
    attack_find_checkers(board, &info);
    board_unmake_move(board, move, &undo);
    return info.checker_count != 0;
}

// ---------------------------------------------------------------------------------------
// Check test

TEST_F(Node, MoveGivesCheckByEveryRoute) {
    const struct {
        const char* fen;
        const char* move;
        bool check;
        const char* why;
    } cases[] = {
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4d6", true, "knight"},
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4c5", false, "knight elsewhere"},
        {"4k3/8/8/8/8/3B4/8/4K3 w - - 0 1", "d3b5", true, "bishop"},
        {"4k3/8/8/8/8/3B4/8/4K3 w - - 0 1", "d3c4", false, "bishop off the diagonal"},
        {"4k3/3p4/8/8/8/3B4/8/4K3 w - - 0 1", "d3b5", false, "bishop blocked"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", true, "rook along the rank"},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1h5", true, "queen from afar"},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d7", true, "queen next to the king"},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d2", false, "queen quiet"},
        {"4k3/8/5P2/8/8/8/8/4K3 w - - 0 1", "f6f7", true, "pawn push"},
        {"8/8/8/2k5/8/8/3P4/4K3 w - - 0 1", "d2d4", true, "double push"},
        {"8/8/8/2k5/8/8/3P4/4K3 w - - 0 1", "d2d3", false, "single push"},
        {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", "e4c3", true, "discovered by a rook"},
        {"4k3/8/8/8/4P3/8/8/4R1K1 w - - 0 1", "e4e5", false, "blocker stays on the line"},
        {"4k3/8/8/8/4N3/8/8/4B1K1 w - - 0 1", "e4c3", false, "a bishop behind does not see along a file"},
        {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2d3", true, "king uncovers its rook"},
        {"4k3/8/8/8/8/8/4K3/4R3 w - - 0 1", "e2e3", false, "king stays on the file"},
        {"4k3/8/8/1N6/B7/8/8/4K3 w - - 0 1", "b5a3", true, "discovered on a diagonal"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", true, "castling rook checks"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false, "castling without check"},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", true, "queen-side castling checks"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", true, "queen promotion"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", false, "knight promotion"},
        {"8/1P1k4/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", true, "knight promotion checks"},
        {"8/1P1k4/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", false, "queen promotion does not"},
        {"8/3k4/8/2pP4/8/8/8/4K3 w - c6 0 1", "d5c6", true, "en passant, direct"},
        {"8/8/8/R1pP3k/8/8/8/4K3 w - c6 0 1", "d5c6", true, "en passant uncovers a rook"},
        {"8/8/8/2pP4/8/8/8/k3K3 w - c6 0 1", "d5c6", false, "en passant without check"},
        {"r3k3/8/8/8/8/8/8/4K3 b - - 0 1", "a8a1", true, "Black's rook"},
    };
    for (const auto& c : cases) {
        set(c.fen);
        move_code m = mv(c.move);
        ASSERT_TRUE(move_is_legal(board, m)) << c.why;
        std::unique_ptr<board_state> before(new board_state(*board));
        EXPECT_EQ(move_gives_check(m, board), c.check) << c.why;
        EXPECT_EQ(really_checks(board, m), c.check) << "case itself: " << c.why;
        EXPECT_EQ(board->key_position, before->key_position) << c.why;
    }
}

TEST_F(Node, MoveGivesCheckAgreesWithPlayingTheMove) {
    int checks = 0, moves = 0;
    for (int f = 0; f < WALK_FEN_COUNT; f++) {
        random_walk(WALK_FENS[f], 7 + f, 3, 40, [&](board_state* b) {
            move_list list;
            gen_legal(&list, b);
            for (int i = 0; i < list.size; i++) {
                bool expected = really_checks(b, list.moves[i]);
                ASSERT_EQ(move_gives_check(list.moves[i], b), expected) << text_of(list.moves[i]);
                checks += expected;
                moves++;
            }
        });
    }
    EXPECT_GT(checks, 200);
    EXPECT_GT(moves, 20000);
}

// ---------------------------------------------------------------------------------------
// The opening steps of every node

TEST_F(Node, DrawCheck) {
    const struct {
        const char* fen;
        bool draw;
        const char* why;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 101 60", true, "past fifty moves"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 60", true, "fifty moves"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99 60", false, "one ply short"},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 100 60", false, "mate on the hundredth ply"},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 101 60", true, "mate after the hundredth ply"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true, "bare kings"},
        {"4k3/8/8/8/8/8/8/3NK3 w - - 0 1", true, "a lone knight"},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false, "a queen"},
    };
    for (const auto& c : cases) {
        set(c.fen);
        EXPECT_EQ(search_draw_check(board), c.draw) << c.why;
    }

    // One earlier occurrence four plies back is enough.
    set(START_FEN);
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(search_draw_check(board)) << i;
        play(moves[i]);
    }
    EXPECT_TRUE(search_draw_check(board));
}

TEST_F(Node, MateDistanceNarrowsTheWindow) {
    const struct {
        const char* fen;
        int alpha, beta, height;
        bool ends;
        int alpha_after, beta_after, score;
    } cases[] = {
        {START_FEN, -30000, 30000, 3, false, -29995, 29996, 0},
        {FOOLS_MATE, -30000, 30000, 1, false, -29999, 29998, 0},
        {START_FEN, 29990, 30000, 10, true, 0, 0, 29989},
        {START_FEN, -30000, -29997, 3, true, 0, 0, -29995},
        {FOOLS_MATE, -30000, -29999, 1, true, 0, 0, -29999},
        {START_FEN, 0, 100, 5, false, 0, 100, 0},
        {START_FEN, -29990, -29980, 10, false, -29988, -29980, 0},
        {START_FEN, 29900, 29995, 4, false, 29900, 29995, 0},
        {START_FEN, 29900, 29995, 5, false, 29900, 29994, 0},
    };
    for (const auto& c : cases) {
        set(c.fen);
        int alpha = c.alpha, beta = c.beta, score = 12345;
        bool ends = search_mate_distance(board, &alpha, &beta, c.height, &score);
        std::string what = std::to_string(c.alpha) + "," + std::to_string(c.beta) + " at " + std::to_string(c.height);
        ASSERT_EQ(ends, c.ends) << what;
        if (ends) {
            EXPECT_EQ(score, c.score) << what;
        } else {
            EXPECT_EQ(alpha, c.alpha_after) << what;
            EXPECT_EQ(beta, c.beta_after) << what;
        }
    }
}

TEST_F(Node, NodeBeginCountsAndEmptiesTheLine) {
    line[0] = 0x123;
    node_begin(&test_worker(), 7, line);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(nodes(), 1);
    EXPECT_EQ(test_worker().counters.seldepth, 7);
    node_begin(&test_worker(), 3, line);
    EXPECT_EQ(test_worker().counters.seldepth, 7);
    EXPECT_EQ(test_worker().counters.poll_countdown, (1 << 30) - 2);
}

// ---------------------------------------------------------------------------------------
// Quiescence

TEST_F(Quiesce, QuietPositionReturnsItsEvaluation) {
    const char* fens[] = {"4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1"};
    for (const char* fen : fens) {
        set(fen);
        fresh();
        line[0] = 0x55;
        EXPECT_EQ(quiesce(-30000, 30000), eval()) << fen;
        EXPECT_EQ(line[0], 0);
        EXPECT_EQ(nodes(), 1);
    }
}

// In check there is no stand pat and no delta pruning: every evasion is searched, and
// without one the side is mated.
TEST_F(Quiesce, InCheckEveryEvasionIsSearched) {
    set("4k3/8/8/8/1b6/8/8/1R2K1N1 w - - 0 1");
    move_list legal;
    gen_legal(&legal, board);
    ASSERT_GE(legal.size, 4);
    quiesce(29000, 29001, 0, 1);
    // Each reply's own stand pat ends it at once.
    EXPECT_EQ(nodes(), 1 + legal.size);

    set(FOOLS_MATE);
    fresh();
    EXPECT_EQ(quiesce(-30000, 30000, 0, 5), 5 - 30000);
    fresh();
    EXPECT_EQ(quiesce(-30000, 30000, -3, 6), 6 - 30000);
}

struct delta_case {
    const char* fen;
    int alpha_over_eval;  // alpha = eval + this
    int width;            // beta = alpha + width
    bool searched;
    int skipped_value_over_eval;  // the score when the capture is skipped
    const char* why;
};

// With a null window, a capture that cannot lift the score to alpha even with 50 to spare
// is skipped; queen captures, promotions, captures of pawns about to promote and any
// open-window capture are always searched.
TEST_F(Quiesce, DeltaPruningSkipsHopelessCaptures) {
    const delta_case cases[] = {
        {"4k3/7p/8/3n4/8/8/7P/3RK3 w - - 0 1", 400, 1, false, 375, "knight capture: alpha - 25"},
        {"4k3/7p/8/3n4/8/8/7P/3RK3 w - - 0 1", 374, 1, true, 0, "knight capture: alpha + 1"},
        {"4k3/7p/8/3n4/8/8/7P/3RK3 w - - 0 1", 400, 100, true, 0, "open window"},
        {"4k3/7p/8/3r4/8/8/7P/3RK3 w - - 0 1", 400, 1, true, 0, "rook capture: alpha + 150"},
        {"4k3/7p/8/3q4/8/8/7P/3RK3 w - - 0 1", 3000, 1, true, 0, "queen capture"},
        {"8/1P5p/8/8/8/7n/7P/k3K3 w - - 0 1", 3000, 1, true, 0, "promotion"},
        {"4k3/7p/8/8/8/8/p6P/R3K3 w - - 0 1", 3000, 1, true, 0, "pawn on the capturer's second rank"},
        {"4k3/7p/8/8/8/p7/7P/R3K3 w - - 0 1", 400, 1, false, 150, "pawn on the third rank"},
        {"n3k3/8/8/3pP3/8/8/8/4K2N w - d6 0 1", 151, 1, false, 150, "en passant counts 100"},
        {"n3k3/8/8/3pP3/8/8/8/4K2N w - d6 0 1", 149, 1, true, 0, "en passant within reach"},
    };
    for (const delta_case& c : cases) {
        set(c.fen);
        fresh();
        ASSERT_FALSE(search_draw_check(board)) << c.why;
        int alpha = eval() + c.alpha_over_eval;
        // Depth -1: captures only, so the capture is the one move on offer.
        int v = quiesce(alpha, alpha + c.width, -1, 1);
        EXPECT_EQ(nodes() > 1, c.searched) << c.why;
        if (!c.searched) {
            EXPECT_EQ(v, eval() + c.skipped_value_over_eval) << c.why;
            EXPECT_EQ(line[0], 0) << c.why;
        }
    }
}

// Quiet checks are tried at the first quiescence ply only, and only when they do not lose
// the checking man.
TEST_F(Quiesce, QuietChecksOnlyAtDepthZero) {
    const struct {
        const char* fen;
        int depth;
        bool searched;
    } cases[] = {
        {"4k3/7p/8/8/4N3/8/7P/4K3 w - - 0 1", 0, true},
        {"4k3/7p/8/8/4N3/8/7P/4K3 w - - 0 1", -1, false},
        {"4k3/4p2p/8/8/4N3/8/7P/4K3 w - - 0 1", 0, false},
    };
    for (const auto& c : cases) {
        set(c.fen);
        fresh();
        quiesce(-30000, 30000, c.depth, 1);
        EXPECT_EQ(nodes() > 1, c.searched) << c.fen << " depth " << c.depth;
    }
}

TEST_F(Quiesce, HeightLimitReturnsTheEvaluation) {
    set("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    int expected = eval();
    EXPECT_EQ(quiesce(-30000, 30000, 0, 255), expected);
    EXPECT_EQ(nodes(), 1);
    fresh();
    EXPECT_EQ(node(-30000, 30000, 3, 255, NODE_PV), expected);
    EXPECT_EQ(nodes(), 1);
    fresh();
    EXPECT_NE(quiesce(-30000, 30000, 0, 254), expected) << "one ply earlier the queen is taken";
}

// A bare king in a corner whose every reachable neighbour is attacked is stalemated; a
// neighbour holding a loose enemy man is a way out.
TEST_F(Quiesce, LoneKingInACornerStalemated) {
    enum { STALEMATE, STAND_PAT, SEARCHED };
    const struct {
        const char* fen;
        int outcome;
    } cases[] = {
        {"7k/5Q2/8/8/8/8/8/K7 b - - 0 1", STALEMATE},
        {"k7/8/8/8/8/8/5q2/7K w - - 0 1", STALEMATE},
        {"7k/5Q1N/8/8/8/8/8/K7 b - - 0 1", STALEMATE},  // the knight it could take is defended
        {"7k/4Q3/8/8/8/8/8/K7 b - - 0 1", STAND_PAT},   // g8 is free
        {"6Nk/R7/8/8/8/8/8/K7 b - - 0 1", SEARCHED},    // the king takes the loose knight
    };
    for (const auto& c : cases) {
        set(c.fen);
        fresh();
        int v = quiesce(-30000, 30000, 0, 3);
        if (c.outcome == SEARCHED) {
            EXPECT_GT(nodes(), 1) << c.fen;
            EXPECT_NE(v, draw()) << c.fen;
        } else {
            EXPECT_EQ(nodes(), 1) << c.fen;
            EXPECT_EQ(v, c.outcome == STALEMATE ? draw() : eval()) << c.fen;
        }
    }
}

// The draw tests come before anything else, even inside a capture sequence; a mate on the
// hundredth ply still counts as mate.
TEST_F(Quiesce, DrawsAndFiftyMoveMates) {
    set(START_FEN);
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (const char* m : moves) play(m);
    EXPECT_EQ(quiesce(-30000, 30000, -2, 6), draw());
    EXPECT_EQ(nodes(), 1);

    set("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 100 60");
    fresh();
    EXPECT_EQ(quiesce(-30000, 30000, 0, 4), 4 - 30000);
    fresh();
    EXPECT_EQ(node(-30000, 30000, 2, 4, NODE_PV), 4 - 30000);
    set("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 101 60");
    fresh();
    EXPECT_EQ(quiesce(-30000, 30000, 0, 4), draw());
}

// ---------------------------------------------------------------------------------------
// Full-width search

// A repeated position is a draw before the table is even looked at.
TEST_F(Node, RepetitionIsADrawBeforeTheTableIsProbed) {
    set(START_FEN);
    const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (const char* m : moves) play(m);
    hash_store(board->key_position, 0, 10, 500, 30000);
    hash_new_search();
    EXPECT_EQ(node(100, 101, 6, 4, NODE_CUT), draw());
    EXPECT_EQ(nodes(), 1);
    EXPECT_EQ(hash_table.used_count, 0u) << "the old entry must not have been probed";
}

struct table_case {
    int lower, lower_depth, upper, upper_depth;
    int depth, height, alpha, beta, type;
    bool cut;
    int value;
    const char* why;
};

// Table cut-offs at non-PV nodes: each bound counts from its own depth on, a mate bound at
// any depth, equal bounds give the exact score, and PV nodes never cut off.
TEST_F(Node, TableCutOffs) {
    const table_case cases[] = {
        {250, 6, 30000, 0, 6, 1, 199, 200, NODE_CUT, true, 250, "lower bound deep enough"},
        {250, 6, 30000, 0, 7, 1, 199, 200, NODE_CUT, false, 0, "lower bound too shallow"},
        {250, 6, 30000, 0, 6, 1, 250, 251, NODE_CUT, false, 0, "lower bound below beta"},
        {-30000, 0, -250, 6, 6, 1, -200, -199, NODE_ALL, true, -250, "upper bound"},
        {-30000, 0, -250, 5, 6, 1, -200, -199, NODE_ALL, false, 0, "upper bound too shallow"},
        {40, 6, 40, 6, 6, 1, -100, 100, NODE_CUT, true, 40, "exact"},
        {250, 3, 30000, 0, 3, 1, 199, 200, NODE_PV, false, 0, "PV node"},
        {29992, 1, 30000, 0, 9, 4, 199, 200, NODE_CUT, true, 29988, "mate for the side to move"},
        {-30000, 0, -29992, 1, 9, 4, -200, -199, NODE_ALL, true, -29988, "mate against it"},
        {29744, 1, 30000, 0, 2, 1, 199, 200, NODE_CUT, false, 0, "29744 is no mate"},
    };
    const char* fen = "4k3/4p3/8/8/8/8/3PP3/4K3 w - - 0 1";
    for (const table_case& c : cases) {
        set(fen);
        fresh();
        if (c.lower > -30000) hash_store(board->key_position, 0, c.lower_depth, c.lower, 30000);
        if (c.upper < 30000) hash_store(board->key_position, 0, c.upper_depth, -30000, c.upper);
        int v = node(c.alpha, c.beta, c.depth, c.height, c.type);
        EXPECT_EQ(nodes() == 1, c.cut) << c.why;
        if (c.cut) {
            EXPECT_EQ(v, c.value) << c.why;
        }
    }
}

// Without a legal move the node is mated or stalemated, and stores nothing.
TEST_F(Node, PositionsWithoutMoves) {
    const struct {
        const char* fen;
        bool mated;
    } cases[] = {
        {FOOLS_MATE, true},
        {"7k/5Q2/8/8/8/8/PP6/K7 b - - 0 1", false},
        {"k7/P7/K7/8/8/8/8/8 b - - 0 1", false},
    };
    const int types[] = {NODE_PV, NODE_CUT, NODE_ALL};
    for (const auto& c : cases) {
        for (int type : types) {
            set(c.fen);
            fresh();
            int v = node(-500, 500, 3, 2, type);
            if (c.mated) {
                EXPECT_EQ(v, 2 - 30000) << c.fen;
            } else {
                EXPECT_EQ(v, draw()) << c.fen;
            }
            EXPECT_FALSE(stored()) << c.fen;
        }
    }
    set(FOOLS_MATE);
    fresh();
    EXPECT_EQ(node(-30000, 30000, 3, 2, NODE_PV), 2 - 30000);
}

// The null-move cut-off never returns a mate score.
TEST_F(Node, NullMoveCutOffIsCappedBelowMate) {
    const char* fen = "7k/8/6K1/8/8/8/8/R7 w - - 0 1";
    set(fen);
    int v = node(28999, 29000, 5, 1, NODE_CUT);
    EXPECT_EQ(v, 29744);
    EXPECT_EQ(line[0], 0);
    hash_probe_result r;
    ASSERT_TRUE(hash_probe(board->key_position, &r));
    EXPECT_EQ(r.best_move, 0);
    EXPECT_EQ(r.lower_bound, 29744);

    set_option("NullMove Pruning", "Never");
    set(fen);
    fresh();
    v = node(28999, 29000, 5, 1, NODE_CUT);
    EXPECT_GT(v, 29744) << "the real search finds the mate";
    EXPECT_NE(line[0], 0);
}

// A null-move cut-off leaves the line empty and stores no move; a searched fail high has a
// line. The null move needs a non-PV node, a piece besides the king and pawns, and a beta
// that is no mate score.
TEST_F(Node, NullMoveConditions) {
    const char* with_queen = "4k3/pp6/8/8/8/8/PPP5/3QK3 w - - 0 1";
    const char* pawns_only = "4k3/pp6/8/8/8/8/PPP5/4K3 w - - 0 1";
    const struct {
        const char* fen;
        const char* mode;
        int alpha, type;
        bool null_cut;
        const char* why;
    } cases[] = {
        {with_queen, "Always", -5001, NODE_CUT, true, "queen: null move"},
        {with_queen, "Always", -5001, NODE_ALL, true, "ALL node"},
        {with_queen, "Never", -5001, NODE_CUT, false, "switched off"},
        {with_queen, "Always", -5001, NODE_PV, false, "PV node"},
        {with_queen, "Always", -29746, NODE_CUT, false, "beta is a mate score"},
        {with_queen, "Always", -29745, NODE_CUT, true, "beta -29744"},
        {pawns_only, "Always", -5001, NODE_CUT, false, "king and pawns"},
    };
    for (const auto& c : cases) {
        set_option("NullMove Pruning", c.mode);
        set(c.fen);
        fresh();
        int v = node(c.alpha, c.alpha + 1, 2, 1, c.type);
        ASSERT_GT(v, c.alpha + 1) << c.why;
        EXPECT_EQ(line[0] == 0, c.null_cut) << c.why;
        hash_probe_result r;
        ASSERT_TRUE(hash_probe(board->key_position, &r)) << c.why;
        EXPECT_EQ(r.best_move == 0, c.null_cut) << c.why;
    }
}

// "Fail High" skips the null move when the evaluation is below beta, except at depths where
// the reduced search would be a quiescence search anyway.
TEST_F(Node, FailHighModeSkipsTheNullMoveBelowBeta) {
    set("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    const int e = eval();
    const struct {
        int depth, beta_over_eval;
        bool same;
    } cases[] = {{5, 200, false}, {4, 200, true}, {5, -200, true}};
    for (const auto& c : cases) {
        int beta = e + c.beta_over_eval;
        set_option("NullMove Pruning", "Always");
        long long always = count(beta - 1, beta, c.depth, NODE_CUT);
        set_option("NullMove Pruning", "Fail High");
        long long fail_high = count(beta - 1, beta, c.depth, NODE_CUT);
        EXPECT_EQ(always == fail_high, c.same) << "depth " << c.depth << " beta eval" << (c.beta_over_eval > 0 ? "+" : "")
                                               << c.beta_over_eval << ": " << always << " / " << fail_high;
    }
}

// "Endgame" verifies a null-move fail high only when the side to move has at most one
// piece besides its king; otherwise it cuts off like "Never".
TEST_F(Node, EndgameVerificationDependsOnThePieces) {
    const struct {
        const char* fen;
        bool verified;
    } cases[] = {
        {"8/5pkp/6p1/8/8/8/5PPP/2B1R1K1 w - - 0 1", false},
        {"8/5pkp/6p1/8/8/8/5PPP/4R1K1 w - - 0 1", true},
    };
    for (const auto& c : cases) {
        set(c.fen);
        int beta = eval() - 300;
        set_option("Verification Search", "Always");
        long long always = count(beta - 1, beta, 6, NODE_CUT);
        set_option("Verification Search", "Never");
        long long never = count(beta - 1, beta, 6, NODE_CUT);
        set_option("Verification Search", "Endgame");
        long long endgame = count(beta - 1, beta, 6, NODE_CUT);
        ASSERT_NE(always, never) << c.fen << ": the position must show the verification at all";
        EXPECT_EQ(endgame, c.verified ? always : never) << c.fen << ": " << always << " / " << never << " / " << endgame;
    }
}

struct futility_case {
    int depth;
    int alpha_over_eval;
    int type;
    const char* option;
    const char* value;
    bool pruned;
    const char* why;
};

// At the last two plies of a non-PV node, quiet moves whose optimistic value (evaluation
// plus margin) cannot pass alpha are not searched; the node then scores that value.
TEST_F(Node, FutilityPruningAtTheLastTwoPlies) {
    const futility_case cases[] = {
        {2, 301, NODE_CUT, nullptr, nullptr, true, "depth 2, 301 below alpha"},
        {2, 300, NODE_CUT, nullptr, nullptr, true, "depth 2, exactly at alpha"},
        {2, 299, NODE_CUT, nullptr, nullptr, false, "depth 2, 299 below alpha"},
        {2, 301, NODE_ALL, nullptr, nullptr, true, "ALL node"},
        {2, 301, NODE_PV, nullptr, nullptr, false, "PV node"},
        {2, 301, NODE_CUT, "Extended Futility Pruning", "false", false, "extended futility off"},
        {2, 501, NODE_CUT, "Extended Futility Margin", "500", true, "margin 500"},
        {2, 499, NODE_CUT, "Extended Futility Margin", "500", false, "margin 500, within reach"},
        {1, 101, NODE_CUT, nullptr, nullptr, true, "depth 1, 101 below alpha"},
        {1, 99, NODE_CUT, nullptr, nullptr, false, "depth 1, 99 below alpha"},
        {1, 101, NODE_CUT, "Extended Futility Pruning", "false", true, "depth 1 does not depend on the option"},
        {3, 5000, NODE_CUT, nullptr, nullptr, false, "depth 3"},
    };
    const char* fen = "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1";
    for (const futility_case& c : cases) {
        size_t mark = options.mark();
        if (c.option) set_option(c.option, c.value);
        set(fen);
        int margin = c.depth == 1 ? 100 : test_shared().params.ext_futility_margin;
        int alpha = eval() + c.alpha_over_eval;
        fresh();
        int v = node(alpha, alpha + 1, c.depth, 1, c.type);
        EXPECT_EQ(nodes() == 1, c.pruned) << c.why;
        if (c.pruned) {
            EXPECT_EQ(v, eval() + margin) << c.why;
            EXPECT_EQ(line[0], 0) << c.why;
        }
        if (c.option) {
            options.restore_to(mark);
            search_read_parameters(&test_shared().params);
        }
    }
}

// A checking move is extended, so it is never futility-pruned at depth 1.
TEST_F(Node, ChecksEscapeFutility) {
    set("4k3/pppp1ppp/8/8/8/8/PPPP1PPP/1R5K w - - 0 1");
    int alpha = eval() + 500;
    node(alpha, alpha + 1, 1, 1, NODE_CUT);
    EXPECT_GT(nodes(), 1) << "Re1+ must be searched";
    set("4k3/pppp1ppp/8/8/8/8/PPPP1PPP/N6K w - - 0 1");
    fresh();
    alpha = eval() + 500;
    node(alpha, alpha + 1, 1, 1, NODE_CUT);
    EXPECT_EQ(nodes(), 1) << "without a check everything is pruned";
}

// In check neither futility nor history pruning drops an evasion, at either of futility's
// depths: every quiet king move is searched although each is far below alpha and has a low
// cut-off rate.
TEST_F(Node, InCheckEveryEvasionIsSearched) {
    const char* fen = "4r1k1/8/8/8/8/8/8/R3K3 w - - 0 1";
    set(fen);
    move_list legal;
    gen_legal(&legal, board);
    ASSERT_EQ(legal.size, 4);
    for (int i = 0; i < legal.size; i++) ASSERT_FALSE(move_is_tactical(legal.moves[i], board));
    const int types[] = {NODE_CUT, NODE_ALL};
    for (int depth = 1; depth <= 2; depth++) {
        for (int type : types) {
            set(fen);
            fresh();
            for (int i = 0; i < 768; i++) {
                test_worker().history.history_tried[i] = 10;
                test_worker().history.history_success[i] = 1;
            }
            int alpha = eval() + 2000;
            node(alpha, alpha + 1, depth, 1, type);
            EXPECT_GE(nodes(), 1 + legal.size) << "depth " << depth << " type " << type;
        }
    }
}

// In check with a single legal reply, the reply keeps the node's depth: the opponent's
// moves below it are searched too, which reaches at least one ply deeper than the reply
// searched at depth 0 would.
TEST_F(Node, SingleReplyIsSearchedAtFullDepth) {
    const int types[] = {NODE_PV, NODE_CUT};
    for (int type : types) {
        set(SINGLE_REPLY);
        fresh();
        node(-30000, 30000, 1, 1, type);
        EXPECT_GE(test_worker().counters.seldepth, 3) << type;
    }
    // Without the extension the reply would be a quiescence node with nothing to search.
    set(SINGLE_REPLY);
    fresh();
    play("h1h2");
    quiesce(-30000, 30000, 0, 2);
    EXPECT_EQ(test_worker().counters.seldepth, 2);
}

struct history_case {
    int success, tried;  // every counter pair is set to this rate
    std::vector<std::pair<const char*, const char*>> options;
    int type;
    int searched;  // moves searched; -1 for all
    const char* why;
};

// History pruning at depth 1 in a node where every move fails low and no move is pruned
// otherwise: a move with a low cut-off rate is dropped once enough moves were searched.
TEST_F(Node, HistoryPruningDropsMovesWithLowRates) {
    const char* fen = "4k3/pp3ppp/8/8/8/8/PP3PPP/4K3 w - - 0 1";
    set(fen);
    move_list legal;
    gen_legal(&legal, board);
    const int alpha = eval() + 99;  // futility at depth 1 lets every move through
    // Every reply's stand pat must refute the move at once, so each searched move costs one
    // node.
    for (int i = 0; i < legal.size; i++) {
        ASSERT_FALSE(move_is_tactical(legal.moves[i], board));
        ASSERT_FALSE(move_gives_check(legal.moves[i], board));
        undo_record undo;
        board_make_move(board, legal.moves[i], &undo);
        int after = -eval_position(board);
        board_unmake_move(board, legal.moves[i], &undo);
        ASSERT_LE(after, alpha) << text_of(legal.moves[i]);
    }
    const int n = legal.size;
    const history_case cases[] = {
        {3, 10, {}, NODE_CUT, 3, "30 %: set 1 after three moves"},
        {5, 10, {}, NODE_CUT, 5, "50 %: set 2 after five moves"},
        {1, 1, {}, NODE_CUT, -1, "100 %: nothing"},
        {3, 10, {}, NODE_ALL, 3, "ALL node"},
        {3, 10, {}, NODE_PV, -1, "PV node"},
        {3, 10, {{"History PV Node 1", "true"}}, NODE_PV, 3, "PV node allowed"},
        {3, 10, {{"History Threshold 1", "0"}}, NODE_CUT, 5, "threshold 0 disables set 1"},
        {3, 10, {{"History Pruning 1", "false"}}, NODE_CUT, 5, "set 1 off"},
        {3, 10, {{"History Pruning 1", "false"}, {"History Pruning 2", "false"}}, NODE_CUT, -1, "both off"},
        {3, 10, {{"History Leaf Pruning 1", "false"}}, NODE_CUT, -1, "reduced, not dropped"},
        {3, 10, {{"History Move Skip 1", "1"}}, NODE_CUT, 1, "skip 1"},
        {3, 10, {{"History Depth 1", "2"}}, NODE_CUT, 5, "set 1 needs depth 2"},
        {6, 10, {{"History Threshold 2", "60"}}, NODE_CUT, -1, "60 % is not below 60 %"},
    };
    for (const history_case& c : cases) {
        size_t mark = options.mark();
        for (const auto& o : c.options) set_option(o.first, o.second);
        set(fen);
        fresh();
        for (int i = 0; i < 768; i++) {
            test_worker().history.history_tried[i] = (uint16_t)c.tried;
            test_worker().history.history_success[i] = (uint16_t)c.success;
        }
        int v = node(alpha, alpha + 1, 1, 1, c.type);
        EXPECT_LE(v, alpha) << c.why;
        EXPECT_EQ(nodes(), 1 + (c.searched < 0 ? n : c.searched)) << c.why;
        options.restore_to(mark);
        search_read_parameters(&test_shared().params);
    }
}

// A reduced move that fails high is searched again at the full depth. The first three
// moves (ordered first by their history scores) lose the queen and fail low; the fourth,
// with a low cut-off rate, is reduced by set 2 and fails high.
TEST_F(Node, ReducedMoveThatFailsHighIsSearchedAgain) {
    const char* fen = "4k3/8/2p1p1p1/1p6/8/8/5PPP/3Q2K1 w - - 0 1";
    set_option("NullMove Pruning", "Never");
    set_option("History Pruning 1", "false");
    set_option("History Move Skip 2", "3");
    set(fen);
    const int beta = eval() - 300;
    const char* blunders[] = {"d1a4", "d1d5", "d1h5"};
    auto run = [&](const char* research) {
        set_option("History ReSearch", research);
        set(fen);
        fresh();
        for (int i = 0; i < 768; i++) {
            test_worker().history.history_tried[i] = 10;
            test_worker().history.history_success[i] = 5;
        }
        for (int i = 0; i < 3; i++) test_worker().history.history_score[history_index(mv(blunders[i]), board)] = (uint16_t)(3000 - i);
        int v = node(beta - 1, beta, 3, 1, NODE_CUT);
        EXPECT_GE(v, beta) << research;
        return nodes();
    };
    long long with_research = run("true");
    long long without = run("false");
    EXPECT_GT(with_research, without);

    // Without reductions there is nothing to search again.
    set_option("History Pruning 2", "false");
    EXPECT_EQ(run("true"), run("false"));
}

}  // namespace
