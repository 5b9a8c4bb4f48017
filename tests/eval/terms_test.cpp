// The per-evaluation terms on their own: piece activity, king safety and passed pawns,
// each with the default weights (256), White's point of view.
#include <gtest/gtest.h>

#include "eval/eval_helpers.h"
#include "eval/terms.h"

namespace {

struct pair_value {
    int opening;
    int endgame;
};

pair_value activity_of(const char* fen) {
    const board_state* board = eval_board(fen);
    material_entry material;
    pawn_entry pawns;
    material_probe(board, &material);
    pawn_probe(board, &pawns);
    activity_notes attackers;
    pair_value v = {0, 0};
    eval_piece_activity(board, &material, &pawns, &attackers, &v.opening, &v.endgame);
    return v;
}

pair_value king_safety_of(const char* fen) {
    const board_state* board = eval_board(fen);
    material_entry material;
    material_probe(board, &material);
    pawn_entry pawns;
    pawn_probe(board, &pawns);
    // The activity term records the king-zone attackers king safety reads.
    activity_notes attackers;
    int unused_opening = 0, unused_endgame = 0;
    eval_piece_activity(board, &material, &pawns, &attackers, &unused_opening, &unused_endgame);
    pair_value v = {0, 0};
    eval_king_safety(board, &material, &attackers, &v.opening, &v.endgame);
    return v;
}

pair_value passed_of(const char* fen) {
    const board_state* board = eval_board(fen);
    pawn_entry pawns;
    pawn_probe(board, &pawns);
    pair_value v = {0, 0};
    eval_passed_pawns(board, &pawns, &v.opening, &v.endgame);
    return v;
}

}  // namespace

TEST(EvalActivity, HandCountedPositions) {
    struct activity_case {
        const char* what;
        const char* fen;
        pair_value expected;
    };
    const activity_case cases[] = {
        // Every piece of both sides is equally cramped.
        {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {0, 0}},
        // Re4: m 13 (the black king counts, the own king not) -> 12/24; open file +10/+10; with a
        // queen beside it, the enemy king's own file adds +20 opening. Qa1: m 17 -> 4/8.
        {"rook on the king's open file", "4k3/8/8/8/4R3/8/8/Q3K3 b - - 0 1", {12 + 10 + 20 + 4, 24 + 10 + 8}},
        // Rd4: m 14 -> 14/28; open +10/+10; next to the king's file +10 opening. Qa1 loses its
        // diagonal at d4: m 12 -> -1/-2.
        {"rook beside the king's file", "4k3/8/8/8/3R4/8/8/Q3K3 w - - 0 1", {14 + 10 + 10 - 1, 28 + 10 - 2}},
        // Ra7: m 14 -> 14/28; open +10/+10; seventh rank with the king on its back rank +20/+40,
        // although Black has no pawn on its second rank. No queen, so no king-file bonus.
        {"rook on the seventh", "4k3/R7/8/8/8/8/8/4K3 w - - 0 1", {14 + 10 + 20, 28 + 10 + 40}},
        // The same rook seen from Black: the result flips sign.
        {"black rook on the second", "4k3/8/8/8/8/8/r7/4K3 b - - 0 1", {-(14 + 10 + 20), -(28 + 10 + 40)}},
        // Nb1 behind its own pawns: m 2 (a3, c3) -> -8/-8; Ra1 boxed in: m 0 -> -14/-28, and
        // -10/-10 for its own pawn on the file.
        {"cramped knight and rook", "4k3/8/8/8/8/8/PPPP4/RN2K3 w - - 0 1", {-8 - 14 - 10, -8 - 28 - 10}},
    };
    for (const activity_case& c : cases) {
        pair_value v = activity_of(c.fen);
        EXPECT_EQ(v.opening, c.expected.opening) << c.what;
        EXPECT_EQ(v.endgame, c.expected.endgame) << c.what;
    }
}

TEST(EvalActivity, WeightScalesTheTerm) {
    const char* fen = "4k3/R7/8/8/8/8/8/4K3 w - - 0 1";
    eval_set_option("Piece Activity", "50");
    eval_rebuild_from_options();
    pair_value half = activity_of(fen);
    eval_set_option("Piece Activity", "0");
    eval_rebuild_from_options();
    pair_value none = activity_of(fen);
    eval_restore_defaults();
    EXPECT_EQ(half.opening, 44 / 2);
    EXPECT_EQ(half.endgame, 78 / 2);
    EXPECT_EQ(none.opening, 0);
    EXPECT_EQ(none.endgame, 0);
}

