// What GUIs, tournament managers and analysis tools send beyond the basic protocol, end to
// end: Chess960 starts with "KQkq", the "Clear Hash" button, a "Hash" beyond the machine,
// "UCI_ShowWDL", the developer commands "go perft", "d" and "eval", and the nps figure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char* const CHESS960_KQKQ = "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w KQkq - 0 1";

struct session {
    engine_process engine;
};

void start(session* s, const std::string& setup = "") {
    ASSERT_TRUE(engine_start(&s->engine));
    engine_send(&s->engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(&s->engine, "readyok", 20000, &found);
    ASSERT_TRUE(found) << engine_stderr(&s->engine);
}

// Sends the commands and returns every line up to the one that starts with the prefix.
std::vector<std::string> ask(session* s, const std::string& commands, const std::string& until = "bestmove") {
    engine_send(&s->engine, commands);
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&s->engine, until, 60000, &found);
    EXPECT_TRUE(found) << "no \"" << until << "\" after: " << commands;
    return lines;
}

void finish(session* s) {
    engine_send(&s->engine, "quit\n");
    EXPECT_EQ(engine_wait(&s->engine, 10000), 0);
    EXPECT_EQ(engine_stderr(&s->engine), "");
}

bool starts(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

// The node count of the final report ("info time ... nodes N ...").
long long final_nodes(const std::vector<std::string>& lines) {
    for (size_t i = lines.size(); i > 0; i--) {
        if (starts(lines[i - 1], "info time ")) return std::stoll(info_value(lines[i - 1], "nodes"));
    }
    return -1;
}

// The "W D L" after "wdl" in a line, or an empty list.
std::vector<int> wdl_of(const std::string& line) {
    std::vector<std::string> w = split_words(line);
    for (size_t i = 0; i + 3 < w.size(); i++) {
        if (w[i] == "wdl") return {std::stoi(w[i + 1]), std::stoi(w[i + 2]), std::stoi(w[i + 3])};
    }
    return {};
}

int notes_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : lines) count += starts(line, prefix);
    return count;
}

}  // namespace

// A tournament manager's first Chess960 game: "KQkq" names the outermost rooks.
TEST(CompatE2e, Chess960StartWithKQkqIsPlayed) {
    session s;
    start(&s, "setoption name UCI_Chess960 value true\n");
    std::vector<std::string> lines = ask(&s, std::string("position fen ") + CHESS960_KQKQ + "\ngo depth 5\n");
    static board_state board;
    std::vector<std::string> words = split_words(lines.back());
    ASSERT_GE(words.size(), 2u);
    EXPECT_TRUE(referee_play(&board, CHESS960_KQKQ, {words[1]})) << lines.back();
    // The board keeps the rights: "d" writes them back in the same notation.
    std::vector<std::string> shown = ask(&s, "d\n", "Fen: ");
    EXPECT_EQ(shown.back(), std::string("Fen: ") + CHESS960_KQKQ);
    finish(&s);
}

// "Clear Hash" empties the tables in place: the next search counts the nodes of a fresh start.
TEST(CompatE2e, ClearHashGivesAFreshStartsNodeCount) {
    const std::string target = "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\n";
    const std::string other = "position startpos moves d2d4 d7d5 c2c4\n";
    // Both positions are in the default book: the searches are asked for without it.
    const std::string no_book = "setoption name OwnBook value false\n";
    session fresh;
    start(&fresh, no_book);
    long long fresh_nodes = final_nodes(ask(&fresh, target + "go depth 8\n"));
    finish(&fresh);

    session s;
    start(&s, no_book);
    std::vector<std::string> listing = ask(&s, "uci\n", "uciok");
    bool declared = false;
    for (const std::string& line : listing) declared |= line == "option name Clear Hash type button";
    EXPECT_TRUE(declared);
    EXPECT_EQ(final_nodes(ask(&s, target + "go depth 8\n")), fresh_nodes);
    long long warm_nodes = final_nodes(ask(&s, target + "go depth 8\n"));
    EXPECT_NE(warm_nodes, fresh_nodes) << "the filled table should change the search";
    ask(&s, other + "go depth 8\n");
    engine_send(&s.engine, "setoption name Clear Hash\n");
    long long cleared_nodes = final_nodes(ask(&s, target + "go depth 8\n"));
    EXPECT_EQ(cleared_nodes, fresh_nodes);
    // A press while a search runs is dropped like every "setoption" then.
    engine_send(&s.engine, target + "go infinite\n");
    ask(&s, "setoption name Clear Hash\nisready\n", "readyok");
    ask(&s, "stop\n");
    EXPECT_NE(final_nodes(ask(&s, target + "go depth 8\n")), fresh_nodes);
    finish(&s);
}

