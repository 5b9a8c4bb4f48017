// Making and unmaking moves and null moves: every field kept exact incrementally, and
// every byte of the record restored afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/board_checks.h"
#include "board/keys.h"
#include "board/make.h"
#include "board/movegen.h"
#include "support/engine_fixture.h"

namespace {

// Exercises making and unmaking moves and null moves on a board record that is changed in place.
// The helpers copy the record, make a move, compare the incrementally kept fields with a fresh
// computation, unmake it and demand the copy back. Two broad tests drive them over chosen
// positions and random games. The remaining tests pin exact squares, rights, clocks, list slots
// and keys for castling, rook moves, en passant, promotion and the null move. A make fills an undo
// record, and the unmake needs that same record and move, with nested moves undone in reverse
// order.
std::unique_ptr<board_state> new_board(const char* fen) {
    std::unique_ptr<board_state> board(new board_state);
    test_board(board.get(), fen);
    return board;
}

// The record as it must be after a make and unmake: identical, except that the make left
// the key it appended in the (now unused) history slot.
void expect_restored(const board_state* before, const board_state* after, int move, const char* what) {
    // Only the expectation is patched, on a copy, so the caller's snapshot stays as it was.
    // Unmaking lowers history_len again but does not wipe the slot above it, so a plain comparison
    // with the snapshot would report that leftover key.
    std::unique_ptr<board_state> expected(new board_state);
    memcpy(expected.get(), before, sizeof *before);
    expected->key_history[expected->history_len] = expected->key_position;
    ASSERT_EQ(board_difference(expected.get(), after), "") << what << " " << text_of(move);
}

// Makes the move, checks the board against a computation from scratch, unmakes it and
// checks the restore.
void check_move(board_state* board, int move) {
    std::unique_ptr<board_state> before(new board_state);
    // The snapshot has to be taken before the make, because the move overwrites the board itself.
    memcpy(before.get(), board, sizeof *board);
    undo_record undo;
    board_make_move(board, move, &undo);
    ASSERT_EQ(board_inconsistency(board), "") << "after " << text_of(move);
    ASSERT_EQ(board->history_len, before->history_len + 1);
    // The stored key belongs to the position being left, and it goes in the slot the old length
    // pointed at. With a length of 12, the key lands in slot 12 and the length becomes 13.
    ASSERT_EQ(board->key_history[before->history_len], before->key_position);
    ASSERT_EQ(board->side_to_move, before->side_to_move ^ 1);
    board_unmake_move(board, move, &undo);
    expect_restored(before.get(), board, move, "make/unmake");
}

void check_null(board_state* board) {
    std::unique_ptr<board_state> before(new board_state);
    memcpy(before.get(), board, sizeof *board);
    undo_record undo;
    board_make_null(board, &undo);
    ASSERT_EQ(board_inconsistency(board), "") << "after a null move";
    ASSERT_EQ(board->side_to_move, before->side_to_move ^ 1);
    ASSERT_EQ(board->en_passant_square, 0);
    // A null move restarts the clock even though a quiet move would advance it. The rights, pawn
    // key and material key checked below must stay put because no man moves or disappears.
    ASSERT_EQ(board->halfmove_clock, 0);
    ASSERT_EQ(board->castle_rights, before->castle_rights);
    ASSERT_EQ(board->key_pawns, before->key_pawns);
    ASSERT_EQ(board->key_material, before->key_material);
    board_unmake_null(board, &undo);
    expect_restored(before.get(), board, MOVE_NULL, "null make/unmake");
}

// Every legal move, and every legal reply to it, of positions covering each special move.
TEST(MakeUnmake, EveryMoveAndReplyRestoresTheRecord) {
    static const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 5 1",
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9",
        "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1",
        "4k3/8/8/8/2pPp3/8/8/4K3 b - d3 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w BGah - 0 1",
        "r3k1r1/8/8/8/8/8/6P1/R5KR w AHga - 0 1",
        "r3k1r1/8/8/8/8/8/6P1/R5KR b AHga - 0 1",
        "3r2kr/8/8/8/8/8/8/RK5R w AHdh - 0 1",
        "1r3kr1/8/8/8/8/8/8/1R3KR1 b BGbg - 0 1",
    };
    // One record is reused for all positions, so each setup must fully replace what the previous
    // position left behind.
    std::unique_ptr<board_state> board(new board_state);
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        test_board(board.get(), fen);
        check_null(board.get());
        move_list moves;
        gen_legal(&moves, board.get());
        // An empty list would let the loop below pass without checking a single move.
        ASSERT_GT(moves.size, 0);
        for (int i = 0; i < moves.size; i++) {
            check_move(board.get(), moves.moves[i]);
            undo_record undo;
            // check_move has already undone this move, so it is made again here and stays on the
            // board while the replies are tried. This outer undo record must survive until the
            // last reply has been taken back.
            board_make_move(board.get(), moves.moves[i], &undo);
            move_list replies;
            gen_legal(&replies, board.get());
            for (int j = 0; j < replies.size; j++) check_move(board.get(), replies.moves[j]);
            // The null move is also tried after each first move, which covers a fresh en passant
            // square and a side to move that stands in check. Only the bookkeeping matters here,
            // not whether passing would be legal.
            check_null(board.get());
            board_unmake_move(board.get(), moves.moves[i], &undo);
        }
    }
}

