// The "position" command: the FEN it loads, the moves it plays, where it stops, long
// games, and the same through the real program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/keys.h"
#include "board/make.h"
#include "shell/engine.h"
#include "shell/uci.h"
#include "support/engine_fixture.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

// Runs test_engine_init(), then hands the line to uci_cmd_position(), which takes a plain char
// pointer. That is why the text goes in a writable copy with its own closing NUL. The tests read
// the result from the global engine_board.
void run_position(const std::string& line) {
    test_engine_init();
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    uci_cmd_position(buffer.data());
}

// The position the board holds: every field, and the history entries in use.
std::string position_difference(const board_state* a, const board_state* b) {
    // Both boards are const, so the cleaning below works on copies.
    std::unique_ptr<board_state> x(new board_state(*a));
    std::unique_ptr<board_state> y(new board_state(*b));
    // Entries from history_len on may be left over from an earlier, longer line. Zeroing them in
    // both copies keeps them out of the comparison, while entries 0 to history_len - 1 and
    // history_len itself still count.
    for (int i = x->history_len; i < KEY_HISTORY_SIZE; i++) x->key_history[i] = 0;
    for (int i = y->history_len; i < KEY_HISTORY_SIZE; i++) y->key_history[i] = 0;
    return board_difference(x.get(), y.get());
}

// Builds the reference board without the position command: load the FEN, then play the moves. An
// empty move string gives the position as loaded. EXPECT_TRUE does not end the test, so the board
// is returned even when a move fails to play.
std::unique_ptr<board_state> expected_board(const char* fen, const std::string& moves) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    EXPECT_TRUE(play_moves(board.get(), moves)) << moves;
    return board;
}

// Returns up to count words joined by single spaces, whatever the spacing in text: "e2e4   e7e5"
// with count 2 gives "e2e4 e7e5", and count 0 gives an empty string.
std::string first_words(const std::string& text, int count) {
    std::istringstream in(text);
    std::string word, out;
    for (int i = 0; i < count && in >> word; i++) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(PositionCommand, StartposAndBareMovesGiveTheSamePosition) {
    auto expected = expected_board(START_FEN, "e2e4 e7e5");
    run_position("position startpos moves e2e4 e7e5");
    EXPECT_EQ(position_difference(&engine_board, expected.get()), "");
    run_position("position moves e2e4 e7e5");
    EXPECT_EQ(position_difference(&engine_board, expected.get()), "");
    // With no moves word, the two moves played before must be gone from the board and from its
    // history length.
    run_position("position startpos");
    auto start = expected_board(START_FEN, "");
    EXPECT_EQ(position_difference(&engine_board, start.get()), "");
}

TEST(PositionCommand, FenEndsBeforeMoves) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 3 12";
    run_position(std::string("position fen ") + fen);
    auto loaded = expected_board(fen, "");
    EXPECT_EQ(position_difference(&engine_board, loaded.get()), "");
    EXPECT_EQ(engine_board.halfmove_clock, 3);

    run_position(std::string("position fen ") + fen + " moves e1g1 e8c8");
    auto moved = expected_board(fen, "e1g1 e8c8");
    EXPECT_EQ(position_difference(&engine_board, moved.get()), "");
    // Castling is neither a capture nor a pawn move, so the two castlings raise the FEN's clock
    // from 3 to 5.
    EXPECT_EQ(engine_board.halfmove_clock, 5);

    // A FEN cut short after its en-passant field still loads, clock 0.
    run_position("position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 moves e7e5");
    // The reference plays both moves from the start, while the command loads the position after
    // the first one. The key and the clock are compared here instead of every field.
    auto short_fen = expected_board(START_FEN, "e2e4 e7e5");
    EXPECT_EQ(engine_board.key_position, short_fen->key_position);
    EXPECT_EQ(engine_board.halfmove_clock, 0);
}