// A table larger than the process may have: the engine says what it took and plays on.
TEST(CompatE2e, HashBeyondTheMachineFallsBackAndPlays) {
    const unsigned long long limit = 300ull << 20;
    session s;
    ASSERT_TRUE(engine_start_limited(&s.engine, {}, limit));
    std::vector<std::string> lines = ask(&s, "uci\nsetoption name Hash value 65536\nisready\n", "readyok");
    EXPECT_EQ(notes_starting(lines, "info string Hash 65536 MB is more than this machine can give; using "), 1);
    lines = ask(&s, "position startpos moves e2e4\ngo depth 6\n");
    EXPECT_TRUE(starts(lines.back(), "bestmove ")) << lines.back();
    // The same after the first initialisation, through the option's rebuild.
    lines = ask(&s, "setoption name Hash value 32768\nisready\n", "readyok");
    EXPECT_EQ(notes_starting(lines, "info string Hash 32768 MB is more than this machine can give; using "), 1);
    lines = ask(&s, "go depth 6\n");
    EXPECT_TRUE(starts(lines.back(), "bestmove ")) << lines.back();
    finish(&s);
}

// With "UCI_ShowWDL" every score carries per-mille figures summing to 1000; without it none.
TEST(CompatE2e, ShowWdlAddsFiguresToEveryScore) {
    session plain;
    start(&plain);
    for (const std::string& line : ask(&plain, "position startpos\ngo depth 6\n")) {
        EXPECT_EQ(line.find(" wdl "), std::string::npos) << line;
    }
    finish(&plain);

    session s;
    start(&s, "setoption name UCI_ShowWDL value true\n");
    int scored = 0;
    for (const std::string& line : ask(&s, "position startpos moves e2e4 e7e5\ngo depth 6\n")) {
        if (line.find(" score ") == std::string::npos) continue;
        scored++;
        std::vector<int> wdl = wdl_of(line);
        ASSERT_EQ(wdl.size(), 3u) << line;
        EXPECT_EQ(wdl[0] + wdl[1] + wdl[2], 1000) << line;
        EXPECT_GT(wdl[1], wdl[2]) << "an even opening is mostly drawn: " << line;
        // The figures follow the score words and come before "time".
        EXPECT_LT(line.find(" score "), line.find(" wdl ")) << line;
        EXPECT_LT(line.find(" wdl "), line.find(" time ")) << line;
    }
    EXPECT_GT(scored, 0);
    // Mate in one and being mated are certain.
    std::vector<std::string> mate = ask(&s, "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\ngo depth 4\n");
    std::string last;
    for (const std::string& line : mate) {
        if (starts(line, "info multipv 1 ")) last = line;
    }
    EXPECT_NE(last.find("score mate 1 wdl 1000 0 0 "), std::string::npos) << last;
    mate = ask(&s, "position fen 8/8/8/8/8/5k2/8/q6K w - - 0 1\ngo depth 6\n");
    last.clear();
    for (const std::string& line : mate) {
        if (starts(line, "info multipv 1 ")) last = line;
    }
    EXPECT_NE(last.find(" score mate -"), std::string::npos) << last;
    EXPECT_NE(last.find(" wdl 0 0 1000 "), std::string::npos) << last;
    finish(&s);
}

// A position the tablebases call drawn shows 0 1000 0 whatever the search's score.
TEST(CompatE2e, ShowWdlCallsATablebaseDrawCertain) {
    struct stat info;
    const std::string tables = "/usr/share/gaviotatb/gtb4";
    if (stat((tables + "/kbk.gtb.cp4").c_str(), &info) != 0) GTEST_SKIP() << "no tables in " << tables;
    session s;
    start(&s, "setoption name UCI_ShowWDL value true\nsetoption name NalimovPath value " + tables + "\n");
    int scored = 0;
    for (const std::string& line : ask(&s, "position fen 8/8/4k3/8/8/3B4/8/4K3 w - - 0 1\ngo depth 6\n")) {
        if (line.find(" score ") == std::string::npos) continue;
        scored++;
        EXPECT_NE(line.find(" wdl 0 1000 0 "), std::string::npos) << line;
    }
    EXPECT_GT(scored, 0);
    finish(&s);
}

// "go perft N": a count per root move, an empty line and the total.
TEST(CompatE2e, GoPerftCountsEachRootMove) {
    session s;
    start(&s);
    std::vector<std::string> lines = ask(&s, "position startpos\ngo perft 3\n", "Nodes searched:");
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "e2e4: 600"), lines.end());
    long long sum = 0;
    for (size_t i = 0; i < 20; i++) sum += std::stoll(lines[i].substr(lines[i].find(':') + 2));
    EXPECT_EQ(sum, 8902);
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "Nodes searched: 8902");
    // Kiwipete, and castling written as the option asks.
    lines = ask(&s, "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\ngo perft 2\n",
                "Nodes searched:");
    EXPECT_EQ(lines.back(), "Nodes searched: 2039");
    bool castles = false;
    for (const std::string& line : lines) castles |= line == "e1g1: 43";
    EXPECT_TRUE(castles);
    engine_send(&s.engine, "setoption name UCI_Chess960 value true\n");
    lines = ask(&s, "go perft 2\n", "Nodes searched:");
    castles = false;
    for (const std::string& line : lines) castles |= line == "e1h1: 43";
    EXPECT_TRUE(castles);
    // A count that does not read is dropped without a reply, and the engine still answers.
    lines = ask(&s, "go perft\ngo perft x\ngo perft 0\nisready\n", "readyok");
    EXPECT_EQ(lines.size(), 1u);
    finish(&s);
}

