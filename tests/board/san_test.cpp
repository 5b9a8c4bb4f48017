// SAN both ways: every legal move written and read back, and the forms files use.
#include <gtest/gtest.h>

#include <csetjmp>
#include <dirent.h>
#include <memory>
#include <string>

#include "base/runtime.h"
#include "board/board.h"
#include "board/fen_check.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/san.h"
#include "support/engine_fixture.h"

namespace {

// Each call hands the caller a freshly allocated board, so nothing set up for one position can
// carry over into the next.
std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

// Castling both ways in standard chess and Chess960, promotions with captures, en passant,
// several pieces of a kind reaching one square.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1",
    "1r2k2r/8/8/8/8/8/8/1R2K1R1 w GBhb - 0 1",
    "6k1/8/8/8/4Q2Q/8/8/K6Q w - - 0 1",
    "3r2k1/2P1P3/8/8/8/8/8/4K3 w - - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2",
    "4k3/8/8/8/8/1N3N2/8/1N2K1N1 w - - 0 1",
};

}  // namespace

// The legal moves come from the generator, so the expected answers need no table. One board serves
// the whole list: both converters must leave the position as they found it, or the later moves of
// the list would be written and read against another position.
TEST(San, EveryLegalMoveReadsBackFromItsText) {
    for (const char* fen : POSITIONS) {
        std::unique_ptr<board_state> board = new_board(fen);
        move_list list;
        gen_legal(&list, board.get());
        for (int i = 0; i < list.size; i++) {
            char text[SAN_TEXT_SIZE];
            move_to_san(board.get(), list.moves[i], text);
            san_result result;
            // The whole move code is compared, so a castling, promotion or en passant kind must
            // survive the trip as well as the squares. In the last position the knight on b3
            // shares its file with b1 and its rank with f3, and all three reach d2. Its text
            // therefore needs both marks, "Nb3d2", as anything shorter reads back as
            // SAN_AMBIGUOUS.
            EXPECT_EQ(move_from_san(board.get(), text, &result), list.moves[i]) << fen << ": " << text;
            // This has to follow the comparison above, which is where move_from_san fills in the
            // result.
            EXPECT_EQ(result, SAN_OK) << fen << ": " << text;
        }
    }
}

