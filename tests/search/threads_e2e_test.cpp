// The parallel search end to end: every "go" form with four search threads, through the real
// binary. No test asserts a speed-up: the machine running them may have fewer cores.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char* const THREADS_SETUP = "setoption name Threads value 4\nsetoption name OwnBook value false\n";
const char* const MIDDLE_GAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";

void start(engine_process* engine, const std::string& setup = THREADS_SETUP) {
    ASSERT_TRUE(engine_start(engine));
    engine_send(engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 30000, &found);
    ASSERT_TRUE(found);
}

std::vector<std::string> go(engine_process* engine, const std::string& commands, int timeout_ms = 120000) {
    engine_send(engine, commands);
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "bestmove", timeout_ms, &found);
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    return lines;
}

void finish(engine_process* engine) {
    engine_send(engine, "quit\n");
    EXPECT_EQ(engine_wait(engine, 30000), 0) << engine_stderr(engine);
}

// The bestmove of the lines is legal after the moves from the FEN; returns its move text.
std::string legal_bestmove(const std::string& fen, const std::vector<std::string>& moves,
                           const std::vector<std::string>& lines) {
    static board_state board;
    if (lines.empty()) return "";
    std::vector<std::string> words = split_words(lines.back());
    EXPECT_GE(words.size(), 2u) << lines.back();
    if (words.size() < 2) return "";
    EXPECT_EQ(words[0], "bestmove");
    std::vector<std::string> line = moves;
    line.push_back(words[1]);
    EXPECT_TRUE(referee_play(&board, fen, line)) << lines.back();
    if (words.size() >= 4) {
        line.push_back(words[3]);
        EXPECT_TRUE(referee_play(&board, fen, line)) << lines.back();
    }
    return words[1];
}

// The deepest depth of the "info depth D seldepth ..." summaries, 0 for none.
int deepest_summary(const std::vector<std::string>& lines) {
    int deepest = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> w = split_words(line);
        if (w.size() > 4 && w[0] == "info" && w[1] == "depth" && w[3] == "seldepth") deepest = std::stoi(w[2]);
    }
    return deepest;
}

long long last_nodes(const std::vector<std::string>& lines) {
    long long nodes = -1;
    for (const std::string& line : lines) {
        std::string value = info_value(line, "nodes");
        if (!value.empty()) nodes = std::stoll(value);
    }
    return nodes;
}

long long elapsed_ms(std::chrono::steady_clock::time_point start_time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time)
        .count();
}

// Starts the engine, held to two processors when asked (before it makes its helpers).
void start_held(engine_process* engine, bool held, const std::string& setup = THREADS_SETUP) {
    ASSERT_TRUE(engine_start(engine));
    if (held) {
        ASSERT_TRUE(engine_hold_to_processors(engine, 2)) << "this test needs two processors";
    }
    engine_send(engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 60000, &found);
    ASSERT_TRUE(found);
}

// Each figure's values over the lines, in order, never fall within one search.
void expect_figures_never_fall(const std::vector<std::string>& lines, const std::string& context) {
    for (const char* figure : {"time", "nodes", "tbhits"}) {
        long long last = -1;
        for (const std::string& line : lines) {
            std::string value = info_value(line, figure);
            if (value.empty()) continue;
            long long now = std::stoll(value);
            EXPECT_GE(now, last) << figure << " fell in " << context << ": " << line;
            last = now;
        }
    }
}

}  // namespace

// Depth and mate limits: the main thread's iterations end at the limit, one report each.
TEST(ThreadsE2e, DepthAndMateLimits) {
    engine_process engine;
    start(&engine);
    std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 7\n");
    EXPECT_EQ(deepest_summary(lines), 7);
    legal_bestmove(MIDDLE_GAME, {}, lines);

    const std::string mate_fen = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1";
    lines = go(&engine, "position fen " + mate_fen + "\ngo mate 2\n");
    EXPECT_EQ(lines.back().substr(0, 13), "bestmove d5f6");
    bool mate_reported = false;
    for (const std::string& line : lines) mate_reported |= line.find("score mate 2 ") != std::string::npos;
    EXPECT_TRUE(mate_reported);
    finish(&engine);
}

// A node budget counts every thread's nodes and is kept to within a few thousand.
TEST(ThreadsE2e, NodesLimitCountsAllThreads) {
    engine_process engine;
    start(&engine);
    for (long long budget : {50000LL, 400000LL}) {
        std::vector<std::string> lines =
            go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo nodes " + std::to_string(budget) + "\n");
        legal_bestmove(MIDDLE_GAME, {}, lines);
        long long nodes = last_nodes(lines);
        EXPECT_GE(nodes, budget) << "the search stopped before its budget";
        EXPECT_LE(nodes, budget + 10000) << "budget " << budget;
    }
    finish(&engine);
}

