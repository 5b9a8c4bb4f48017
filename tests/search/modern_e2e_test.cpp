// The Modern search end to end ("Search" "Modern"), with one and with four threads: every "go"
// form answers a legal move within its limits, mates are found, scored and played, and
// "searchmoves" and MultiPV keep their meaning.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char* const MIDDLE_GAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";
const int THREAD_COUNTS[] = {1, 4};

void start(engine_process* engine, int threads) {
    ASSERT_TRUE(engine_start(engine));
    engine_send(engine, "uci\nsetoption name Search value Modern\nsetoption name OwnBook value false\n"
                        "setoption name Threads value " +
                            std::to_string(threads) + "\nisready\n");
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

// The bestmove (and its ponder move) is legal after the moves from the FEN; returns it.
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

std::string last_pv_line(const std::vector<std::string>& lines) {
    for (size_t i = lines.size(); i > 0; i--) {
        if (lines[i - 1].compare(0, 15, "info multipv 1 ") == 0) return lines[i - 1];
    }
    return "";
}

long long elapsed_ms(std::chrono::steady_clock::time_point start_time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_time)
        .count();
}

}  // namespace

// Depth, nodes, movetime and the clock forms each end the search with a legal move in time.
TEST(ModernE2e, EveryLimitedGoFormAnswersALegalMove) {
    for (int threads : THREAD_COUNTS) {
        engine_process engine;
        start(&engine, threads);
        std::vector<std::string> lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo depth 7\n");
        EXPECT_EQ(deepest_summary(lines), 7) << threads << " threads";
        legal_bestmove(MIDDLE_GAME, {}, lines);

        lines = go(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo nodes 30000\n");
        legal_bestmove(MIDDLE_GAME, {}, lines);
        long long nodes = last_nodes(lines);
        EXPECT_GE(nodes, 30000) << threads << " threads";
        EXPECT_LE(nodes, 30000 + 10000) << threads << " threads";

        const struct {
            const char* go;
            long long most_ms;
        } timed[] = {{"go movetime 400", 400},
                     {"go wtime 3000 btime 3000 winc 100 binc 100", 1850},
                     {"go wtime 2000 btime 9000 movestogo 5", 700},
                     {"go wtime 9000 btime 1500 binc 50 movestogo 2", 4530},
                     {"go btime 800", 300}};
        for (const auto& c : timed) {
            auto begin = std::chrono::steady_clock::now();
            lines = go(&engine, std::string("position startpos moves d2d4 d7d5 c2c4\n") + c.go + "\n");
            long long took = elapsed_ms(begin);
            legal_bestmove(START_FEN, {"d2d4", "d7d5", "c2c4"}, lines);
            // Generous: the sanitizer builds run several times slower, and with four search
            // threads in each of many tests run at once the engine may wait seconds for a core.
            EXPECT_LE(took, c.most_ms + 5000) << c.go << ", " << threads << " threads";
        }
        finish(&engine);
    }
}

// "go infinite" and "go ponder" wait for "stop" or "ponderhit", then answer at once.
TEST(ModernE2e, InfiniteAndPonderWaitForTheGui) {
    for (int threads : THREAD_COUNTS) {
        engine_process engine;
        start(&engine, threads);
        engine_send(&engine, std::string("position fen ") + MIDDLE_GAME + "\ngo infinite\n");
        bool found = false;
        std::vector<std::string> lines = engine_read_until(&engine, "info depth 5", 60000, &found);
        ASSERT_TRUE(found);
        for (const std::string& line : lines) EXPECT_NE(line.substr(0, 8), "bestmove") << "before stop";
        auto begin = std::chrono::steady_clock::now();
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
}

// Mates in one to four: found, reported as mates and played (the bestmove opens the mating line).
TEST(ModernE2e, MatesInOneToFourAreFoundAndPlayed) {
    const struct {
        const char* fen;
        const char* go;
        const char* score;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "go depth 4", "mate 1"},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "go mate 2", "mate 2"},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "go depth 8", "mate 3"},
        {"7k/8/8/8/5K2/8/8/1Q6 w - - 0 1", "go depth 10", "mate 4"},
        {"4k3/8/4K3/8/8/8/8/6R1 b - - 0 1", "go depth 6", "mate -2"},
    };
    for (int threads : THREAD_COUNTS) {
        engine_process engine;
        start(&engine, threads);
        for (const auto& c : cases) {
            std::vector<std::string> lines = go(&engine, std::string("position fen ") + c.fen + "\n" + c.go + "\n");
            std::string pv = last_pv_line(lines);
            if (threads == 1) {
                EXPECT_NE(pv.find(std::string(" score ") + c.score + " "), std::string::npos)
                    << c.fen << ", " << threads << " threads: " << pv;
            } else {
                // Helpers make the tree differ from run to run: the main line may end on a
                // longer mate for the same side, never on a shorter one or on no mate.
                ASSERT_EQ(info_value(pv, "score"), "mate") << c.fen << ", " << threads << " threads: " << pv;
                int expected = std::stoi(split_words(c.score)[1]);
                int found = std::stoi(info_value(pv, "mate"));
                EXPECT_TRUE(expected > 0 ? found >= expected : found <= expected)
                    << c.fen << ", " << threads << " threads: " << pv;
            }
            std::string best = legal_bestmove(c.fen, {}, lines);
            std::vector<std::string> line = split_words(info_value(pv, "pv"));
            ASSERT_FALSE(line.empty()) << c.fen << ": " << pv;
            EXPECT_EQ(line[0], best) << c.fen << ", " << threads << " threads";
        }
        finish(&engine);
    }
}