TEST(PositionCommand, SpecialMovesInBothNotations) {
    auto castled = expected_board(START_FEN, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
    run_position("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
    EXPECT_EQ(position_difference(&engine_board, castled.get()), "");
    // Here castling is written as the king moving onto its own rook, and it must leave the same
    // board, history included, as e1g1 did.
    run_position("position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1h1");
    EXPECT_EQ(position_difference(&engine_board, castled.get()), "");
    EXPECT_EQ(engine_board.cells[sq("g1")], W_KING);
    EXPECT_EQ(engine_board.cells[sq("f1")], W_ROOK);

    // Both sides castle by naming the rook's square. White's king goes b1 to c1 and the a1 rook to
    // d1; Black's king already stands on g8, so only the h8 rook changes square, to f8.
    run_position("position fen 3r2kr/8/8/8/8/8/8/RK5R w AHdh - 0 1 moves b1a1 g8h8");
    EXPECT_EQ(engine_board.cells[sq("c1")], W_KING);
    EXPECT_EQ(engine_board.cells[sq("d1")], W_ROOK);
    EXPECT_EQ(engine_board.cells[sq("g8")], B_KING);
    EXPECT_EQ(engine_board.cells[sq("f8")], B_ROOK);

    // The promotion letter is accepted in upper case, and the piece takes the mover's colour.
    run_position("position fen 4k3/1P6/8/8/8/8/8/4K3 w - - 0 1 moves b7b8N");
    EXPECT_EQ(engine_board.cells[sq("b8")], W_KNIGHT);
    // En passant removes the pawn from d5, a square the capturing move does not name.
    run_position("position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6");
    EXPECT_EQ(engine_board.cells[sq("d5")], EMPTY);
    EXPECT_EQ(engine_board.cells[sq("d6")], W_PAWN);
}

// A move that does not convert, or is not legal where it comes, is never made: the moves
// stop there and the position reached before it stands.
TEST(PositionCommand, StopsAtTheFirstMoveThatIsNotLegal) {
    // The made field is the number of leading words expected to be played; the word after them, if
    // there is one, stops the list.
    struct row {
        const char* moves;
        int made;
    };
    // Several rows put a playable move after the bad one, so that skipping the bad word would
    // show. In the first, d2d4 would still be legal for White after e1e3 is refused, yet only two
    // moves may stand.
    static const row rows[] = {
        {"e2e4 e7e6 e1e3 d2d4", 2},
        {"e2e5 e7e5", 0},
        {"e2e4 e7e8x d2d4", 1},
        {"zz e2e4", 0},
        {"e2e4 e2", 1},
        {"e2e4 e7e5 e2", 2},
        {"e2e4q e7e5", 0},
        {"e2e4 e2e4 d2d4", 1},
        {"a1a1", 0},
        {"e2e4 e7e5 e1g1", 2},
        {"e2e4 e7e5 e2e4qq", 2},
        {"e2e4 e7e5 e8e7", 2},
        {"e2e4 e7e5 g1f3 ", 3},
        {"e2e4   e7e5", 2},
        {"", 0},
        {"e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 d2d4 c7c6 g1f3 c8f5 f1c4 e7e6 c4b3", 13},
        {"e2e4 e7e5 d2d4 f8b4 g1f3 b4c3", 4},  // the check is ignored
    };
    for (const row& r : rows) {
        std::string made = first_words(r.moves, r.made);
        auto expected = expected_board(START_FEN, made);
        run_position(std::string("position startpos moves ") + r.moves);
        EXPECT_EQ(position_difference(&engine_board, expected.get()), "") << r.moves;
        // Checks the board against itself as well, since a refused move must leave no trace in it.
        EXPECT_EQ(board_inconsistency(&engine_board), "") << r.moves;
    }
}

// Four plies bring both knights home, so a multiple of four ends in the position it began from.
// Each move carries a leading space, so the text can follow "moves" directly.
std::string knight_shuffle(int plies) {
    static const char* const cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string text;
    for (int i = 0; i < plies; i++) text += std::string(" ") + cycle[i % 4];
    return text;
}

// Long reversible games stay inside the key history and still see their repetitions.
TEST(PositionCommand, LongShufflesStayInsideTheHistory) {
    struct row {
        const char* fen;
        int plies;
        int clock;
    };
    // Knight moves never reset the clock, so the last column is the FEN's clock plus the plies:
    // 4095 + 12000 = 16095. Each ply count is a multiple of four.
    static const row rows[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5000, 5000},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 5000 1", 5000, 10000},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4095 1", 12000, 16095},
    };
    auto start = expected_board(START_FEN, "");
    for (const row& r : rows) {
        run_position(std::string("position fen ") + r.fen + " moves" + knight_shuffle(r.plies));
        EXPECT_EQ(engine_board.halfmove_clock, r.clock) << r.fen;
        // The history holds the keys of positions before each move, so after a full cycle the
        // entry four from the end is the start position. Reading it below needs at least four
        // entries.
        EXPECT_GE(engine_board.history_len, 4) << r.fen;
        EXPECT_LT(engine_board.history_len, KEY_HISTORY_SIZE) << r.fen;
        EXPECT_EQ(memcmp(engine_board.cells, start->cells, sizeof start->cells), 0);
        EXPECT_EQ(engine_board.key_position, start->key_position);
        EXPECT_EQ(board_inconsistency(&engine_board), "");
        EXPECT_TRUE(board_repeated(&engine_board)) << r.fen;
        // The kept history is the recent part of the line: the last entries alternate
        // between the four positions of the cycle.
        EXPECT_EQ(engine_board.key_history[engine_board.history_len - 4], start->key_position);
        // One more knight move leaves a position that last occurred four plies ago too.
        undo_record undo;
        board_make_move(&engine_board, code_of("g1", "f3"), &undo);
        EXPECT_TRUE(board_repeated(&engine_board));
        board_unmake_move(&engine_board, code_of("g1", "f3"), &undo);
    }
}

