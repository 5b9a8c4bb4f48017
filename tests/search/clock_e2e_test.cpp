// Clocks end to end, as a tournament manager sends them: short and odd clocks answer with a legal
// move in time and think as deep as the clock allows. The timings carry wide margins; the limits
// themselves are checked exactly in the unit tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char* const AFTER_E4_FEN = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
const char* const MIDDLEGAME_FEN = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";

struct clock_answer {
    std::vector<std::string> lines;
    long long took_ms;
    int depth;  // the deepest completed iteration
};

void start(engine_process* engine, const std::string& setup = "") {
    ASSERT_TRUE(engine_start(engine));
    engine_send(engine, "uci\nsetoption name OwnBook value false\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 30000, &found);
    ASSERT_TRUE(found);
}

void finish(engine_process* engine) {
    engine_send(engine, "quit\n");
    EXPECT_EQ(engine_wait(engine, 10000), 0);
    EXPECT_EQ(engine_stderr(engine), "");
}

// Sends the commands and times the answer from the moment they leave.
clock_answer ask(engine_process* engine, const std::string& commands, int timeout_ms = 60000) {
    clock_answer answer;
    auto start_time = std::chrono::steady_clock::now();
    engine_send(engine, commands);
    bool found = false;
    answer.lines = engine_read_until(engine, "bestmove", timeout_ms, &found);
    answer.took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           start_time)
                         .count();
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    answer.depth = 0;
    for (const std::string& line : answer.lines) {
        if (line.compare(0, 11, "info depth ") == 0 && line.find(" nps ") != std::string::npos) {
            answer.depth = std::stoi(info_value(line, "depth"));
        }
    }
    return answer;
}

void expect_legal(const std::string& fen, const clock_answer& answer, const std::string& label) {
    static board_state board;
    ASSERT_FALSE(answer.lines.empty()) << label;
    std::vector<std::string> words = split_words(answer.lines.back());
    ASSERT_GE(words.size(), 2u) << label;
    EXPECT_EQ(words[0], "bestmove") << label;
    EXPECT_TRUE(referee_play(&board, fen, {words[1]})) << label << ": " << answer.lines.back();
}

}  // namespace

// A clock below 0 is a clock that has run out: the move comes at once, for either colour, and so
// it does for a clock of exactly 0. Before, a negative clock read as "no clock" and never ended.
TEST(ClockE2e, NegativeAndZeroClocksAnswerAtOnce) {
    const struct {
        const char* position;
        const char* fen;
        const char* go;
    } cases[] = {
        {"position startpos", START_FEN, "go wtime -50 btime 1000"},
        {"position startpos moves e2e4", AFTER_E4_FEN, "go wtime 1000 btime -50"},
        {"position startpos moves e2e4", AFTER_E4_FEN, "go wtime 1000 btime -2147483648 binc 100"},
        {"position startpos", START_FEN, "go wtime 0 btime 0"},
        {"position startpos", START_FEN, "go wtime -1 btime -1 winc -5 binc -5 movestogo -3"},
    };
    engine_process engine;
    start(&engine);
    for (const auto& c : cases) {
        clock_answer answer = ask(&engine, std::string(c.position) + "\n" + c.go + "\n", 20000);
        expect_legal(c.fen, answer, c.go);
        EXPECT_EQ(answer.depth, 1) << c.go;
        EXPECT_LT(answer.took_ms, 2000) << c.go;
    }
    finish(&engine);
}

// 0.3 s sudden death: a few plies, and the answer well inside the clock. The clock leaves a few
// milliseconds a move: enough for several iterations of the release engine (the old limits stopped
// after the first). An instrumented engine is many times slower per node, so under the address
// sanitizer only the legal answer in time is asked for.
#if defined(__SANITIZE_ADDRESS__)
const int SHORT_CLOCK_MIN_DEPTH = 1;
#else
const int SHORT_CLOCK_MIN_DEPTH = 3;
#endif

TEST(ClockE2e, ShortSuddenDeathStillThinks) {
    engine_process engine;
    start(&engine);
    for (int round = 0; round < 3; round++) {
        clock_answer answer = ask(&engine, std::string("position fen ") + MIDDLEGAME_FEN + "\ngo wtime 300 btime 300\n");
        expect_legal(MIDDLEGAME_FEN, answer, "0.3 s");
        EXPECT_GE(answer.depth, SHORT_CLOCK_MIN_DEPTH);
        EXPECT_LT(answer.took_ms, 250);
    }
    finish(&engine);
}

// 0.9 s with a 2 s increment: the increment is used, the clock is not overrun.
TEST(ClockE2e, ShortClockWithALargeIncrementUsesIt) {
    engine_process engine;
    start(&engine);
    clock_answer answer =
        ask(&engine, std::string("position fen ") + MIDDLEGAME_FEN + "\ngo wtime 900 btime 900 winc 2000 binc 2000\n");
    expect_legal(MIDDLEGAME_FEN, answer, "0.9 s + 2 s");
    EXPECT_GT(answer.depth, 4);
    EXPECT_LT(answer.took_ms, 900);
    finish(&engine);
}

// The other clock paths: each answers with a legal move inside the clock it was given.
TEST(ClockE2e, OddClocksAnswerInTime) {
    const struct {
        const char* position;
        const char* fen;
        const char* go;
        long long within_ms;
    } cases[] = {
        // Only the opponent's clock: it stands in for the mover's instead of an endless search.
        {"position startpos", START_FEN, "go btime 1000", 1000},
        {"position startpos moves e2e4", AFTER_E4_FEN, "go wtime 1000 winc 10", 1000},
        {"position startpos", START_FEN, "go wtime 200 btime 200 movestogo 1", 200},
        {"position startpos", START_FEN, "go wtime 1500 btime 1500 movestogo 1", 1500},
        {"position startpos", START_FEN, "go wtime 1000 btime 1000 winc 4294967296 binc 4294967296", 1000},
        {"position startpos", START_FEN, "go wtime 50 btime 50 movetime 1000", 50},
        // Beyond 32 bits: held to the largest clock, no wrap-around into a negative one.
        {"position startpos", START_FEN, "go wtime 99999999999 btime 99999999999 movetime 300", 1500},
    };
    engine_process engine;
    start(&engine);
    for (const auto& c : cases) {
        clock_answer answer = ask(&engine, std::string(c.position) + "\n" + c.go + "\n", 20000);
        expect_legal(c.fen, answer, c.go);
        // The margin covers the process start-up of a loaded machine and the sanitizers' pace.
        EXPECT_LT(answer.took_ms, c.within_ms + 250) << c.go;
    }
    finish(&engine);
}

// "ponderhit" on a short clock: the limits run from the start of the ponder search, so a long
// ponder ends at once and a short one within the clock.
TEST(ClockE2e, PonderhitOnAShortClock) {
    engine_process engine;
    start(&engine, "setoption name Ponder value true\n");
    for (int ponder_ms : {600, 20}) {
        engine_send(&engine, "position startpos moves e2e4\ngo ponder wtime 500 btime 500\n");
        std::string line;
        bool early = false;
        while (engine_read_line(&engine, &line, ponder_ms)) early |= line.compare(0, 8, "bestmove") == 0;
        EXPECT_FALSE(early) << "bestmove before ponderhit";
        clock_answer answer = ask(&engine, "ponderhit\n", 10000);
        expect_legal(AFTER_E4_FEN, answer, "ponderhit");
        EXPECT_LT(answer.took_ms, 500 + 250) << "after " << ponder_ms << " ms of pondering";
    }
    finish(&engine);
}
