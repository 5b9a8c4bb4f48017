// Limits a buggy GUI or a tournament manager computes wrongly: a value that was given counts,
// held to its smallest meaningful value, and never reads as "no limit".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

struct answer {
    std::vector<std::string> lines;
    long long took_ms;
    int iterations;  // completed iterations
};

void start(engine_process* engine) {
    ASSERT_TRUE(engine_start(engine));
    engine_send(engine, "uci\nsetoption name OwnBook value false\nisready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 30000, &found);
    ASSERT_TRUE(found);
}

answer ask(engine_process* engine, const std::string& commands, int timeout_ms) {
    answer a;
    auto start_time = std::chrono::steady_clock::now();
    engine_send(engine, commands);
    bool found = false;
    a.lines = engine_read_until(engine, "bestmove", timeout_ms, &found);
    a.took_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time).count();
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    a.iterations = 0;
    for (const std::string& line : a.lines) {
        if (line.compare(0, 11, "info depth ") == 0 && line.find(" nps ") != std::string::npos) a.iterations++;
    }
    return a;
}

// The answer's move: legal, and among the listed moves when there is a list.
void expect_move(const answer& a, const std::vector<std::string>& allowed, const std::string& label) {
    static board_state board;
    ASSERT_FALSE(a.lines.empty()) << label;
    std::vector<std::string> words = split_words(a.lines.back());
    ASSERT_GE(words.size(), 2u) << label;
    ASSERT_EQ(words[0], "bestmove") << label;
    EXPECT_TRUE(referee_play(&board, START_FEN, {words[1]})) << label << ": " << a.lines.back();
    if (!allowed.empty()) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), words[1]), allowed.end()) << label << ": " << a.lines.back();
    }
}

}  // namespace

// Each of these searched until "stop" when a negative value read as "not given".
TEST(HostileValues, NegativeLimitsGiveTheSmallestSearch) {
    const struct {
        const char* go;
        std::vector<std::string> allowed;
        int iterations;
    } cases[] = {
        {"go depth -1", {}, 1},
        {"go depth 0", {}, 1},
        {"go depth -2147483648", {}, 1},
        {"go movetime -2147483648", {}, 1},
        {"go movetime -2", {}, 1},
        {"go nodes -1", {}, 1},
        {"go nodes 0", {}, 1},
        {"go nodes -99999999999999999999", {}, 1},
        {"go mate -5", {}, 1},
        {"go mate 0", {}, 1},
        {"go depth -5 searchmoves g1f3 b1c3", {"g1f3", "b1c3"}, 1},
        {"go searchmoves a2a3 h2h4 movetime -1", {"a2a3", "h2h4"}, 1},
        // A keyword given twice keeps the later value, negative or not.
        {"go depth 30 depth -3", {}, 1},
        {"go depth -3 depth 2", {}, 2},
    };
    engine_process engine;
    start(&engine);
    for (const auto& c : cases) {
        answer a = ask(&engine, std::string("position startpos\n") + c.go + "\n", 20000);
        expect_move(a, c.allowed, c.go);
        EXPECT_EQ(a.iterations, c.iterations) << c.go;
        EXPECT_LT(a.took_ms, 2000) << c.go;
    }
    engine_send(&engine, "quit\n");
    EXPECT_EQ(engine_wait(&engine, 10000), 0);
    EXPECT_EQ(engine_stderr(&engine), "");
}

// The parser's other numeric paths: odd values answer legally within their limits.
TEST(HostileValues, OddNumbersStayWithinTheirLimits) {
    const struct {
        const char* go;
        std::vector<std::string> allowed;
        long long within_ms;
    } cases[] = {
        {"go wtime 2000 btime 2000 movestogo 0", {}, 2000},
        {"go wtime 2000 btime 2000 movestogo -7", {}, 2000},
        {"go wtime 2000 btime 2000 movestogo 99999999999", {}, 2000},
        {"go wtime 1000 btime 1000 winc 4294967296 binc -4294967296", {}, 1000},
        {"go movetime 300 movetime 100", {}, 100 + 500},
        {"go depth 99999999999 movetime 200", {}, 200 + 500},
        {"go mate 2147483647 movetime 200", {}, 200 + 500},
        // No legal move in the list: the list is empty, so every legal move may be played.
        {"go depth 2 searchmoves a1a2 e1e2", {}, 10000},
        {"go depth 2 searchmoves h2h3 h2h3 h2h3 a1a2", {"h2h3"}, 10000},
    };
    engine_process engine;
    start(&engine);
    for (const auto& c : cases) {
        answer a = ask(&engine, std::string("position startpos\n") + c.go + "\n", 20000);
        expect_move(a, c.allowed, c.go);
        EXPECT_LT(a.took_ms, c.within_ms + 500) << c.go;
    }
    // A move time beyond 32 bits is long, not negative: it runs until "stop".
    engine_send(&engine, "position startpos\ngo movetime 99999999999\n");
    std::string line;
    bool early = false;
    while (engine_read_line(&engine, &line, 300)) early |= line.compare(0, 8, "bestmove") == 0;
    EXPECT_FALSE(early);
    answer a = ask(&engine, "stop\n", 10000);
    expect_move(a, {}, "stop after movetime 99999999999");
    engine_send(&engine, "quit\n");
    EXPECT_EQ(engine_wait(&engine, 10000), 0);
    EXPECT_EQ(engine_stderr(&engine), "");
}