// Through the program: "position" then "go", answered with a move legal in the position.
std::string bestmove_after(const std::string& commands) {
    // Each call starts a fresh process, so nothing carries over between commands. The commands
    // must end in a newline because "go" is appended directly. The book is switched off so that
    // the move comes from the search.
    engine_process engine;
    if (!engine_start(&engine)) return "(no engine)";
    engine_send(&engine, "setoption name OwnBook value false\n" + commands + "go depth 2\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&engine, "bestmove", 60000, &found);
    // The program is told to quit and waited for before found is looked at, so a missing answer
    // does not leave it running.
    engine_send(&engine, "quit\n");
    engine_wait(&engine, 10000);
    if (!found) return "(no bestmove)";
    // The last line read is the one with "bestmove"; its second word is the move.
    std::istringstream in(lines.back());
    std::string word, move;
    in >> word >> move;
    return move;
}

TEST(PositionProgram, MovesListsReachTheSamePosition) {
    std::unique_ptr<board_state> board(new board_state);
    std::string with_startpos = bestmove_after("position startpos moves e2e4 e7e5\n");
    std::string bare = bestmove_after("position moves e2e4 e7e5\n");
    ASSERT_TRUE(referee_play(board.get(), START_FEN, {"e2e4", "e7e5"}));
    EXPECT_TRUE(referee_legal(board.get(), with_startpos)) << with_startpos;
    // The two runs are separate processes, so equal answers rely on a depth 2 search giving the
    // same move for the same position.
    EXPECT_EQ(bare, with_startpos);

    std::string from_fen =
        bestmove_after("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4\n");
    // After e2e4 it is Black's turn, so an answer for White, as if the move had been dropped,
    // fails the legality check.
    ASSERT_TRUE(referee_play(board.get(), START_FEN, {"e2e4"}));
    EXPECT_TRUE(referee_legal(board.get(), from_fen)) << from_fen;

    // The illegal e1e3 stops the list: White is still to move after 1.e4 e6.
    std::string stopped = bestmove_after("position startpos moves e2e4 e7e6 e1e3 d2d4\n");
    // Had the list gone on to d2d4, Black would be to move and the answer would not be legal here.
    ASSERT_TRUE(referee_play(board.get(), START_FEN, {"e2e4", "e7e6"}));
    EXPECT_TRUE(referee_legal(board.get(), stopped)) << stopped;
}

// The 5000 moves make a single input line of about 25,000 characters. They are 1250 full cycles,
// so the answer is judged from the starting position.
TEST(PositionProgram, LongShuffleIsPlayable) {
    std::string move = bestmove_after("position startpos moves" + knight_shuffle(5000) + "\n");
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), START_FEN);
    EXPECT_TRUE(referee_legal(board.get(), move)) << move;
}

TEST(PositionProgram, UnreadableOrIllegalFenEndsTheProgram) {
    struct row {
        const char* line;
        const char* message;
    };
    // In the first row, pos=5 is the zero-based offset of the space that ends the board after
    // three ranks. In the second, 52 is the digit of e3, a rank that cannot be an en-passant
    // target with White to move. The third has Black in check on White's turn, and the fourth has
    // White's king attacked by rook, bishop and knight at once.
    static const row rows[] = {
        {"position fen 8/8/8 w - - 0 1\n", "board_from_fen(): bad FEN (pos=5)\n"},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e3 0 1\n",
         "board_from_fen(): bad FEN (pos=52)\n"},
        {"position fen 4k3/8/8/8/8/8/8/4R1K1 w - - 0 1 moves e1e2\n", "board_init_list(): illegal position\n"},
        {"position fen 4r1k1/8/8/8/1b6/3n4/8/4K3 w - - 0 1\n", "board_init_list(): illegal position\n"},
    };
    for (const row& r : rows) {
        // The isready after the bad line shows whether the program carried on: it must exit with
        // status 1 without answering readyok.
        engine_run_result run = engine_run(std::string(r.line) + "isready\n");
        EXPECT_EQ(run.status, 1) << r.line;
        EXPECT_EQ(run.err, r.message) << r.line;
        for (const std::string& line : run.lines) EXPECT_NE(line, "readyok") << r.line;
    }
}

}  // namespace