TEST(San, WrittenFormsAndFaults) {
    struct row {
        const char* fen;
        const char* text;
        const char* uci;  // nullptr when no move
        // SAN_ILLEGAL is for text that reads as a move no legal move fits, such as "e5" for White
        // at the start. SAN_UNREADABLE is for text that is not a move at all, such as "Zz9" or the
        // empty string. SAN_AMBIGUOUS means several legal moves fit: "xd8=N" suits the pawns on c7
        // and e7 alike.
        san_result result;
    };
    const char* start = POSITIONS[0];
    // Rows pick their position by index, so inserting into or reordering POSITIONS changes what
    // they test; new positions belong at its end.
    const row rows[] = {
        {start, "e4", "e2e4", SAN_OK},
        {start, "Nf3!?", "g1f3", SAN_OK},
        {start, "Ng1f3", "g1f3", SAN_OK},
        {start, "Ng1-f3", "g1f3", SAN_OK},
        {start, "e2-e4", "e2e4", SAN_OK},
        {start, "Pe4", "e2e4", SAN_OK},
        {start, "e5", nullptr, SAN_ILLEGAL},
        {start, "Ke2", nullptr, SAN_ILLEGAL},
        {start, "Zz9", nullptr, SAN_UNREADABLE},
        {start, "--", nullptr, SAN_UNREADABLE},
        {start, "", nullptr, SAN_UNREADABLE},
        {POSITIONS[1], "O-O", "e1g1", SAN_OK},
        {POSITIONS[1], "0-0-0+", "e1c1", SAN_OK},
        {POSITIONS[1], "dxe6", "d5e6", SAN_OK},
        {POSITIONS[1], "Nxf7", "e5f7", SAN_OK},
        {POSITIONS[1], "Nb5", "c3b5", SAN_OK},
        {POSITIONS[8], "Nd2", nullptr, SAN_AMBIGUOUS},
        {POSITIONS[8], "Nbd2", nullptr, SAN_AMBIGUOUS},
        {POSITIONS[8], "Nb1d2", "b1d2", SAN_OK},
        {POSITIONS[8], "N3d2", nullptr, SAN_AMBIGUOUS},
        {POSITIONS[8], "Nfd2", "f3d2", SAN_OK},
        {POSITIONS[8], "Ng1e2", "g1e2", SAN_OK},
        {POSITIONS[8], "N1e2", "g1e2", SAN_OK},
        {POSITIONS[6], "c8=Q", "c7c8q", SAN_OK},
        {POSITIONS[6], "c8Q", "c7c8q", SAN_OK},
        {POSITIONS[6], "c8(N)", "c7c8n", SAN_OK},
        {POSITIONS[6], "c8/R", "c7c8r", SAN_OK},
        {POSITIONS[6], "exd8=q+", "e7d8q", SAN_OK},
        {POSITIONS[6], "cxd8=B", "c7d8b", SAN_OK},
        {POSITIONS[6], "xd8=N", nullptr, SAN_AMBIGUOUS},
        {POSITIONS[6], "c8", nullptr, SAN_ILLEGAL},
        {POSITIONS[6], "Kd2=Q", nullptr, SAN_UNREADABLE},
        {POSITIONS[7], "exd6 e.p.", nullptr, SAN_UNREADABLE},
        {POSITIONS[7], "exd6e.p.", "e5d6", SAN_OK},
        {POSITIONS[7], "exd6", "e5d6", SAN_OK},
        {POSITIONS[3], "O-O", "f1g1", SAN_OK},
        {POSITIONS[3], "O-O-O", nullptr, SAN_ILLEGAL},
        {POSITIONS[4], "O-O-O", "e1b1", SAN_OK},
        {POSITIONS[4], "O-O", "e1g1", SAN_OK},
    };
    for (const row& r : rows) {
        std::unique_ptr<board_state> board = new_board(r.fen);
        san_result result;
        move_code move = move_from_san(board.get(), r.text, &result);
        EXPECT_EQ(result, r.result) << r.fen << ": " << r.text;
        // The wanted move is parsed on the same board, because the position decides what the
        // squares mean: "e1g1" castles in POSITIONS[1] by naming the king's target, and in
        // POSITIONS[4] by naming the rook's square. Rows without a move also require MOVE_NONE,
        // not just the right fault.
        move_code want = r.uci != nullptr ? move_parse(r.uci, board.get()) : MOVE_NONE;
        EXPECT_EQ(move, want) << r.fen << ": " << r.text;
    }
    std::unique_ptr<board_state> board = new_board("6k1/5ppp/8/8/8/8/8/R3K3 w Q - 0 1");
    char text[SAN_TEXT_SIZE];
    // The rook checks along the eighth rank and the king on g8 is shut in by its own pawns, so the
    // text must end in the mate sign.
    move_to_san(board.get(), move_parse("a1a8", board.get()), text);
    EXPECT_STREQ(text, "Ra8#");
    // Castling is still possible here only because writing "Ra8#" did not leave the rook on a8.
    move_to_san(board.get(), move_parse("e1c1", board.get()), text);
    EXPECT_STREQ(text, "O-O-O");
}

namespace {

jmp_buf refused;
// Jumping out keeps the fatal error from ending the test process. The target is valid only while
// board_takes is still running, and longjmp runs no destructors in the frames it leaves.
[[noreturn]] void fen_refused(int) { longjmp(refused, 1); }

// Whether board_from_fen takes the text, told by catching its fatal error.
bool board_takes(const char* fen) {
    // One board is reused by every call, including after a refusal that stopped the set-up midway.
    static board_state board;
    runtime_exit_hook = fen_refused;
    fflush(stderr);
    // setjmp gives 0 when first called and 1 when fen_refused jumps back, so this branch is the
    // refusal.
    if (setjmp(refused) != 0) {
        // The hook is cleared on both ways out; left in place, a later fatal error would jump into
        // a frame that has already returned.
        runtime_exit_hook = nullptr;
        return false;
    }
    board_from_fen(&board, fen);
    runtime_exit_hook = nullptr;
    return true;
}

}  // namespace