// Random games: at every position every legal move and the null move.
TEST(MakeUnmake, RandomGamesRestoreTheRecordAtEveryPly) {
    test_engine_init();
    for (int i = 0; i < WALK_FEN_COUNT; i++) {
        SCOPED_TRACE(WALK_FENS[i]);
        random_walk(WALK_FENS[i], 300 + i, 3, 80, [&](board_state* board) {
            // Checked first, so that an error left by the walk's own moves shows up here and is
            // not blamed on the makes that follow.
            ASSERT_EQ(board_inconsistency(board), "");
            check_null(board);
            move_list moves;
            gen_legal(&moves, board);
            for (int m = 0; m < moves.size; m++) check_move(board, moves.moves[m]);
        });
    }
}

// Makes a move given as text (it must be legal) and returns its code.
int play(board_state* board, const char* text, undo_record* undo) {
    // The move is looked up among the legal ones by its text, so the returned code carries the
    // right flags for castling, en passant or promotion without the caller naming them.
    move_list moves;
    gen_legal(&moves, board);
    for (int i = 0; i < moves.size; i++) {
        if (text_of(moves.moves[i]) == text) {
            board_make_move(board, moves.moves[i], undo);
            return moves.moves[i];
        }
    }
    // A function returning a value cannot use the ASSERT macros, so this records a failure and
    // lets the caller run on. In that case the board is unchanged and undo is left unfilled.
    ADD_FAILURE() << text << " is not legal";
    return MOVE_NONE;
}

TEST(MakeUnmakeCastling, Chess960KingAndRookExchangeSquares) {
    auto b = new_board("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w BGah - 0 1");
    std::unique_ptr<board_state> before(new board_state(*b));
    undo_record undo;
    // A castling code names the rook's square as its destination, so f1 to g1 means the king on f1
    // castles with the rook on g1. Each man lands where the other stood, so writing one before
    // lifting the other would lose a man.
    int move = code_of("f1", "g1", MOVE_CASTLE);
    board_make_move(b.get(), move, &undo);
    EXPECT_EQ(b->cells[sq("g1")], W_KING);
    EXPECT_EQ(b->cells[sq("f1")], W_ROOK);
    // Slot 0 of a side's piece list holds its king, so it must follow the king to g1.
    EXPECT_EQ(b->piece_list[WHITE][0], sq("g1"));
    EXPECT_EQ(b->castle_rights, 4 | 8);
    EXPECT_EQ(b->halfmove_clock, 1);
    // The coded destination g1 held a man, but White's own rook. Castling must not be taken for a
    // capture, either on the board or in the undo record.
    EXPECT_EQ(b->last_capture_square, 0);
    EXPECT_FALSE(undo.captured);
    EXPECT_EQ(board_inconsistency(b.get()), "");
    board_unmake_move(b.get(), move, &undo);
    EXPECT_EQ(b->cells[sq("f1")], W_KING);
    EXPECT_EQ(b->cells[sq("g1")], W_ROOK);
    expect_restored(before.get(), b.get(), move, "exchange");
}

