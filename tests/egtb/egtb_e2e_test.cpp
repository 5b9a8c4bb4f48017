// Tablebases end to end: the real binary searching endgames with the three-man tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/referee.h"

namespace {

// Runs the engine as a child process and checks what it prints. Each test sends option lines,
// searches fixed positions, and compares the last reported score and the tbhits count. The tests
// cover tables in use, tables switched off or never configured, and a path changed between
// searches of one running process.
const char* const TABLE_DIR = "/usr/share/gaviotatb/gtb4";

bool have_tables() {
    struct stat info;
    // The queen table alone stands for the whole set, though the cases below also need the rook
    // and pawn tables.
    return stat((std::string(TABLE_DIR) + "/kqk.gtb.cp4").c_str(), &info) == 0;
}

// Starts the engine with the given set-up lines and waits for "readyok".
bool start_engine(engine_process* engine, const std::string& setup) {
    if (!engine_start(engine)) return false;
    // The set-up lines go before "isready", so "readyok" arrives only after the engine has dealt
    // with them.
    engine_send(engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 20000, &found);
    return found;
}

struct search_answer {
    std::string score;  // "mate 6", "cp 0", ... from the last principal line
    long long tbhits;   // from the final "info time" line, -1 when missing
    std::vector<std::string> lines;
};

search_answer search(engine_process* engine, const std::string& fen, const std::string& go = "go depth 6") {
    // One process serves several searches, so "ucinewgame" marks each position as unrelated to the
    // one before.
    engine_send(engine, "ucinewgame\nposition fen " + fen + "\n" + go + "\n");
    bool found = false;
    search_answer answer;
    answer.lines = engine_read_until(engine, "bestmove", 60000, &found);
    // A fatal ASSERT cannot be used in a function that returns a value, so after a timeout the
    // lines read so far are still parsed.
    EXPECT_TRUE(found) << fen;
    answer.tbhits = -1;
    for (const std::string& line : answer.lines) {
        std::vector<std::string> w = split_words(line);
        // Each match overwrites the score, which leaves the one from the last such line.
        if (w.size() > 2 && w[0] == "info" && w[1] == "multipv" && w[2] == "1") {
            size_t at = line.find(" score ");
            size_t end = line.find(" time ", at);
            // " score " is 7 characters long, so "info multipv 1 score mate 6 time 3" yields "mate
            // 6". If " score " is missing, both searches give npos and the old score stays.
            if (at != std::string::npos && end != std::string::npos) answer.score = line.substr(at + 7, end - at - 7);
        }
        if (w.size() > 2 && w[0] == "info" && w[1] == "time" && line.find(" tbhits ") != std::string::npos) {
            answer.tbhits = std::stoll(info_value(line, "tbhits"));
        }
    }
    return answer;
}

}  // namespace

TEST(EgtbE2e, SearchesReportTheTablesDistanceToMate) {
    ASSERT_TRUE(have_tables()) << "no tables in " << TABLE_DIR << " (tools/setup.sh installs them)";
    engine_process engine;
    ASSERT_TRUE(start_engine(&engine, std::string("setoption name NalimovPath value ") + TABLE_DIR + "\n"));
    // Plies to mate from the tables: a win in p plies is mate (p + 1) / 2, a loss mate -p / 2.
    const struct {
        const char* fen;
        const char* score;
    } cases[] = {
        {"8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1", "mate 6"},   // wins in 11 plies
        {"8/8/8/2k5/8/8/3Q4/4K3 b - - 0 1", "mate -8"},  // lost in 16 plies
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "mate 14"},   // 27 plies
        {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", "mate 10"},   // Black's rook: 19 plies
        {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", "mate -11"},  // 22 plies
        {"8/4k3/8/8/8/8/4P3/4K3 w - - 0 1", "cp 0"},     // drawn pawn ending
    };
    for (const auto& c : cases) {
        search_answer a = search(&engine, c.fen);
        EXPECT_EQ(a.score, c.score) << c.fen;
        // The score alone would not prove a probe, since "cp 0" can also come from ordinary
        // evaluation.
        EXPECT_GT(a.tbhits, 0) << c.fen;
    }
    engine_send(&engine, "quit\n");
    EXPECT_EQ(engine_wait(&engine, 10000), 0);
    EXPECT_EQ(engine_stderr(&engine), "");
}

TEST(EgtbE2e, TurningTablebasesOffOrHavingNoneGivesNoHits) {
    ASSERT_TRUE(have_tables()) << "no tables in " << TABLE_DIR << " (tools/setup.sh installs them)";
    const std::string setups[] = {
        std::string("setoption name NalimovPath value ") + TABLE_DIR + "\nsetoption name EGTB value false\n",
        "",
    };
    for (const std::string& setup : setups) {
        engine_process engine;
        ASSERT_TRUE(start_engine(&engine, setup));
        search_answer a = search(&engine, "8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go movetime 500");
        // Zero differs from a missing count: without a tbhits field the answer holds -1 and this
        // fails.
        EXPECT_EQ(a.tbhits, 0) << setup;
        engine_send(&engine, "quit\n");
        EXPECT_EQ(engine_wait(&engine, 10000), 0);
    }
}

TEST(EgtbE2e, PathSetAfterTheFirstSearchTakesEffect) {
    ASSERT_TRUE(have_tables()) << "no tables in " << TABLE_DIR << " (tools/setup.sh installs them)";
    engine_process engine;
    ASSERT_TRUE(start_engine(&engine, ""));
    const char* fen = "8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1";
    // This search makes the engine work without tables first, so the path below arrives late.
    EXPECT_EQ(search(&engine, fen).tbhits, 0);
    engine_send(&engine, std::string("setoption name NalimovPath value ") + TABLE_DIR +
                             "\nsetoption name NalimovCache value 32\n");
    search_answer a = search(&engine, fen);
    EXPECT_EQ(a.score, "mate 6");
    EXPECT_GT(a.tbhits, 0);
    engine_send(&engine, "setoption name NalimovPath value <empty>\n");
    // Zero here also requires the count to restart with each search, as the previous one had hits.
    EXPECT_EQ(search(&engine, fen).tbhits, 0);
    engine_send(&engine, "quit\n");
    EXPECT_EQ(engine_wait(&engine, 10000), 0);
    EXPECT_EQ(engine_stderr(&engine), "");
}
