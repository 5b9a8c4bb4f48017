// Syzygy tables end to end: the real binary loading tables, reporting their verdict,
// converting won endings against itself, and carrying on past damaged or missing data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/movegen.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const std::string DATA_DIR = std::string(ORLAX_SOURCE_DIR) + "/tests/data/syzygy";

// Starts the engine with the set-up lines and returns every line up to "readyok".
std::vector<std::string> start_engine(engine_process* engine, const std::string& setup) {
    EXPECT_TRUE(engine_start(engine));
    engine_send(engine, "uci\nsetoption name OwnBook value false\n" + setup + "isready\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "readyok", 20000, &found);
    EXPECT_TRUE(found) << setup;
    return lines;
}

std::vector<std::string> info_strings(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("info string ", 0) == 0) out.push_back(line);
    }
    return out;
}

struct search_answer {
    std::string score;  // of the last principal line, "cp 29499" or "mate 3"
    long long tbhits;   // from the last line that has it
    std::string bestmove;
};

search_answer search(engine_process* engine, const std::string& position, const std::string& go) {
    engine_send(engine, position + "\n" + go + "\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "bestmove", 60000, &found);
    EXPECT_TRUE(found) << position;
    search_answer answer;
    answer.tbhits = -1;
    for (const std::string& line : lines) {
        std::vector<std::string> w = split_words(line);
        if (w.size() > 2 && w[1] == "multipv" && w[2] == "1") {
            size_t at = line.find(" score ");
            size_t end = line.find(" time ", at);
            if (at != std::string::npos && end != std::string::npos) answer.score = line.substr(at + 7, end - at - 7);
        }
        if (line.find(" tbhits ") != std::string::npos) answer.tbhits = std::stoll(info_value(line, "tbhits"));
    }
    std::vector<std::string> w = split_words(lines.back());
    if (w.size() >= 2) answer.bestmove = w[1];
    return answer;
}

void finish(engine_process* engine) {
    engine_send(engine, "quit\n");
    EXPECT_EQ(engine_wait(engine, 10000), 0);
    EXPECT_EQ(engine_stderr(engine), "");
}

std::string make_temp_dir() {
    char base[] = "/tmp/syzygy_e2e_XXXXXX";
    EXPECT_NE(mkdtemp(base), nullptr);
    return base;
}

void copy_file(const std::string& from, const std::string& to, size_t keep = std::string::npos) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << bytes.substr(0, keep);
}

}  // namespace

TEST(SyzygyE2e, PathLoadsTheTablesAndSaysWhatWasFound) {
    // The default loads nothing and says nothing.
    engine_process quiet;
    EXPECT_TRUE(info_strings(start_engine(&quiet, "")).empty());
    finish(&quiet);

    // Set before the first "isready": loaded by it.
    engine_process engine;
    std::vector<std::string> lines = start_engine(&engine, "setoption name SyzygyPath value " + DATA_DIR + "\n");
    std::vector<std::string> infos = info_strings(lines);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "info string Syzygy: 6 tables of up to 4 men (6 WDL, 5 DTZ files)");
    EXPECT_EQ(infos[1], "info string Syzygy: no DTZ file for 1 table: the root uses win-draw-loss there");
    // Set afterwards: loaded at once, reported before the next "readyok".
    engine_send(&engine, "setoption name SyzygyPath value <empty>\nisready\n");
    bool found = false;
    EXPECT_TRUE(info_strings(engine_read_until(&engine, "readyok", 20000, &found)).empty());
    search_answer a = search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 4");
    EXPECT_NE(a.score, "cp 29499");
    engine_send(&engine, "setoption name SyzygyPath value " + DATA_DIR + ":/nonexistent/syzygy\nisready\n");
    infos = info_strings(engine_read_until(&engine, "readyok", 20000, &found));
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], "info string Syzygy: /nonexistent/syzygy is not a directory");
    EXPECT_EQ(infos[1], "info string Syzygy: 6 tables of up to 4 men (6 WDL, 5 DTZ files)");
    a = search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 4");
    EXPECT_EQ(a.score, "cp 29499");
    finish(&engine);
}

