// Leaf counts of the legal move tree: published counts of the standard test positions, and
// counts of the naive rules oracle for positions (Chess960 castling above all) where no
// published count is at hand.
#include <gtest/gtest.h>

#include <memory>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/perft.h"
#include "support/engine_fixture.h"

namespace {

struct perft_case {
    const char* fen;
    int depth;
    uint64_t leaves;
};

// Each case stays well under a second.
const perft_case PUBLISHED[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, 43238},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
    // The same position with colours exchanged: Black's side of every rule.
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9", 3, 12189},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9", 4, 326672},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 4, 182838},
};

class PerftPublished : public ::testing::TestWithParam<perft_case> {};

TEST_P(PerftPublished, LeafCountMatches) {
    const perft_case& c = GetParam();
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), c.fen);
    EXPECT_EQ(perft_count(board.get(), c.depth), c.leaves) << c.fen << " depth " << c.depth;
}

INSTANTIATE_TEST_SUITE_P(Perft, PerftPublished, ::testing::ValuesIn(PUBLISHED));

// The Chess960 count at depth 5 is the deepest published value of that position within
// reach; it also pins the shallower counts above.
TEST(PerftChess960, DeepCountOfFirstPositionMatches) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9");
    EXPECT_EQ(perft_count(board.get(), 5), 8146062u);
}

// The oracle is only worth comparing against when it reproduces the published counts itself.
TEST(PerftNaiveRules, OracleReproducesPublishedCounts) {
    std::unique_ptr<board_state> board(new board_state);
    for (const perft_case& c : PUBLISHED) {
        if (c.leaves > 100000) continue;
        test_board(board.get(), c.fen);
        EXPECT_EQ(naive_perft(board.get(), c.depth), c.leaves) << c.fen;
    }
}

TEST(PerftNaiveRules, EveryWalkStartMatchesTheOracleAtDepthThree) {
    std::unique_ptr<board_state> board(new board_state);
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        test_board(board.get(), WALK_FENS[i]);
        EXPECT_EQ(perft_count(board.get(), 3), naive_perft(board.get(), 3)) << WALK_FENS[i];
    }
}

// Positions where castling rules are easy to get wrong: attacked and occupied paths, rooks
// that x-ray the king's destination once they move, kings and rooks already on or
// exchanging their destination squares, castling into and out of checks.
TEST(PerftNaiveRules, CastlingCornerPositionsMatchTheOracle) {
    static const char* const fens[] = {
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "r3k2r/8/8/8/8/8/6b1/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/Rr2K2R w KQkq - 0 1",
        "1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",
        "rk5r/8/8/8/8/8/8/RK5R w AHah - 0 1",
        "1r3kr1/8/8/8/8/8/8/1R3KR1 w BGbg - 0 1",
        "r1k4r/8/8/8/8/8/8/R1K4R w AHah - 0 1",
        "4k3/8/8/8/q7/8/8/1RK5 w B - 0 1",
        "4k3/8/8/8/8/8/8/qRK4R w BH - 0 1",
        "4k3/8/8/8/8/8/8/1R3KRq w BG - 0 1",
        "4k3/8/8/8/8/8/8/RKr5 w A - 0 1",
        "r5kr/8/8/8/8/8/1b6/R5KR w AHah - 0 1",
        "3rkr2/8/8/8/8/8/8/3RKR2 w DFdf - 0 1",
        "rr2k2r/8/8/8/8/8/8/RR2K2R w BHbh - 0 1",
    };
    std::unique_ptr<board_state> board(new board_state);
    for (const char* fen : fens) {
        test_board(board.get(), fen);
        EXPECT_EQ(perft_count(board.get(), 3), naive_perft(board.get(), 3)) << fen;
    }
}

}  // namespace
