// The Modern search's static-value correction: a running average per side and pawn key, bounded,
// kept from one search of a game to the next and emptied for a new game; the move-ordering tables
// between the searches of a game.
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
    for (int i = 0; i < 2000; i++) modern_correction_update(history.get(), board.get(), 15, 5000);
    EXPECT_LE(modern_correction(history.get(), board.get()), CORRECTION_LIMIT);
    EXPECT_GE(modern_correction(history.get(), board.get()), CORRECTION_LIMIT - 2);
    board->side_to_move ^= 1;
    EXPECT_EQ(modern_correction(history.get(), board.get()), 0);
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

}  // namespace