TEST(MakeUnmakeCastling, KingAlreadyOnItsDestination) {
    auto b = new_board("r3k1r1/8/8/8/8/8/6P1/R5KR w AHga - 0 1");
    undo_record undo;
    // The king starts and ends on g1 and only the rook travels, from h1 to f1. Clearing the king's
    // origin after placing it would erase the king.
    board_make_move(b.get(), code_of("g1", "h1", MOVE_CASTLE), &undo);
    EXPECT_EQ(b->cells[sq("g1")], W_KING);
    EXPECT_EQ(b->cells[sq("f1")], W_ROOK);
    EXPECT_EQ(b->cells[sq("h1")], EMPTY);
    EXPECT_EQ(board_inconsistency(b.get()), "");
    // Black's king goes to g8, where its own rook stood; the rook ends on f8.
    undo_record reply;
    board_make_move(b.get(), code_of("e8", "g8", MOVE_CASTLE), &reply);
    EXPECT_EQ(b->cells[sq("g8")], B_KING);
    EXPECT_EQ(b->cells[sq("f8")], B_ROOK);
    EXPECT_EQ(b->cells[sq("e8")], EMPTY);
    EXPECT_EQ(b->castle_rights, 0);
    EXPECT_EQ(board_inconsistency(b.get()), "");
}

TEST(MakeUnmakeCastling, QueenSideWithKingOnB1) {
    auto b = new_board("3r2kr/8/8/8/8/8/8/RK5R w AHdh - 0 1");
    undo_record undo;
    // The king goes from b1 to c1 and the rook from a1 over it to d1, so both starting squares end
    // empty. The black rook on d8 attacks only d1, where the white rook lands, so the move is
    // legal.
    board_make_move(b.get(), code_of("b1", "a1", MOVE_CASTLE), &undo);
    EXPECT_EQ(b->cells[sq("c1")], W_KING);
    EXPECT_EQ(b->cells[sq("d1")], W_ROOK);
    EXPECT_EQ(b->cells[sq("a1")], EMPTY);
    EXPECT_EQ(b->cells[sq("b1")], EMPTY);
    EXPECT_EQ(b->castle_rights, 4 | 8);
    EXPECT_EQ(board_inconsistency(b.get()), "");
}

TEST(MakeUnmakeCastling, StandardCastlingMovesBothMenAndCountsAsQuiet) {
    auto b = new_board("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 20");
    undo_record undo;
    play(b.get(), "e1g1", &undo);
    EXPECT_EQ(b->cells[sq("g1")], W_KING);
    EXPECT_EQ(b->cells[sq("f1")], W_ROOK);
    // Castling neither captures nor moves a pawn, so the clock runs on from 7 to 8, and to 9 after
    // Black's reply.
    EXPECT_EQ(b->halfmove_clock, 8);
    EXPECT_EQ(b->castle_rights, 4 | 8);
    undo_record reply;
    play(b.get(), "e8c8", &reply);
    EXPECT_EQ(b->cells[sq("c8")], B_KING);
    EXPECT_EQ(b->cells[sq("d8")], B_ROOK);
    EXPECT_EQ(b->castle_rights, 0);
    EXPECT_EQ(b->halfmove_clock, 9);
}

