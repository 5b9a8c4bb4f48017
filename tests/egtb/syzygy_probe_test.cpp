// Syzygy probes in the engine: win-draw-loss answers at nodes, the root move filter with
// the fifty-move counter, and the reported verdict.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "board/board.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "egtb/egtb.h"
#include "egtb/syzygy.h"
#include "support/engine_fixture.h"

namespace {

const std::string DATA_DIR = std::string(ORLAX_SOURCE_DIR) + "/tests/data/syzygy";

// The settings of one search, as the search's shared record holds them.
syzygy_search_record tables;

void use_syzygy(const std::string& path) {
    test_engine_init();
    option_assign("SyzygyPath", path.c_str());
    syzygy_load();
}

class SyzygyProbe : public ::testing::Test {
protected:
    void SetUp() override {
        tables = syzygy_search_record{};
        use_syzygy(DATA_DIR);
        ASSERT_EQ(syzygy_max_men, 4);
    }
    void TearDown() override {
        option_assign("Syzygy50MoveRule", "true");
        option_assign("SyzygyProbeLimit", "7");
        use_syzygy("<empty>");
    }
};

struct filtered {
    int verdict;
    std::vector<std::string> moves;  // sorted
};

// The root filter over the given moves (all legal moves when empty).
filtered filter_root(const char* fen, const std::vector<std::string>& only = {}) {
    static board_state board;
    test_board(&board, fen);
    move_list list;
    gen_legal(&list, &board);
    if (!only.empty()) {
        move_list chosen;
        chosen.size = 0;
        for (const std::string& text : only) chosen.moves[chosen.size++] = move_parse(text.c_str(), &board);
        list = chosen;
    }
    syzygy_root_filter(&tables, &board, &list);
    filtered out;
    out.verdict = tables.root_verdict;
    for (int i = 0; i < list.size; i++) {
        char text[6];
        move_format(list.moves[i], false, text);
        out.moves.push_back(text);
    }
    std::sort(out.moves.begin(), out.moves.end());
    return out;
}

}  // namespace

