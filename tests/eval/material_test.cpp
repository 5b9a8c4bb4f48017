// The material table: kinds, draw flags, scale factors, phase and the weighted balance.
#include <gtest/gtest.h>

#include "eval/eval_helpers.h"
#include "eval/material.h"

namespace {

// The entry is returned by value, so it stays usable after the board is reused or the material
// table is freed and rebuilt.
material_entry material_of(const char* fen) {
    material_entry entry;
    material_probe(eval_board(fen), &entry);
    return entry;
}

// One expected table entry. Scales are sixteenths of an advantage that the side may keep: 16 is
// all of it, 0 none.
struct material_case {
    const char* what;
    const char* fen;
    int kind;
    int draw_flags;
    int scale_white;
    int scale_black;
};

}  // namespace

// Phase runs from 0 with all pieces on the board to 256 with none, and equal armies cancel to a
// score of 0.
TEST(EvalMaterial, StartPositionIsBalancedFullMaterial) {
    material_entry e = material_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(e.endgame_kind, ENDING_NONE);
    EXPECT_EQ(e.draw_flags, 0);
    EXPECT_EQ(e.scale[WHITE], 16);
    EXPECT_EQ(e.scale[BLACK], 16);
    EXPECT_EQ(e.phase, 0);
    EXPECT_EQ(e.opening_score, 0);
    EXPECT_EQ(e.endgame_score, 0);
    // Each side faces a queen and more pieces, so both kings are evaluated for safety.
    EXPECT_EQ(e.side_flags[WHITE], SIDE_KING_DANGER);
    EXPECT_EQ(e.side_flags[BLACK], SIDE_KING_DANGER);
}

// Kind, draw flags and scales are independent answers: rook against bare king has no kind, yet its
// scales are 16 and 2. DRAW_RECOGNIZABLE marks material that can be a dead draw, not one that must
// be; a king and pawn ending carries it although many are won. DRAW_OPPOSITE_BISHOPS comes from
// piece counts alone: in the 5 v 3 row both bishops stand on light squares and it is still set, so
// its user has to compare the square colours. The last two rows fix its pawn limit: a difference
// of two keeps the flag, three drops it.
TEST(EvalMaterial, KindsFlagsAndScaleFactors) {
    const material_case cases[] = {
        {"bare kings", "8/8/4k3/8/8/4K3/8/8 w - - 0 1", ENDING_KK, DRAW_RECOGNIZABLE, 2, 2},
        {"knight v bare king", "8/8/4k3/8/8/4K3/8/6N1 w - - 0 1", ENDING_KNK, DRAW_RECOGNIZABLE, 0, 2},
        {"black bishop v bare king", "8/8/4k3/8/8/4K3/8/6b1 w - - 0 1", ENDING_KKB, DRAW_RECOGNIZABLE, 2, 0},
        {"rook v rook", "r7/8/4k3/8/8/4K3/8/7R w - - 0 1", ENDING_KRKR, 0, 0, 0},
        {"queen v queen", "q7/8/4k3/8/8/4K3/8/7Q w - - 0 1", ENDING_KQKQ, 0, 0, 0},
        {"rook v bare king has no kind", "8/8/4k3/8/8/4K3/8/7R w - - 0 1", ENDING_NONE, 0, 16, 2},
        {"two knights v pawn: 1, not 0", "8/8/4k3/4p3/8/4K3/8/5NN1 w - - 0 1", ENDING_NONE, 0, 1, 8},
        {"two knights v knight", "8/8/4k3/8/8/4K3/8/2n2NN1 w - - 0 1", ENDING_NONE, 0, 0, 0},
        {"two bishops v knight", "8/8/4k3/8/8/4K3/8/2n2BB1 w - - 0 1", ENDING_NONE, 0, 8, 0},
        {"knight and pawn v bishop (one minor)", "8/8/4k3/8/4P3/4K3/8/2b3N1 w - - 0 1", ENDING_NONE, 0, 4, 0},
        {"rook and pawn v rook and knight", "8/8/4k3/8/4P3/4K3/8/rn5R w - - 0 1", ENDING_NONE, 0, 8, 2},
        {"rook and pawn v bishop", "8/8/4k3/8/4P3/4K3/8/2b4R w - - 0 1", ENDING_NONE, 0, 16, 0},
        {"pawn v bare king", "8/8/4k3/8/4P3/4K3/8/8 w - - 0 1", ENDING_KPK, DRAW_RECOGNIZABLE, 16, 2},
        {"bishop and pawn v bare king", "8/8/4k3/8/4P3/4K3/8/5B2 w - - 0 1", ENDING_KBPK, DRAW_RECOGNIZABLE, 16, 2},
        {"rook and pawn v rook", "r7/8/4k3/8/4P3/4K3/8/7R w - - 0 1", ENDING_KRPKR, 0, 16, 2},
        {"bishop v bishop and pawn", "8/8/4k3/4p3/8/4K3/8/2b2B2 w - - 0 1", ENDING_KBKBP,
         DRAW_OPPOSITE_BISHOPS, 0, 4},
        {"bishop v bishop", "8/8/4k3/8/8/4K3/8/2b2B2 w - - 0 1", ENDING_KBKB,
         DRAW_RECOGNIZABLE | DRAW_OPPOSITE_BISHOPS, 0, 0},
        {"knight v knight is not recognisable", "8/8/4k3/8/8/4K3/8/2n2N2 w - - 0 1", ENDING_KNKN, 0, 0, 0},
        {"bishops, pawns 5 v 3", "4k3/ppp5/2b5/8/8/5B2/PPPPP3/4K3 w - - 0 1", ENDING_NONE, DRAW_OPPOSITE_BISHOPS, 16,
         16},
        {"bishops, pawns 5 v 2", "4k3/pp6/2b5/8/8/5B2/PPPPP3/4K3 w - - 0 1", ENDING_NONE, 0, 16, 16},
    };
    for (const material_case& c : cases) {
        material_entry e = material_of(c.fen);
        EXPECT_EQ(e.endgame_kind, c.kind) << c.what;
        EXPECT_EQ(e.draw_flags, c.draw_flags) << c.what;
        EXPECT_EQ(e.scale[WHITE], c.scale_white) << c.what;
        EXPECT_EQ(e.scale[BLACK], c.scale_black) << c.what;
    }
}