// Time limits: a fixed move time and a share of the clock, with increments and movestogo.
TEST(ThreadsE2e, TimeLimits) {
    engine_process engine;
    start(&engine);
    auto begin = std::chrono::steady_clock::now();
    std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo movetime 700\n");
    long long took = elapsed_ms(begin);
    legal_bestmove(MIDDLE_GAME, {}, lines);
    EXPECT_GE(took, 600);
    EXPECT_LE(took, 5000);

    const struct {
        const char* go;
        long long most_ms;
    } clocks[] = {{"go wtime 3000 btime 3000 winc 100 binc 100", 3000},
                  {"go wtime 2000 btime 9000 movestogo 5", 2000},
                  {"go wtime 9000 btime 1500 binc 50 movestogo 2", 9000}};
    for (const auto& c : clocks) {
        begin = std::chrono::steady_clock::now();
        lines = go(&engine, std::string("position startpos moves d2d4 d7d5 c2c4\n") + c.go + "\n");
        took = elapsed_ms(begin);
        legal_bestmove(START_FEN, {"d2d4", "d7d5", "c2c4"}, lines);
        // Generous: the sanitizer builds run this several times slower on a busy machine.
        EXPECT_LE(took, c.most_ms + 4000) << c.go;
    }
    finish(&engine);
}

