// Win/draw/loss figures: the fitted model at a handful of scores, certain results for
// mates and tablebase draws, and the text the reports append.
#include <gtest/gtest.h>

#include <string>

#include "base/options.h"
#include "board/board.h"
#include "egtb/syzygy.h"
#include "search/wdl.h"
#include "support/engine_fixture.h"

namespace {

struct wdl_case {
    int score;
    int material;
    int win, draw, loss;
};

// Values of the fitted model (README): even positions are mostly drawn in the endgame, a
// pawn's edge wins more often with more men on the board.
const wdl_case MODEL_CASES[] = {
    {0, 78, 333, 334, 333},   {0, 13, 78, 844, 78},     {100, 78, 616, 250, 134}, {100, 13, 300, 684, 16},
    {-100, 40, 48, 499, 453}, {300, 30, 927, 71, 2},    {-250, 78, 26, 71, 903},  {50, 0, 107, 873, 20},
    {29744, 78, 1000, 0, 0},  {-29744, 78, 0, 0, 1000}, {0, 200, 333, 334, 333},  {0, -5, 47, 906, 47},
};

TEST(Wdl, FittedModelAtAHandfulOfScores) {
    for (const wdl_case& c : MODEL_CASES) {
        wdl_figures f = wdl_from_score(c.score, c.material);
        EXPECT_EQ(f.win + f.draw + f.loss, 1000) << c.score << " at " << c.material;
        EXPECT_NEAR(f.win, c.win, 1) << c.score << " at " << c.material;
        EXPECT_NEAR(f.draw, c.draw, 1) << c.score << " at " << c.material;
        EXPECT_NEAR(f.loss, c.loss, 1) << c.score << " at " << c.material;
    }
}

TEST(Wdl, MatesAreCertainAndScoresAreSymmetric) {
    for (int score : {29999, 29745, 30000 - 255}) {
        wdl_figures f = wdl_from_score(score, 40);
        EXPECT_EQ(f.win, 1000);
        EXPECT_EQ(f.loss, 0);
        f = wdl_from_score(-score, 40);
        EXPECT_EQ(f.loss, 1000);
        EXPECT_EQ(f.win, 0);
    }
    for (int material = 0; material <= 78; material += 6) {
        int last_win = -1;
        for (int score = -3000; score <= 3000; score += 37) {
            wdl_figures f = wdl_from_score(score, material);
            wdl_figures mirror = wdl_from_score(-score, material);
            EXPECT_EQ(f.win + f.draw + f.loss, 1000);
            EXPECT_GE(f.draw, 0);
            EXPECT_NEAR(f.win, mirror.loss, 1) << score << " at " << material;
            EXPECT_GE(f.win, last_win) << score << " at " << material;
            last_win = f.win;
        }
    }
}

TEST(Wdl, MaterialCountsTheMenLeft) {
    static board_state board;
    test_board(&board, START_FEN);
    EXPECT_EQ(wdl_material(&board), 78);
    test_board(&board, "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(wdl_material(&board), 0);
    test_board(&board, "4k3/pp6/8/8/8/8/3Q4/R3K1N1 w - - 0 1");
    EXPECT_EQ(wdl_material(&board), 2 + 9 + 5 + 3);
    test_board(&board, "rnbqkbnr/pppppppp/8/8/8/8/8/QQQQKQQQ w - - 0 1");  // held to the start's 78
    EXPECT_EQ(wdl_material(&board), 78);
}

// The text follows the option; a root that the tablebases do not know uses the model.
TEST(Wdl, TextFollowsTheOption) {
    static board_state board;
    test_board(&board, START_FEN);
    char text[40];
    wdl_root_record wdl;
    syzygy_search_record syzygy{};
    option_assign("UCI_ShowWDL", "false");
    wdl_prepare(&wdl, &board);
    wdl_text(&wdl, &syzygy, 100, text, sizeof text);
    EXPECT_STREQ(text, "");
    option_assign("UCI_ShowWDL", "true");
    wdl_prepare(&wdl, &board);
    wdl_text(&wdl, &syzygy, 29999, text, sizeof text);
    EXPECT_STREQ(text, " wdl 1000 0 0");
    wdl_text(&wdl, &syzygy, 0, text, sizeof text);
    EXPECT_STREQ(text, " wdl 333 334 333");
    option_assign("UCI_ShowWDL", "false");
    wdl_prepare(&wdl, &board);
}

}  // namespace
