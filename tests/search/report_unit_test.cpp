// What the GUI sees: mate distances, the MultiPV and best-line formats, the cut of long
// principal variations and the final "bestmove" line.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/notation.h"
#include "search/hash.h"
#include "search/report.h"
#include "search/root.h"
#include "search/search.h"
#include "support/engine_fixture.h"
#include "support/search_fixture.h"

namespace {

// Lines come back without their newline, and a final newline adds no empty element, so the size is
// the number of lines printed. Empty output gives an empty vector.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Packs a move with the origin in bits 6 to 11 and the target in bits 0 to 5, both as 0 to 63
// squares. The special flags are ORed in above them, as 0xB000 is for a queen promotion. Nothing
// checks the move against a board, so tests can use lines that were never played.
move_code code(const char* from, const char* to, int special = 0) {
    return (move_code)((square_to_64[square_parse(from)] << 6) | square_to_64[square_parse(to)] | special);
}

// Time and nodes get odd fixed values that differ from the clock's, so a report that printed the
// entry's own figures would fail the text comparison. A reply of 0 ends the line after one move,
// because zero terminates the pv.
void fill_entry(root_entry* e, move_code move, move_code reply, int depth, int value, int bound) {
    e->move = move;
    e->depth = depth;
    e->seldepth = depth + 2;
    e->value = value;
    e->bound = bound;
    e->time = 1.2344;
    e->nodes = 5678;
    e->sort_value = value;
    e->pv[0] = move;
    e->pv[1] = reply;
    e->pv[2] = 0;
}

// The tests write straight into the shared worker, clock and hash table, so each one starts from a
// fresh search state.
class Report : public ::testing::Test {
protected:
    void SetUp() override { test_search_fresh(); }
};

// The distance to mate in plies is 30000 minus the absolute score. The winning side's count rounds
// up (29997 is 3 plies, so 2 moves) and the losing side's rounds down (-29745 is 255 plies, so
// -127). The range ends at 255 plies: 29744 and 30000 itself both give 0, meaning no mate score.
TEST(ReportMate, ScoreToMateMoves) {
    const struct {
        int score, moves;
    } cases[] = {
        {29999, 1},   {29997, 2},   {29998, 1},   {29745, 128}, {29744, 0},  {30000, 0}, {-30000, 0},
        {-29998, -1}, {-29996, -2}, {-29745, -127}, {-29744, 0}, {0, 0},     {-150, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(score_to_mate_moves(c.score), c.moves) << c.score;
}

// Each line keeps its own depth, score, bound and moves; time, nodes, speed, table fill and
// tablebase hits are the search's at the moment of the report, the same on every line (the
// entries' own times and node counts are older).
TEST_F(Report, MultiPvLinesCarryScoreBoundAndLine) {
    // The count is below the limit of 8 passed to the report, so it is the count that keeps the
    // filled sixth entry out.
    test_worker().root.count = 5;
    fill_entry(&test_worker().root.entries[0], code("e2", "e4"), code("e7", "e5"), 5, 31, BOUND_EXACT);
    fill_entry(&test_worker().root.entries[1], code("d2", "d4"), 0, 5, 29999, BOUND_LOWER);
    fill_entry(&test_worker().root.entries[2], code("g1", "f3"), code("g8", "f6"), 5, -29996, BOUND_UPPER);
    fill_entry(&test_worker().root.entries[3], code("c2", "c4"), 0, 5, -40, 0);  // no bound: skipped
    fill_entry(&test_worker().root.entries[4], code("b1", "c3"), 0, 0, 12, BOUND_EXACT);  // never searched
    fill_entry(&test_worker().root.entries[5], code("a2", "a3"), 0, 5, 12, BOUND_EXACT);  // beyond the list
    // The second entry gets a depth of its own, which shows that depth and seldepth are read per
    // line and not taken from the first.
    test_worker().root.entries[1].depth = 4;
    test_worker().root.entries[1].seldepth = 6;
    test_worker().root.entries[1].time = 0.5;
    test_worker().root.entries[1].nodes = 99;
    // The fraction tells rounding from truncation: 2.0006 seconds must print as 2001 ms, where
    // cutting would give 2000.
    test_shared().clock.elapsed = 2.0006;
    test_shared().clock.nodes = 123456;
    test_shared().clock.nps = 61709.4;
    test_shared().clock.tbhits = 42;
    // An eighth of the table in use is 125 per mille.
    hash_table.used_count = (int)(hash_table.entry_count / 8);

    testing::internal::CaptureStdout();
    uci_report_lines(&test_worker(), 8);
    std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
    // Drops the made-up fill count, since the second report below expects hashfull 0.
    hash_clear();
    ASSERT_EQ(lines.size(), 3u);
    const std::string figures = "time 2001 nodes 123456 nps 61709 hashfull 125 tbhits 42";
    EXPECT_EQ(lines[0], "info multipv 1 depth 5 seldepth 7 score cp 31 " + figures + " pv e2e4 e7e5");
    EXPECT_EQ(lines[1], "info multipv 2 depth 4 seldepth 6 score mate 1 lowerbound " + figures + " pv d2d4");
    EXPECT_EQ(lines[2], "info multipv 3 depth 5 seldepth 7 score mate -2 upperbound " + figures + " pv g1f3 g8f6");
    // Brings the clock figures back to zero but leaves the root entries filled, which the next
    // report relies on.
    search_prepare(&test_shared(), &test_worker());

    // The count limits the lines; an extreme value prints as centipawns.
    test_worker().root.entries[0].value = 30000;
    testing::internal::CaptureStdout();
    uci_report_lines(&test_worker(), 1);
    lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "info multipv 1 depth 5 seldepth 7 score cp 30000 time 0 nodes 0 nps 0 hashfull 0 tbhits 0 pv e2e4 e7e5");

    test_worker().root.count = 0;
    testing::internal::CaptureStdout();
    uci_report_lines(&test_worker(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Moves are written while the text buffer has room for a whole move; the rest is cut.
TEST_F(Report, LongLineIsCutAtAWholeMove) {
    // With a single root entry the pv is the only long part of the output.
    test_worker().root.count = 1;
    root_entry* e = &test_worker().root.entries[0];
    fill_entry(e, code("a2", "a3"), 0, 9, 10, BOUND_EXACT);
    for (int i = 0; i < HEIGHT_LIMIT; i++) e->pv[i] = (i % 2) ? code("h7", "h6") : code("a2", "a3");
    e->pv[HEIGHT_LIMIT] = 0;
    testing::internal::CaptureStdout();
    uci_report_lines(&test_worker(), 1);
    std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    std::string pv = lines[0].substr(lines[0].find(" pv ") + 4);
    EXPECT_LT(pv.size(), 512u);
    EXPECT_EQ(pv.size() % 5, 4u) << "the text must end with a whole move";
    // Each move takes four characters plus a separator, so 102 moves make 509 characters. One more
    // would make 514 and pass the 512 limit.
    EXPECT_EQ(pv.size(), 102u * 5 - 1);

    // Promotions take five characters.
    for (int i = 0; i < HEIGHT_LIMIT; i++) e->pv[i] = code("a7", "a8", 0xB000);
    testing::internal::CaptureStdout();
    uci_report_lines(&test_worker(), 1);
    lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    pv = lines[0].substr(lines[0].find(" pv ") + 4);
    // With five characters and a separator per move, 85 moves again make 509, and an 86th would
    // make 515.
    EXPECT_EQ(pv.size(), 85u * 6 - 1);
    EXPECT_EQ(pv.substr(pv.size() - 5), "a7a8q");
}

// Depth, score, bound and moves come from the best line, seldepth from the worker's counters, and
// time and nodes from the shared clock.
TEST_F(Report, BestLineUsesTheSearchTotals) {
    test_worker().best.move = code("e2", "e4");
    test_worker().best.value = 1;
    test_worker().best.bound = BOUND_EXACT;
    test_worker().best.depth = 1;
    test_worker().best.pv[0] = code("e2", "e4");
    test_worker().best.pv[1] = code("e7", "e5");
    test_worker().best.pv[2] = 0;
    testing::internal::CaptureStdout();
    uci_report_best_line(&test_worker());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info depth 1 seldepth 0 score cp 1 time 0 nodes 0 pv e2e4 e7e5\n");

    test_worker().best.value = 29997;
    test_worker().best.bound = BOUND_UPPER;
    test_worker().counters.seldepth = 4;
    test_shared().clock.nodes = 777;
    // 12.6 ms must round up to 13.
    test_shared().clock.elapsed = 0.0126;
    testing::internal::CaptureStdout();
    uci_report_best_line(&test_worker());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info depth 1 seldepth 4 score mate 2 upperbound time 13 nodes 777 pv e2e4 e7e5\n");
}

// "ponder" names the second move only when the line starts with the best move and goes on
// with a real move.
TEST_F(Report, FinalReportNamesThePonderMove) {
    // In the last case the line starts with d2d4 while the best move is e2e4. Its second move
    // answers another first move, so it must not be offered for pondering.
    const move_code e2e4 = code("e2", "e4"), e7e5 = code("e7", "e5"), d2d4 = code("d2", "d4");
    const struct {
        move_code pv0, pv1;
        const char* expected;
    } cases[] = {
        {e2e4, e7e5, "bestmove e2e4 ponder e7e5"},
        {e2e4, 0, "bestmove e2e4"},
        {e2e4, MOVE_NULL, "bestmove e2e4"},
        {d2d4, e7e5, "bestmove e2e4"},
    };
    for (const auto& c : cases) {
        test_worker().best.move = e2e4;
        test_worker().best.pv[0] = c.pv0;
        test_worker().best.pv[1] = c.pv1;
        test_worker().best.pv[2] = 0;
        testing::internal::CaptureStdout();
        uci_report_final(&test_worker());
        std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
        ASSERT_EQ(lines.size(), 3u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the varying figures open.
        EXPECT_EQ(lines[0].rfind("info time ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("info hashfull ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], c.expected);
    }
}

TEST_F(Report, HashfullIsZeroAfterClearAndCountsPerMille) {
    hash_clear();
    testing::internal::CaptureStdout();
    uci_report_final(&test_worker());
    std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "info hashfull 0");

    // A quarter of the entries must read as 250 per mille.
    hash_table.used_count = (int)(hash_table.entry_count / 4);
    testing::internal::CaptureStdout();
    uci_report_final(&test_worker());
    lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "info hashfull 250");
    // The table is global, so the forged count is removed before other tests run.
    hash_clear();
}

// The progress lines appear at most once a second of search time.
TEST_F(Report, ProgressIsRateLimited) {
    // A watch that has just started reads close to zero, less than a second after the stored time
    // of 0.0, so the first call must print nothing and leave that time alone.
    stopwatch_reset(&test_shared().clock.watch);
    stopwatch_start(&test_shared().clock.watch);
    testing::internal::CaptureStdout();
    uci_report_progress(&test_worker());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(test_shared().flow.last_progress_time, 0.0);

    // Moving the stored time back opens the one-second gate without making the test wait.
    test_shared().flow.last_progress_time = -5.0;  // as if the last line was long ago
    testing::internal::CaptureStdout();
    uci_report_progress(&test_worker());
    std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("info time ", 0), 0u);
    EXPECT_NE(lines[0].find(" cpuload "), std::string::npos);
    EXPECT_EQ(lines[1].rfind("info hashfull ", 0), 0u);
    EXPECT_GE(test_shared().flow.last_progress_time, 0.0);

    // The call before stored the current time, so an immediate repeat is held back again.
    testing::internal::CaptureStdout();
    uci_report_progress(&test_worker());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