// "go infinite" and "go ponder" wait for "stop" or "ponderhit"; "isready" answers meanwhile.
TEST(ThreadsE2e, InfinitePonderStopAndIsready) {
    engine_process engine;
    start(&engine);
    engine_send(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo infinite\n");
    bool found = false;
    engine_read_until(&engine, "info depth 4", 60000, &found);
    ASSERT_TRUE(found);
    auto begin = std::chrono::steady_clock::now();
    engine_send(&engine, "isready\n");
    std::vector<std::string> lines = engine_read_until(&engine, "readyok", 5000, &found);
    EXPECT_TRUE(found) << "isready during the search";
    for (const std::string& line : lines) EXPECT_NE(line.substr(0, 8), "bestmove") << "before stop";
    lines = go(&engine, "stop\n", 5000);
    EXPECT_LE(elapsed_ms(begin), 5000);
    legal_bestmove(MIDDLE_GAME, {}, lines);

    engine_send(&engine, "position startpos moves e2e4\ngo ponder wtime 2000 btime 2000\n");
    engine_read_until(&engine, "info depth 3", 60000, &found);
    ASSERT_TRUE(found);
    begin = std::chrono::steady_clock::now();
    lines = go(&engine, "ponderhit\n", 10000);
    EXPECT_LE(elapsed_ms(begin), 3000) << "the clock counts from ponderhit";
    legal_bestmove(START_FEN, {"e2e4"}, lines);
    finish(&engine);
}

// "searchmoves" restricts every thread's root; MultiPV lines come from the main thread only.
TEST(ThreadsE2e, SearchmovesAndMultiPv) {
    engine_process engine;
    start(&engine);
    std::vector<std::string> lines = go(&engine, "position startpos\ngo depth 6 searchmoves a2a3 h2h3\n");
    std::string best = legal_bestmove(START_FEN, {}, lines);
    EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
    for (const std::string& line : lines) {
        std::string pv = info_value(line, "pv");
        if (!pv.empty()) {
            EXPECT_TRUE(pv == "a2a3" || pv == "h2h3") << line;
        }
    }

    engine_send(&engine, "setoption name MultiPV value 3\n");
    lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 6\n");
    legal_bestmove(MIDDLE_GAME, {}, lines);
    std::vector<std::string> last_depth;
    for (const std::string& line : lines) {
        if (line.find("info multipv ") == 0 && info_value(line, "depth") == "6") last_depth.push_back(line);
    }
    ASSERT_GE(last_depth.size(), 3u);
    EXPECT_EQ(info_value(last_depth[last_depth.size() - 3], "multipv"), "1");
    EXPECT_EQ(info_value(last_depth[last_depth.size() - 2], "multipv"), "2");
    EXPECT_EQ(info_value(last_depth[last_depth.size() - 1], "multipv"), "3");
    finish(&engine);
}

// The book answers before any thread searches; tablebase probes come from every thread.
TEST(ThreadsE2e, BookAndTablebases) {
    engine_process engine;
    start(&engine, std::string("setoption name Threads value 4\nsetoption name BookFile value ") + ORLAX_SOURCE_DIR +
                       "/tests/data/book.bin\nsetoption name NalimovPath value /usr/share/gaviotatb/gtb4\n"
                       "setoption name EGTB Depth value 0\n");
    std::vector<std::string> lines = go(&engine, "position startpos\ngo wtime 60000 btime 60000\n");
    std::string move = lines.empty() ? "" : lines.back().substr(0, 13);
    EXPECT_TRUE(move == "bestmove e2e4" || move == "bestmove d2d4" || move == "bestmove c2c4") << move;
    int book_lines = 0;
    for (const std::string& line : lines) {
        book_lines += line.find("info depth 1 seldepth 0 score cp 1 time 0 nodes 0 pv ") == 0;
        EXPECT_EQ(line.find("info depth 2"), std::string::npos) << "a book answer is not a search";
    }
    EXPECT_EQ(book_lines, 1);

    // Mate in 6 (11 plies) by the tables.
    const std::string kqk = "8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1";
    lines = go(&engine, "position fen " + kqk + "\ngo depth 8\n");
    legal_bestmove(kqk, {}, lines);
    bool mate = false;
    long long tbhits = 0;
    for (const std::string& line : lines) {
        mate |= line.find(" score mate 6 ") != std::string::npos;
        std::string value = info_value(line, "tbhits");
        if (!value.empty()) tbhits = std::stoll(value);
    }
    EXPECT_TRUE(mate);
    EXPECT_GT(tbhits, 0);
    finish(&engine);
}

// "Threads" and "Hash" change between searches; a "Threads" value given during a search is
// kept for the next one; the same searches still answer.
TEST(ThreadsE2e, ThreadsAndHashChangeBetweenSearches) {
    engine_process engine;
    start(&engine);
    const char* const changes[] = {"setoption name Threads value 2\n", "setoption name Hash value 32\n",
                                   "setoption name Threads value 1\n", "setoption name Threads value 3\n",
                                   "setoption name Hash value 8\n"};
    for (const char* change : changes) {
        engine_send(&engine, change);
        std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 5\n");
        EXPECT_EQ(deepest_summary(lines), 5) << change;
        legal_bestmove(MIDDLE_GAME, {}, lines);
    }
    engine_send(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo infinite\n");
    bool found = false;
    engine_read_until(&engine, "info depth 3", 60000, &found);
    engine_send(&engine, "setoption name Threads value 4\n");
    go(&engine, "stop\n", 10000);
    engine_send(&engine, "isready\n");
    engine_read_until(&engine, "readyok", 10000, &found);
    std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 5\n");
    EXPECT_EQ(deepest_summary(lines), 5);
    finish(&engine);
}

// "quit" during a four-thread search ends the process at once with status 0.
TEST(ThreadsE2e, QuitDuringSearch) {
    engine_process engine;
    start(&engine);
    engine_send(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo infinite\n");
    bool found = false;
    engine_read_until(&engine, "info depth 5", 60000, &found);
    ASSERT_TRUE(found);
    auto begin = std::chrono::steady_clock::now();
    engine_send(&engine, "quit\n");
    EXPECT_EQ(engine_wait(&engine, 10000), 0) << engine_stderr(&engine);
    EXPECT_LE(elapsed_ms(begin), 5000);
}

// A game as a GUI plays it, with four threads, free and held to two processors: clocks, move
// times, searches stopped at once. Every search's figures are its own: they start from that
// search's zero and only grow, even when a helper of the search before is slow to wake.
TEST(ThreadsE2e, EveryFigureASearchReportsIsItsOwn) {
    const char* const goes[] = {"go wtime 2000 btime 2000 winc 20 binc 20\n", "go movetime 40\n",
                                "go infinite\nstop\n", "go wtime 600 btime 700\n", "go movetime 500\nstop\n",
                                "go depth 6\n", "go btime 900 wtime 800 movestogo 3\n", "go movetime 15\n"};
    const int goes_count = sizeof goes / sizeof goes[0];
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held to two processors" : "free");
        engine_process engine;
        start_held(&engine, held);
        std::vector<std::string> moves;
        for (int i = 0; i < 32; i++) {
            std::string position = "position startpos";
            if (!moves.empty()) position += " moves";
            for (const std::string& move : moves) position += " " + move;
            const char* request = goes[i % goes_count];
            std::vector<std::string> lines = go(&engine, position + "\n" + request);
            expect_figures_never_fall(lines, std::to_string(i) + ": " + request);
            std::string move = legal_bestmove(START_FEN, moves, lines);
            // A finished game starts again.
            if (move.empty() || move == "0000" || moves.size() >= 60) {
                moves.clear();
            } else {
                moves.push_back(move);
            }
        }
        finish(&engine);
    }
}

// A strength level plays the same move with the same nodes whatever "Threads" says (it
// searches on one thread), and its last line has every field the other lines have.
TEST(ThreadsE2e, LevelPlaysTheSameWithAnyThreadCount) {
    const std::string positions[] = {std::string("position fen ") + MIDDLE_GAME,
                                     "position startpos moves d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7"};
    for (const std::string& position : positions) {
        std::string first_move;
        long long first_nodes = -1;
        for (int threads : {1, 4}) {
            SCOPED_TRACE(position + " with " + std::to_string(threads) + " threads");
            engine_process engine;
            start_held(&engine, true,
                       "setoption name Threads value " + std::to_string(threads) +
                           "\nsetoption name OwnBook value false\nsetoption name UCI_LimitStrength value true\n"
                           "setoption name UCI_Elo value 1750\nsetoption name Strength Seed value 7\n");
            std::vector<std::string> lines = go(&engine, position + "\ngo wtime 60000 btime 60000\n");
            std::string move = lines.empty() ? "" : lines.back();
            long long nodes = last_nodes(lines);
            for (const std::string& line : lines) {
                if (info_value(line, "pv").empty()) continue;
                for (const char* field : {"multipv", "depth", "seldepth", "score", "time", "nodes", "nps", "hashfull",
                                          "tbhits"}) {
                    EXPECT_FALSE(info_value(line, field).empty()) << field << " missing: " << line;
                }
            }
            if (threads == 1) {
                first_move = move;
                first_nodes = nodes;
            } else {
                EXPECT_EQ(move, first_move);
                EXPECT_EQ(nodes, first_nodes);
            }
            finish(&engine);
        }
    }
}

// The lines of one MultiPV report (multipv 1, 2, ... printed together) carry one set of
// figures: time, nodes, speed, table fill and tablebase hits.
TEST(ThreadsE2e, EveryLineOfOneReportCarriesTheSameFigures) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held to two processors" : "free");
        engine_process engine;
        start_held(&engine, held, std::string(THREADS_SETUP) + "setoption name MultiPV value 3\n");
        std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 9\n");
        std::vector<std::string> more = go(&engine, "position startpos moves e2e4 c7c5\ngo movetime 400\n");
        lines.insert(lines.end(), more.begin(), more.end());
        int reports = 0;
        std::vector<std::string> report;
        auto check = [&]() {
            if (report.size() >= 2) reports++;
            for (size_t i = 1; i < report.size(); i++) {
                for (const char* figure : {"time", "nodes", "nps", "hashfull", "tbhits"}) {
                    EXPECT_EQ(info_value(report[i], figure), info_value(report[0], figure))
                        << figure << " differs within a report:\n"
                        << report[0] << "\n"
                        << report[i];
                }
            }
            report.clear();
        };
        for (const std::string& line : lines) {
            std::string rank = info_value(line, "multipv");
            if (rank.empty() || rank == "1" || std::stoi(rank) != (int)report.size() + 1) check();
            if (!rank.empty()) report.push_back(line);
        }
        check();
        EXPECT_GE(reports, 3);
        finish(&engine);
    }
}

