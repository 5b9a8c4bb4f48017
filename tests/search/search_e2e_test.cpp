// The search end to end, through the real binary as a GUI drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

// Holds the engine process that the session helpers work on. A test calls session_start first,
// then any number of session_go, and session_end last.
struct search_session {
    engine_process engine;
};

// The setup text goes between "uci" and "isready" in one write, so it must end with a newline, and
// "readyok" means the options before it have been read. That wait also consumes this handshake's
// "uciok". A failed ASSERT here leaves only this helper; the calling test carries on.
void session_start(search_session* session, const std::string& setup = "") {
    ASSERT_TRUE(engine_start(&session->engine));
    engine_send(&session->engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(&session->engine, "readyok", 10000, &found);
    ASSERT_TRUE(found);
}

// Sends the commands, which must end with a newline, and collects output up to the answer, so
// callers take lines.back() as the bestmove line. A timeout is recorded with EXPECT because ASSERT
// cannot be used in a function that returns a value; the lines read so far are still returned.
std::vector<std::string> session_go(search_session* session, const std::string& commands, int timeout_ms = 60000) {
    engine_send(&session->engine, commands);
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&session->engine, "bestmove", timeout_ms, &found);
    EXPECT_TRUE(found) << "no bestmove after: " << commands;
    return lines;
}

// A clean end is part of each session test: the process must exit with status 0 within 10 seconds
// of "quit".
void session_end(search_session* session) {
    engine_send(&session->engine, "quit\n");
    EXPECT_EQ(engine_wait(&session->engine, 10000), 0);
}

// Searches from the end, so the latest report wins. The index runs one above the element it reads,
// which lets the unsigned loop stop at 0 without wrapping. An empty result means no line matched,
// and some tests check for exactly that.
std::string last_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = lines.size(); i > 0; i--) {
        if (lines[i - 1].compare(0, prefix.size(), prefix) == 0) return lines[i - 1];
    }
    return "";
}

// The bestmove is legal in the position and its ponder move legal after it.
void expect_legal_answer(const std::string& fen, const std::vector<std::string>& moves, const std::string& bestmove_line) {
    // Both checks pass the fen and the whole move list. The ponder move is therefore tested by
    // replaying the game with the bestmove and then the ponder move appended.
    static board_state board;
    std::vector<std::string> words = split_words(bestmove_line);
    // Guards the indexing of words[0] and words[1] below.
    ASSERT_GE(words.size(), 2u);
    ASSERT_EQ(words[0], "bestmove");
    std::vector<std::string> line = moves;
    line.push_back(words[1]);
    EXPECT_TRUE(referee_play(&board, fen, line)) << bestmove_line;
    // An answer with a ponder move has four words, as in "bestmove e2e4 ponder e7e5"; with fewer,
    // the ponder check is skipped.
    if (words.size() >= 4) {
        EXPECT_EQ(words[2], "ponder");
        line.push_back(words[3]);
        EXPECT_TRUE(referee_play(&board, fen, line)) << bestmove_line;
    }
}

long long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(SearchE2e, DepthFivePrintsFiveIterationsAndALegalMove) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    std::vector<std::string> lines = session_go(&s, "position startpos moves e2e4 c7c5\ngo depth 5\n");
    int starts = 0, summaries = 0;
    for (const std::string& line : lines) {
        std::vector<std::string> w = split_words(line);
        // Exactly three words, as in "info depth 3", mark the start of an iteration; the longer
        // line with seldepth and nps closes it. Comparing the depth with a running count demands 1
        // to 5 in order, with no gap or repeat.
        if (w.size() == 3 && w[0] == "info" && w[1] == "depth") {
            starts++;
            EXPECT_EQ(w[2], std::to_string(starts));
        }
        if (w.size() > 3 && w[0] == "info" && w[1] == "depth" && w[3] == "seldepth" && line.find(" nps ") != std::string::npos) {
            summaries++;
            EXPECT_EQ(w[2], std::to_string(summaries));
        }
    }
    EXPECT_EQ(starts, 5);
    EXPECT_EQ(summaries, 5);
    expect_legal_answer(START_FEN, {"e2e4", "c7c5"}, lines.back());
    // The final report: progress line, hashfull, bestmove.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3].compare(0, 10, "info time "), 0);
    EXPECT_EQ(lines[lines.size() - 2].compare(0, 14, "info hashfull "), 0);
    session_end(&s);
}