// fen_is_acceptable answers as board_from_fen would, on hand-made texts and the FEN fuzz corpus.
TEST(FenCheck, AgreesWithTheBoardSetUp) {
    test_engine_init();
    // No verdict is listed with the texts, since the expected answer is whatever board_from_fen
    // does with each one.
    std::vector<std::string> texts = {
        POSITIONS[0], POSITIONS[3], POSITIONS[7],
        "8/8/8/8/8/8/8/8 w - - 0 1",                          // no kings
        "4k3/8/8/8/8/8/8/4K2K w - - 0 1",                     // two white kings
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                      // side
        "4k3/8/8/8/8/8/8/4K3 w K - 0 1",                      // a right without its rook
        "4k2r/8/8/8/8/8/8/4K3 w k - 0 1",                     // black's right, fine
        "4k3/8/8/8/8/8/8/4K2R w H - 0 1",                     // file letter
        "4k3/8/8/8/8/8/8/4K2R w G - 0 1",                     // file letter without a rook
        "4k3/8/8/8/8/8/8/4K3 w - e3 0 1",                     // en passant rank for White to move
        "4k3/8/8/8/8/8/8/4K3 w - e6 0 1",                     // no pawn needed
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",                     // pawn on the last rank
        "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1",                    // the side not to move in check
        "4k3/8/8/8/8/8/8/4K3 w - - 0",                        // short but fine
        "4k3/8/8/8/8/8/8/4K3 w -",                            // cut off
        "4k3/8/8/8/8/8/8/4K3 w",                              // cut off
        "4k3/8/8/8/8/8/8/4K3",                                // cut off
        "4k3/8/8/8/8/8/8/4K3  w - - 0 1",                     // two spaces
        "4k3/9/8/8/8/8/8/4K3 w - - 0 1",                      // nine
        "4k3/44/8/8/8/8/8/4K3 w - - 0 1",                     // digits that add up
        "4k3/8/8/8/8/8/8/4K3/ w - - 0 1",                     // a ninth rank
        "QQQQk3/QQQQ4/QQ6/8/8/8/8/4K3 w - - 0 1",             // too many queens
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkqKQ - 0 1",             // repeated letters
        "4k3/8/8/1b6/8/3N4/4B3/r2RK2q b - - 0 1",             // three checkers? (two)
        "7k/8/8/8/8/8/5nnn/4K2r w - - 0 1",                   // more than two checkers
    };
    DIR* corpus = opendir(ORLAX_SOURCE_DIR "/tests/fuzz/corpus_fen");
    ASSERT_NE(corpus, nullptr);
    for (dirent* item = readdir(corpus); item != nullptr; item = readdir(corpus)) {
        if (item->d_name[0] == '.') continue;
        std::string path = std::string(ORLAX_SOURCE_DIR "/tests/fuzz/corpus_fen/") + item->d_name;
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // At most 256 bytes are read, which leaves the last place for the terminator even when the
        // file is longer.
        char buffer[257];
        size_t size = fread(buffer, 1, 256, file);
        fclose(file);
        buffer[size] = '\0';
        // The text ends at the first zero byte, as it does for the two functions under test, so a
        // failure message shows just what they saw.
        texts.push_back(std::string(buffer, strlen(buffer)));
    }
    closedir(corpus);
    int accepted = 0;
    for (const std::string& text : texts) {
        bool takes = board_takes(text.c_str());
        EXPECT_EQ(fen_is_acceptable(text.c_str()), takes) << '"' << text << '"';
        accepted += takes;
    }
    // Agreement would mean little if every text got the same answer, so at least 6 must be
    // accepted and at least 11 refused.
    EXPECT_GT(accepted, 5);
    EXPECT_LT(accepted, (int)texts.size() - 10);
}