// 64 threads on two processors: the main thread still reads its clock and answers a 300 ms
// clock in time (the bound leaves room for slow builds on a busy machine).
TEST(ThreadsE2e, ClockHoldsWithFarMoreThreadsThanProcessors) {
    engine_process engine;
    start_held(&engine, true, "setoption name Threads value 64\nsetoption name OwnBook value false\n");
    const std::string positions[] = {std::string("position fen ") + MIDDLE_GAME, "position startpos moves e2e4",
                                     "position startpos moves d2d4 d7d5 c2c4 e7e6", std::string("position fen ") + MIDDLE_GAME};
    for (const std::string& position : positions) {
        engine_send(&engine, position + "\n");
        auto begin = std::chrono::steady_clock::now();
        std::vector<std::string> lines = go(&engine, "go wtime 300 btime 300\n", 30000);
        long long took = elapsed_ms(begin);
        EXPECT_LE(took, 300 + 1200) << position;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(0, 9), "bestmove ") << lines.back();
    }
    finish(&engine);
}

// An address space too small for 256 thread stacks: the engine starts the threads it can,
// says how many, and searches with them instead of failing. (The sanitizers hold memory by
// their own means, not by the address-space limit, so there the limit does not apply.)
TEST(ThreadsE2e, ThreadsTheSystemCannotStartLeaveASearchingEngine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address-space limit does not apply under a sanitizer";
#endif
    engine_process engine;
    ASSERT_TRUE(engine_start_limited(&engine, {}, 1ull << 30));
    engine_send(&engine, "uci\nsetoption name OwnBook value false\nsetoption name Threads value 256\nisready\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&engine, "readyok", 60000, &found);
    ASSERT_TRUE(found) << engine_stderr(&engine);
    bool told = false;
    for (const std::string& line : lines) told = told || line.rfind("info string Threads: only ", 0) == 0;
    EXPECT_TRUE(told);
    engine_send(&engine, std::string("position fen ") + MIDDLE_GAME + "\n");
    lines = go(&engine, "go depth 6\n", 60000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 9), "bestmove ") << lines.back();
    finish(&engine);
}
