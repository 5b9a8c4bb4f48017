// Setting a board up from FEN: the fields it fills, the derived lists, and every way a
// text or a position is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/keys.h"
#include "support/engine_fixture.h"

namespace {

const char* const START_KQKQ = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

TEST(BoardSquares, TablesConvertBothWays) {
    test_engine_init();
    EXPECT_EQ(square_from_64[0], 0x44);
    EXPECT_EQ(square_from_64[7], 0x4B);
    EXPECT_EQ(square_from_64[56], 0xB4);
    EXPECT_EQ(square_from_64[63], 0xBB);
    int real = 0, back = 0;
    for (int s = 0; s < 256; s++) {
        if (square_to_64[s] >= 0) {
            real++;
            EXPECT_EQ(square_from_64[square_to_64[s]], s);
        }
        back += on_back_rank[s];
        if (on_back_rank[s]) {
            EXPECT_TRUE(square_rank(s) == 4 || square_rank(s) == 11) << s;
        }
    }
    EXPECT_EQ(real, 64);
    EXPECT_EQ(back, 16);
}

TEST(BoardPieces, TablesFollowTheCodeOrder) {
    test_engine_init();
    static const int codes[12] = {W_PAWN, B_PAWN, W_KNIGHT, B_KNIGHT, W_BISHOP, B_BISHOP,
                                  W_ROOK, B_ROOK, W_QUEEN, B_QUEEN, W_KING, B_KING};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(piece_from_index[i], codes[i]);
        EXPECT_EQ(piece_index[codes[i]], i);
        EXPECT_EQ(piece_kind[codes[i]], i / 2);
        EXPECT_EQ(piece_colour(codes[i]), i % 2);
    }
    EXPECT_EQ(piece_index[EMPTY], -1);
    EXPECT_EQ(piece_index[OFF_BOARD], -1);
    EXPECT_EQ(piece_steps[W_PAWN], nullptr);
    EXPECT_EQ(piece_steps[B_KNIGHT], KNIGHT_STEPS);
    EXPECT_EQ(piece_steps[W_BISHOP], BISHOP_STEPS);
    EXPECT_EQ(piece_steps[B_ROOK], ROOK_STEPS);
    EXPECT_EQ(piece_steps[W_QUEEN], QUEEN_STEPS);
    EXPECT_EQ(piece_steps[B_KING], QUEEN_STEPS);
    // Within a colour the codes rise with the value of the man.
    for (int i = 2; i < 12; i++) EXPECT_LT(codes[i - 2], codes[i]);
}

TEST(BoardFen, StartPositionFields) {
    auto b = new_board(START_KQKQ);
    EXPECT_EQ(board_inconsistency(b.get()), "");
    EXPECT_EQ(b->side_to_move, WHITE);
    EXPECT_EQ(b->castle_rights, 15);
    EXPECT_EQ(b->castle_rook[0], sq("h1"));
    EXPECT_EQ(b->castle_rook[1], sq("a1"));
    EXPECT_EQ(b->castle_rook[2], sq("h8"));
    EXPECT_EQ(b->castle_rook[3], sq("a8"));
    EXPECT_EQ(b->castle_mask[sq("e1")], 12);
    EXPECT_EQ(b->castle_mask[sq("h1")], 14);
    EXPECT_EQ(b->castle_mask[sq("a1")], 13);
    EXPECT_EQ(b->castle_mask[sq("e8")], 3);
    EXPECT_EQ(b->castle_mask[sq("h8")], 11);
    EXPECT_EQ(b->castle_mask[sq("a8")], 7);
    EXPECT_EQ(b->castle_mask[sq("d1")], 15);
    EXPECT_EQ(b->en_passant_square, 0);
    EXPECT_EQ(b->halfmove_clock, 0);
    EXPECT_EQ(b->history_len, 0);
    EXPECT_EQ(b->last_capture_square, 0);
    EXPECT_EQ(b->total_count, 32);
    // King first, then queens, rooks, bishops, knights; equal kinds in a1..h8 order.
    static const char* const white[] = {"e1", "d1", "a1", "h1", "c1", "f1", "b1", "g1"};
    static const char* const black[] = {"e8", "d8", "a8", "h8", "c8", "f8", "b8", "g8"};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(b->piece_list[WHITE][i], sq(white[i])) << i;
        EXPECT_EQ(b->piece_list[BLACK][i], sq(black[i])) << i;
        EXPECT_EQ(b->pawn_list[WHITE][i], square_from_64[8 + i]);
        EXPECT_EQ(b->pawn_list[BLACK][i], square_from_64[48 + i]);
        // Both colours' pawns stand on their own second rank: bit 1.
        EXPECT_EQ(b->pawn_ranks[WHITE][4 + i], 2);
        EXPECT_EQ(b->pawn_ranks[BLACK][4 + i], 2);
    }
}

TEST(BoardFen, FileLettersAndKQkqGiveIdenticalBoards) {
    auto letters = new_board(START_FEN);
    auto classic = new_board(START_KQKQ);
    EXPECT_EQ(board_difference(letters.get(), classic.get()), "");
}

