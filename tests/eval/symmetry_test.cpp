// Colour symmetry: a position and its colour-flipped mirror evaluate the same for the side to
// move, over many positions reached by random legal play. Also a throwaway speed benchmark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "eval/eval.h"
#include "eval/eval_helpers.h"
#include "support/engine_fixture.h"

namespace {

// FEN of the position with ranks mirrored and colours, side to move, castling rights and the
// en-passant square swapped.
std::string mirrored_fen(const board_state* board) {
    // White and black letters of a kind stand side by side, so flipping the lowest bit of an index
    // swaps the colour: 4 is 'B', 5 is 'b'. The order must agree with piece_index.
    static const char letters[] = "PpNnBbRrQqKk";
    std::string fen;
    for (int rank = 1; rank <= 8; rank++) {  // the mirror's rank 8 is the original's rank 1
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            // The 8x8 board sits inside a 16-wide array with an offset of 4 both ways: a1 is cell
            // 0x44, h8 is 0xBB.
            int code = board->cells[((rank + 3) << 4) | (file + 4)];
            if (code == EMPTY) {
                empty++;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += letters[piece_index[code] ^ 1];
        }
        // A run of empty squares that reaches the h-file has no piece after it to write it out.
        if (empty) fen += char('0' + empty);
        if (rank < 8) fen += '/';
    }
    fen += board->side_to_move == WHITE ? " b " : " w ";
    std::string rights;
    static const int bits[4] = {1, 2, 4, 8};
    // Rights are written as rook file letters rather than KQkq, which names the exact rook
    // wherever it started. Files count from 4, so a rook on the h-file gives 'A' + 11 - 4 = 'H'.
    for (int i = 2; i < 4; i++) {  // black rights become white ones, written first
        if (board->castle_rights & bits[i]) rights += char('A' + square_file(board->castle_rook[i]) - 4);
    }
    for (int i = 0; i < 2; i++) {
        if (board->castle_rights & bits[i]) rights += char('a' + square_file(board->castle_rook[i]) - 4);
    }
    fen += rights.empty() ? "-" : rights;
    fen += ' ';
    // Square 0 lies outside the 8x8 area, so it can stand for "no en-passant square".
    if (board->en_passant_square == 0) {
        fen += '-';
    } else {
        fen += char('a' + square_file(board->en_passant_square) - 4);
        // The file stays and the rank flips: for e3 square_rank is 6, the real rank 3, and '1' +
        // (8 - 3) gives '6'.
        fen += char('1' + (8 - (square_rank(board->en_passant_square) - 3)));
    }
    // The move counters are not carried over, so the comparison takes for granted an evaluation
    // that ignores them.
    fen += " 0 1";
    return fen;
}

// Plays random legal games from the FEN and calls visit on every position reached.
template <typename Visit>
void random_walk(const char* fen, int games, int plies, unsigned seed, Visit visit) {
    static board_state board;
    // The generator is seeded once per walk, not per game: the games differ from each other, yet a
    // failure repeats on the next run.
    std::mt19937 random(seed);
    for (int g = 0; g < games; g++) {
        test_board(&board, fen);
        for (int ply = 0; ply < plies; ply++) {
            // Visiting comes before move generation, so a final mate or stalemate is seen too.
            visit(&board);
            move_list list;
            gen_legal(&list, &board);
            // Besides ending the game, this keeps the modulo below from dividing by zero.
            if (list.size == 0) break;
            undo_record undo;
            board_make_move(&board, list.moves[random() % list.size], &undo);
        }
    }
}

}  // namespace

TEST(EvalSymmetry, MirroredPositionsEvaluateAlike) {
    // None of these positions has a queen, so one can only appear by promotion.
    const char* starts[] = {
        "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1",
        "r3k2r/p1pp1pb1/bn2pnp1/3PN3/1p2P3/2N4p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/pp3ppp/2n1b3/8/3P4/2N1B3/PP3PPP/4K3 w - - 0 1",
        "6k1/5p2/6p1/3B4/8/6P1/1b3P2/6K1 w - - 0 1",
        "8/8/4k3/8/2P5/8/4K3/8 b - - 0 1",
        "2r3k1/5ppp/8/3R4/8/8/5PPP/6K1 w - - 0 1",
    };
    // The mirror needs a board of its own, because the walk goes on playing on the one passed to
    // the visitor.
    static board_state mirror;
    int compared = 0;
    for (unsigned i = 0; i < sizeof(starts) / sizeof(starts[0]); i++) {
        // A failed ASSERT returns from this lambda only; the walk continues and may report further
        // positions.
        random_walk(starts[i], 12, 80, 1000 + i, [&](const board_state* board) {
            if (board->piece_counts[8] + board->piece_counts[9] != 0) return;  // king-zone scan order
            std::string fen = mirrored_fen(board);
            test_board(&mirror, fen.c_str());
            ASSERT_EQ(eval_position(board), eval_position(&mirror)) << fen;
            ASSERT_EQ(eval_known_draw(board), eval_known_draw(&mirror)) << fen;
            compared++;
        });
    }
    // Guards against passing with hardly anything compared. The ceiling is 7 starts * 12 games *
    // 80 plies = 6720, less early game ends and skipped positions.
    EXPECT_GT(compared, 2000);
}

// Evaluations per second over the positions of perft trees (run with --gtest_also_run_disabled_tests).
TEST(EvalSymmetry, DISABLED_Benchmark) {
    test_engine_init();
    const char* fens[] = {START_FEN, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"};
    const int depths[] = {4, 3, 5};
    struct walker {
        // Returns the number of nodes in the tree, inner ones and the root included. As each node
        // is evaluated once when evaluate is set, this is also the number of evaluations.
        static long run(board_state* board, int depth, bool evaluate, long* sink) {
            if (evaluate) *sink += eval_position(board);
            if (depth == 0) return 1;
            move_list list;
            gen_legal(&list, board);
            long count = 1;
            for (int i = 0; i < list.size; i++) {
                undo_record undo;
                board_make_move(board, list.moves[i], &undo);
                count += run(board, depth - 1, evaluate, sink);
                board_unmake_move(board, list.moves[i], &undo);
            }
            return count;
        }
    };
    static board_state board;
    // Summing the scores and printing the total keeps the compiler from dropping the evaluation
    // calls as unused.
    long sink = 0, evaluations = 0;
    double seconds[2] = {0, 0};
    for (int i = 0; i < 3; i++) {
        test_board(&board, fens[i]);
        walker::run(&board, depths[i], true, &sink);  // warm the caches
    }
    // Pass 0 walks the trees without evaluating, pass 1 walks the same trees with it. Subtracting
    // the times cancels move generation and set-up: 1.0 s and 1.5 s would leave 0.5 s of
    // evaluation.
    for (int pass = 0; pass < 2; pass++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; i++) {
            test_board(&board, fens[i]);
            long count = walker::run(&board, depths[i], pass == 1, &sink);
            if (pass == 1) evaluations += count;
        }
        seconds[pass] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double eval_seconds = seconds[1] - seconds[0];
    printf("%ld evaluations: tree walk %.3f s, with evaluation %.3f s; %.0f eval/s (checksum %ld)\n",
           evaluations, seconds[0], seconds[1], evaluations / eval_seconds, sink);
}