TEST_F(SyzygyProbe, NodeProbesGiveTheTablesResult) {
    tables.rule50 = true;
    const struct {
        const char* fen;
        bool found;
        int score;
    } cases[] = {
        {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", true, SCORE_TB_WIN},    // KRvK, the rook's side to move
        {"8/8/4k3/8/8/8/R7/4K3 b - - 0 1", true, -SCORE_TB_WIN},   // and the bare king's
        {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", true, SCORE_TB_WIN},    // Black's rook
        {"8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", true, SCORE_TB_WIN},   // KPvK won with e5
        {"8/8/8/8/4P3/4k3/8/1K6 b - - 0 1", true, 0},              // Black takes the pawn
        {"1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, 0},             // KRvKR drawn
        {"8/8/8/2k5/8/8/3Q4/r3K3 w - - 0 1", true, SCORE_TB_WIN},  // KQvKR from its WDL file
        {"8/8/8/8/8/1k6/8/K1n5 w - - 0 1", false, 0},              // KNvK: no table here
        {"8/8/8/2k5/8/8/3Q4/rn2K3 w - - 0 1", false, 0},           // five men
    };
    for (const auto& c : cases) {
        static board_state board;
        test_board(&board, c.fen);
        int score = 12345;
        EXPECT_EQ(syzygy_probe_node(&tables, &board, &score), c.found) << c.fen;
        if (c.found) {
            EXPECT_EQ(score, c.score) << c.fen;
        }
    }
}

TEST_F(SyzygyProbe, NodeEligibilityNeedsAFreshCounterNoCastlingAndFewMen) {
    static board_state board;
    test_board(&board, "8/8/4k3/8/8/8/R7/4K3 w - - 0 1");
    tables.probe_men = 4;
    tables.probe_depth = 3;
    EXPECT_TRUE(syzygy_node_eligible(&tables, &board, 3));
    EXPECT_FALSE(syzygy_node_eligible(&tables, &board, 2));
    tables.probe_men = 2;
    EXPECT_FALSE(syzygy_node_eligible(&tables, &board, 3));
    tables.probe_men = 4;
    test_board(&board, "8/8/4k3/8/8/8/R7/4K3 w - - 1 1");
    EXPECT_FALSE(syzygy_node_eligible(&tables, &board, 3));
    test_board(&board, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1");
    EXPECT_FALSE(syzygy_node_eligible(&tables, &board, 3));
    tables.probe_men = 0;
    test_board(&board, "8/8/4k3/8/8/8/R7/4K3 w - - 0 1");
    EXPECT_FALSE(syzygy_node_eligible(&tables, &board, 3));
}

TEST_F(SyzygyProbe, RootKeepsTheMovesThatKeepTheResult) {
    const struct {
        const char* fen;
        bool rule50;
        int verdict;
        std::vector<std::string> moves;  // empty: not checked
    } cases[] = {
        // KPvK won only by pushing the attacked pawn.
        {"8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", true, SYZYGY_WIN, {"e4e5"}},
        // Halfmove 99: only the mate keeps the win.
        {"k7/8/1K6/8/8/8/8/7R w - - 99 1", true, SYZYGY_WIN, {"h1h8"}},
        // Halfmove 99 without a mate in one: a draw by the rule, a win without it, and in both
        // cases the moves nearest to mate.
        {"8/8/4k3/8/8/8/R7/4K3 w - - 99 1", true, SYZYGY_DRAW, {"a2a5", "e1d2", "e1e2", "e1f2"}},
        {"8/8/4k3/8/8/8/R7/4K3 w - - 99 1", false, SYZYGY_WIN, {"a2a5", "e1d2", "e1e2", "e1f2"}},
        // At halfmove 0 every move that keeps the rook wins in time.
        {"8/8/8/8/8/2k5/8/KR6 w - - 0 1", true, SYZYGY_WIN,
         {"a1a2", "b1b2", "b1b5", "b1b6", "b1b7", "b1b8", "b1c1", "b1d1", "b1e1", "b1f1", "b1g1", "b1h1"}},
        {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", true, SYZYGY_LOSS, {}},
        {"1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, SYZYGY_DRAW, {}},
        // Not probed: castling rights, more men than the tables hold.
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", true, SYZYGY_NONE, {}},
        {"8/8/8/2k5/8/8/3Q4/rn2K3 w - - 0 1", true, SYZYGY_NONE, {}},
    };
    for (const auto& c : cases) {
        option_assign("Syzygy50MoveRule", c.rule50 ? "true" : "false");
        filtered f = filter_root(c.fen);
        EXPECT_EQ(f.verdict, c.verdict) << c.fen << " rule50 " << c.rule50;
        if (!c.moves.empty()) {
            EXPECT_EQ(f.moves, c.moves) << c.fen << " rule50 " << c.rule50;
        }
        if (c.verdict == SYZYGY_NONE) {
            static board_state board;
            test_board(&board, c.fen);
            move_list all;
            gen_legal(&all, &board);
            EXPECT_EQ((int)f.moves.size(), all.size) << c.fen;
        }
    }
}

TEST_F(SyzygyProbe, RootFilterWorksWithinTheSearchMoves) {
    const char* fen = "8/8/8/8/4P3/4k3/8/1K6 w - - 0 1";
    // Without the winning push the best the list offers is a draw; losing nothing more.
    filtered f = filter_root(fen, {"b1c2", "b1a2", "b1c1"});
    EXPECT_EQ(f.verdict, SYZYGY_DRAW);
    EXPECT_EQ(f.moves, (std::vector<std::string>{"b1a2", "b1c1", "b1c2"}));
    f = filter_root(fen, {"b1c2", "e4e5"});
    EXPECT_EQ(f.verdict, SYZYGY_WIN);
    EXPECT_EQ(f.moves, std::vector<std::string>{"e4e5"});
}

TEST_F(SyzygyProbe, ProbeLimitAndPathChangesTakeEffect) {
    option_assign("SyzygyProbeLimit", "3");
    EXPECT_EQ(filter_root("1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1").verdict, SYZYGY_NONE);
    EXPECT_EQ(filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1").verdict, SYZYGY_WIN);
    option_assign("SyzygyProbeLimit", "0");
    EXPECT_EQ(filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1").verdict, SYZYGY_NONE);
    EXPECT_EQ(tables.probe_men, 0);
    option_assign("SyzygyProbeLimit", "7");
    filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1");
    EXPECT_EQ(tables.probe_men, 4);
    use_syzygy("<empty>");
    EXPECT_EQ(syzygy_max_men, 0);
    // The next search reads the new limit: it probes nothing.
    filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1");
    EXPECT_EQ(tables.probe_men, 0);
    // The library holds no table any more: a probe finds nothing (and does not crash).
    static board_state board;
    test_board(&board, "8/8/4k3/8/8/8/R7/4K3 w - - 0 1");
    int score;
    EXPECT_FALSE(syzygy_probe_node(&tables, &board, &score));
    EXPECT_EQ(filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1").verdict, SYZYGY_NONE);
    use_syzygy(DATA_DIR);
    EXPECT_EQ(filter_root("8/8/4k3/8/8/8/R7/4K3 w - - 0 1").verdict, SYZYGY_WIN);
}

TEST_F(SyzygyProbe, ReportedScoreCarriesTheVerdict) {
    const int draw = 0;
    const struct {
        int verdict;
        int value, bound;
        int shown, shown_bound;
    } cases[] = {
        {SYZYGY_WIN, 350, BOUND_LOWER, SCORE_TB_WIN - 1, BOUND_EXACT},      // an evaluation becomes the band
        {SYZYGY_WIN, SCORE_TB_WIN - 7, BOUND_EXACT, SCORE_TB_WIN - 7, BOUND_EXACT},
        {SYZYGY_WIN, 30000 - 9, BOUND_EXACT, 30000 - 9, BOUND_EXACT},     // a proven mate stays
        {SYZYGY_LOSS, -20, BOUND_UPPER, -(SCORE_TB_WIN - 1), BOUND_EXACT},
        {SYZYGY_LOSS, -30000 + 8, BOUND_EXACT, -30000 + 8, BOUND_EXACT},
        {SYZYGY_DRAW, 412, BOUND_EXACT, draw, BOUND_EXACT},
        {SYZYGY_NONE, 412, BOUND_LOWER, 412, BOUND_LOWER},
    };
    tables.root_draw = draw;
    for (const auto& c : cases) {
        tables.root_verdict = c.verdict;
        int value = c.value, bound = c.bound;
        syzygy_root_score(&tables, &value, &bound);
        EXPECT_EQ(value, c.shown) << c.verdict << " " << c.value;
        EXPECT_EQ(bound, c.shown_bound) << c.verdict << " " << c.value;
    }
    tables.root_verdict = SYZYGY_NONE;
}

TEST_F(SyzygyProbe, GaviotaAndSyzygyWorkSideBySide) {
    const char* gaviota = "/usr/share/gaviotatb/gtb4";
    struct stat info;
    if (stat((std::string(gaviota) + "/kqk.gtb.cp4").c_str(), &info) != 0) GTEST_SKIP() << "no tables in " << gaviota;
    // Both libraries name their set-up "tb_init": each must still reach its own.
    option_assign("NalimovPath", gaviota);
    egtb_apply_path();
    use_syzygy(DATA_DIR);
    static board_state board;
    test_board(&board, "8/8/8/2k5/8/8/3Q4/4K3 w - - 0 1");
    int score = 0;
    ASSERT_TRUE(egtb_probe_position(&board, &score));
    EXPECT_EQ(score, 30000 - 11);
    tables.rule50 = true;
    ASSERT_TRUE(syzygy_probe_node(&tables, &board, &score));
    EXPECT_EQ(score, SCORE_TB_WIN);
    // Reloading either leaves the other working.
    use_syzygy(DATA_DIR);
    egtb_apply_path();
    ASSERT_TRUE(egtb_probe_position(&board, &score));
    EXPECT_EQ(score, 30000 - 11);
    ASSERT_TRUE(syzygy_probe_node(&tables, &board, &score));
    EXPECT_EQ(score, SCORE_TB_WIN);
    option_assign("NalimovPath", "<empty>");
    egtb_apply_path();
}

namespace {

// The table files of the directory that this process has mapped.
std::set<std::string> mapped_tables(const std::string& dir) {
    std::set<std::string> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find(dir + "/");
        if (at != std::string::npos) out.insert(line.substr(at + dir.size() + 1));
    }
    return out;
}

}  // namespace

// The library maps a table at its first probe, without a lock; the load probes every table
// once so that the probes of a search, on any thread, only read.
TEST_F(SyzygyProbe, LoadMapsEveryWinDrawLossTableSoProbesOnlyRead) {
    std::set<std::string> mapped = mapped_tables(DATA_DIR);
    for (const char* name : {"KPvK", "KQvK", "KQvKR", "KRvK", "KRvKP", "KRvKR"}) {
        EXPECT_EQ(mapped.count(std::string(name) + ".rtbw"), 1u) << name;
    }
    // Four threads probing the same positions at once agree with one thread.
    const char* const fens[] = {"8/8/4k3/8/8/8/R7/4K3 w - - 0 1", "8/8/4k3/8/8/8/R7/4K3 b - - 0 1",
                                "8/8/8/8/4P3/4k3/8/1K6 w - - 0 1", "8/8/8/8/4P3/4k3/8/1K6 b - - 0 1",
                                "1r2k3/8/8/8/8/8/8/R3K3 w - - 0 1", "8/8/8/2k5/8/8/3Q4/r3K3 w - - 0 1",
                                "8/8/4k3/8/3p4/8/R7/4K3 w - - 0 1", "8/8/4k3/8/3p4/8/R7/4K3 b - - 0 1"};
    const int count = sizeof fens / sizeof fens[0];
    static board_state boards[count];
    int expected[count];
    tables.rule50 = true;
    for (int i = 0; i < count; i++) {
        test_board(&boards[i], fens[i]);
        ASSERT_TRUE(syzygy_probe_node(&tables, &boards[i], &expected[i])) << fens[i];
    }
    int wrong[4] = {0, 0, 0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; round++) {
                int i = (round + t) % count;
                int score;
                if (!syzygy_probe_node(&tables, &boards[i], &score) || score != expected[i]) wrong[t]++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(mapped_tables(DATA_DIR), mapped);
}