TEST(SearchE2e, MovetimeAnswersInAboutTheTime) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    // The clock starts before the commands are sent, so the time taken includes the pipe and the
    // parsing; the bounds below leave room for that.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines = session_go(&s, "position startpos\ngo movetime 1000\n");
    long long took = elapsed_ms(start);
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 3000);
    expect_legal_answer(START_FEN, {}, lines.back());
    session_end(&s);
}

TEST(SearchE2e, InfiniteWaitsForStopAndAnswersCommandsMeanwhile) {
    search_session s;
    session_start(&s);
    engine_send(&s.engine, "position startpos\ngo infinite\n");
    std::string line;
    // Nothing final while searching; uci and isready are answered meanwhile.
    engine_send(&s.engine, "isready\nucinewgame\nposition fen 8/8/8/8/8/8/8/K6k w - - 0 1\nuci\n");
    // "uci" was the last command of the batch, so its "uciok" marks the point by which the earlier
    // "isready" must have been answered. The handshake's own replies were already consumed in
    // session_start.
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&s.engine, "uciok", 10000, &found);
    ASSERT_TRUE(found);
    bool readyok = false;
    for (const std::string& l : lines) {
        EXPECT_NE(l.compare(0, 8, "bestmove"), 0);
        readyok |= l == "readyok";
    }
    EXPECT_TRUE(readyok);
    while (engine_read_line(&s.engine, &line, 700)) EXPECT_NE(line.compare(0, 8, "bestmove"), 0) << line;
    // The ignored position has a white king on a1 whose moves a1a2, a1b1 and a1b2 are all illegal
    // in the start position, so an answer for the wrong board fails the check below.
    lines = session_go(&s, "stop\n", 10000);
    // The ignored "position" during the search leaves the start position in force.
    expect_legal_answer(START_FEN, {}, lines.back());
    session_end(&s);
}

TEST(SearchE2e, InfiniteHoldsTheReportAfterTheLastIteration) {
    search_session s;
    session_start(&s);
    // A single legal reply: the search ends after depth 4 but waits for "stop".
    engine_send(&s.engine, "position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1\ngo infinite\n");
    std::string line;
    // The loop below reads until no line arrives for 1500 ms, long enough for a search that has
    // finished to show a premature bestmove.
    bool early = false;
    while (engine_read_line(&s.engine, &line, 1500)) early |= line.compare(0, 8, "bestmove") == 0;
    EXPECT_FALSE(early);
    std::vector<std::string> lines = session_go(&s, "stop\n", 10000);
    EXPECT_EQ(split_words(lines.back())[1], "h1g2");
    session_end(&s);
}

TEST(SearchE2e, PonderhitEndsByTheTimeLimits) {
    search_session s;
    session_start(&s, "setoption name Ponder value true\nsetoption name OwnBook value false\n");
    // After d2d4 Black is to move, so btime is the clock that counts once "ponderhit" arrives.
    engine_send(&s.engine, "position startpos moves d2d4\ngo ponder wtime 3000 btime 3000\n");
    std::string line;
    bool early = false;
    while (engine_read_line(&s.engine, &line, 800)) early |= line.compare(0, 8, "bestmove") == 0;
    EXPECT_FALSE(early);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines = session_go(&s, "ponderhit\n", 10000);
    // The limit lies above the 3000 ms on the clock but below the 10000 ms read timeout, so a slow
    // answer is told apart from a missing one.
    EXPECT_LT(elapsed_ms(start), 5000);
    expect_legal_answer(START_FEN, {"d2d4"}, lines.back());
    session_end(&s);
}