// "d": the diagram, the FEN and the key; transposed move orders give the same key.
TEST(CompatE2e, DShowsTheBoardItsFenAndKey) {
    session s;
    start(&s);
    std::vector<std::string> lines = ask(&s, "position startpos moves e2e4 c7c5 g1f3\nd\n", "Checkers:");
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], " +---+---+---+---+---+---+---+---+");
    EXPECT_EQ(lines[1], " | r | n | b | q | k | b | n | r | 8");
    EXPECT_EQ(lines[7], " |   |   | p |   |   |   |   |   | 5");
    EXPECT_EQ(lines[9], " |   |   |   |   | P |   |   |   | 4");
    EXPECT_EQ(lines[11], " |   |   |   |   |   | N |   |   | 3");
    EXPECT_EQ(lines[17], "   a   b   c   d   e   f   g   h");
    EXPECT_EQ(lines[18], "Fen: rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 1");
    ASSERT_TRUE(starts(lines[19], "Key: "));
    EXPECT_EQ(lines[19].size(), 21u);
    EXPECT_EQ(lines[20], "Checkers:");
    std::string key = lines[19];
    lines = ask(&s, "position startpos moves g1f3 c7c5 e2e4\nd\n", "Checkers:");
    EXPECT_EQ(lines[19], key);
    lines = ask(&s, "position startpos moves e2e4 c7c5\nd\n", "Checkers:");
    EXPECT_NE(lines[19], key);
    lines = ask(&s, "position startpos moves f2f3 e7e5 g2g4 d8h4\nd\n", "Checkers:");
    EXPECT_EQ(lines.back(), "Checkers: h4");
    finish(&s);
}

// "eval" prints the same term table as the "orlax eval FEN" subcommand.
TEST(CompatE2e, EvalPrintsTheTermTableOfTheGameBoard) {
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    engine_run_result subcommand = engine_run("", {"eval", fen});
    ASSERT_EQ(subcommand.status, 0);
    ASSERT_FALSE(subcommand.lines.empty());
    EXPECT_TRUE(starts(subcommand.lines.back(), "eval "));
    session s;
    start(&s);
    std::vector<std::string> lines = ask(&s, "position fen " + fen + "\neval\n", "eval ");
    EXPECT_EQ(lines, subcommand.lines);
    finish(&s);
}

// While a search runs, "d" answers from the game board and "go perft"/"eval" are dropped;
// the search, its single bestmove and the command states carry on as before.
TEST(CompatE2e, DeveloperCommandsLeaveASearchAlone) {
    session s;
    start(&s);
    engine_send(&s.engine, "position startpos moves e2e4\ngo infinite\n");
    std::vector<std::string> lines = ask(&s, "go perft 3\neval\nd\n", "Checkers:");
    for (const std::string& line : lines) {
        EXPECT_FALSE(starts(line, "Nodes searched")) << line;
        EXPECT_FALSE(starts(line, "eval ")) << line;
        EXPECT_FALSE(starts(line, "bestmove")) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"),
              lines.end());
    lines = ask(&s, "isready\n", "readyok");
    lines = ask(&s, "stop\n");
    int bestmoves = 0;
    engine_send(&s.engine, "isready\n");
    bool found = false;
    for (const std::string& line : engine_read_until(&s.engine, "readyok", 10000, &found)) {
        bestmoves += starts(line, "bestmove");
        EXPECT_FALSE(starts(line, "Nodes searched")) << line;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(bestmoves, 0);
    // Idle again: the commands answer, and the board is still the game's.
    lines = ask(&s, "go perft 1\n", "Nodes searched:");
    EXPECT_EQ(lines.back(), "Nodes searched: 20");
    finish(&s);
}

// nps is nodes / elapsed as soon as any time has passed, also in the first second.
TEST(CompatE2e, NpsFollowsTheNodeCountFromTheStart) {
    session s;
    start(&s, "setoption name OwnBook value false\n");
    std::vector<std::string> lines = ask(&s, "position startpos\ngo depth 7\n");
    int checked = 0;
    for (const std::string& line : lines) {
        if (line.find(" nps ") == std::string::npos) continue;
        double time_ms = std::stod(info_value(line, "time"));
        double nodes = std::stod(info_value(line, "nodes"));
        double nps = std::stod(info_value(line, "nps"));
        EXPECT_LT(time_ms, 1000.0) << "a short search: " << line;
        if (nodes > 0) {
            EXPECT_GT(nps, 0.0) << line;
        }
        if (time_ms >= 1.0) {
            // time is rounded to the millisecond and nps to the unit.
            EXPECT_LE(nps, nodes * 1000.0 / (time_ms - 0.5) + 1.0) << line;
            EXPECT_GE(nps, nodes * 1000.0 / (time_ms + 0.5) - 1.0) << line;
        }
        checked++;
    }
    EXPECT_GE(checked, 2);
    finish(&s);
}
