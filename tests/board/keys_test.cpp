// Position, pawn and material keys, the castling key table and the repetition test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/keys.h"
#include "board/make.h"
#include "support/engine_fixture.h"

namespace {

// Pins down the position, pawn and material keys and the repetition test that depends on them. The
// random table and the castling table are compared with fixed values first, because later tests
// state their expectations as entries of that table. Where two boards differ in one respect their
// keys are XORed, so the shared terms cancel and just the differing entries remain. The repetition
// tests shuffle knights out and back and watch how the half-move clock limits how far back a match
// may lie.
const char* const START_KQKQ = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

// A table that is shifted or has one wrong row still gives self-consistent keys, so fixed values
// are needed. The rows sit on both sides of the places where one group of entries ends and the
// next begins, such as 767 and 768, or 779 and 780.
TEST(Keys, TellingRowsOfTheRandomTable) {
    struct row {
        int index;
        uint64_t value;
    };
    static const row rows[] = {
        {0, 0x9D39247E33776D41ULL},   {1, 0x2AF7398005AAA5C7ULL},   {2, 0x44DB015024623547ULL},
        {3, 0x9C15F73E62A76AE2ULL},   {64, 0x5355F900C2A82DC7ULL},  {767, 0xD20D8C88C8FFE65FULL},
        {768, 0x31D71DCE64B2C310ULL}, {769, 0xF165B587DF898190ULL}, {770, 0xA57E6339DD2CF3A0ULL},
        {771, 0x1EF6E6DBB1961EC9ULL}, {772, 0x70CC73D90BC26E24ULL}, {779, 0x67A34DAC4356550BULL},
        {780, 0xF8D626AAAF278509ULL},
    };
    for (const row& r : rows) EXPECT_EQ(random_keys[r.index], r.value) << "entry " << r.index;
}

// Bit b of the rights selects entry KEY_CASTLE_BASE + b. Rights 5, for example, are bits 0 and 2,
// so castle_keys[5] is the XOR of entries base + 0 and base + 2, and no rights at all give 0.
TEST(Keys, CastleKeyTableIsTheXorOfTheRightsPresent) {
    test_engine_init();
    EXPECT_EQ(castle_keys[0], 0u);
    for (int f = 0; f < 16; f++) {
        uint64_t expected = 0;
        for (int b = 0; b < 4; b++) {
            if (f & (1 << b)) expected ^= random_keys[KEY_CASTLE_BASE + b];
        }
        EXPECT_EQ(castle_keys[f], expected) << "rights " << f;
    }
}

// Keys of the common opening-book format, reached by moves from the start position.
TEST(Keys, PositionKeysAlongKnownLines) {
    struct line {
        const char* moves;
        uint64_t key;
    };
    // Each line adds a special case. After f7f5 the pawn on e5 can take on f6, so the en-passant
    // term comes in; e1e2 and e8f7 drop the rights of one side each. In the last line b4c3
    // captures en passant and a1a3 gives up one white right.
    static const line lines[] = {
        {"", 0x463B96181691FC9CULL},
        {"e2e4", 0x823C9B50FD114196ULL},
        {"e2e4 d7d5", 0x0756B94461C50FB0ULL},
        {"e2e4 d7d5 e4e5", 0x662FAFB965DB29D4ULL},
        {"e2e4 d7d5 e4e5 f7f5", 0x22A48B5A8E47FF78ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2", 0x652A607CA3F242C1ULL},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", 0x00FDD303C946BDD9ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", 0x3C8123EA7B067637ULL},
        {"a2a4 b7b5 h2h4 b5b4 c2c4 b4c3 a1a3", 0x5C3F9B829B279560ULL},
    };
    std::unique_ptr<board_state> board(new board_state);
    for (const line& l : lines) {
        // The same board object serves every line, so it is set up afresh before the moves are
        // played.
        test_board(board.get(), START_FEN);
        ASSERT_TRUE(play_moves(board.get(), l.moves)) << l.moves;
        EXPECT_EQ(board->key_position, l.key) << l.moves;
    }
}

// The same positions written as FEN give the same keys as the moves that reach them.
TEST(Keys, FenAndMovesAgree) {
    struct pair {
        const char* moves;
        const char* fen;
    };
    // The first FEN names e3 although no black pawn can take there, so both routes must leave the
    // en-passant term out. In the second and fourth the named square can be captured on, and both
    // must include it.
    static const pair pairs[] = {
        {"e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {"e2e4 d7d5 e4e5 f7f5", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"},
        {"e2e4 d7d5 e4e5 f7f5 e1e2 e8f7", "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 2 4"},
        {"a2a4 b7b5 h2h4 b5b4 c2c4", "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3"},
    };
    std::unique_ptr<board_state> moved(new board_state);
    std::unique_ptr<board_state> read(new board_state);
    for (const pair& p : pairs) {
        test_board(moved.get(), START_FEN);
        ASSERT_TRUE(play_moves(moved.get(), p.moves));
        test_board(read.get(), p.fen);
        EXPECT_EQ(moved->key_position, read->key_position) << p.fen;
        EXPECT_EQ(moved->key_pawns, read->key_pawns) << p.fen;
        EXPECT_EQ(moved->key_material, read->key_material) << p.fen;
    }
}

TEST(Keys, SideToMoveChangesOnlyTheTurnEntry) {
    // The XOR shows that the turn entry separates the two keys but not which side carries it; the
    // fixed keys of the known lines settle that.
    auto white = new_board(START_KQKQ);
    auto black = new_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(white->key_position ^ black->key_position, random_keys[KEY_TURN]);
    EXPECT_EQ(white->key_pawns, black->key_pawns);
    EXPECT_EQ(white->key_material, black->key_material);
}

TEST(Keys, StartKeyHoldsTurnAndAllFourRights) {
    // Both boards have the same men on the same squares, so the piece terms cancel, leaving the
    // turn entry and the four rights.
    auto start = new_board(START_KQKQ);
    auto bare = new_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - - 0 1");
    uint64_t rights = random_keys[768] ^ random_keys[769] ^ random_keys[770] ^ random_keys[771];
    EXPECT_EQ(start->key_position ^ bare->key_position, random_keys[KEY_TURN] ^ rights);
}

// An en-passant square enters the key only when a capture there is possible.
TEST(Keys, EnPassantTermOnlyWhenACaptureIsPossible) {
    auto after_e4 = new_board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    auto no_square = new_board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(after_e4->en_passant_square, 0);
    EXPECT_EQ(after_e4->key_position, no_square->key_position);

    auto with_f6 = new_board("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
    auto without = new_board("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
    EXPECT_EQ(with_f6->en_passant_square, sq("f6"));
    // Files count from 0 at the a-file, so the f-file is entry 5 of the en-passant group.
    EXPECT_EQ(with_f6->key_position ^ without->key_position, random_keys[KEY_EN_PASSANT_BASE + 5]);
}

TEST(Keys, MaterialKeyOfTheStartPosition) {
    // Each man adds entry 16 * i + n, where i is the index of its piece code and n counts the men
    // of that code from 0. The second black knight has i = 3 and n = 1, giving 49. The key
    // therefore depends on how many men of each code there are, not on where they stand.
    static const int entries[] = {0,  1,  2,  3,  4,  5,  6,  7,  16,  17,  18,  19,  20, 21,
                                  22, 23, 32, 33, 48, 49, 64, 65, 80,  81,  96,  97,  112, 113,
                                  128, 144, 160, 176};
    uint64_t expected = 0;
    for (int e : entries) expected ^= random_keys[e];
    auto start = new_board(START_KQKQ);
    EXPECT_EQ(start->key_material, expected);
}

TEST(Keys, PawnKeyIgnoresPiecesRightsAndSide) {
    // The two boards share nothing but their pawns and kings: pieces, castling rights and side to
    // move all differ.
    auto full = new_board(START_KQKQ);
    auto pawns_only = new_board("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1");
    EXPECT_EQ(full->key_pawns, pawns_only->key_pawns);
    EXPECT_NE(full->key_material, pawns_only->key_material);
}

TEST(Keys, KnightShuffleRepeatsAfterTheFourthPly) {
    auto board = new_board(START_FEN);
    static const char* const plies[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 4; i++) {
        // Tested before each ply, so positions one, two and three plies into the shuffle must not
        // count as repeated.
        EXPECT_FALSE(board_repeated(board.get())) << "before ply " << i + 1;
        ASSERT_TRUE(play_moves(board.get(), plies[i]));
    }
    EXPECT_EQ(board->halfmove_clock, 4);
    EXPECT_TRUE(board_repeated(board.get()));
    // The start position occurred four plies ago; with a window of three plies it is out of reach.
    board->halfmove_clock = 3;
    EXPECT_FALSE(board_repeated(board.get()));
}

// After a capture the window starts again: the shuffle repeats only once four new plies are in.
TEST(Keys, CaptureRestartsTheRepetitionWindow) {
    auto board = new_board(START_FEN);
    // The position right after e4d5, with Black to move, is the one that comes back, so the
    // shuffle starts with a black knight.
    ASSERT_TRUE(play_moves(board.get(), "e2e4 d7d5 e4d5"));
    EXPECT_EQ(board->halfmove_clock, 0);
    static const char* const plies[] = {"g8f6", "g1f3", "f6g8", "f3g1"};
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(board_repeated(board.get())) << "before ply " << i + 1;
        ASSERT_TRUE(play_moves(board.get(), plies[i]));
    }
    EXPECT_TRUE(board_repeated(board.get()));
}

// The FEN's half-move clock opens a window of placeholder entries that never match.
TEST(Keys, FenClockOpensAWindowOfPlaceholders) {
    auto board = new_board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 10 1");
    EXPECT_FALSE(board_repeated(board.get()));
    ASSERT_TRUE(play_moves(board.get(), "g1f3 g8f6 f3g1 f6g8"));
    // Ten plies from the FEN and four played. The match is the position read from the FEN, four
    // plies back, not one of the ten placeholders.
    EXPECT_EQ(board->halfmove_clock, 14);
    EXPECT_TRUE(board_repeated(board.get()));
}

// A null move resets the clock, so positions before it are out of the window.
TEST(Keys, NullMoveClosesTheWindow) {
    auto board = new_board(START_FEN);
    ASSERT_TRUE(play_moves(board.get(), "g1f3 g8f6 f3g1 f6g8"));
    ASSERT_TRUE(board_repeated(board.get()));
    undo_record undo;
    board_make_null(board.get(), &undo);
    EXPECT_FALSE(board_repeated(board.get()));
    // Undoing must bring back the clock as well as the side to move, or the earlier occurrence
    // would stay out of reach.
    board_unmake_null(board.get(), &undo);
    EXPECT_TRUE(board_repeated(board.get()));
}

}  // namespace