TEST(SearchE2e, PonderThenStopAnswersAtOnce) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    engine_send(&s.engine, "position startpos\ngo ponder wtime 60000 btime 60000\n");
    std::string line;
    // Drains output until 500 ms pass in silence. A bestmove sent too early would be swallowed
    // here, and session_go would then report that none came after "stop".
    while (engine_read_line(&s.engine, &line, 500)) {
    }
    std::vector<std::string> lines = session_go(&s, "stop\n", 5000);
    expect_legal_answer(START_FEN, {}, lines.back());
    session_end(&s);
}

TEST(SearchE2e, OneLegalMoveStopsAfterDepthFour) {
    search_session s;
    session_start(&s);
    std::vector<std::string> lines = session_go(&s, "position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1\ngo wtime 600000 btime 600000\n");
    // Including "seldepth" in the prefix selects the closing line of iteration 4, not its bare
    // "info depth 4" start. The check for depth 5 uses the shorter prefix, so even starting that
    // iteration fails. With ten minutes on the clock, time is not what stops the search.
    std::string last_iteration = last_starting(lines, "info depth 4 seldepth");
    EXPECT_FALSE(last_iteration.empty());
    EXPECT_TRUE(last_starting(lines, "info depth 5").empty());
    EXPECT_EQ(split_words(lines.back())[1], "h1g2");
    session_end(&s);
}

TEST(SearchE2e, MateScores) {
    struct mate_case {
        const char* fen;
        const char* go;
        const char* bestmove;
        const char* score;
    };
    // The last case names no bestmove because both king moves lose equally fast: e8d8 g1c1 d8e8
    // c1c8 and e8f8 g1g2 f8e8 g2g8 each end in mate on White's second move. Its score is negative
    // because the side to move is the one being mated.
    const mate_case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "go depth 4", "d1d8", "mate 1"},
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", "go mate 2", "d5f6", "mate 2"},
        {"4k3/8/4K3/8/8/8/8/6R1 b - - 0 1", "go depth 6", nullptr, "mate -2"},
    };
    search_session s;
    session_start(&s);
    for (const mate_case& c : cases) {
        std::vector<std::string> lines = session_go(&s, std::string("position fen ") + c.fen + "\n" + c.go + "\n");
        std::string pv = last_starting(lines, "info multipv 1 ");
        // The trailing space keeps "mate 1" from matching a longer number such as "mate 12".
        EXPECT_NE(pv.find(std::string(" score ") + c.score + " "), std::string::npos) << c.fen << ": " << pv;
        if (c.bestmove != nullptr) {
            EXPECT_EQ(split_words(lines.back())[1], c.bestmove) << c.fen;
        }
        expect_legal_answer(c.fen, {}, lines.back());
    }
    session_end(&s);
}

TEST(SearchE2e, MultiPvPrintsRankedLines) {
    search_session s;
    session_start(&s, "setoption name MultiPV value 3\nsetoption name OwnBook value false\n");
    std::vector<std::string> lines = session_go(&s, "position startpos\ngo depth 4\n");
    // The last report of the last iteration holds lines 1, 2 and 3 with falling scores.
    std::vector<std::string> final_lines;
    for (const std::string& line : lines) {
        if (line.compare(0, 13, "info multipv ") == 0 && info_value(line, "depth") == "4") final_lines.push_back(line);
    }
    // Taking end() - 3 below is valid only with at least three lines, so this must be an ASSERT.
    ASSERT_GE(final_lines.size(), 3u);
    std::vector<std::string> last3(final_lines.end() - 3, final_lines.end());
    int previous = 100000;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(info_value(last3[i], "multipv"), std::to_string(i + 1)) << last3[i];
        int score = std::stoi(info_value(last3[i], "cp"));
        EXPECT_LE(score, previous);
        previous = score;
    }
    // Two legal moves: two lines only.
    lines = session_go(&s, "position fen 7k/8/8/8/8/8/8/K1r5 w - - 0 1\ngo depth 2\n");
    // The rook on c1 gives check and covers b1, which leaves only a1a2 and a1b2, although MultiPV
    // is still 3.
    for (const std::string& line : lines) EXPECT_EQ(line.find("multipv 3"), std::string::npos);
    session_end(&s);
}

