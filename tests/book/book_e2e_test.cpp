// The book through the real binary: "go" answers at once from the book, or searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char* const BOOK_FILE = ORLAX_SHARED_DIR "/data/performance.bin";
const char* const BOOK_LINE_PREFIX = "info depth 1 seldepth 0 score cp 1 time 0 nodes 0 pv ";

bool book_present() {
    FILE* file = fopen(BOOK_FILE, "rb");
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

void start_session(engine_process* engine, const std::string& setup) {
    ASSERT_TRUE(engine_start(engine));
    engine_send(engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(engine, "readyok", 30000, &found);
    ASSERT_TRUE(found);
}

std::vector<std::string> run_go(engine_process* engine, const std::string& commands) {
    engine_send(engine, commands);
    bool found = false;
    std::vector<std::string> lines = engine_read_until(engine, "bestmove", 120000, &found);
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    return lines;
}

void end_session(engine_process* engine) {
    engine_send(engine, "quit\n");
    EXPECT_EQ(engine_wait(engine, 10000), 0);
}

bool is_book_line(const std::string& line) { return line.compare(0, strlen(BOOK_LINE_PREFIX), BOOK_LINE_PREFIX) == 0; }

// Checks a book answer: one "info depth" line in the book form, its moves legal from the
// position, and "bestmove" naming the same move and reply. Returns the book move.
std::string expect_book_answer(const std::vector<std::string>& lines, const std::vector<std::string>& moves) {
    std::string info;
    int depth_lines = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 11, "info depth ") == 0) {
            depth_lines++;
            info = line;
        }
    }
    EXPECT_EQ(depth_lines, 1) << "the book answer is not a search";
    EXPECT_TRUE(is_book_line(info)) << info;
    std::vector<std::string> pv = split_words(info.substr(std::min(info.size(), strlen(BOOK_LINE_PREFIX))));
    if (pv.empty() || pv.size() > 2 || lines.empty()) {
        ADD_FAILURE() << "book line: " << info;
        return "";
    }
    std::string expected = "bestmove " + pv[0] + (pv.size() == 2 ? " ponder " + pv[1] : "");
    EXPECT_EQ(lines.back(), expected);
    static board_state board;
    std::vector<std::string> line = moves;
    line.insert(line.end(), pv.begin(), pv.end());
    EXPECT_TRUE(referee_play(&board, START_FEN, line)) << info;
    return pv[0];
}

}  // namespace

TEST(BookE2e, OpeningMovesComeFromTheBook) {
    if (!book_present()) GTEST_SKIP() << BOOK_FILE << " is absent";
    engine_process engine;
    start_session(&engine, std::string("setoption name BookFile value ") + BOOK_FILE + "\n");

    for (int game = 0; game < 3; game++) {
        std::vector<std::string> lines = run_go(&engine, "position startpos\ngo wtime 60000 btime 60000\n");
        std::string move = expect_book_answer(lines, {});
        EXPECT_TRUE(move == "e2e4" || move == "d2d4" || move == "c2c4") << move;
        // Every first move of this book has a reply in it.
        EXPECT_NE(lines.back().find(" ponder "), std::string::npos) << lines.back();
    }

    std::vector<std::string> lines = run_go(&engine, "position startpos moves e2e4 e7e5\ngo wtime 60000 btime 60000\n");
    expect_book_answer(lines, {"e2e4", "e7e5"});
    // A depth limit does not turn the book off.
    lines = run_go(&engine, "position startpos moves e2e4 e7e5\ngo depth 3\n");
    expect_book_answer(lines, {"e2e4", "e7e5"});
    end_session(&engine);
}

// Without "OwnBook", without a readable book, or under "infinite", "go" searches.
TEST(BookE2e, SearchesWhenTheBookIsNotAsked) {
    if (!book_present()) GTEST_SKIP() << BOOK_FILE << " is absent";
    const std::string book = std::string("setoption name BookFile value ") + BOOK_FILE + "\n";
    struct search_case {
        const char* label;
        std::string setup;
    };
    const search_case cases[] = {
        {"OwnBook off", book + "setoption name OwnBook value false\n"},
        {"missing book file", "setoption name BookFile value no-such-book.bin\n"},
    };
    for (const search_case& c : cases) {
        engine_process engine;
        start_session(&engine, c.setup);
        std::vector<std::string> lines = run_go(&engine, "position startpos\ngo depth 3\n");
        bool reached_depth_3 = false;
        for (const std::string& line : lines) {
            EXPECT_FALSE(is_book_line(line)) << c.label << ": " << line;
            if (line == "info depth 3") reached_depth_3 = true;
        }
        EXPECT_TRUE(reached_depth_3) << c.label;
        end_session(&engine);
    }

    // Turning "OwnBook" back on uses the book again: switching it off kept the file open.
    engine_process engine;
    start_session(&engine, cases[0].setup);
    run_go(&engine, "position startpos\ngo depth 1\n");
    engine_send(&engine, "setoption name OwnBook value true\n");
    std::vector<std::string> lines = run_go(&engine, "position startpos\ngo wtime 60000 btime 60000\n");
    expect_book_answer(lines, {});
    end_session(&engine);
}

TEST(BookE2e, InfiniteSearchIgnoresTheBook) {
    if (!book_present()) GTEST_SKIP() << BOOK_FILE << " is absent";
    engine_process engine;
    start_session(&engine, "");
    // Set after the one-time initialisation, so the book is opened again under the new name.
    engine_send(&engine, std::string("setoption name BookFile value ") + BOOK_FILE + "\n");
    engine_send(&engine, "position startpos\ngo infinite\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&engine, "info depth 2", 60000, &found);
    EXPECT_TRUE(found) << "the infinite search did not iterate";
    std::vector<std::string> rest = run_go(&engine, "stop\n");
    lines.insert(lines.end(), rest.begin(), rest.end());
    for (const std::string& line : lines) EXPECT_FALSE(is_book_line(line)) << line;

    // The same engine answers from the book once the limit is not infinite.
    lines = run_go(&engine, "position startpos\ngo wtime 60000 btime 60000\n");
    expect_book_answer(lines, {});
    end_session(&engine);
}

// Under "searchmoves" the book answers only with a listed move; when it holds none of them the
// search runs over the listed moves.
TEST(BookE2e, SearchmovesBindTheBook) {
    if (!book_present()) GTEST_SKIP() << BOOK_FILE << " is absent";
    engine_process engine;
    start_session(&engine, std::string("setoption name BookFile value ") + BOOK_FILE + "\n");
    const std::vector<std::string> lists[] = {{"d2d4", "g2g3"}, {"e2e4"}, {"g2g4", "h2h3"}, {"c2c4", "b1c3", "a2a4"}};
    for (const std::vector<std::string>& list : lists) {
        std::string go = "go wtime 60000 btime 60000 searchmoves";
        for (const std::string& move : list) go += " " + move;
        for (int round = 0; round < 4; round++) {
            std::vector<std::string> lines = run_go(&engine, "position startpos\n" + go + "\n");
            ASSERT_FALSE(lines.empty());
            std::vector<std::string> words = split_words(lines.back());
            ASSERT_GE(words.size(), 2u);
            EXPECT_NE(std::find(list.begin(), list.end(), words[1]), list.end()) << go << ": " << lines.back();
        }
    }
    // The shipped book plays 1. e4 from the start: with it listed alone, the answer is the book's.
    std::vector<std::string> lines = run_go(&engine, "position startpos\ngo wtime 60000 btime 60000 searchmoves e2e4\n");
    EXPECT_EQ(expect_book_answer(lines, {}), "e2e4");
    end_session(&engine);
}
