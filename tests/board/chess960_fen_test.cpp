// Chess960 castling rights in both notations (X-FEN "KQkq" and rook file letters), and
// writing a board back as FEN.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/fen_text.h"
#include "board/perft.h"
#include "support/engine_fixture.h"

namespace {

std::unique_ptr<board_state> new_board(const std::string& fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen.c_str());
    return board;
}

// White's back rank of Chess960 start number n (0..959), by the usual numbering:
// bishops, queen, then the knights among the free squares; rook, king, rook fill the rest.
std::string chess960_back_rank(int n) {
    std::string rank(8, ' ');
    rank[2 * (n % 4) + 1] = 'B';
    n /= 4;
    rank[2 * (n % 4)] = 'B';
    n /= 4;
    auto place_free = [&rank](int index, char man) {
        for (int file = 0; file < 8; file++) {
            if (rank[file] == ' ' && index-- == 0) {
                rank[file] = man;
                return;
            }
        }
    };
    place_free(n % 6, 'Q');
    n /= 6;
    static const int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    place_free(KNIGHTS[n][1], 'N');  // the later one first, so the earlier index still counts right
    place_free(KNIGHTS[n][0], 'N');
    place_free(0, 'R');
    place_free(0, 'K');
    place_free(0, 'R');
    return rank;
}

std::string lower(std::string text) {
    for (char& c : text) c = (char)tolower(c);
    return text;
}

// The same start with "KQkq" and with the rooks' file letters.
struct start_pair {
    std::string xfen;
    std::string shredder;
};

start_pair chess960_start(int n) {
    std::string rank = chess960_back_rank(n);
    std::string placement = lower(rank) + "/pppppppp/8/8/8/8/PPPPPPPP/" + rank;
    char king_rook = (char)('A' + rank.rfind('R'));
    char queen_rook = (char)('A' + rank.find('R'));
    std::string letters = {king_rook, queen_rook, (char)tolower(king_rook), (char)tolower(queen_rook)};
    return {placement + " w KQkq - 0 1", placement + " w " + letters + " - 0 1"};
}

TEST(Chess960Fen, TheNumberingGivesTheKnownStarts) {
    EXPECT_EQ(chess960_back_rank(518), "RNBQKBNR");
    EXPECT_EQ(chess960_back_rank(0), "BBQNNRKR");
    EXPECT_EQ(chess960_back_rank(959), "RKRNNQBB");
}

// Every start reads to the same board in both notations, and the move trees agree.
TEST(Chess960Fen, EveryStartReadsTheSameInBothNotations) {
    test_engine_init();
    for (int n = 0; n < 960; n++) {
        start_pair start = chess960_start(n);
        auto xfen = new_board(start.xfen);
        auto shredder = new_board(start.shredder);
        ASSERT_EQ(board_difference(xfen.get(), shredder.get()), "") << start.xfen;
        ASSERT_EQ(xfen->castle_rights, 15) << start.xfen;
        ASSERT_EQ(perft_count(xfen.get(), 3), perft_count(shredder.get(), 3)) << start.xfen;
    }
}

struct notation_case {
    const char* xfen;
    const char* letters;
    uint64_t perft3;  // 0: compare the two notations only
};

// Starts and castling-ready positions where castling is among the first moves; the
// standard start keeps its known count.
const notation_case NOTATION_CASES[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
     8902},
    {"nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w KQkq - 0 1", "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w GBgb - 0 1",
     0},
    {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1", "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1",
     0},
    {"r5kr/8/8/8/8/8/8/RK5R b Kq - 0 1", "r5kr/8/8/8/8/8/8/RK5R b Ha - 0 1", 0},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "4k3/8/8/8/8/8/8/R3K2R w HA - 0 1", 0},
    {"rk5r/8/8/8/8/8/8/2R3KR w Kkq - 0 1", "rk5r/8/8/8/8/8/8/2R3KR w Hha - 0 1", 0},
};

TEST(Chess960Fen, CastlingPositionsCountTheSameInBothNotations) {
    for (const notation_case& c : NOTATION_CASES) {
        auto xfen = new_board(c.xfen);
        auto letters = new_board(c.letters);
        EXPECT_EQ(board_difference(xfen.get(), letters.get()), "") << c.xfen;
        uint64_t count = perft_count(xfen.get(), 3);
        EXPECT_EQ(count, perft_count(letters.get(), 3)) << c.xfen;
        EXPECT_EQ(count, naive_perft(letters.get(), 3)) << c.xfen;
        if (c.perft3 != 0) {
            EXPECT_EQ(count, c.perft3) << c.xfen;
        }
    }
}

// "K" takes the outermost rook on its side; an inner rook needs its file letter.
TEST(Chess960Fen, KingSideLetterMeansTheOutermostRook) {
    auto outer = new_board("4k3/8/8/8/8/8/8/1K1R2R1 w K - 0 1");
    EXPECT_EQ(outer->castle_rook[0], sq("g1"));
    auto inner = new_board("4k3/8/8/8/8/8/8/1K1R2R1 w D - 0 1");
    EXPECT_EQ(inner->castle_rook[0], sq("d1"));
    auto queen_side = new_board("4k3/8/8/8/8/8/8/RR2K3 w Q - 0 1");
    EXPECT_EQ(queen_side->castle_rook[1], sq("a1"));
    auto black = new_board("1rr1k2r/8/8/8/8/8/8/4K3 w kq - 0 1");
    EXPECT_EQ(black->castle_rook[2], sq("h8"));
    EXPECT_EQ(black->castle_rook[3], sq("b8"));
}

// The written text reads back to the same board; rights are written "KQkq" where that is
// exact and as file letters where another rook stands further out.
TEST(FenText, WrittenTextReadsBackToTheSameBoard) {
    const struct {
        const char* fen;
        const char* written;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"rnbqkbnr/pppp1ppp/8/4p3/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 2",
         "rnbqkbnr/pppp1ppp/8/4p3/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"},  // no capture: no square
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 1"},
        {"4k3/8/8/8/8/8/8/1K1R2R1 w D - 12 40", "4k3/8/8/8/8/8/8/1K1R2R1 w D - 12 1"},
        {"1rr1k2r/8/8/8/8/8/8/4K3 b kc - 0 1", "1rr1k2r/8/8/8/8/8/8/4K3 b kc - 0 1"},
        {"8/8/8/8/8/8/6k1/4K3 w - - 99 80", "8/8/8/8/8/8/6k1/4K3 w - - 99 1"},
    };
    for (const auto& c : cases) {
        auto board = new_board(c.fen);
        char text[FEN_TEXT_SIZE];
        board_to_fen(board.get(), text);
        EXPECT_STREQ(text, c.written) << c.fen;
        auto again = new_board(text);
        EXPECT_EQ(board_difference(board.get(), again.get()), "") << c.fen;
    }
    for (int n = 0; n < 960; n += 37) {
        auto board = new_board(chess960_start(n).shredder);
        char text[FEN_TEXT_SIZE];
        board_to_fen(board.get(), text);
        EXPECT_EQ(std::string(text), chess960_start(n).xfen);
    }
}

}  // namespace
