// What an analysing GUI relies on, through the real binary: "UCI_AnalyseMode" searches where
// the book would answer, every PV line carries the figures of its report, the user is told
// about book and table files that cannot be used, and "GaviotaTbPath" reaches the tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

// The committed test book (tools/book_fixture.cpp).
const char* const BOOK_FILE = ORLAX_SOURCE_DIR "/tests/data/book.bin";
const char* const TABLE_DIR = "/usr/share/gaviotatb/gtb4";
const char* const KQK_FEN = "8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1";  // mate in 6 from the tables

bool file_exists(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

bool have_tables() { return file_exists(std::string(TABLE_DIR) + "/kqk.gtb.cp4"); }

bool starts_with(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

// Starts the engine, sends the set-up lines and "isready"; returns what came before "readyok".
std::vector<std::string> start_engine(engine_process* engine, const std::string& setup) {
    std::vector<std::string> lines;
    if (!engine_start(engine)) {
        ADD_FAILURE() << "engine did not start";
        return lines;
    }
    engine_send(engine, setup + "isready\n");
    bool found = false;
    lines = engine_read_until(engine, "readyok", 30000, &found);
    EXPECT_TRUE(found);
    if (found) lines.pop_back();
    // The banner comes first.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

std::vector<std::string> run_go(engine_process* engine, const std::string& commands) {
    engine_send(engine, commands);
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "bestmove", 120000, &found);
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    return lines;
}

// Lines sent in answer to "isready" alone (what a setting before it printed, then "readyok").
std::vector<std::string> ready(engine_process* engine) {
    engine_send(engine, "isready\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "readyok", 30000, &found);
    EXPECT_TRUE(found);
    if (found) lines.pop_back();
    return lines;
}

void end_session(engine_process* engine) {
    engine_send(engine, "quit\n");
    EXPECT_EQ(engine_wait(engine, 10000), 0);
    EXPECT_EQ(engine_stderr(engine), "");
}

std::vector<std::string> pv_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (starts_with(line, "info multipv ")) out.push_back(line);
    }
    return out;
}

bool is_count(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The figures of a PV line: "... time T nodes N nps X hashfull H tbhits B pv ...", in this
// order right after the score and bound; empty when the line does not have that shape.
std::vector<std::string> figures_of(const std::string& line) {
    std::vector<std::string> w = split_words(line);
    for (size_t i = 0; i + 10 < w.size(); i++) {
        if (w[i] != "time") continue;
        const char* keys[] = {"time", "nodes", "nps", "hashfull", "tbhits"};
        std::vector<std::string> values;
        for (int k = 0; k < 5; k++) {
            if (w[i + 2 * k] != keys[k] || !is_count(w[i + 2 * k + 1])) return {};
            values.push_back(w[i + 2 * k + 1]);
        }
        if (w[i + 10] != "pv") return {};
        return values;
    }
    return {};
}

// Checks the figures of one PV line and returns them as numbers.
std::vector<long long> expect_figures(const std::string& line) {
    std::vector<std::string> f = figures_of(line);
    EXPECT_EQ(f.size(), 5u) << "no time/nodes/nps/hashfull/tbhits before pv: " << line;
    std::vector<long long> out;
    for (const std::string& v : f) out.push_back(std::stoll(v));
    if (out.size() == 5) {
        EXPECT_LE(out[3], 1000) << line;
    }
    return out;
}

}  // namespace

// ChessX analyses with a timed "go": with the mode on it gets a search from a book position,
// with it off the book still answers.
TEST(AnalysisE2e, AnalyseModeSearchesWhereTheBookWouldAnswer) {
    ASSERT_TRUE(file_exists(BOOK_FILE)) << BOOK_FILE << " is missing";
    engine_process engine;
    std::vector<std::string> notices = start_engine(&engine, std::string("setoption name BookFile value ") + BOOK_FILE + "\n");
    EXPECT_TRUE(notices.empty()) << notices.front();

    std::vector<std::string> lines = run_go(&engine, "position startpos\ngo movetime 500\n");
    EXPECT_TRUE(pv_lines(lines).empty());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(starts_with(lines[0], "info depth 1 seldepth 0 score cp 1 time 0 nodes 0 pv ")) << lines[0];

    for (const char* on : {"true", "TRUE"}) {
        engine_send(&engine, std::string("setoption name UCI_AnalyseMode value ") + on + "\n");
        lines = run_go(&engine, "position startpos\ngo movetime 500\n");
        std::vector<std::string> pvs = pv_lines(lines);
        ASSERT_FALSE(pvs.empty()) << "the book answered in analysis mode";
        int iterations = 0;
        for (const std::string& line : lines) iterations += starts_with(line, "info depth ") && split_words(line).size() == 3;
        EXPECT_GE(iterations, 3);
        EXPECT_GT(std::stoll(info_value(pvs.back(), "nodes")), 1000);
        static board_state board;
        EXPECT_TRUE(referee_play(&board, START_FEN, {split_words(lines.back())[1]})) << lines.back();
    }

    // Off again: the book's single line.
    engine_send(&engine, "setoption name UCI_AnalyseMode value false\n");
    lines = run_go(&engine, "position startpos\ngo movetime 500\n");
    EXPECT_TRUE(pv_lines(lines).empty());
    end_session(&engine);
}

// Scid reads the search's time and nodes from the first line of a report: every line of one
// report carries the same figures, and they grow from report to report.
TEST(AnalysisE2e, MultiPvReportsCarryOneMomentPerReport) {
    engine_process engine;
    start_engine(&engine, "setoption name OwnBook value false\nsetoption name MultiPV value 3\n");
    std::vector<std::string> lines = run_go(&engine, "position startpos\ngo movetime 4000\n");
    std::vector<std::string> pvs = pv_lines(lines);
    ASSERT_GE(pvs.size(), 9u);

    // A report is a run of lines numbered 1, 2, 3 printed one after another.
    std::vector<std::vector<std::string>> reports;
    for (const std::string& line : pvs) {
        int number = std::stoi(split_words(line)[2]);
        if (number == 1) {
            reports.push_back({});
        } else {
            ASSERT_FALSE(reports.empty()) << line;
            ASSERT_EQ(number, (int)reports.back().size() + 1) << line;
        }
        reports.back().push_back(line);
    }
    ASSERT_GE(reports.size(), 3u);
    long long previous_nodes = 0, previous_time = 0;
    bool some_speed = false;
    for (const auto& report : reports) {
        EXPECT_EQ(report.size(), 3u) << report.front();
        std::vector<long long> first = expect_figures(report.front());
        if (first.size() != 5) continue;
        for (const std::string& line : report) EXPECT_EQ(expect_figures(line), first) << line;
        EXPECT_GE(first[0], previous_time) << report.front();
        EXPECT_GT(first[1], previous_nodes) << report.front();
        previous_time = first[0];
        previous_nodes = first[1];
        // The speed is the nodes over the time, when it is given.
        if (first[2] > 0 && first[0] >= 1000) {
            some_speed = true;
            double expected = (double)first[1] / (first[0] / 1000.0);
            EXPECT_NEAR((double)first[2], expected, expected * 0.01 + 2) << report.front();
        }
    }
    EXPECT_TRUE(some_speed) << "no PV line after the first second carries a speed";
    end_session(&engine);
}

// A single principal variation carries the same figures as a MultiPV report.
TEST(AnalysisE2e, SinglePvLinesCarryNpsHashfullAndTbhits) {
    engine_process engine;
    start_engine(&engine, "setoption name OwnBook value false\n");
    std::vector<std::string> lines = run_go(&engine, "position startpos moves e2e4 c7c5\ngo depth 8\n");
    std::vector<std::string> pvs = pv_lines(lines);
    ASSERT_FALSE(pvs.empty());
    for (const std::string& line : pvs) {
        EXPECT_EQ(split_words(line)[2], "1") << line;
        expect_figures(line);
    }
    // The table fills during the search: the last line shows some use of it.
    std::vector<long long> last = expect_figures(pvs.back());
    if (last.size() == 5) {
        EXPECT_GT(last[3], 0) << pvs.back();
    }
    end_session(&engine);
}

// The user is told once per time a setting takes effect: at the first "isready" and at each
// later "setoption" of the file or directory options, never while a search runs.
TEST(AnalysisE2e, NoticesForFilesThatCannotBeUsed) {
    char empty_dir[] = "/tmp/orlax-notb-XXXXXX";
    ASSERT_NE(mkdtemp(empty_dir), nullptr);
    const std::string missing = std::string(empty_dir) + "/missing.bin";
    const std::string no_book = "info string book file " + missing + " cannot be opened: no book moves";
    const std::string no_tables = std::string("info string tablebases: no tables found in ") + empty_dir;

    engine_process engine;
    std::vector<std::string> notices = start_engine(
        &engine, "setoption name BookFile value " + missing + "\nsetoption name NalimovPath value " + empty_dir + "\n");
    EXPECT_EQ(notices, (std::vector<std::string>{no_tables, no_book}));
    EXPECT_TRUE(ready(&engine).empty()) << "a second isready repeats the notices";

    // Searches, timed or not, print no notice.
    for (const char* go : {"go depth 5\n", "go movetime 300\n"}) {
        std::vector<std::string> lines = run_go(&engine, std::string("position startpos\n") + go);
        for (const std::string& line : lines) EXPECT_FALSE(starts_with(line, "info string")) << line;
    }
    engine_send(&engine, "go infinite\n");
    usleep(300000);
    std::vector<std::string> lines = run_go(&engine, "isready\nstop\n");
    for (const std::string& line : lines) EXPECT_FALSE(starts_with(line, "info string")) << line;

    // Without "OwnBook" a missing book is not worth a word; switching it on is.
    engine_send(&engine, "setoption name OwnBook value false\nsetoption name BookFile value " + missing + "\n");
    EXPECT_TRUE(ready(&engine).empty());
    engine_send(&engine, "setoption name OwnBook value true\n");
    EXPECT_EQ(ready(&engine), (std::vector<std::string>{no_book}));
    if (file_exists(BOOK_FILE)) {
        engine_send(&engine, std::string("setoption name BookFile value ") + BOOK_FILE + "\n");
        EXPECT_TRUE(ready(&engine).empty());
    }

    // The tables: a count when some were found, nothing for a path that names no directory.
    engine_send(&engine, std::string("setoption name NalimovPath value ") + empty_dir + "\n");
    EXPECT_EQ(ready(&engine), (std::vector<std::string>{no_tables}));
    if (have_tables()) {
        engine_send(&engine, std::string("setoption name GaviotaTbPath value ") + TABLE_DIR + "\n");
        EXPECT_EQ(ready(&engine),
                  (std::vector<std::string>{std::string("info string tablebases: 5 tables of up to 3 men found in ") +
                                            TABLE_DIR}));
    }
    engine_send(&engine, "setoption name NalimovPath value <empty>\n");
    EXPECT_TRUE(ready(&engine).empty());
    end_session(&engine);
    rmdir(empty_dir);
}

// PyChess hands its tablebase directory to "GaviotaTbPath" only: the tables are then probed,
// and "uci" lists the directory under both names.
TEST(AnalysisE2e, GaviotaTbPathReachesTheTables) {
    ASSERT_TRUE(have_tables()) << "no tables in " << TABLE_DIR << " (tools/setup.sh installs them)";
    for (const char* when : {"before", "after"}) {
        SCOPED_TRACE(when);
        engine_process engine;
        std::string set = std::string("setoption name GaviotaTbPath value ") + TABLE_DIR + "\n";
        std::string no_book = "setoption name OwnBook value false\n";
        std::vector<std::string> notices = start_engine(&engine, no_book + (std::string(when) == "before" ? set : ""));
        if (std::string(when) == "after") {
            engine_send(&engine, set);
            notices = ready(&engine);
        }
        EXPECT_EQ(notices, (std::vector<std::string>{std::string("info string tablebases: 5 tables of up to 3 men found in ") +
                                                      TABLE_DIR}));

        std::vector<std::string> lines = run_go(&engine, std::string("position fen ") + KQK_FEN + "\ngo depth 6\n");
        std::vector<std::string> pvs = pv_lines(lines);
        ASSERT_FALSE(pvs.empty());
        const std::string& last = pvs.back();
        EXPECT_NE(last.find(" score mate 6 "), std::string::npos) << last;
        std::vector<long long> f = expect_figures(last);
        if (f.size() == 5) {
            EXPECT_GT(f[4], 0) << last;
        }

        engine_send(&engine, "uci\n");
        bool found = false;
        std::vector<std::string> listing = engine_read_until(&engine, "uciok", 10000, &found);
        int named = 0;
        for (const std::string& line : listing) {
            named += line == std::string("option name NalimovPath type string default ") + TABLE_DIR;
            named += line == std::string("option name GaviotaTbPath type string default ") + TABLE_DIR;
        }
        EXPECT_EQ(named, 2);
        end_session(&engine);
    }
}