TEST(EvalKingSafety, Shelter) {
    const board_state* board = eval_board("4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    // Full shelter sums to 0 and is then charged 11; no storm.
    EXPECT_EQ(king_shelter_penalty(board, WHITE, 10, 0xFF), 11);
    // Only a queen and a rook far away: one attacker costs nothing, the shelter 11 remains.
    pair_value v = king_safety_of("4k3/r7/8/8/8/8/5PPP/q5K1 w - - 0 1");
    EXPECT_EQ(v.opening, -11);
    EXPECT_EQ(v.endgame, 0);
    // No queen against White: its king is not evaluated at all.
    EXPECT_EQ(king_safety_of("4k3/r7/8/8/8/8/5PPP/r5K1 w - - 0 1").opening, 0);
}

TEST(EvalKingSafety, CastlingAlternativeAndStorm) {
    // King e1 with the d- and e-pawns gone: now = 36 + 72 + 0 = 108; the g-file alternative with
    // f2, g2, h2 is 11; the penalty is (108 + 11) / 2.
    pair_value v = king_safety_of("r3k3/8/8/8/8/8/5PPP/q3K2R w K - 0 1");
    EXPECT_EQ(v.opening, -(108 + 11) / 2);
    // Without the right the king pays its own file in full: (108 + 108) / 2.
    v = king_safety_of("r3k3/8/8/8/8/8/5PPP/q3K2R w - - 0 1");
    EXPECT_EQ(v.opening, -108);
    // A black pawn on g4 (its relative rank 5) storms the g1 king: 11 + 30.
    const board_state* board = eval_board("4k3/8/8/8/6p1/8/5PPP/6K1 w - - 0 1");
    EXPECT_EQ(king_shelter_penalty(board, WHITE, 10, 0xFF), 41);
}

TEST(EvalKingSafety, TwoKnightsAimingAtTheKing) {
    // The queen on c8 and a knight on a8 reach no square next to g1; knights on e3 and f3 each do:
    // 2 attackers with 2 units cost 2 * 20 * 128 / 256 = 20 on top of the shelter's 11.
    pair_value far = king_safety_of("n1q1k3/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    pair_value near = king_safety_of("2q1k3/8/8/8/8/4nn2/5PPP/6K1 w - - 0 1");
    EXPECT_EQ(far.opening, -11);
    EXPECT_EQ(near.opening, -11 - 20);
}

TEST(EvalPassed, EscortedFreePawnOnTheSeventh) {
    // e7 with e8 free and safe, White king d7, Black king a8, Black keeps a knight so the pawn
    // is not judged against a bare king: B = 180, X = 180 - 5 + 80 = 255.
    pair_value v = passed_of("k7/3KP3/8/8/8/8/8/7n w - - 0 1");
    EXPECT_EQ(v.opening, 70);
    EXPECT_EQ(v.endgame, 275);
    // The stop square occupied: B = 120, X = 195, 20 + 195.
    v = passed_of("k3n3/3KP3/8/8/8/8/8/8 w - - 0 1");
    EXPECT_EQ(v.endgame, 215);
}

TEST(EvalPassed, PawnsOnLowRanksCountTheMinimum) {
    pair_value v = passed_of("4k3/8/8/8/8/P7/8/4K3 w - - 0 1");
    EXPECT_EQ(v.opening, 10);
    EXPECT_EQ(v.endgame, 20);
}

TEST(EvalPassed, UnstoppableAgainstABareKing) {
    // a2 counts from a3 and Black to move adds a tempo: 6 < 7.
    const board_state* board = eval_board("7k/8/8/8/8/8/P7/K7 b - - 0 1");
    EXPECT_TRUE(passer_unstoppable(board, eval_square("a2"), WHITE));
    // An own piece in front of the pawn stops the count.
    board = eval_board("7k/8/8/8/8/8/P7/R3K3 b - - 0 1");
    EXPECT_TRUE(passer_unstoppable(board, eval_square("a2"), WHITE));
    board = eval_board("7k/8/8/8/R7/8/P7/4K3 b - - 0 1");
    EXPECT_FALSE(passer_unstoppable(board, eval_square("a2"), WHITE));
    // a5, Black king h8, White king h1: B = 920, X = 920 - 35 + 140 = 1025; 20 + (77 * 1025 + 128) / 256.
    EXPECT_EQ(passed_of("7k/8/8/P7/8/8/8/7K w - - 0 1").endgame, 20 + (77 * 1025 + 128) / 256);
}

TEST(EvalPassed, EscortRule) {
    // a6, Black king d6 and to move: the square rule fails (3 is not < 3), but the White king
    // on b7 guards a8 and a6: B = 920, X = 920 - 5 + 60 = 975.
    pair_value v = passed_of("8/1K6/P2k4/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(v.endgame, 20 + (154 * 975 + 128) / 256);
    // The king on a7 stands on the rook file: no escort, and the occupied stop square gives
    // B = 120, X = 120 - 0 + 60.
    v = passed_of("8/K7/P2k4/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(v.endgame, 20 + (154 * 180 + 128) / 256);
}

TEST(EvalPassed, WeightScalesTheTerm) {
    const char* fen = "k7/3KP3/8/8/8/8/8/7n w - - 0 1";
    eval_set_option("Passed Pawns", "200");
    eval_rebuild_from_options();
    pair_value doubled = passed_of(fen);
    eval_set_option("Passed Pawns", "0");
    eval_rebuild_from_options();
    pair_value none = passed_of(fen);
    eval_restore_defaults();
    EXPECT_EQ(doubled.opening, 140);
    EXPECT_EQ(doubled.endgame, 550);
    EXPECT_EQ(none.opening, 0);
    EXPECT_EQ(none.endgame, 0);
}
