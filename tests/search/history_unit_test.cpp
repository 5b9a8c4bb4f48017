// The history of quiet moves: killers, scores and the tried and success counts, with their
// update rules and the table index.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/notation.h"
#include "search/history.h"
#include "support/engine_fixture.h"
#include "support/search_fixture.h"

namespace {

// Six characters hold the longest coordinate form, a promotion such as "e7e8q", and its
// terminating zero.
std::string text(int move) {
    char t[6];
    move_format(move, false, t);
    return t;
}

// Each test starts from the worker's fresh history: killers and scores at 0, tried and success
// counts at 1. The expected numbers below build on those start values, so SetUp has to run before
// anything is recorded.
class History : public ::testing::Test {
protected:
    // Holds no usable position until set() is called; mv() and history_index() both read it, so
    // set() comes first in each test.
    std::unique_ptr<board_state> board{new board_state};
    void SetUp() override { test_search_fresh(); }
    void set(const char* fen) { test_board(board.get(), fen); }
    // Parses against the current position. EXPECT is used because a fatal ASSERT cannot sit in a
    // function that returns a value; a bad move is reported with its text and the test goes on
    // with 0.
    move_code mv(const char* t) {
        move_code m = move_parse(t, board.get());
        EXPECT_NE(m, 0) << t;
        return m;
    }
};

TEST_F(History, CaptureCutoffsAndCapturesAreNotCounted) {
    set("4k3/8/8/3p4/4P3/8/8/4K1N1 w - - 0 1");
    move_code capture = mv("e4d5"), quiet = mv("g1f3"), other = mv("e1d2");
    const move_code before_capture[] = {quiet};
    // A cutoff by a capture charges nothing to the quiet moves searched before it, so the count
    // stays at its start value of 1.
    history_record_cutoff(&test_worker().history, board.get(), capture, before_capture, 1);
    EXPECT_EQ(test_worker().history.history_tried[history_index(quiet, board.get())], 1);
    // Depth 9 would add 81 to a quiet move's score and fill the killer slot at height 2; a capture
    // does neither.
    history_record_best(&test_worker().history, board.get(), capture, 9, 2);
    EXPECT_EQ(test_worker().history.killers[2][0], 0);
    EXPECT_EQ(test_worker().history.history_score[history_index(capture, board.get())], 0);

    // Now the cutoff move is quiet. Of the two moves searched before it, only the quiet one gains
    // a try (1 to 2) without a success, while the capture stays at 1. The cutoff move itself gains
    // a success (1 to 2).
    const move_code mixed[] = {capture, quiet};
    history_record_cutoff(&test_worker().history, board.get(), other, mixed, 2);
    EXPECT_EQ(test_worker().history.history_tried[history_index(capture, board.get())], 1);
    EXPECT_EQ(test_worker().history.history_tried[history_index(quiet, board.get())], 2);
    EXPECT_EQ(test_worker().history.history_success[history_index(quiet, board.get())], 1);
    EXPECT_EQ(test_worker().history.history_success[history_index(other, board.get())], 2);
}

TEST_F(History, BestMoveFeedsKillersAndScores) {
    set(START_FEN);
    move_code a = mv("g1f3"), b = mv("b1c3");
    // The score grows by the depth squared: 10 * 10 = 100 here, 3 * 3 = 9 for the next move.
    history_record_best(&test_worker().history, board.get(), a, 10, 4);
    EXPECT_EQ(test_worker().history.history_score[history_index(a, board.get())], 100);
    EXPECT_EQ(test_worker().history.killers[4][0], a);
    EXPECT_EQ(test_worker().history.killers[4][1], 0);
    // A new killer takes slot 0 and pushes the previous one to slot 1.
    history_record_best(&test_worker().history, board.get(), b, 3, 4);
    EXPECT_EQ(test_worker().history.killers[4][0], b);
    EXPECT_EQ(test_worker().history.killers[4][1], a);
    EXPECT_EQ(test_worker().history.history_score[history_index(b, board.get())], 9);
    // Shifting here would put b in both slots and lose a. The score is still added: 9 + 9 = 18.
    history_record_best(&test_worker().history, board.get(), b, 3, 4);  // already the first killer: no shift
    EXPECT_EQ(test_worker().history.killers[4][0], b);
    EXPECT_EQ(test_worker().history.killers[4][1], a);
    EXPECT_EQ(test_worker().history.history_score[history_index(b, board.get())], 18);
    // Killers are kept per height, so the neighbours of height 4 stay empty.
    EXPECT_EQ(test_worker().history.killers[3][0], 0);
    EXPECT_EQ(test_worker().history.killers[5][0], 0);
}

// Reaching 16384 halves the whole table, rounding up: 1 stays 1 and 0 stays 0.
TEST_F(History, ScoresAreHalvedRoundingUp) {
    set(START_FEN);
    move_code a = mv("g1f3");
    int ai = history_index(a, board.get());
    // 16283 + 100 = 16383, one short of the limit. Slots 10 to 13 stand for other moves and must
    // differ from ai.
    test_worker().history.history_score[ai] = 16283;
    test_worker().history.history_score[10] = 1;
    test_worker().history.history_score[11] = 3;
    test_worker().history.history_score[12] = 16383;
    history_record_best(&test_worker().history, board.get(), a, 10, 0);
    EXPECT_EQ(test_worker().history.history_score[ai], 16383);  // just below: nothing halved
    EXPECT_EQ(test_worker().history.history_score[12], 16383);
    // 16284 + 100 = 16384 reaches the limit, so slots that were not updated shrink too: 3 becomes
    // (3 + 1) / 2 = 2 and 16383 becomes 8192.
    test_worker().history.history_score[ai] = 16284;
    history_record_best(&test_worker().history, board.get(), a, 10, 0);
    EXPECT_EQ(test_worker().history.history_score[ai], 8192);
    EXPECT_EQ(test_worker().history.history_score[10], 1);
    EXPECT_EQ(test_worker().history.history_score[11], 2);
    EXPECT_EQ(test_worker().history.history_score[12], 8192);
    EXPECT_EQ(test_worker().history.history_score[13], 0);
}

TEST_F(History, CountersAreHalvedBeforeReachingTheScale) {
    set(START_FEN);
    move_code cut = mv("b1c3"), failed = mv("g1f3");
    int ci = history_index(cut, board.get()), fi = history_index(failed, board.get());
    // One more try takes each tried count from 16383 to 16384, which is halved to 8192.
    test_worker().history.history_tried[ci] = 16383;
    test_worker().history.history_success[ci] = 16383;
    test_worker().history.history_tried[fi] = 16383;
    test_worker().history.history_success[fi] = 5;
    const move_code searched[] = {failed};
    history_record_cutoff(&test_worker().history, board.get(), cut, searched, 1);
    EXPECT_EQ(test_worker().history.history_tried[ci], 8192);
    EXPECT_EQ(test_worker().history.history_success[ci], 8192);
    EXPECT_EQ(test_worker().history.history_tried[fi], 8192);
    // The failed move gained no success, yet its count is halved along with its tries, rounding
    // up: (5 + 1) / 2 = 3. This roughly keeps the ratio of the two.
    EXPECT_EQ(test_worker().history.history_success[fi], 3);
}

// Castling is indexed by where the king lands, not by the rook square the move names.
TEST_F(History, CastlingIndexUsesTheKingDestination) {
    // The king ends on the c or g file wherever it started. From b1 with the rook on a1 it lands
    // on c1, moving away from the rook's square; from g1 with the rook on f1 it also goes to c1,
    // as that rook stands on its left. The last row is an ordinary rook move, indexed by its own
    // target.
    const struct {
        const char* fen;
        move_code move;
        int piece;
        const char* king_to;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", code_of("e1", "h1", MOVE_CASTLE), W_KING, "g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", code_of("e1", "a1", MOVE_CASTLE), W_KING, "c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", code_of("e8", "h8", MOVE_CASTLE), B_KING, "g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", code_of("e8", "a8", MOVE_CASTLE), B_KING, "c8"},
        {"4k3/8/8/8/8/8/8/RK5R w AH - 0 1", code_of("b1", "a1", MOVE_CASTLE), W_KING, "c1"},
        {"4k3/8/8/8/8/8/8/RK5R w AH - 0 1", code_of("b1", "h1", MOVE_CASTLE), W_KING, "g1"},
        {"4k3/8/8/8/8/8/8/5RK1 w F - 0 1", code_of("g1", "f1", MOVE_CASTLE), W_KING, "c1"},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", code_of("h1", "h5"), W_ROOK, "h5"},
    };
    for (const auto& c : cases) {
        set(c.fen);
        // Each piece kind has a block of 64 entries, one per target square. The piece is looked up
        // on the board, so the index must be taken before the move is played.
        EXPECT_EQ(history_index(c.move, board.get()), piece_index[c.piece] * 64 + square_to_64[sq(c.king_to)])
            << c.fen << " " << text(c.move);
    }
}

TEST_F(History, ResetRestoresTheStartValues) {
    set(START_FEN);
    // These two calls disturb all four tables, so that the reset has something to undo: a killer
    // at height 7 and a score of 25, then a success for g1f3 and a try for a2a3.
    history_record_best(&test_worker().history, board.get(), mv("g1f3"), 5, 7);
    const move_code searched[] = {mv("a2a3")};
    history_record_cutoff(&test_worker().history, board.get(), mv("g1f3"), searched, 1);
    history_reset(&test_worker().history);
    // ASSERT stops at the first wrong entry instead of reporting hundreds of them.
    for (int h = 0; h < HEIGHT_LIMIT; h++) {
        ASSERT_EQ(test_worker().history.killers[h][0], 0);
        ASSERT_EQ(test_worker().history.killers[h][1], 0);
    }
    for (int i = 0; i < 768; i++) {
        ASSERT_EQ(test_worker().history.history_score[i], 0);
        ASSERT_EQ(test_worker().history.history_tried[i], 1);
        ASSERT_EQ(test_worker().history.history_success[i], 1);
    }
}

}  // namespace
