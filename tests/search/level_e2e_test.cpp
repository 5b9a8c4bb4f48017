// Strength levels through the real binary: a level's moves repeat under a fixed seed and vary
// between seeds, a low level still plays the moves no player of any rating misses, and with the
// check off the search is the full-strength one.
#include <gtest/gtest.h>

#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "board/attack.h"
#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

const char LEVEL_SETUP[] =
    "setoption name OwnBook value false\n"
    "setoption name UCI_LimitStrength value true\n";

struct level_session {
    engine_process engine;
};

void start(level_session* s, const std::string& setup) {
    ASSERT_TRUE(engine_start(&s->engine));
    engine_send(&s->engine, "uci\n" + setup + "isready\n");
    bool found = false;
    engine_read_until(&s->engine, "readyok", 10000, &found);
    ASSERT_TRUE(found);
}

// Sends the position and a clock "go"; returns every line up to "bestmove".
std::vector<std::string> go(level_session* s, const std::string& position) {
    engine_send(&s->engine, position + "\ngo wtime 60000 btime 60000 winc 1000 binc 1000\n");
    bool found = false;
    std::vector<std::string> lines = engine_read_until(&s->engine, "bestmove", 60000, &found);
    EXPECT_TRUE(found) << position;
    return lines;
}

std::string bestmove_of(const std::vector<std::string>& lines) {
    std::vector<std::string> words = split_words(lines.empty() ? "" : lines.back());
    return words.size() >= 2 && words[0] == "bestmove" ? words[1] : "";
}

long long last_node_count(const std::vector<std::string>& lines) {
    long long nodes = -1;
    for (const std::string& line : lines) {
        std::string value = info_value(line, "nodes");
        if (!value.empty()) nodes = std::stoll(value);
    }
    return nodes;
}

void stop(level_session* s) {
    engine_send(&s->engine, "quit\n");
    EXPECT_EQ(engine_wait(&s->engine, 10000), 0);
}

// The level plays a short game against itself from the start position; returns its moves.
std::string self_play(const std::string& setup, int plies) {
    level_session s;
    start(&s, setup);
    std::string moves;
    for (int i = 0; i < plies; i++) {
        std::string move = bestmove_of(go(&s, "position startpos" + (moves.empty() ? "" : " moves" + moves)));
        EXPECT_FALSE(move.empty());
        if (move.empty()) break;
        moves += " " + move;
    }
    stop(&s);
    return moves;
}

std::string seeded(int elo, int seed) {
    return std::string(LEVEL_SETUP) + "setoption name UCI_Elo value " + std::to_string(elo) +
           "\nsetoption name Strength Seed value " + std::to_string(seed) + "\n";
}

// Where the side's queen stands, or -1.
int queen_square(const board_state* board, int piece) {
    for (int sq = 0; sq < 256; sq++) {
        if (board->cells[sq] == piece) return sq;
    }
    return -1;
}

}  // namespace

TEST(LevelE2e, FixedSeedRepeatsTheGameAndSeedsVaryIt) {
    std::set<std::string> games;
    for (int seed : {1, 2, 3, 4, 5}) {
        std::string game = self_play(seeded(1400, seed), 8);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + game);
        EXPECT_EQ(self_play(seeded(1400, seed), 8), game);
        games.insert(game);
    }
    EXPECT_GE(games.size(), 3u);
}

// At the lowest level and under several seeds: the mate in one is played, a free queen is
// taken, an attacked queen is saved and no move puts it en prise; the search stays within
// the level's small budget.
TEST(LevelE2e, LowLevelPlaysTheObviousMoves) {
    struct position_case {
        const char* name;
        const char* fen;
        const char* expected;  // the one move, or nullptr when the queen must only stay safe
    };
    const position_case cases[] = {
        {"back-rank mate", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8"},
        {"mate on f7", "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7"},
        {"mate by the black queen", "rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4"},
        {"free queen", "rnb1kbnr/pppp1ppp/8/4p1q1/3P4/2N5/PPP1PPPP/R1BQKBNR w KQkq - 2 3", "c1g5"},
        {"free queen for a knight", "rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "f3h4"},
        {"queen attacked by a pawn", "r1bqkbnr/pppp1p1p/2n3p1/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 4", nullptr},
        {"pawn guarded by a pawn", "4k3/8/4p3/3p4/8/8/3Q4/4K3 w - - 0 1", nullptr},
    };
    static board_state board;
    for (int seed : {1, 2, 3, 4, 5}) {
        level_session s;
        start(&s, seeded(1400, seed));
        for (const position_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::vector<std::string> lines = go(&s, std::string("position fen ") + c.fen);
            std::string move = bestmove_of(lines);
            ASSERT_TRUE(referee_play(&board, c.fen, {move})) << move;
            if (c.expected != nullptr) {
                EXPECT_EQ(move, c.expected);
            } else {
                int queen = queen_square(&board, W_QUEEN);
                ASSERT_GE(queen, 0) << move;
                EXPECT_FALSE(square_attacked(&board, queen, BLACK)) << move;
            }
            // The lowest level's budget is a few thousand nodes; full strength searches far more here.
            long long nodes = last_node_count(lines);
            EXPECT_GT(nodes, 0);
            EXPECT_LE(nodes, 5000);
        }
        stop(&s);
    }
}

// Pondering at a level keeps the level's budget: the search waiting for "ponderhit" has not
// gone on searching meanwhile.
TEST(LevelE2e, PonderingKeepsTheBudget) {
    level_session s;
    start(&s, seeded(1400, 3) + "setoption name Ponder value true\n");
    engine_send(&s.engine, "position startpos moves e2e4\ngo ponder wtime 60000 btime 60000\n");
    // Time to search far past the budget, were it lifted.
    engine_send(&s.engine, "isready\n");
    bool found = false;
    engine_read_until(&s.engine, "readyok", 10000, &found);
    EXPECT_TRUE(found);
    usleep(300 * 1000);
    engine_send(&s.engine, "ponderhit\n");
    std::vector<std::string> lines = engine_read_until(&s.engine, "bestmove", 10000, &found);
    ASSERT_TRUE(found);
    long long nodes = last_node_count(lines);
    EXPECT_GT(nodes, 0);
    EXPECT_LE(nodes, 5000);
    stop(&s);
}

// With the check off, the rating and the seed change nothing: the same moves from the same
// number of nodes as a session that never set them.
TEST(LevelE2e, CheckOffLeavesTheFullStrengthSearch) {
    const std::string position = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5";
    auto run = [&](const std::string& setup) {
        level_session s;
        start(&s, "setoption name OwnBook value false\n" + setup);
        engine_send(&s.engine, position + "\ngo depth 8\n");
        bool found = false;
        std::vector<std::string> lines = engine_read_until(&s.engine, "bestmove", 60000, &found);
        EXPECT_TRUE(found);
        stop(&s);
        return std::make_pair(bestmove_of(lines), last_node_count(lines));
    };
    auto plain = run("");
    auto set_but_off = run("setoption name UCI_Elo value 1400\nsetoption name Strength Seed value 9\n"
                           "setoption name UCI_LimitStrength value false\n");
    EXPECT_EQ(set_but_off, plain);
    EXPECT_GT(plain.second, 5000);
}
