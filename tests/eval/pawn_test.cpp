// The pawn-structure table: the mask tables, structure scores, flags, passed files and the
// single-file square.
#include <gtest/gtest.h>

#include "eval/eval_helpers.h"
#include "eval/pawn.h"
#include "support/engine_fixture.h"

namespace {

pawn_entry pawns_of(const char* fen) {
    pawn_entry entry;
    pawn_probe(eval_board(fen), &entry);
    return entry;
}

}  // namespace

TEST(EvalPawnTables, MasksAndBitTables) {
    test_engine_init();
    EXPECT_EQ(rank_mask_at[4], 1);
    EXPECT_EQ(rank_mask_at[11], 128);
    EXPECT_EQ(rank_mask_at[3], 0);
    EXPECT_EQ(rank_mask_below[6], 0x03);
    EXPECT_EQ(rank_mask_upto[6], 0x07);
    EXPECT_EQ(rank_mask_above[6], 0xF8);
    EXPECT_EQ(rank_mask_from[6], 0xFC);
    EXPECT_EQ(rank_mask_next1[11], 0);
    EXPECT_EQ(rank_mask_next2[10], 0x80);
    EXPECT_EQ(rank_mask_next3[5], 0x1C);
    EXPECT_EQ(bits_reversed[0x03], 0xC0);
    EXPECT_EQ(bits_lowest[0], 11);
    EXPECT_EQ(bits_highest[0], 4);
    EXPECT_EQ(bits_lowest[0x28], 7);
    EXPECT_EQ(bits_highest[0x28], 9);
    EXPECT_EQ(bits_count[0xF1], 5);
    EXPECT_EQ(passer_rank_scale[7], 26);
    EXPECT_EQ(passer_rank_scale[10], 256);
    EXPECT_EQ(passer_rank_scale[11], 0);
}

TEST(EvalPawn, StartPosition) {
    pawn_entry e = pawns_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(e.opening_score, 0);
    EXPECT_EQ(e.endgame_score, 0);
    EXPECT_EQ(e.pawn_flags[WHITE], PAWN_ON_SECOND_RANK);
    EXPECT_EQ(e.pawn_flags[BLACK], PAWN_ON_SECOND_RANK);
    EXPECT_EQ(e.passed_files[WHITE], 0);
    EXPECT_EQ(e.passed_files[BLACK], 0);
    EXPECT_EQ(e.single_file_square[WHITE], 0);
    EXPECT_EQ(e.single_file_square[BLACK], 0);
}

TEST(EvalPawn, StructureCases) {
    struct pawn_case {
        const char* what;
        const char* fen;
        int opening, endgame;
        int passed_white, passed_black;
        const char* single_white;
        const char* single_black;
    };
    const pawn_case cases[] = {
        // a2 isolated behind a3 (-10/-20); a3 doubled (-10/-20) and isolated on an open file (-20/-20).
        {"a2 and a3", "4k3/8/8/8/8/P7/P7/4K3 w - - 0 1", -40, -60, 0x01, 0, "a3", nullptr},
        // A lone black h7 pawn: isolated on an open file, passed, the single-file square is h7 itself.
        {"black h7 alone", "4k3/7p/8/8/8/8/8/4K3 w - - 0 1", 20, 20, 0, 0x80, nullptr, "h7"},
        // A black b5 pawn ahead of a2 on the next file spoils the single-file square; b5 itself is
        // isolated on an open file (+20/+20) and not passed (a3 stands ahead of it).
        {"b-pawn ahead of a2", "4k3/8/8/1p6/8/P7/P7/4K3 w - - 0 1", -20, -40, 0, 0, nullptr, nullptr},
        // b2 with its only neighbour two ranks ahead and nothing in front: not backward, both passed.
        {"b2 and c4", "4k3/8/8/8/2P5/8/1P6/4K3 w - - 0 1", 0, 0, 0x06, 0, nullptr, nullptr},
        // An enemy pawn three ranks ahead on the adjacent file makes b2 backward on an open file
        // (-16/-10); the black a5 pawn is isolated on an open file (+20/+20).
        {"b2 and c4 against a5", "4k3/8/8/p7/2P5/8/1P6/4K3 w - - 0 1", 4, 10, 0x04, 0, nullptr, nullptr},
        // d3 behind e4 with e5 controlling d4: backward on an open file (-16/-10); the black e5
        // pawn is isolated on a closed file (+10/+20).
        {"backward d3", "4k3/8/8/4p3/4P3/3P4/8/4K3 w - - 0 1", -6, 10, 0, 0, nullptr, nullptr},
        // c5 facing only b6 with b4 in support is a candidate: 20/40 on relative rank 5; b6 is
        // isolated on a closed file (+10/+20).
        {"candidate c5", "4k3/8/1p6/2P5/1P6/8/8/4K3 w - - 0 1", 30, 60, 0, 0, nullptr, nullptr},
    };
    for (const pawn_case& c : cases) {
        pawn_entry e = pawns_of(c.fen);
        EXPECT_EQ(e.opening_score, c.opening) << c.what;
        EXPECT_EQ(e.endgame_score, c.endgame) << c.what;
        EXPECT_EQ(e.passed_files[WHITE], c.passed_white) << c.what;
        EXPECT_EQ(e.passed_files[BLACK], c.passed_black) << c.what;
        EXPECT_EQ(e.single_file_square[WHITE], c.single_white ? eval_square(c.single_white) : 0) << c.what;
        EXPECT_EQ(e.single_file_square[BLACK], c.single_black ? eval_square(c.single_black) : 0) << c.what;
    }
}

TEST(EvalPawn, DuosOnlyWhenSwitchedOnAndCountedOnce) {
    const char* fen = "4k3/8/8/8/6PP/8/8/4K3 w - - 0 1";
    EXPECT_EQ(pawns_of(fen).opening_score, 0);
    eval_set_option("Pawn Duo", "true");
    eval_rebuild_from_options();
    // g4+h4 counted from the g-pawn only: weight 4 x file value 1 x rank-4 value 4.
    pawn_entry e = pawns_of(fen);
    EXPECT_EQ(e.opening_score, 16);
    EXPECT_EQ(e.endgame_score, 0);
    eval_set_option("Pawn Structure", "50");
    eval_rebuild_from_options();
    EXPECT_EQ(pawns_of(fen).opening_score, 8);
    eval_restore_defaults();
    EXPECT_EQ(pawns_of(fen).opening_score, 0);
}

TEST(EvalPawn, ZeroWeightKeepsTheFacts) {
    const char* fen = "4k3/8/8/8/8/P7/P7/4K3 w - - 0 1";
    eval_set_option("Pawn Structure", "0");
    eval_rebuild_from_options();
    pawn_entry e = pawns_of(fen);
    eval_restore_defaults();
    EXPECT_EQ(e.opening_score, 0);
    EXPECT_EQ(e.endgame_score, 0);
    EXPECT_EQ(e.passed_files[WHITE], 0x01);
    EXPECT_EQ(e.single_file_square[WHITE], eval_square("a3"));
}
