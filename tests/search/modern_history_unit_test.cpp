// The Modern search's static-value correction: running averages per side by pawns, by men, by
// material and by the two moves before the node, bounded, kept from one search of a game to the
// next and emptied for a new game; the move-ordering tables between the searches of a game.
#include <gtest/gtest.h>

#include <memory>

#include "board/board.h"
#include "search/modern.h"
#include "search/modern_history.h"
#include "support/engine_fixture.h"

namespace {

class Correction : public ::testing::Test {
protected:
    std::unique_ptr<board_state> board{new board_state};
    std::unique_ptr<modern_history_record> history{new modern_history_record};
    void SetUp() override {
        test_board(board.get(), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
        modern_history_reset(history.get());
    }
    // Many searches of the fixture's position finding it worth 60 centipawns more.
    void learn_sixty() {
        for (int i = 0; i < 2000; i++) modern_correction_update(history.get(), board.get(), 10, 60);
    }
    // The correction of another position, set up in other.
    std::unique_ptr<board_state> other{new board_state};
    int correction_of(const char* fen) {
        test_board(other.get(), fen);
        return modern_correction(history.get(), other.get());
    }
};

TEST_F(Correction, MovesTowardWhatSearchesFoundFasterWhenDeeper) {
    EXPECT_EQ(modern_correction(history.get(), board.get()), 0);
    for (int i = 0; i < 20; i++) modern_correction_update(history.get(), board.get(), 4, 60);
    int shallow = modern_correction(history.get(), board.get());
    modern_history_reset(history.get());
    for (int i = 0; i < 20; i++) modern_correction_update(history.get(), board.get(), 12, 60);
    int deep = modern_correction(history.get(), board.get());
    EXPECT_GT(shallow, 0);
    EXPECT_GT(deep, shallow);
    EXPECT_LT(deep, 60);
    // Many searches agreeing bring it close to their value, never past it.
    for (int i = 0; i < 2000; i++) modern_correction_update(history.get(), board.get(), 10, -40);
    EXPECT_LE(modern_correction(history.get(), board.get()), -38);
    EXPECT_GE(modern_correction(history.get(), board.get()), -40);
}

TEST_F(Correction, IsBoundedAndBelongsToTheSideToMove) {
    // Each table is bounded: the pawns' one, with the men's step White's and Black's too, and
    // with the material's step the material's.
    int tables = modern_step(MODERN_CORRECTION_PIECES) ? 3 : 1;
    if (modern_step(MODERN_CORRECTION_MATERIAL)) tables++;
    const int limit = tables * CORRECTION_LIMIT;
    for (int i = 0; i < 2000; i++) modern_correction_update(history.get(), board.get(), 15, 5000);
    EXPECT_LE(modern_correction(history.get(), board.get()), limit);
    EXPECT_GE(modern_correction(history.get(), board.get()), limit - 3);
    board->side_to_move ^= 1;
    EXPECT_EQ(modern_correction(history.get(), board.get()), 0);
}

TEST_F(Correction, TellsApartTheMenBesideTheSamePawns) {
    if (!modern_step(MODERN_CORRECTION_PIECES)) GTEST_SKIP() << "the men's tables are not among the Modern steps";
    learn_sixty();
    EXPECT_NEAR(modern_correction(history.get(), board.get()), 60, 2);
    // The same pawns and Black's men, White's knight on c3 in place of b1: the pawns', Black's
    // (and the material's) tables hold, White's is empty.
    int shared = correction_of("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 2 3");
    ASSERT_EQ(other->key_pawns, board->key_pawns);
    EXPECT_GT(shared, 20);
    EXPECT_LT(shared, 55);
}

TEST_F(Correction, TellsApartTheMaterialBesideOtherPawnsAndMen) {
    if (!modern_step(MODERN_CORRECTION_MATERIAL)) GTEST_SKIP() << "the material's table is not among the Modern steps";
    learn_sixty();
    // Every pawn and man elsewhere but the same material: only the material's share holds.
    int shared = correction_of("rnbqkb1r/1ppppppp/p4n2/8/8/P1N5/1PPPPPPP/R1BQKBNR w KQkq - 0 3");
    ASSERT_EQ(other->key_material, board->key_material);
    EXPECT_GT(shared, 5);
    EXPECT_LT(shared, 30);
    // A man fewer: nothing holds.
    EXPECT_EQ(correction_of("rnbqkb1r/1ppppppp/p7/8/8/P1N5/1PPPPPPP/R1BQKBNR w KQkq - 0 3"), 0);
}

TEST_F(Correction, TellsApartTheMovesBeforeTheNode) {
    if (!modern_step(MODERN_CORRECTION_MOVES)) GTEST_SKIP() << "the moves' table is not among the Modern steps";
    // Unknown moves (the root's children, after a null move) have no slot; the two moves' order
    // counts.
    EXPECT_EQ(modern_correction_moves_slot(-1, 40), -1);
    EXPECT_EQ(modern_correction_moves_slot(40, -1), -1);
    int slot = modern_correction_moves_slot(100, 200);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, CORRECTION_SIZE);
    EXPECT_NE(modern_correction_moves_slot(200, 100), slot);
    for (int i = 0; i < 2000; i++) modern_correction_update(history.get(), board.get(), 10, 60, slot);
    int with_moves = modern_correction(history.get(), board.get(), slot);
    EXPECT_NEAR(with_moves, 60, 2);
    // The same position reached by other moves, or with them unknown, keeps only the board's
    // tables' share.
    int board_only = modern_correction(history.get(), board.get());
    EXPECT_GT(board_only, 20);
    EXPECT_LT(board_only, with_moves - 5);
    EXPECT_EQ(modern_correction(history.get(), board.get(), modern_correction_moves_slot(200, 100)), board_only);
}

TEST_F(Correction, OutlivesTheSearchesOfAGameButNotANewGame) {
    for (int i = 0; i < 20; i++) modern_correction_update(history.get(), board.get(), 15, 60);
    int kept = modern_correction(history.get(), board.get());
    ASSERT_NE(kept, 0);
    history->quiet[0][12][28] = 500;
    history->counter[7] = 0x123;
    modern_history_begin(history.get(), false);
    EXPECT_EQ(modern_correction(history.get(), board.get()), kept);
    // The move-ordering tables go on at half weight into the next search of the game (or start
    // empty, where that step is not played); the counter moves stay or go whole.
    bool keep = modern_step(MODERN_HISTORY_KEEP);
    EXPECT_EQ(history->quiet[0][12][28], keep ? 250 : 0);
    EXPECT_EQ(history->counter[7], keep ? 0x123 : 0);
    modern_history_begin(history.get(), true);
    EXPECT_EQ(modern_correction(history.get(), board.get()), 0);
    EXPECT_EQ(history->quiet[0][12][28], 0);
    EXPECT_EQ(history->counter[7], 0);
}

// The threats and checking squares a node's quiet order reads, and how they rank the quiet moves
// where those steps are played (with no history yet, so only they count).
class QuietOrder : public ::testing::Test {
protected:
    std::unique_ptr<board_state> board{new board_state};
    std::unique_ptr<modern_history_record> history{new modern_history_record};
    modern_history_view view;
    void set_up(const char* fen) {
        modern_history_reset(history.get());
        test_board(board.get(), fen);
        view = modern_history_at(history.get(), board.get(), -1, -1);
        modern_history_threats(&view);
    }
    static uint64_t bit(int file, int rank) { return 1ull << (rank * 8 + file); }
    int order(int from, int to) { return modern_quiet_order(&view, (from << 6) | to); }
};

TEST_F(QuietOrder, ThreatsAndCheckingSquaresByTheLeastAttacker) {
    // Black's e5 pawn attacks d4 and f4, its c6 knight b4, a5, d4, e7 and more, its a8 rook the
    // a-file down to a2; the queen's lines are nobody's threat.
    set_up("r3k3/8/2n5/4p3/3Q4/8/R6Q/4K3 w - - 0 1");
    EXPECT_EQ(view.threat_pawn, bit(3, 3) | bit(5, 3));
    EXPECT_TRUE(view.threat_minor & bit(1, 3));
    EXPECT_TRUE(view.threat_minor & bit(3, 3));
    EXPECT_FALSE(view.threat_pawn & bit(1, 3));
    EXPECT_TRUE(view.threat_rook & bit(0, 1));
    EXPECT_FALSE(view.threat_minor & bit(0, 1));
    // From White's side: a knight checks from d6, f6, c7 or g7; a rook from the open e-file and
    // the eighth rank up to a8's rook; a bishop from the diagonals.
    EXPECT_EQ(view.check_knight, bit(3, 5) | bit(5, 5) | bit(2, 6) | bit(6, 6));
    EXPECT_TRUE(view.check_rook & bit(4, 5));
    EXPECT_FALSE(view.check_rook & bit(4, 3));
    EXPECT_TRUE(view.check_rook & bit(0, 7));
    EXPECT_TRUE(view.check_bishop & bit(7, 4));
    // Black to move: the threats are White's.
    set_up("r3k3/8/2n5/4p3/3Q4/8/R6Q/4K3 b - - 0 1");
    EXPECT_EQ(view.threat_pawn, 0u);
    EXPECT_TRUE(view.threat_rook & bit(0, 7));
}

TEST_F(QuietOrder, ThreatenedPiecesStepOutFirstAndIntoThreatsLast) {
    if (!modern_step(MODERN_THREAT_ORDER)) GTEST_SKIP() << "the threats are not among the Modern steps";
    set_up("r3k3/8/2n5/4p3/3Q4/8/R6Q/4K3 w - - 0 1");
    const int d4 = 27, d1 = 3, h2 = 15, h1 = 7, f4 = 29, a2 = 8, b2 = 9, a3 = 16, a5 = 32;
    // The queen the pawn attacks steps away first; the other steps into the pawn's reach last.
    EXPECT_GT(order(d4, d1), order(h2, h1));
    EXPECT_LT(order(h2, f4), order(h2, h1));
    // The rook on a2 is attacked by a rook only, no lesser man: it gains nothing by leaving, and
    // loses by stepping where the knight reaches.
    EXPECT_EQ(order(a2, b2), order(a2, a3));
    EXPECT_LT(order(a2, a5), order(a2, b2));
}

TEST_F(QuietOrder, QuietChecksFirst) {
    if (!modern_step(MODERN_THREAT_ORDER) || !modern_step(MODERN_CHECK_ORDER)) {
        GTEST_SKIP() << "the checks' order is not among the Modern steps";
    }
    // A knight's jump and a rook's move along the king's rank that check, before those that do not.
    set_up("4k3/8/8/8/4N3/8/8/R3K3 w - - 0 1");
    const int e4 = 28, d6 = 43, c5 = 34, a1 = 0, a8 = 56, a2 = 8;
    EXPECT_GT(order(e4, d6), order(e4, c5));
    EXPECT_GT(order(a1, a8), order(a1, a2));
}

}  // namespace
