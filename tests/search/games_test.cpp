// Complete games between two engine processes through the protocol, every move refereed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const int MAX_PLIES = 300;
const int CLOCK_MS = 4000;
const int INCREMENT_MS = 100;

// True when the current position occurred twice before (a threefold repetition).
bool threefold(const board_state* board) {
    int seen = 0;
    // Captures and pawn moves cannot be undone, so no older position can recur. The history length
    // is a second bound because a FEN may start with a non-zero clock and no history.
    int window = board->halfmove_clock < board->history_len ? board->halfmove_clock : board->history_len;
    // Only positions an even number of plies back have the same side to move.
    for (int i = 2; i <= window; i += 2) {
        if (board->key_history[board->history_len - i] == board->key_position) seen++;
    }
    return seen >= 2;
}

// Plays one game on a referee board that decides when it ends and checks each answer before it is
// played. The engines and clocks are indexed by side to move, so White must be 0 and Black 1,
// matching wtime and btime below. A failed ASSERT leaves at once, without the quit exchange.
void play_game(const std::string& fen, bool chess960) {
    engine_process engines[2];
    for (engine_process& engine : engines) {
        ASSERT_TRUE(engine_start(&engine));
        engine_send(&engine, "uci\nsetoption name OwnBook value false\n");
        if (chess960) engine_send(&engine, "setoption name UCI_Chess960 value true\n");
        engine_send(&engine, "ucinewgame\nisready\n");
        bool found = false;
        // Waiting here keeps start-up time off the first move's clock.
        engine_read_until(&engine, "readyok", 10000, &found);
        ASSERT_TRUE(found);
    }
    static board_state board;
    std::vector<std::string> moves;
    ASSERT_TRUE(referee_play(&board, fen, moves));
    long long clock[2] = {CLOCK_MS, CLOCK_MS};
    // Stands only if the loop runs out of plies without another result.
    std::string result = "300 plies";
    for (int ply = 0; ply < MAX_PLIES; ply++) {
        move_list legal;
        gen_legal(&legal, &board);
        // Tested before the draw rules, so a mate delivered on the hundredth half-move still
        // counts as mate.
        if (legal.size == 0) {
            result = board_checkmated(&board) ? "checkmate" : "stalemate";
            break;
        }
        if (board.halfmove_clock >= 100) {
            result = "fifty moves";
            break;
        }
        if (threefold(&board)) {
            result = "repetition";
            break;
        }
        int side = board.side_to_move;
        engine_process* engine = &engines[side];
        // The whole game is sent every turn rather than the current position, which gives the
        // engine the earlier positions it needs to notice repetitions.
        std::string position = "position fen " + fen;
        if (!moves.empty()) {
            position += " moves";
            for (const std::string& m : moves) position += " " + m;
        }
        auto start = std::chrono::steady_clock::now();
        engine_send(engine, position + "\ngo wtime " + std::to_string(clock[0]) + " btime " + std::to_string(clock[1]) +
                                " winc " + std::to_string(INCREMENT_MS) + " binc " + std::to_string(INCREMENT_MS) + "\n");
        bool found = false;
        std::vector<std::string> lines = engine_read_until(engine, "bestmove", 30000, &found);
        ASSERT_TRUE(found) << "no answer at ply " << ply;
        long long used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        clock[side] -= used;
        // The flag is checked before the increment is added, so the increment cannot rescue an
        // overrun. A 300 ms first move takes the clock from 4000 to 3700, then up to 3800.
        ASSERT_GE(clock[side], 0) << "time forfeit at ply " << ply;
        clock[side] += INCREMENT_MS;
        std::vector<std::string> words = split_words(lines.back());
        ASSERT_GE(words.size(), 2u);
        ASSERT_TRUE(referee_legal(&board, words[1])) << "illegal move " << words[1] << " at ply " << ply;
        undo_record undo;
        board_make_move(&board, move_parse(words[1].c_str(), &board), &undo);
        moves.push_back(words[1]);
    }
    for (engine_process& engine : engines) {
        engine_send(&engine, "quit\n");
        EXPECT_EQ(engine_wait(&engine, 10000), 0);
    }
    ::testing::Test::RecordProperty("result", result);
    SUCCEED() << result << " after " << moves.size() << " plies";
}

}  // namespace

TEST(SearchGames, StandardGameFromTheStart) { play_game(START_FEN, false); }

// Black moves first here, and the half-move clock starts at 3 with no moves played.
TEST(SearchGames, StandardGameFromAnOpening) {
    play_game("r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", false);
}

// The rooks start on the b- and h-files, so the castling rights are given as file letters.
TEST(SearchGames, Chess960Game) { play_game("nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w HBhb - 0 1", true); }