TEST(SyzygyE2e, ScoresShowTheVerdictAndProbesCountAsTbhits) {
    engine_process engine;
    start_engine(&engine, "setoption name SyzygyPath value " + DATA_DIR + "\n");
    const struct {
        const char* fen;
        const char* score;
    } cases[] = {
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "cp 29499"},    // KRvK, won
        {"8/8/4k3/8/8/8/R7/4K3 b - - 0 1", "cp -29499"},   // and lost
        {"1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "cp 0"},      // KRvKR, drawn
        {"8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", "cp 29499"},   // KPvK, won by e5 only
        {"8/8/4k3/8/8/8/R7/4K3 w - - 99 1", "cp 0"},       // won, but not before the fifty moves
    };
    for (const auto& c : cases) {
        search_answer a = search(&engine, std::string("position fen ") + c.fen, "go depth 6");
        EXPECT_EQ(a.score, c.score) << c.fen;
    }
    EXPECT_EQ(search(&engine, "position fen 8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", "go depth 6").bestmove, "e4e5");
    // With win/draw/loss figures the verdict shows there too.
    engine_send(&engine, "setoption name UCI_ShowWDL value true\n");
    EXPECT_EQ(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 6").score, "cp 29499 wdl 1000 0 0");
    EXPECT_EQ(search(&engine, "position fen 1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "go depth 6").score, "cp 0 wdl 0 1000 0");
    engine_send(&engine, "setoption name UCI_ShowWDL value false\n");
    // A five-man position whose captures lead into the tables: every probe is a tbhit.
    search_answer a = search(&engine, "position fen 8/8/4k3/8/3p4/8/R3r3/4K3 w - - 0 1", "go depth 8");
    EXPECT_GT(a.tbhits, 0);
    engine_send(&engine, "setoption name SyzygyProbeLimit value 0\n");
    a = search(&engine, "position fen 8/8/4k3/8/3p4/8/R3r3/4K3 w - - 0 1", "go depth 8");
    EXPECT_EQ(a.tbhits, 0);
    EXPECT_NE(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 4").score, "cp 29499");
    // "searchmoves" narrows the choice further: without e5 the pawn ending is a draw.
    engine_send(&engine, "setoption name SyzygyProbeLimit value 7\n");
    a = search(&engine, "position fen 8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", "go depth 6 searchmoves b1c2 b1a2");
    EXPECT_EQ(a.score, "cp 0");
    EXPECT_TRUE(a.bestmove == "b1c2" || a.bestmove == "b1a2") << a.bestmove;
    finish(&engine);
}

// The engine plays both sides of a won ending with the tables; the stronger side must mate
// before the fifty-move rule ends the game.
TEST(SyzygyE2e, WonEndingsAreConvertedAgainstItself) {
    const struct {
        const char* fen;
        int winner;
    } starts[] = {
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", WHITE},     // KRvK
        {"8/8/4k3/8/8/8/R7/4K3 w - - 60 1", WHITE},    // the same with 40 plies left
        {"8/8/8/3k4/8/8/8/1Q2K3 b - - 0 1", WHITE},    // KQvK, the bare king to move
        {"8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", WHITE},    // KPvK: only e5 wins
        {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", BLACK},     // Black's rook
    };
    engine_process engine;
    start_engine(&engine, "setoption name SyzygyPath value " + DATA_DIR + "\n");
    for (const auto& s : starts) {
        static board_state board;
        std::vector<std::string> moves;
        ASSERT_TRUE(referee_play(&board, s.fen, moves));
        std::string result = "too long";
        for (int ply = 0; ply < 200; ply++) {
            move_list legal;
            gen_legal(&legal, &board);
            if (legal.size == 0) {
                result = board_checkmated(&board) ? "checkmate" : "stalemate";
                break;
            }
            if (board.halfmove_clock >= 100) {
                result = "fifty moves";
                break;
            }
            std::string position = std::string("position fen ") + s.fen;
            if (!moves.empty()) position += " moves";
            for (const std::string& m : moves) position += " " + m;
            search_answer a = search(&engine, position, "go depth 5");
            ASSERT_TRUE(referee_legal(&board, a.bestmove)) << a.bestmove << " at ply " << ply << " from " << s.fen;
            moves.push_back(a.bestmove);
            ASSERT_TRUE(referee_play(&board, s.fen, moves));
        }
        EXPECT_EQ(result, "checkmate") << s.fen << " after " << moves.size() << " plies";
        EXPECT_EQ(board.side_to_move, 1 - s.winner) << s.fen;
    }
    finish(&engine);
}

TEST(SyzygyE2e, DamagedOrMissingDataIsReportedAndTheEngineKeepsPlaying) {
    std::string base = make_temp_dir();
    struct setup {
        const char* what;
        std::vector<std::pair<std::string, size_t>> files;  // copied from the test data, cut to a size
        const char* message;  // expected in an "info string" line
        const char* score;    // of KRvK, white to move
    };
    const size_t ALL = std::string::npos;
    const setup setups[] = {
        {"missing", {}, "is not a directory", nullptr},
        {"empty", {}, "no tables found", nullptr},
        {"truncated", {{"KRvK.rtbw", ALL}, {"KRvK.rtbz", ALL}, {"KQvK.rtbw", 100}}, "KQvK.rtbw: size 100", nullptr},
        {"truncated", {{"KRvK.rtbw", ALL}, {"KRvK.rtbz", ALL}, {"KQvK.rtbw", 100}}, "not used: 1 damaged table file",
         nullptr},
        {"foreign", {{"KRvK.rtbw", ALL}, {"KRvK.rtbz", ALL}}, "KQvK.rtbz: header describes another table", nullptr},
        // Cut at a length a complete file could have (the library itself would crash on it).
        {"cut-aligned", {{"KRvK.rtbw", ALL}, {"KRvK.rtbz", ALL}, {"KQvKR.rtbw", 1040}}, "KQvKR.rtbw: cut short",
         nullptr},
        {"wdl-only", {{"KRvK.rtbw", ALL}, {"KQvK.rtbw", ALL}}, "no DTZ file for 2 tables", "cp 29499"},
        {"dtz-only", {{"KRvK.rtbz", ALL}, {"KQvK.rtbz", ALL}}, "no tables found (distance-to-zero files", nullptr},
    };
    for (const setup& s : setups) {
        std::string dir = base + "/" + s.what;
        if (std::string(s.what) != "missing") mkdir(dir.c_str(), 0700);
        for (const auto& f : s.files) copy_file(DATA_DIR + "/" + f.first, dir + "/" + f.first, f.second);
        // A file of the right name holding another table's data.
        if (std::string(s.what) == "foreign") copy_file(DATA_DIR + "/KRvK.rtbz", dir + "/KQvK.rtbz");

        engine_process engine;
        std::vector<std::string> infos = info_strings(start_engine(&engine, "setoption name SyzygyPath value " + dir + "\n"));
        bool reported = false;
        for (const std::string& line : infos) reported |= line.find(s.message) != std::string::npos;
        EXPECT_TRUE(reported) << s.what << ": " << (infos.empty() ? "no info string" : infos[0]);
        const std::string krk = "8/8/4k3/8/8/8/R7/4K3 w - - 0 1";
        for (const std::string& fen : {krk, std::string("8/8/8/3k4/8/8/8/1Q2K3 w - - 0 1")}) {
            static board_state board;
            search_answer a = search(&engine, "position fen " + fen, "go depth 6");
            std::vector<std::string> none;
            ASSERT_TRUE(referee_play(&board, fen, none));
            EXPECT_TRUE(referee_legal(&board, a.bestmove)) << s.what << " " << a.bestmove;
            if (s.score != nullptr && fen == krk) {
                EXPECT_EQ(a.score, s.score) << s.what;
            }
        }
        finish(&engine);
    }
    EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

// With Gaviota's three-man tables and the Syzygy ones both loaded, positions Gaviota holds
// show its mate distances, the others the Syzygy band, and a won ending is still mated.
TEST(SyzygyE2e, GaviotaAndSyzygyTogetherAnswerConsistently) {
    const char* gaviota = "/usr/share/gaviotatb/gtb4";
    struct stat info;
    if (stat((std::string(gaviota) + "/kqk.gtb.cp4").c_str(), &info) != 0) GTEST_SKIP() << "no tables in " << gaviota;
    engine_process engine;
    start_engine(&engine, "setoption name SyzygyPath value " + DATA_DIR + "\nsetoption name NalimovPath value " + gaviota +
                              "\n");
    EXPECT_EQ(search(&engine, "position fen 8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1", "go depth 6").score, "mate 6");
    EXPECT_EQ(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 6").score, "mate 14");
    EXPECT_EQ(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 b - - 0 1", "go depth 6").score, "mate -14");
    EXPECT_EQ(search(&engine, "position fen 1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "go depth 6").score, "cp 0");
    // KQvKR is only in the Syzygy set: a win in the band, or a mate once the search reaches
    // a position the Gaviota tables hold.
    const std::string fen = "8/8/8/2k5/8/8/3Q4/r3K3 w - - 0 1";
    std::string score = search(&engine, "position fen " + fen, "go depth 6").score;
    std::vector<std::string> w = split_words(score);
    ASSERT_EQ(w.size(), 2u) << score;
    EXPECT_TRUE((w[0] == "cp" && std::stoi(w[1]) > 29244 && std::stoi(w[1]) < 29500) ||
                (w[0] == "mate" && std::stoi(w[1]) > 0))
        << score;
    // Played out against itself, it ends in mate.
    static board_state board;
    std::vector<std::string> moves;
    ASSERT_TRUE(referee_play(&board, fen, moves));
    for (int ply = 0; ply < 200; ply++) {
        move_list legal;
        gen_legal(&legal, &board);
        if (legal.size == 0 || board.halfmove_clock >= 100) break;
        std::string position = "position fen " + fen + (moves.empty() ? "" : " moves");
        for (const std::string& m : moves) position += " " + m;
        search_answer a = search(&engine, position, "go depth 5");
        ASSERT_TRUE(referee_legal(&board, a.bestmove)) << a.bestmove;
        moves.push_back(a.bestmove);
        ASSERT_TRUE(referee_play(&board, fen, moves));
    }
    EXPECT_TRUE(board_checkmated(&board)) << moves.size() << " plies";
    EXPECT_EQ(board.side_to_move, BLACK);
    finish(&engine);
}

// Four search threads with the tables loaded: helpers probe the win-draw-loss tables at
// their nodes while the main thread filters the root. Run under the thread sanitizer too.
TEST(SyzygyE2e, FourThreadsWithTablesGiveTheSameVerdicts) {
    engine_process engine;
    start_engine(&engine, "setoption name Threads value 4\nsetoption name SyzygyPath value " + DATA_DIR + "\n");
    const struct {
        const char* fen;
        const char* score;  // nullptr: not checked
    } cases[] = {
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "cp 29499"},
        {"8/8/4k3/8/8/8/R7/4K3 b - - 0 1", "cp -29499"},
        {"1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "cp 0"},
        {"8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", "cp 29499"},
        {"8/8/4k3/8/3p4/8/R3r3/4K3 w - - 0 1", nullptr},  // five men: the tables below the captures
        {"8/8/8/2k5/3p4/8/3Q4/r3K3 w - - 0 1", nullptr},
    };
    long long hits = 0;
    for (const auto& c : cases) {
        search_answer a = search(&engine, std::string("position fen ") + c.fen, "go depth 9");
        static board_state board;
        std::vector<std::string> none;
        ASSERT_TRUE(referee_play(&board, c.fen, none));
        EXPECT_TRUE(referee_legal(&board, a.bestmove)) << c.fen << " " << a.bestmove;
        if (c.score != nullptr) {
            EXPECT_EQ(a.score, c.score) << c.fen;
        }
        hits += a.tbhits;
    }
    EXPECT_GT(hits, 0);
    // The tables changed between searches while the helpers wait.
    engine_send(&engine, "setoption name SyzygyPath value <empty>\n");
    EXPECT_NE(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 6").score, "cp 29499");
    engine_send(&engine, "setoption name SyzygyPath value " + DATA_DIR + "\n");
    EXPECT_EQ(search(&engine, "position fen 8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "go depth 6").score, "cp 29499");
    finish(&engine);
}
