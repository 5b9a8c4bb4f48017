// Leaf counts of the legal move tree: published counts of the standard test positions (the
// suites under tests/data/perft), and
// counts of the naive rules oracle for positions (Chess960 castling above all) where no
// published count is at hand.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/perft.h"
#include "support/engine_fixture.h"

namespace {

struct perft_case {
    std::string fen;
    int depth;
    uint64_t leaves;
};

// Reads a suite under tests/data/perft: one position a line, "FEN ;D<depth> <leaves> ...";
// '#' starts a comment line. A missing or malformed file fails the test that reads it.
std::vector<perft_case> read_suite(const char* name) {
    std::vector<perft_case> cases;
    std::string path = std::string(ORLAX_SOURCE_DIR) + "/tests/data/perft/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t cut = line.find(';');
        EXPECT_NE(cut, std::string::npos) << path << ": " << line;
        if (cut == std::string::npos) continue;
        std::string fen = line.substr(0, cut);
        while (!fen.empty() && fen.back() == ' ') fen.pop_back();
        std::istringstream fields(line.substr(cut));
        std::string field;
        while (fields >> field) {
            perft_case c{fen, 0, 0};
            std::string count;
            EXPECT_TRUE(field.size() > 2 && field.compare(0, 2, ";D") == 0 && (fields >> count)) << path << ": " << line;
            if (field.size() <= 2 || count.empty()) break;
            c.depth = std::stoi(field.substr(2));
            c.leaves = std::stoull(count);
            cases.push_back(c);
        }
    }
    EXPECT_FALSE(cases.empty()) << path;
    return cases;
}

std::vector<perft_case> published() {
    std::vector<perft_case> cases = read_suite("standard.epd");
    for (const perft_case& c : read_suite("chess960.epd")) cases.push_back(c);
    return cases;
}

TEST(PerftSuites, StandardCountsMatch) {
    std::unique_ptr<board_state> board(new board_state);
    for (const perft_case& c : read_suite("standard.epd")) {
        test_board(board.get(), c.fen.c_str());
        EXPECT_EQ(perft_count(board.get(), c.depth), c.leaves) << c.fen << " depth " << c.depth;
    }
}

TEST(PerftSuites, Chess960CountsMatch) {
    std::unique_ptr<board_state> board(new board_state);
    for (const perft_case& c : read_suite("chess960.epd")) {
        test_board(board.get(), c.fen.c_str());
        EXPECT_EQ(perft_count(board.get(), c.depth), c.leaves) << c.fen << " depth " << c.depth;
    }
}

// The oracle is only worth comparing against when it reproduces the published counts itself.
TEST(PerftNaiveRules, OracleReproducesPublishedCounts) {
    std::unique_ptr<board_state> board(new board_state);
    for (const perft_case& c : published()) {
        if (c.leaves > 100000) continue;
        test_board(board.get(), c.fen.c_str());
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
