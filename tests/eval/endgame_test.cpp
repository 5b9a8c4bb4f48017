// Endgame knowledge: the dead-draw recognizer and the scale-factor rules.
#include <gtest/gtest.h>

#include "eval/eval.h"
#include "eval/eval_helpers.h"
#include "eval/terms.h"

namespace {

struct draw_case {
    const char* what;
    const char* fen;
    bool draw;
};

// The scale factors the endgame rules leave when both start at 16.
void rule_scales(const char* fen, int* white, int* black) {
    const board_state* board = eval_board(fen);
    material_entry material;
    pawn_entry pawns;
    material_probe(board, &material);
    pawn_probe(board, &pawns);
    int scale[2] = {16, 16};
    eval_scale_draws(board, &material, &pawns, scale);
    *white = scale[WHITE];
    *black = scale[BLACK];
}

struct scale_case {
    const char* what;
    const char* fen;
    int white, black;
};

}  // namespace

TEST(EvalKnownDraw, Cases) {
    const draw_case cases[] = {
        {"bare kings", "8/8/4k3/8/8/4K3/8/8 w - - 0 1", true},
        {"bishop v bare king", "8/8/4k3/8/8/4K3/8/B7 w - - 0 1", true},
        {"black knight v bare king", "8/8/4k3/8/8/4K3/8/n7 b - - 0 1", true},
        {"five men, whatever the material", "8/8/4k3/8/8/4K3/8/BB1n4 w - - 0 1", false},
        {"knight v knight is not recognised", "8/8/4k3/8/8/4K3/8/N1n5 w - - 0 1", false},
        {"same-coloured bishops", "8/8/4k3/8/8/4K3/8/B1b5 w - - 0 1", true},
        {"opposite-coloured bishops", "8/8/4k3/8/8/4K3/8/Bb6 w - - 0 1", false},
        {"a6 with the defender on a8", "k7/8/P7/8/8/8/8/7K w - - 0 1", true},
        {"e5, Ke6 v Ke8, pawn side to move", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", false},
        // The defender two squares in front of a pawn on rank 5 (kings on c6 and d7 would touch).
        {"d5, Kc4 v Kd7", "8/3k4/8/3P4/2K5/8/8/8 w - - 0 1", true},
        {"d5, Kc5 v Kd7, defender to move", "8/3k4/8/2KP4/8/8/8/8 b - - 0 1", true},
        {"black pawn, mirrored: e4, Ke3 v Ke1", "8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", false},
        {"h7 and a light bishop v Kh8", "7k/7P/8/8/8/8/8/3BK3 w - - 0 1", true},
        {"h7 and a light bishop v Kg8 (in check)", "6k1/7P/8/8/8/8/8/3BK3 b - - 0 1", true},
        {"h7 and a dark bishop v Kh8", "7k/7P/8/8/8/8/8/2B1K3 w - - 0 1", false},
        // The pawn side's king behind its own rook pawn does not shut itself in: a8=Q wins.
        {"a7 with its king behind on a1", "2k5/P7/8/8/8/8/8/K7 w - - 0 1", false},
        // In front of its pawn the king is shut in by the defender on the c-file.
        {"a6 with its king on a7, defender c7", "8/K1k5/P7/8/8/8/8/8 w - - 0 1", true},
        {"a6 with its king on a7, defender c7, defender to move", "8/K1k5/P7/8/8/8/8/8 b - - 0 1", true},
        {"the same with Black's h-pawn", "8/8/8/8/8/7p/5K1k/8 w - - 0 1", true},
        {"a5 with its king on a6, defender c8", "2k5/8/K7/P7/8/8/8/8 w - - 0 1", true},
        {"a5 with its king on a6, defender d8", "3k4/8/K7/P7/8/8/8/8 w - - 0 1", false},
    };
    for (const draw_case& c : cases) EXPECT_EQ(eval_known_draw(eval_board(c.fen)), c.draw) << c.what;
}

TEST(EvalScaleDraws, SideRules) {
    const scale_case cases[] = {
        // Rook pawns with the defender next to the corner: nothing survives unless a bishop
        // controls the promotion square (a8 is light).
        {"a-pawns, no bishop, Kb8", "1k6/8/8/8/P7/P7/8/4K3 w - - 0 1", 0, 16},
        {"a-pawns, dark bishop, Kb8", "1k6/8/8/8/P7/P7/8/2B1K3 w - - 0 1", 0, 16},
        {"a-pawns, light bishop, Kb8", "1k6/8/8/8/P7/P7/8/3BK3 w - - 0 1", 16, 16},
        {"a-pawns, defender far", "8/8/8/8/P7/P7/8/4K2k w - - 0 1", 16, 16},
        // One bishop and pawns on one file, the defending king in front on a square the bishop
        // cannot touch; a piece of the defender's keeps the flag on.
        {"blocked e-pawn, wrong bishop", "4k3/8/8/8/4P3/8/8/n1B1K3 w - - 0 1", 1, 16},
        {"blocked e-pawn, right bishop", "4k3/8/8/8/4P3/8/8/n2BK3 w - - 0 1", 16, 16},
        // Knight and pawn with the defending king in front of the pawn on rank 6 or lower.
        {"knight pawn blocked", "8/8/4k3/8/4P3/8/8/1N2K2b w - - 0 1", 1, 16},
        {"knight pawn on the seventh", "4k3/4P3/8/8/8/8/8/1N2K2b w - - 0 1", 16, 16},
    };
    for (const scale_case& c : cases) {
        int white = -1, black = -1;
        rule_scales(c.fen, &white, &black);
        EXPECT_EQ(white, c.white) << c.what;
        EXPECT_EQ(black, c.black) << c.what;
    }
}

TEST(EvalScaleDraws, SignatureRules) {
    const scale_case cases[] = {
        // Opposite bishops: the defender's c5 bishop covers e7 on the pawn's path.
        {"opposite bishops covering", "7k/8/8/2b1P3/2B5/8/4K3/8 w - - 0 1", 1, 1},
        // Same-coloured bishops: no rule even though c8 covers e6.
        {"same bishops", "2b4k/8/8/4P3/2B5/8/4K3/8 w - - 0 1", 16, 16},
        // Black's pawn and a white bishop covering its path (d2 seen from a5 with a free diagonal).
        {"bishop against a pawn", "8/8/8/B7/8/3p4/8/K5k1 w - - 0 1", 1, 1},
        {"bishop off the path", "7B/8/8/8/8/3p4/8/K5k1 w - - 0 1", 16, 16},
        // Knight against a pawn: the knight reaches the pawn's path.
        {"knight on the path", "8/8/8/8/2P5/3n4/8/K5k1 w - - 0 1", 1, 1},
        {"knight far from the path", "7n/8/8/8/2P5/8/8/K5k1 w - - 0 1", 16, 16},
        // Knight and a7 pawn against the king in the corner.
        {"knight and a7 pawn", "k7/P7/8/8/8/8/8/4K1N1 w - - 0 1", 1, 1},
        // Queen against a7 with its king on b7, the queen's king far away.
        {"queen v a7 pawn", "8/KP6/8/8/8/8/7q/7k w - - 0 1", 16, 16},
        {"queen v a7 pawn, king b7", "8/PK6/8/8/8/8/7q/7k w - - 0 1", 1, 1},
        {"queen v a7 pawn, queen's king near", "8/PK6/8/2k5/8/8/7q/8 w - - 0 1", 16, 16},
        // Rook against pawn: the pawn's king escorts it and the rook's king is far.
        {"rook v escorted pawn", "8/8/8/8/8/2pk4/8/R6K b - - 0 1", 1, 1},
        {"rook v lone pawn", "8/8/8/8/8/2p5/8/R2k3K b - - 0 1", 16, 16},
        // Rook and pawn against rook with the defending king on the promotion square and its rook
        // on the long side.
        {"defender on the queening square", "3k3r/8/3P4/3K4/8/8/8/R7 w - - 0 1", 1, 1},
        {"defender on the queening square, short side", "r2k4/8/3P4/3K4/8/8/8/7R w - - 0 1", 16, 16},
    };
    for (const scale_case& c : cases) {
        int white = -1, black = -1;
        rule_scales(c.fen, &white, &black);
        EXPECT_EQ(white, c.white) << c.what;
        EXPECT_EQ(black, c.black) << c.what;
    }
}

TEST(EvalScaleDraws, OppositeBishopRuleReachesTheEvaluation) {
    // The pawn side keeps a sixteenth at most (material gives it 4), the bishop side nothing.
    const board_state* board = eval_board("7k/8/8/2b1P3/2B5/8/4K3/8 w - - 0 1");
    int value = eval_position(board);
    EXPECT_GT(value, 0);
    EXPECT_LT(value, 30);
}