TEST(SearchE2e, NodesLimitEndsTheSearch) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    std::vector<std::string> lines = session_go(&s, "position startpos\ngo nodes 20000\n");
    long long nodes = std::stoll(info_value(last_starting(lines, "info time"), "nodes"));
    // The search may overrun the limit by up to 1500 nodes but must not stop short of it.
    EXPECT_GE(nodes, 20000);
    EXPECT_LE(nodes, 21500);
    session_end(&s);
}

TEST(SearchE2e, SearchmovesRestrictsTheRootAndDropsIllegalMoves) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    // A pawn cannot go from e2 to e5, so a2a3 is the only root move left. The word "depth"
    // directly after the moves also has to end the list.
    std::vector<std::string> lines = session_go(&s, "position startpos\ngo searchmoves a2a3 e2e5 depth 3\n");
    EXPECT_EQ(split_words(lines.back())[1], "a2a3");
    // Only illegal moves listed: every legal move may be played.
    lines = session_go(&s, "position startpos\ngo searchmoves e2e5 depth 3\n");
    expect_legal_answer(START_FEN, {}, lines.back());
    session_end(&s);
}

TEST(SearchE2e, NoLegalMoveAnswersNullMove) {
    search_session s;
    session_start(&s);
    std::vector<std::string> lines = session_go(&s, "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo depth 3\n");
    // Black is stalemated: the king on h8 is not in check, but g8, g7 and h7 are covered. The
    // whole line is compared, so a ponder move would fail too.
    EXPECT_EQ(lines.back(), "bestmove 0000");
    session_end(&s);
}

TEST(SearchE2e, QuitDuringSearchExitsWithoutBestmove) {
    // All input is handed over at once, with no "stop" before "quit". The session helpers do not
    // fit here because session_go waits for a bestmove.
    engine_run_result run = engine_run("position startpos\ngo infinite\nquit\n");
    EXPECT_EQ(run.status, 0);
    for (const std::string& line : run.lines) EXPECT_NE(line.compare(0, 8, "bestmove"), 0);
}

TEST(SearchE2e, SameSearchTwiceAroundNewGameGivesSameNodes) {
    search_session s;
    session_start(&s, "setoption name OwnBook value false\n");
    const std::string go = "position startpos moves e2e4 e7e5 g1f3\ngo depth 7\n";
    std::string first = last_starting(session_go(&s, go), "info time");
    // Anything the first search left behind that steers the second would change its tree, and the
    // node count at a fixed depth reveals that. A depth limit keeps timing out of the comparison.
    engine_send(&s.engine, "ucinewgame\n");
    std::string second = last_starting(session_go(&s, go), "info time");
    EXPECT_EQ(info_value(first, "nodes"), info_value(second, "nodes"));
    session_end(&s);
}

TEST(SearchE2e, Chess960CastlingIsWrittenKingTakesRook) {
    search_session s;
    session_start(&s, "setoption name UCI_Chess960 value true\n");
    // The only good move is castling (the king must leave the e-file before the rook lands).
    std::vector<std::string> lines =
        session_go(&s, "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1\ngo searchmoves e1h1 depth 2\n");
    // The first 13 characters are "bestmove " and a four-letter move, so a ponder move after it
    // does not matter.
    EXPECT_EQ(lines.back().substr(0, 13), "bestmove e1h1");
    // The option is switched within the same process, so the same castling move must now be both
    // read and written as e1g1.
    engine_send(&s.engine, "setoption name UCI_Chess960 value false\n");
    lines = session_go(&s, "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1\ngo searchmoves e1g1 depth 2\n");
    EXPECT_EQ(lines.back().substr(0, 13), "bestmove e1g1");
    session_end(&s);
}
