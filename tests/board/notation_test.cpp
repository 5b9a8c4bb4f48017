// Move codes and their UCI text in both directions, both castling notations included.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "support/engine_fixture.h"

namespace {

// Checks the conversion between numeric move codes and UCI text, with text_of going one way and
// move_parse the other. The same four characters can mean a plain move, castling or en passant, so
// move_parse also takes the position, which new_board builds from a FEN. The caller owns that
// board through the unique_ptr and passes the raw pointer on. Most tests compare against fixed
// codes; the last one feeds the text of generated legal moves back into the parser.
std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

TEST(NotationSquares, ParseAcceptsOnlyTwoLowerCaseCharacters) {
    struct row {
        const char* text;
        int square;
    };
    // Squares are indices into a board 16 cells wide, with a1 at 0x44: e4 is 0x44 + 3 * 16 + 4 =
    // 0x78. No real square has index 0, so 0 can stand for unreadable text. Trailing characters
    // count as errors too, even a space.
    static const row rows[] = {
        {"e4", 0x78}, {"a4", 0x74}, {"a1", 0x44}, {"h1", 0x4B}, {"a8", 0xB4}, {"h8", 0xBB}, {"e", 0},  {"e9", 0},
        {"i4", 0},    {"E4", 0},    {"e44", 0},   {"", 0},      {"a0", 0},    {"4e", 0}, {"e4 ", 0},
    };
    for (const row& r : rows) EXPECT_EQ(square_parse(r.text), r.square) << '"' << r.text << '"';
}

TEST(NotationFormat, NullMoveAndPromotionLetters) {
    test_engine_init();
    EXPECT_EQ(text_of(MOVE_NULL), "0000");
    // A move code numbers squares 0 to 63 from a1, unlike the board's cell indices. The target
    // takes the low six bits and the origin the next six: g7 is 6 * 8 + 6 = 54 and h8 is 63. The
    // top four bits hold the kind of move, here promotion to a knight.
    EXPECT_EQ(text_of(0x8000 + (54 << 6) + 63), "g7h8n");
    EXPECT_EQ(text_of(code_of("g7", "h8", 0x8000)), "g7h8n");
    EXPECT_EQ(text_of(code_of("b2", "b1", 0x9000)), "b2b1b");
    EXPECT_EQ(text_of(code_of("b7", "b8", 0xA000)), "b7b8r");
    EXPECT_EQ(text_of(code_of("a7", "b8", 0xB000)), "a7b8q");
    // En passant has its own flag in the code but leaves no trace in the text, so the parser must
    // recover it from the board.
    EXPECT_EQ(text_of(code_of("e5", "d6", MOVE_EN_PASSANT)), "e5d6");
    EXPECT_EQ(text_of(code_of("a1", "h8")), "a1h8");
}

TEST(NotationParse, PromotionLettersInEitherCase) {
    auto b = new_board("4k2r/6P1/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(move_parse("g7h8n", b.get()), 0x8000 + (54 << 6) + 63);
    EXPECT_EQ(move_parse("g7h8N", b.get()), 0x8000 + (54 << 6) + 63);
    EXPECT_EQ(move_parse("g7h8b", b.get()), code_of("g7", "h8", 0x9000));
    EXPECT_EQ(move_parse("g7h8R", b.get()), code_of("g7", "h8", 0xA000));
    EXPECT_EQ(move_parse("g7g8Q", b.get()), move_parse("g7g8q", b.get()));
    EXPECT_EQ(move_parse("g7g8q", b.get()), code_of("g7", "g8", 0xB000));
    // An unknown fifth letter rejects the whole text instead of being dropped, and so does k,
    // since a king is no promotion piece.
    EXPECT_EQ(move_parse("g7g8x", b.get()), MOVE_NONE);
    EXPECT_EQ(move_parse("g7g8k", b.get()), MOVE_NONE);
    // A space ends the move text: no promotion letter.
    EXPECT_EQ(move_parse("g7g8 ", b.get()), code_of("g7", "g8"));
}

TEST(NotationParse, MalformedTextsGiveNoMove) {
    auto b = new_board(START_FEN);
    static const char* const texts[] = {"", "e2", "e2e", "zz", "e2e9", "i2e4", "E2E4", "e0e4", "e7e8x"};
    for (const char* text : texts) EXPECT_EQ(move_parse(text, b.get()), MOVE_NONE) << '"' << text << '"';
    // No legality test: a move no man can play still converts.
    EXPECT_EQ(move_parse("e2e5", b.get()), code_of("e2", "e5"));
    EXPECT_EQ(move_parse("e4e5", b.get()), code_of("e4", "e5"));
}

TEST(NotationCastling, StandardCastlingIsKingTakesRookInBothModes) {
    struct row {
        const char* fen;
        const char* king;
        const char* rook;
        const char* classic;  // text with UCI_Chess960 off
    };
    static const row rows[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1", "h1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1", "a1", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8", "h8", "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8", "a8", "e8c8"},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        // The code stores the rook's square as the target, not the square the king lands on.
        // White's king-side castling is therefore e1 to h1 plus the flag, printed as e1g1 or e1h1
        // depending on the mode.
        move_code castle = code_of(r.king, r.rook, MOVE_CASTLE);
        std::string chess960 = std::string(r.king) + r.rook;
        EXPECT_EQ(text_of(castle, false), r.classic);
        EXPECT_EQ(text_of(castle, true), chess960);
        EXPECT_EQ(move_parse(r.classic, b.get()), castle) << r.classic;
        EXPECT_EQ(move_parse(chess960.c_str(), b.get()), castle) << chess960;
    }
}

TEST(NotationCastling, Chess960KingBesideItsRook) {
    auto b = new_board("4k3/8/8/8/8/8/8/RK5R w AH - 0 1");
    move_code castle = code_of("b1", "a1", MOVE_CASTLE);
    // The king lands on c1, one file away, and b1c1 already reads as a plain king step. The text
    // therefore names the rook's square even with Chess960 off.
    for (bool on : {false, true}) EXPECT_EQ(text_of(castle, on), "b1a1");
    EXPECT_EQ(move_parse("b1a1", b.get()), castle);
    // One file along the rank is an ordinary king move.
    EXPECT_EQ(move_parse("b1c1", b.get()), code_of("b1", "c1"));
    // Two files or more towards the h-file names the king-side rook.
    EXPECT_EQ(move_parse("b1d1", b.get()), code_of("b1", "h1", MOVE_CASTLE));
    EXPECT_EQ(move_parse("b1h1", b.get()), code_of("b1", "h1", MOVE_CASTLE));
}

TEST(NotationCastling, Chess960KingOnFAndRookOnG) {
    auto b = new_board("4k3/8/8/8/8/8/8/1R3KR1 w BG - 0 1");
    // The king's own rook on the target square decides before the distance does: g1 is one file
    // away, yet this is castling, while the equally short f1e1 below is a plain move.
    EXPECT_EQ(move_parse("f1g1", b.get()), code_of("f1", "g1", MOVE_CASTLE));
    EXPECT_EQ(move_parse("f1b1", b.get()), code_of("f1", "b1", MOVE_CASTLE));
    // Two files towards the a-file select the queen-side rook on b1, although the king would land
    // on c1 and not d1.
    EXPECT_EQ(move_parse("f1d1", b.get()), code_of("f1", "b1", MOVE_CASTLE));
    EXPECT_EQ(move_parse("f1e1", b.get()), code_of("f1", "e1"));
    EXPECT_EQ(text_of(code_of("f1", "g1", MOVE_CASTLE), false), "f1g1");
}

TEST(NotationCastling, MissingRightGivesNoMove) {
    auto b = new_board("r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1");
    // The a1 rook is in place but the FEN lacks Q. A two-file king step has no plain reading, so
    // the result is no move at all.
    EXPECT_EQ(move_parse("e1c1", b.get()), MOVE_NONE);
    EXPECT_EQ(move_parse("e1g1", b.get()), code_of("e1", "h1", MOVE_CASTLE));
    auto none = new_board("r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1");
    EXPECT_EQ(move_parse("e1g1", none.get()), MOVE_NONE);
    EXPECT_EQ(move_parse("e1h1", none.get()), MOVE_NONE);
    // Next to its rook the king's move reads as castling even without the right; legality
    // is the caller's test.
    auto beside = new_board("4k3/8/8/8/8/8/8/5KR1 w - - 0 1");
    EXPECT_EQ(move_parse("f1g1", beside.get()), code_of("f1", "g1", MOVE_CASTLE));
}

TEST(NotationParse, EnPassantNeedsTheSquare) {
    auto with = new_board("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    auto without = new_board("4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1");
    EXPECT_EQ(move_parse("e5d6", with.get()), code_of("e5", "d6", MOVE_EN_PASSANT));
    EXPECT_EQ(move_parse("e5d6", without.get()), code_of("e5", "d6"));
    // Only a pawn captures en passant.
    auto king = new_board("8/8/8/2KpP3/8/8/8/k7 w - d6 0 1");
    // The king case proves something only if the loader kept d6 as the en-passant square, so the
    // test stops here if it did not.
    ASSERT_EQ(king->en_passant_square, sq("d6"));
    EXPECT_EQ(move_parse("c5d6", king.get()), code_of("c5", "d6"));
}

// Every legal move of many positions reads back from its own text, in both modes.
TEST(NotationRoundTrip, EveryLegalMoveParsesBackFromItsText) {
    test_engine_init();
    // Castling text depends on the mode, so the whole set of positions is walked once for each.
    for (bool on : {false, true}) {
        for (int i = 0; i < WALK_FEN_COUNT; i++) {
            random_walk(WALK_FENS[i], 7 + i, 3, 40, [&](board_state* board) {
                move_list list;
                gen_legal(&list, board);
                for (int m = 0; m < list.size; m++) {
                    std::string text = text_of(list.moves[m], on);
                    // ASSERT_EQ returns from the lambda only: a failure skips the remaining moves
                    // of this position, while the loops outside go on.
                    ASSERT_EQ(move_parse(text.c_str(), board), list.moves[m]) << text << " in " << WALK_FENS[i];
                }
            });
        }
    }
}

}  // namespace