TEST(MakeUnmakeRights, MovingOrLosingARookClearsOnlyItsRight) {
    struct row {
        const char* fen;
        const char* move;
        int rights;
    };
    // Bits 1 and 2 are White's rights with the rook on the higher and lower file, 4 and 8 are
    // Black's. For h1h8 the moving rook gives up 1 and the captured one 4, so 15 becomes 2 | 8. A
    // king move drops both of its side's bits.
    static const row rows[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 2 | 8},   // rook takes rook on its square
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", 1 | 4},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2", 2 | 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1e2", 4 | 8},
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w BGbg - 0 1", "b1b8", 1 | 4},
        {"1r3kr1/8/8/8/8/8/8/1R3KR1 w BGbg - 0 1", "g1g8", 2 | 8},
        {"r3k2r/8/8/8/8/6n1/8/R3K2R b KQkq - 0 1", "g3h1", 15 & ~1},  // knight takes the h1 rook
        {"r3k2r/8/8/8/8/6n1/8/R3K2R b KQkq - 0 1", "g3f5", 15},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        move_list moves;
        gen_legal(&moves, b.get());
        bool found = false;
        // The loop stops at the first match, because the move stays made and the rest of the list
        // no longer fits the board.
        for (int i = 0; i < moves.size && !found; i++) {
            if (text_of(moves.moves[i]) != r.move) continue;
            found = true;
            undo_record undo;
            board_make_move(b.get(), moves.moves[i], &undo);
            EXPECT_EQ(b->castle_rights, r.rights) << r.fen << " " << r.move;
            EXPECT_EQ(board_inconsistency(b.get()), "");
        }
        // Without this a row whose move was never generated would pass silently.
        EXPECT_TRUE(found) << r.fen << " " << r.move;
    }
}

TEST(MakeUnmakeEnPassant, DoublePushWithoutANeighbourSetsNoSquare) {
    // Black's pawn on c4 stands beside d4 but not beside e4, so only the push d2d4 can be answered
    // en passant.
    auto b = new_board("4k3/8/8/8/2p5/8/3PP3/4K3 w - - 0 1");
    undo_record undo;
    play(b.get(), "e2e4", &undo);
    EXPECT_EQ(b->en_passant_square, 0);
    auto same = new_board("4k3/8/8/8/2p1P3/8/3P4/4K3 b - - 0 1");
    // Had e3 been recorded, the key would differ from that of the same position set up without an
    // en passant square, and equal positions would not be recognised as equal.
    EXPECT_EQ(b->key_position, same->key_position);
    // A double push carries no special flag, so its code can be rebuilt from the two squares
    // alone. The board must be back at the start before the other push is tried.
    board_unmake_move(b.get(), code_of("e2", "e4"), &undo);
    play(b.get(), "d2d4", &undo);
    EXPECT_EQ(b->en_passant_square, sq("d3"));
    EXPECT_EQ(board_inconsistency(b.get()), "");
}