TEST(EvalMaterial, SideFlags) {
    // Pawns and one bishop against a piece: both pawn-and-bishop bits.
    material_entry e = material_of("4k3/8/8/8/4P3/8/n7/4KB2 w - - 0 1");
    // Exact equality also proves that no other bit is set, here for instance that the single
    // bishop raises no king danger.
    EXPECT_EQ(e.side_flags[WHITE], SIDE_PAWNS_BISHOPS | SIDE_PAWNS_ONE_BISHOP);
    // Pawns alone against a bare king: pawns-and-bishops only (the defender has no piece).
    e = material_of("4k3/8/8/8/4P3/8/8/4K3 w - - 0 1");
    EXPECT_EQ(e.side_flags[WHITE], SIDE_PAWNS_BISHOPS);
    // A bare king has nothing to earn a flag with, and a lone enemy pawn does not endanger it.
    EXPECT_EQ(e.side_flags[BLACK], 0);
    // Knight and pawn against a piece.
    e = material_of("4k3/8/8/8/4P3/8/2b5/4KN2 w - - 0 1");
    EXPECT_EQ(e.side_flags[WHITE], SIDE_KNIGHT_PAWN);
    // A lone queen is no king danger; a queen and a knight are.
    e = material_of("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    // The king danger bit is stored under the side whose king is threatened, so White's queen
    // shows up in Black's flags.
    EXPECT_EQ(e.side_flags[BLACK], 0);
    e = material_of("4k3/8/8/8/8/8/8/3QKN2 w - - 0 1");
    EXPECT_EQ(e.side_flags[BLACK], SIDE_KING_DANGER);
}

TEST(EvalMaterial, PhaseFollowsThePiecesLeft) {
    // Sixteen pawns and no pieces already give the full 256, so pawns do not count toward the
    // phase.
    EXPECT_EQ(material_of("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1").phase, 256);
    // Rook each: 4 of 24 units, (20 * 256 + 12) / 24 = 213.
    EXPECT_EQ(material_of("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1").phase, 213);
    // Nine queens after promotions: still 0, never negative.
    EXPECT_EQ(material_of("k7/8/8/8/8/8/1QQQQQQQ/QQ5K b - - 0 1").phase, 0);
}

// Scores are White's minus Black's. Knights and bishops carry equal base values, so two against
// two cancel and the 50 for the pair is all that remains, in both phases.
TEST(EvalMaterial, BalanceAndBishopPair) {
    // Two white knights v two black bishops: the pair counts against White.
    material_entry e = material_of("2b1kb2/8/8/8/8/8/8/1NN1K3 w - - 0 1");
    EXPECT_EQ(e.opening_score, -50);
    EXPECT_EQ(e.endgame_score, -50);
    // Pawns are worth 80 in the opening and 90 in the endgame.
    e = material_of("4k3/8/8/8/8/8/PP6/4K3 w - - 0 1");
    // Two extra pawns: 2 * 80 = 160 here and 2 * 90 = 180 in the endgame.
    EXPECT_EQ(e.opening_score, 160);
    EXPECT_EQ(e.endgame_score, 180);
}

TEST(EvalMaterial, OptionsChangeTheBalanceButNotTheShape) {
    // White has two pawns, worth 160, and two knights against Black's bishop pair, worth 50 to
    // Black. Each option can therefore be seen separately in the opening score.
    const char* fen = "2b1kb2/8/8/8/8/8/PP6/1NN1K3 w - - 0 1";
    eval_set_option("Bishop Pair", "0");
    // Table entries hold weighted scores, so each option change needs a rebuild before the
    // position is probed again.
    eval_rebuild_from_options();
    material_entry e = material_of(fen);
    EXPECT_EQ(e.opening_score, 160);
    eval_set_option("Material", "0");
    eval_rebuild_from_options();
    e = material_of(fen);
    EXPECT_EQ(e.opening_score, 0);
    EXPECT_EQ(e.endgame_score, 0);
    material_entry reference;
    // The defaults must return before the reference is probed. The entry in e still holds the
    // zero-weight result, so the comparison shows that phase and scales depend on the pieces and
    // not on the weights.
    eval_restore_defaults();
    reference = material_of(fen);
    EXPECT_EQ(e.phase, reference.phase);
    EXPECT_EQ(e.scale[WHITE], reference.scale[WHITE]);
    EXPECT_EQ(e.scale[BLACK], reference.scale[BLACK]);
    // With default weights both parts are back: 160 for the pawns less 50 for the bishop pair, 110
    // in all.
    EXPECT_EQ(reference.opening_score, 160 - 50);
}