// "searchmoves" keeps every thread to the listed moves; MultiPV reports its ranked lines.
TEST(ModernE2e, SearchmovesAndMultiPvAreKept) {
    for (int threads : THREAD_COUNTS) {
        engine_process engine;
        start(&engine, threads);
        std::vector<std::string> lines = go(&engine, "position startpos\ngo depth 6 searchmoves a2a3 h2h3\n");
        std::string best = legal_bestmove(START_FEN, {}, lines);
        EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
        for (const std::string& line : lines) {
            std::string pv = info_value(line, "pv");
            if (!pv.empty()) {
                std::string first = split_words(pv).front();
                EXPECT_TRUE(first == "a2a3" || first == "h2h3") << line;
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
        int previous = 100000;
        for (int i = 0; i < 3; i++) {
            const std::string& line = last_depth[last_depth.size() - 3 + i];
            EXPECT_EQ(info_value(line, "multipv"), std::to_string(i + 1)) << line;
            EXPECT_EQ(line.find("bound"), std::string::npos) << "MultiPV lines are exact: " << line;
            int score = std::stoi(info_value(line, "cp"));
            EXPECT_LE(score, previous) << line;
            previous = score;
        }
        finish(&engine);
    }
}

// The strength levels from LEVEL_MODERN_ELO (2400) up are the full-strength engine: the Modern
// search with the network, node for node, neither the Classic search nor the hand-written
// evaluation.
TEST(ModernE2e, TopStrengthLevelsPlayTheModernSearch) {
    const std::string go_line = std::string("position fen ") + MIDDLE_GAME + "\ngo depth 8\n";
    auto nodes_with = [&](const std::string& setup) {
        engine_process engine;
        EXPECT_TRUE(engine_start(&engine));
        engine_send(&engine, "uci\nsetoption name OwnBook value false\n" + setup + "isready\n");
        bool found = false;
        engine_read_until(&engine, "readyok", 30000, &found);
        EXPECT_TRUE(found);
        std::vector<std::string> lines = go(&engine, go_line);
        legal_bestmove(MIDDLE_GAME, {}, lines);
        finish(&engine);
        return last_nodes(lines);
    };
    long long modern = nodes_with("setoption name Search value Modern\nsetoption name Use NNUE value true\n");
    long long hand_written = nodes_with("setoption name Search value Modern\n");
    long long classic = nodes_with("");
    long long level = nodes_with("setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 2400\n");
    EXPECT_EQ(level, modern);
    EXPECT_NE(level, hand_written);
    EXPECT_NE(level, classic);

}

// A value outside the aspiration window is reported as a bound, right after the score; the
// iteration's last line, searched again inside a wider window, is exact.
TEST(ModernE2e, AspirationFailuresReportTheirBound) {
    engine_process engine;
    start(&engine, 1);
    const std::string fen = "7k/8/8/8/5K2/8/8/1Q6 w - - 0 1";
    std::vector<std::string> lines = go(&engine, "position fen " + fen + "\ngo depth 8\n");
    int bounds = 0;
    std::string last;
    for (const std::string& line : lines) {
        if (line.compare(0, 15, "info multipv 1 ") != 0) continue;
        last = line;
        std::vector<std::string> w = split_words(line);
        for (size_t i = 0; i + 1 < w.size(); i++) {
            if (w[i + 1] != "lowerbound" && w[i + 1] != "upperbound") continue;
            bounds++;
            ASSERT_GE(i, 2u);
            ASSERT_LT(i + 2, w.size()) << line;
            EXPECT_EQ(w[i - 2], "score") << line;
            EXPECT_TRUE(w[i - 1] == "cp" || w[i - 1] == "mate") << line;
            EXPECT_EQ(w[i + 2], "time") << line;
        }
    }
    EXPECT_GT(bounds, 0) << "the mate found at depth 5 lies outside the window around the depth-4 value";
    EXPECT_EQ(last.find("bound"), std::string::npos) << last;
    EXPECT_NE(last.find(" score mate 4 "), std::string::npos) << last;
    legal_bestmove(fen, {}, lines);
    finish(&engine);
}