TEST(MakeUnmakeEnPassant, CaptureRemovesThePawnBehindAndRecordsTheDestination) {
    auto b = new_board("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    undo_record undo;
    int move = play(b.get(), "e5d6", &undo);
    EXPECT_EQ(move & MOVE_FLAGS, MOVE_EN_PASSANT);
    EXPECT_EQ(b->cells[sq("d6")], W_PAWN);
    EXPECT_EQ(b->cells[sq("d5")], EMPTY);
    EXPECT_EQ(b->cells[sq("e5")], EMPTY);
    EXPECT_EQ(b->last_capture_square, sq("d6"));
    EXPECT_EQ(b->halfmove_clock, 0);
    EXPECT_TRUE(undo.captured);
    // The two records differ on purpose: the board notes the destination d6, while the undo record
    // keeps d5, where the captured pawn really stood and must be put back.
    EXPECT_EQ(undo.captured_square, sq("d5"));
    EXPECT_EQ(undo.captured_piece, B_PAWN);
    EXPECT_EQ(b->piece_counts[1], 0);
    EXPECT_EQ(board_inconsistency(b.get()), "");
}

TEST(MakeUnmakePromotion, NewPieceJoinsBehindOlderPiecesOfItsKind) {
    struct row {
        const char* fen;
        const char* move;
        int code;
        int slot;
    };
    // The slot is the new piece's index in its side's list, which runs king, queens, rooks, then
    // minor pieces. With king, queen and rook in slots 0 to 2, a new queen takes slot 2 and pushes
    // the rook back, while a new rook takes slot 3.
    static const row rows[] = {
        // King e1, queen a1, rook h1: the new queen comes after the old one.
        {"4k3/P7/8/8/8/8/8/Q3K2R w - - 0 1", "a7a8q", W_QUEEN, 2},
        {"4k3/P7/8/8/8/8/8/Q3K2R w - - 0 1", "a7a8r", W_ROOK, 3},
        {"4k3/P7/8/8/8/8/8/Q3K2R w - - 0 1", "a7a8b", W_BISHOP, 3},
        {"4k3/P7/8/8/8/8/8/Q3K2R w - - 0 1", "a7a8n", W_KNIGHT, 3},
        // Capturing promotion with knights already there: behind the last knight.
        {"1r2k3/P7/8/8/8/8/8/NN2K3 w - - 0 1", "a7b8n", W_KNIGHT, 3},
        {"1r2k3/P7/8/8/8/8/8/NN2K3 w - - 0 1", "a7b8q", W_QUEEN, 1},
        // Black promotes on rank 1: the piece is black.
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1q", B_QUEEN, 1},
        {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1n", B_KNIGHT, 1},
        {"4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1r", B_ROOK, 1},
    };
    for (const row& r : rows) {
        auto b = new_board(r.fen);
        std::unique_ptr<board_state> before(new board_state(*b));
        // Read before the move, since making it hands the turn to the other side.
        int colour = b->side_to_move;
        undo_record undo;
        int move = play(b.get(), r.move, &undo);
        // Characters 2 and 3 of the text are the destination, so "a7b8n" gives "b8".
        int to = sq(std::string(r.move).substr(2, 2).c_str());
        EXPECT_EQ(b->cells[to], r.code) << r.move;
        EXPECT_EQ(b->piece_list[colour][r.slot], to) << r.fen << " " << r.move;
        // This holds for plain promotions too: a7a8q captures nothing, yet a8 is recorded.
        EXPECT_EQ(b->last_capture_square, to);
        EXPECT_EQ(b->halfmove_clock, 0);
        EXPECT_EQ(board_inconsistency(b.get()), "");
        board_unmake_move(b.get(), move, &undo);
        // Undoing must also close the gap in the piece list, so that pieces pushed back by the
        // insertion return to their old slots.
        expect_restored(before.get(), b.get(), move, r.fen);
    }
}

TEST(MakeUnmakeNull, ResetsTheClockAndDropsTheEnPassantSquare) {
    auto b = new_board("4k3/8/8/3pP3/8/8/8/4K3 w - d6 12 40");
    std::unique_ptr<board_state> before(new board_state(*b));
    undo_record undo;
    board_make_null(b.get(), &undo);
    EXPECT_EQ(b->en_passant_square, 0);
    EXPECT_EQ(b->halfmove_clock, 0);
    EXPECT_EQ(b->side_to_move, BLACK);
    // Setting up a position with a clock of 12 gives a history length of 12, so the null move
    // fills slot 12 and raises the length to 13.
    EXPECT_EQ(b->history_len, 13);
    EXPECT_EQ(b->key_history[12], before->key_position);
    // The move number differs, 40 against 1, yet the keys must match: once the turn has passed and
    // d6 is dropped, the positions are the same.
    auto same = new_board("4k3/8/8/3pP3/8/8/8/4K3 b - - 0 1");
    EXPECT_EQ(b->key_position, same->key_position);
    board_unmake_null(b.get(), &undo);
    expect_restored(before.get(), b.get(), MOVE_NULL, "null");
}

}  // namespace