TEST(BoardFen, Chess960RightsNameTheirRooks) {
    auto b = new_board("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9");
    EXPECT_EQ(b->castle_rights, 15);
    EXPECT_EQ(b->castle_rook[0], sq("h1"));
    EXPECT_EQ(b->castle_rook[1], sq("f1"));
    EXPECT_EQ(b->castle_rook[2], sq("h8"));
    EXPECT_EQ(b->castle_rook[3], sq("f8"));
    EXPECT_EQ(b->castle_mask[sq("g1")], 12);
    EXPECT_EQ(b->castle_mask[sq("f1")], 13);

    // A rook on the king's left is a queen-side right even next to the king.
    auto near = new_board("4k3/8/8/8/8/8/8/RK5R w AH - 0 1");
    EXPECT_EQ(near->castle_rights, 3);
    EXPECT_EQ(near->castle_rook[0], sq("h1"));
    EXPECT_EQ(near->castle_rook[1], sq("a1"));

    // A single right leaves the other entries empty.
    auto one = new_board("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_EQ(one->castle_rights, 2);
    EXPECT_EQ(one->castle_rook[0], 0);
    EXPECT_EQ(one->castle_rook[1], sq("a1"));
}

TEST(BoardFen, PieceListsRunKingQueensRooksBishopsKnights) {
    auto b = new_board("4k3/8/8/2N1B3/8/1Q3R2/8/N1B1K1RQ w - - 0 1");
    EXPECT_EQ(board_inconsistency(b.get()), "");
    static const char* const order[] = {"e1", "h1", "b3", "g1", "f3", "c1", "e5", "a1", "c5"};
    ASSERT_EQ(b->piece_list_len[WHITE], 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(b->piece_list[WHITE][i], sq(order[i])) << i;
    EXPECT_EQ(b->piece_list[WHITE][9], 0);
    EXPECT_EQ(b->piece_list[BLACK][0], sq("e8"));
    EXPECT_EQ(b->piece_list_len[BLACK], 1);
}

TEST(BoardFen, EnPassantSquareStaysOnlyWhenACaptureIsPossible) {
    struct row {
        const char* fen;
        const char* kept;  // nullptr when the square is dropped
    };
    static const row rows[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "d6"},
        {"4k3/8/8/2Pp4/8/8/8/4K3 w - d6 0 1", "d6"},
        {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "d3"},
        // No white pawn beside the pawn on e5.
        {"rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 2", nullptr},
        // A white pawn two files away is not beside it.
        {"4k3/8/8/3p1P2/8/8/8/4K3 w - d6 0 1", nullptr},
        // No black pawn where the advance would have ended.
        {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", nullptr},
        // The square behind the pawn is occupied.
        {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", nullptr},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        EXPECT_EQ(b->en_passant_square, r.kept ? sq(r.kept) : 0) << r.fen;
    }
}

TEST(BoardFen, HalfMoveClockIsReadLoosely) {
    struct row {
        const char* tail;
        int clock;
    };
    static const row rows[] = {
        {" w KQkq - 37 20", 37}, {" w KQkq - 37", 37}, {" w KQkq -", 0},   {" w KQkq - x 1", 0},
        {" w KQkq -  5 1", 0},   {" w KQkq - 0 1", 0}, {" w KQkq - 7x", 7}, {" w KQkq -\t9", 0},
    };
    for (const row& r : rows) {
        std::string fen = std::string("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR") + r.tail;
        auto b = new_board(fen.c_str());
        EXPECT_EQ(b->halfmove_clock, r.clock) << fen;
        EXPECT_EQ(b->history_len, r.clock) << fen;
        for (int i = 0; i < r.clock; i++) EXPECT_EQ(b->key_history[i], 0u);
    }
}

// A clock beyond what the history can hold is accepted without writing past it.
TEST(BoardFen, HugeHalfMoveClockStaysInsideTheHistory) {
    auto b = new_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 99999999999999999999 1");
    EXPECT_GT(b->halfmove_clock, 4096);
    EXPECT_LT(b->history_len, KEY_HISTORY_SIZE);
    EXPECT_FALSE(board_repeated(b.get()));
    EXPECT_EQ(board_inconsistency(b.get()), "");
}

struct bad_fen {
    const char* fen;
    int pos;
};

const bad_fen BAD_FENS[] = {
    // Castling rights.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1", 46},  // no rook right of the king for "K"
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/1NBQKBNR w KQkq - 0 1", 47},  // none left of it for "Q"
    {"4k3/8/8/8/8/8/8/R6K w K - 0 1", 22},                           // a king on h1 has no king side
    {"rnbq1bnr/ppppkppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 48},  // black king off rank 8
    {"r3k2r/8/8/8/8/8/4K3/R6R w Kk - 0 1", 26},                       // white king off rank 1
    {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 48},  // no rook on h8 for "k"
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w B - 0 1", 46},     // b1 holds a knight
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1", 49},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -- 0 1", 47},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -", 47},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", 50},
    // En passant.
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e3 0 1", 54},
    {"rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR b KQkq e6 0 2", 54},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq x6 0 1", 51},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e5 0 1", 52},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq ", 51},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", 52},
    // Placement.
    {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 8},  // nine squares
    {"rnbqkbnr/pppppppp/8/8/8/p8/PPPPPPPP/RNBQKBNR w - - 0 1", 25},    // the digit overflows
    {"rnbqkbnr/pppppppp/8/8/8/4P4/PPPPPPPP/RNBQKBNR w - - 0 1", 26},
    {"rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 7},    // seven squares
    {"rnbqkbnr/pppppppp/7/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 19},
    {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 18},
    {"rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 18},
    {"rnbqkbnrpppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 8},    // missing "/"
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRw KQkq - 0 1", 43},   // missing space
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/w KQkq - 0 1", 43},  // a ninth rank
    {"rnbqkbnr/pppppppp/8/8", 21},                                      // text ends early
    {"rnbqkbnr/pppp", 13},
    {"", 0},
    {"rnbqkxnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5},
    // Side to move.
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1", 44},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", 44},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR wKQkq - 0 1", 45},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ", 44},
};

void PrintTo(const bad_fen& c, std::ostream* os) { *os << '"' << c.fen << "\" at " << c.pos; }

class BoardBadFen : public ::testing::TestWithParam<bad_fen> {};

TEST_P(BoardBadFen, EndsTheProgramNamingTheOffendingCharacter) {
    const bad_fen& c = GetParam();
    test_engine_init();
    std::string pattern = "^board_from_fen\\(\\): bad FEN \\(pos=" + std::to_string(c.pos) + "\\)\n$";
    static board_state board;
    EXPECT_EXIT(board_from_fen(&board, c.fen), ::testing::ExitedWithCode(1), pattern) << c.fen;
}

INSTANTIATE_TEST_SUITE_P(Board, BoardBadFen, ::testing::ValuesIn(BAD_FENS));

const char* const ILLEGAL_POSITIONS[] = {
    "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",                             // two white kings
    "8/8/8/8/8/8/8/4K3 w - - 0 1",                                // no black king
    "4k3/8/8/8/8/8/8/8 b - - 0 1",                                // no white king
    "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",                             // white pawn on rank 8
    "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",                             // white pawn on rank 1
    "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",                             // black pawn on rank 1
    "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1",                      // nine white pawns
    "4k3/pppppppp/p7/8/8/8/8/4K3 w - - 0 1",                      // nine black pawns
    "4k3/8/8/8/8/N7/PPPPPPPP/RNBQKBNR w - - 0 1",                 // seventeen white men
    "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",                            // side not to move in check
    "8/8/8/8/8/8/3p4/4K2k b - - 0 1",                             // ... by a pawn
    "8/8/8/8/8/8/8/3Kk3 w - - 0 1",                               // kings side by side
    "4r1k1/8/8/8/1b6/3n4/8/4K3 w - - 0 1",                        // triple check
    "7k/8/8/3p1p2/4K3/8/8/4r3 w - - 0 1",                         // two pawns and a rook
    "7k/8/8/8/8/pppppppp/QQQQQ3/KQQQQQQQ w - - 0 1",              // a dozen queens
    "4k3/8/8/8/8/NNN5/PPPPPPPP/R2QK2R w - - 0 1",                 // a third knight, eight pawns
    "4k3/8/8/8/8/7P/PPPPPPP1/QQ2K3 b - - 0 1",                    // a second queen, eight pawns
};

class BoardIllegalPosition : public ::testing::TestWithParam<const char*> {};

TEST_P(BoardIllegalPosition, IsRefused) {
    test_engine_init();
    static board_state board;
    EXPECT_EXIT(board_from_fen(&board, GetParam()), ::testing::ExitedWithCode(1),
                "^board_init_list\\(\\): illegal position\n$")
        << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Board, BoardIllegalPosition, ::testing::ValuesIn(ILLEGAL_POSITIONS));

// The neighbours of the refused positions that a game can reach are accepted.
TEST(BoardFen, PositionsAtTheEdgeOfTheRulesAreAccepted) {
    static const char* const fens[] = {
        "4r1k1/8/8/8/1b6/8/8/4K3 w - - 0 1",            // double check
        "7k/8/8/3p1p2/4K3/8/8/8 w - - 0 1",             // two pawns give check
        "4k3/8/8/8/8/8/PPPPPPP1/QQ2K3 b - - 0 1",       // one promoted queen, seven pawns
        "4k3/8/8/8/8/8/8/NNNNKNNN w - - 0 1",           // seven knights, no pawns
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",                // bare kings
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1",
    };
    for (const char* fen : fens) {
        auto b = new_board(fen);
        EXPECT_EQ(board_inconsistency(b.get()), "") << fen;
    }
}

}  // namespace
