// Books made from small PGN texts, one per feature of the import format and one per kind of bad
// game: each must give exactly the listed entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "board/board.h"
#include "board/make.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "book/book.h"
#include "book/book_file.h"
#include "book/book_make.h"
#include "book/pgn.h"
#include "board/san.h"
#include "support/engine_fixture.h"

namespace {

// A line of play from a position: each move in coordinate form with the weight its entry must
// have ("e2e4:2"); weight 0 means the move must not be in the book.
struct expected_line {
    // The text must outlive the case, since only the pointer is kept; the fixtures here use string
    // literals and the namespace's constants.
    const char* fen;  // nullptr for the start position
    std::vector<std::string> moves;
};

struct pgn_case {
    const char* label;
    std::string text;
    std::vector<expected_line> lines;
    // Number of reports, one for each game read, so stopped and skipped games are included: one
    // skipped game followed by a good one gives 2 here and 1 in skipped.
    long games;
    long stopped;  // games ended early by a bad move
    long skipped;  // games not counted at all
};

// Joins the running test's name, the tag and the process id, so test processes running side by
// side do not write to the same file. Call it only inside a running test, because
// current_test_info() is null otherwise.
std::string temp_path(const std::string& tag) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("orlax_pgn_") + info->name() + "_" + tag + "_" + std::to_string(getpid());
    for (char& c : name) {
        // A parameterised test has a '/' in its name, which would point into a directory that does
        // not exist.
        if (c == '/') c = '_';
    }
    return ::testing::TempDir() + name;
}

// The bytes go out unchanged, which the cases with CRLF, a byte-order mark or Latin-1 depend on.
// ASSERT needs a function returning void, and a failure here leaves only this function: the caller
// still goes on.
void write_text(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(fclose(file), 0);
}

// reports and games run in step: the same index in both is the same game, in reading order.
struct make_result {
    std::vector<book_entry> entries;
    std::vector<book_game_report> reports;
    std::vector<pgn_game> games;
};

// Takes the text through the whole import: written to a file, read back game by game, each game
// added to one tally, and the tally turned into entries at the end. Since it returns a value it
// can use only EXPECT, so it carries on after a failed check.
make_result make_book(const std::string& text, const book_make_options& options) {
    test_engine_init();
    make_result result;
    // Each call within one test gets this same name, which works because the file is unlinked
    // before the call returns.
    std::string path = temp_path("in.pgn");
    write_text(path, text);
    pgn_reader reader;
    EXPECT_TRUE(pgn_open(&reader, path.c_str()));
    static board_state board;
    book_tally_table table;
    book_tally_init(&table);
    pgn_game game;
    while (pgn_read_game(&reader, &game)) {
        book_game_report report;
        book_count_game(&table, &game, &options, &board, &report);
        result.reports.push_back(report);
        result.games.push_back(game);
    }
    // The loop stops on any false from pgn_read_game, so the flag is checked to make sure that the
    // reading did not end in a failure.
    EXPECT_FALSE(reader.failed);
    pgn_close(&reader);
    unlink(path.c_str());
    // Has to follow the last game: whether a move reaches the minimum number of games, or a weight
    // needs scaling, is known only from the full totals.
    book_tally_finish(&table, &options, &result.entries);
    return result;
}

// In order: the ply limit, the minimum number of games for a move, the side whose moves are kept
// (-1 for both) and the weighting.
const book_make_options DEFAULTS = {30, 1, -1, BOOK_WEIGHT_RESULTS};

// Position key, move in the book's record form, weight. Tuples compare from left to right, so
// sorting orders by position first and then by move.
typedef std::tuple<uint64_t, uint16_t, uint16_t> entry_triple;

// The entries the lines stand for, weights of a repeated (position, move) added.
std::vector<entry_triple> expected_entries(const std::vector<expected_line>& lines) {
    static board_state board;
    // Lines that share their first moves meet in the same slot. With e2e4:3 in one line and e2e4:0
    // in another, the sum is 3 and one entry is expected.
    std::map<std::pair<uint64_t, uint16_t>, int> sums;
    for (const expected_line& line : lines) {
        test_board(&board, line.fen != nullptr ? line.fen : START_FEN);
        for (const std::string& item : line.moves) {
            // The colon is searched for because its place varies: index 4 in "e2e4:2", but 5 in
            // "e7e8q:1".
            size_t colon = item.find(':');
            std::string text = item.substr(0, colon);
            int weight = std::stoi(item.substr(colon + 1));
            move_code move = move_parse(text.c_str(), &board);
            EXPECT_TRUE(move != MOVE_NONE && move_is_legal(&board, move)) << "fixture move " << text;
            // Without this move the position for the rest of the line is unknown, so the line ends
            // here; the check above has already failed the test.
            if (move == MOVE_NONE) break;
            // The key is taken before the move is made, as an entry belongs to the position in
            // which its move is chosen.
            sums[{board.key_position, book_record_from_move(move)}] += weight;
            undo_record undo;
            board_make_move(&board, move, &undo);
        }
    }
    std::vector<entry_triple> out;
    for (const auto& sum : sums) {
        // A sum of 0 gives no entry, yet the move was still played above, so later moves of the
        // line are looked up in the right position. After 0-1, e2e4:0 is dropped and e7e5:2 stays.
        if (sum.second > 0) out.emplace_back(sum.first.first, sum.first.second, (uint16_t)sum.second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<entry_triple> triples(const std::vector<book_entry>& entries) {
    std::vector<entry_triple> out;
    for (const book_entry& entry : entries) out.emplace_back(entry.key, entry.move, entry.weight);
    // Sorted like the expected list, so the comparison does not depend on the order in which the
    // tally delivers its entries.
    std::sort(out.begin(), out.end());
    return out;
}

// Rooks on a1 and a5 both reach a3 and share a file, so only the rank in R1a3 tells them apart.
const char* const RANK_FEN = "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1";
// Queens on e4, h4 and h1 all reach e1. The file h leaves two of them and the rank 4 leaves two,
// so the move needs the full square: Qh4e1.
const char* const SQUARE_FEN = "6k1/8/8/8/4Q2Q/8/8/K6Q w - - 0 1";
const char* const PROMOTION_FEN = "8/4P1k1/8/8/8/8/1p2K3/8 w - - 0 1";
// The pawn on e7 can take the rook on d8, so the promotion comes with a capture.
const char* const UNDER_FEN = "3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1";
// The king on f1 stands between rooks on e1 and g1, and the rights name the rooks' files. King and
// g-rook only change places, so O-O is possible on the first move and is written f1g1.
const char* const CHESS960_FEN = "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1";

// The text starts with a tag and ends with an empty line, so further tags can be put in front and
// other games added behind. The moves bring their own result marker.
std::string fen_game(const char* fen, const std::string& moves) {
    return std::string("[SetUp \"1\"]\n[FEN \"") + fen + "\"]\n\n" + moves + "\n\n";
}

// Weights follow from DEFAULTS: a move earns 2 if its side won, 1 for a draw or '*', and 0 if it
// lost, so 1. e4 e5 2. Nf3 1-0 gives 2, 0, 2. Comments, variations and escape lines hold playable
// moves on purpose: the whole entry list is compared, so one that leaked into the book would fail
// the case.
std::vector<pgn_case> import_cases() {
    return {
        {"tag pairs", "[Event \"Club \\\"A\\\" open\"]\n[Site \"Somewhere\"]\n[White \"Ann\"]\n[Black \"Bob\"]\n"
                      "[Result \"1/2-1/2\"]\n\n1. e4 e5 2. Nf3 Nc6 1/2-1/2\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1", "b8c6:1"}}}, 1, 0, 0},
        {"brace comments", "1. e4 {best by test; 2. d4 (not this)} e5 {over\ntwo [lines]} 2. Nf3 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"semicolon comments", "1. e4 ; the rest of the line: 2. d4 d5\ne5 2. Nf3 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"recursive variations",
         "1. e4 (1. d4 d5 (1... Nf6 {a ( in a comment} 2. c4) 2. c4) 1... e5 (1... c5 2. Nf3 (2. c3 ; )\n)) 2. Nf3 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"NAGs and glyphs", "1. e4 $1 e5 !? 2. Nf3! $14 Nc6?! 3. Bb5!! a6?? +- *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1", "b8c6:1", "f1b5:1", "a7a6:1"}}}, 1, 0, 0},
        {"move numbers with one dot and three", "1.e4 1...e5 2. Nf3 2... Nc6 3.Bb5 3 ... a6 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1", "b8c6:1", "f1b5:1", "a7a6:1"}}}, 1, 0, 0},
        {"result 1-0", "1. e4 e5 2. Nf3 1-0\n", {{nullptr, {"e2e4:2", "e7e5:0", "g1f3:2"}}}, 1, 0, 0},
        {"result 0-1", "1. e4 e5 2. Nf3 0-1\n", {{nullptr, {"e2e4:0", "e7e5:2", "g1f3:0"}}}, 1, 0, 0},
        {"result 1/2-1/2", "1. e4 e5 2. Nf3 1/2-1/2\n", {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"result *", "1. e4 e5 2. Nf3 *\n", {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"result from the tag when the marker is missing",
         "[Result \"0-1\"]\n\n1. e4 e5\n[Result \"1-0\"]\n\n1. d4 d5\n",
         {{nullptr, {"e2e4:0", "e7e5:2"}}, {nullptr, {"d2d4:2", "d7d5:0"}}}, 2, 0, 0},
        {"games without tags", "1. e4 e5 1-0 1. d4 d5 0-1\n",
         {{nullptr, {"e2e4:2", "e7e5:0"}}, {nullptr, {"d2d4:0", "d7d5:2"}}}, 2, 0, 0},
        {"check and mate marks", "1. f3 e5 2. g4 Qh4# 0-1\n\n1. e4 f6 2. Qh5+ g6 *\n",
         {{nullptr, {"f2f3:0", "e7e5:2", "g2g4:0", "d8h4:2"}}, {nullptr, {"e2e4:1", "f7f6:1", "d1h5:1", "g7g6:1"}}},
         2, 0, 0},
        {"disambiguation by file, rank and square",
         "1. d4 e5 2. Nf3 exd4 3. Nbd2 *\n" + fen_game(RANK_FEN, "1. R1a3 *") + fen_game(SQUARE_FEN, "1. Qh4e1 *"),
         {{nullptr, {"d2d4:1", "e7e5:1", "g1f3:1", "e5d4:1", "b1d2:1"}},
          {RANK_FEN, {"a1a3:1"}},
          {SQUARE_FEN, {"h4e1:1"}}},
         3, 0, 0},
        {"castling with letters and with zeros",
         "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 0-0 *\n"
         "1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. 0-0-0 O-O-O+ *\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1", "b8c6:1", "f1c4:1", "f8c5:1", "e1g1:1", "g8f6:1", "d2d3:1", "e8g8:1"}},
          {nullptr, {"d2d4:1", "d7d5:1", "b1c3:1", "b8c6:1", "c1f4:1", "c8f5:1", "d1d2:1", "d8d7:1", "e1c1:1", "e8c8:1"}}},
         2, 0, 0},
        {"promotions with and without =",
         fen_game(PROMOTION_FEN, "1. e8=Q b1Q 2. Qe5+ *") + fen_game(UNDER_FEN, "1. exd8N *") +
             fen_game(UNDER_FEN, "1. exd8=R *"),
         {{PROMOTION_FEN, {"e7e8q:1", "b2b1q:1", "e8e5:1"}}, {UNDER_FEN, {"e7d8n:1"}}, {UNDER_FEN, {"e7d8r:1"}}}, 3, 0,
         0},
        {"a game from a FEN tag", fen_game("4k3/8/8/8/8/8/4P3/4K3 b - - 0 40", "40... Kd7 41. e4 Kc6 1/2-1/2"),
         {{"4k3/8/8/8/8/8/4P3/4K3 b - - 0 40", {"e8d7:1", "e2e4:1", "d7c6:1"}}}, 1, 0, 0},
        {"byte-order mark", "\xEF\xBB\xBF[Event \"x\"]\n\n1. e4 *\n\xEF\xBB\xBF\n1. d4 *\n",
         {{nullptr, {"e2e4:1"}}, {nullptr, {"d2d4:1"}}}, 2, 0, 0},
        {"CRLF line ends", "[Event \"x\"]\r\n[Site \"y\"]\r\n\r\n1. e4 e5\r\n2. Nf3 ; to the end\r\nNc6 *\r\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1", "b8c6:1"}}}, 1, 0, 0},
        {"Latin-1 and UTF-8 in tags", "[White \"M\xfcller\"]\n[Black \"\xc3\x85str\xc3\xb6m\"]\n\n1. c4 *\n",
         {{nullptr, {"c2c4:1"}}}, 1, 0, 0},
        {"empty lines inside a game", "[Event \"x\"]\n\n[White \"a\"]\n\n\n1. e4\n\n e5\n\n2. Nf3\n\n*\n",
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}}, 1, 0, 0},
        {"escape lines", "%orlax: 1. d4 d5\n[Event \"x\"]\n\n1. e4\n% 2. f4\n e5 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1"}}}, 1, 0, 0},
        {"an unclosed comment or variation ends at the next game's tags",
         "[Event \"a\"]\n\n1. e4 {unclosed\n[%clk 0:01]\n\n[Event \"b\"]\n\n1. d4 (1. c4\n[Event \"c\"]\n1. Nf3 *\n",
         {{nullptr, {"e2e4:1"}}, {nullptr, {"d2d4:1"}}, {nullptr, {"g1f3:1"}}}, 3, 0, 0},
        {"Chess960 with its castling", "[Variant \"Chess960\"]\n" + fen_game(CHESS960_FEN, "1. O-O O-O 2. e4 e5 *"),
         {{CHESS960_FEN, {"f1g1:1", "f8g8:1", "e2e4:1", "e7e5:1"}}}, 1, 0, 0},
    };
}

// A stopped game keeps the moves before the bad one and loses the rest: in 1. e4 e5 2. Ke3 Nc6
// only e4 and e5 count. A skipped game adds nothing. In the ambiguous case 1. d3 matters, as it
// clears d2 for the knights on both b1 and f3.
std::vector<pgn_case> error_cases() {
    return {
        {"an illegal move ends its game, the next game counts",
         "[Event \"bad\"]\n\n1. e4 e5 2. Ke3 Nc6 *\n\n[Event \"next\"]\n\n1. d4 *\n",
         {{nullptr, {"e2e4:1", "e7e5:1"}}, {nullptr, {"d2d4:1"}}}, 2, 1, 0},
        {"an unreadable move", "1. e4 Zz9 2. d4 *\n1. c4 *\n", {{nullptr, {"e2e4:1"}}, {nullptr, {"c2c4:1"}}}, 2, 1,
         0},
        {"an ambiguous move", "1. d3 d5 2. Nf3 e5 3. Nd2 Nc6 *\n",
         {{nullptr, {"d2d3:1", "d7d5:1", "g1f3:1", "e7e5:1"}}}, 1, 1, 0},
        {"a promotion without its piece", fen_game(PROMOTION_FEN, "1. e8 b1Q *"), {}, 1, 1, 0},
        {"a null move", "1. e4 -- 2. d4 *\n", {{nullptr, {"e2e4:1"}}}, 1, 1, 0},
        {"a FEN tag that is no legal position", fen_game("8/8/8/8/8/8/8/8 w - - 0 1", "1. e4 *") + "1. a4 *\n",
         {{nullptr, {"a2a4:1"}}}, 2, 0, 1},
        {"a variant other than chess", "[Variant \"Atomic\"]\n\n1. e4 *\n\n1. h4 *\n", {{nullptr, {"h2h4:1"}}}, 2, 0,
         1},
    };
}

// Uses EXPECT with the label throughout, so one failing case is named and the remaining ones still
// run.
void check_case(const pgn_case& c) {
    make_result made = make_book(c.text, DEFAULTS);
    EXPECT_EQ(triples(made.entries), expected_entries(c.lines)) << c.label;
    long stopped = 0, skipped = 0;
    for (const book_game_report& report : made.reports) {
        // A report without a reason is a game counted in full; with one, the skipped flag decides
        // between the two totals.
        if (report.reason != nullptr && report.skipped) skipped++;
        if (report.reason != nullptr && !report.skipped) stopped++;
    }
    EXPECT_EQ((long)made.reports.size(), c.games) << c.label;
    EXPECT_EQ(stopped, c.stopped) << c.label;
    EXPECT_EQ(skipped, c.skipped) << c.label;
}

}  // namespace

TEST(PgnMake, EveryFeatureOfTheImportFormat) {
    for (const pgn_case& c : import_cases()) check_case(c);
}

TEST(PgnMake, BadGamesCountUpToTheirFault) {
    for (const pgn_case& c : error_cases()) check_case(c);
    // The report names the move and its ply.
    make_result made = make_book("1. e4 e5 2. Ke3 Nc6 *\n", DEFAULTS);
    ASSERT_EQ(made.reports.size(), 1u);
    EXPECT_STREQ(made.reports[0].reason, "illegal move");
    // Plies count from 0: e4 is 0, e5 is 1 and Ke3 is 2.
    EXPECT_EQ(made.reports[0].error_ply, 2);
    EXPECT_EQ(made.reports[0].move, "Ke3");
}

TEST(PgnMake, TagsKeepTheirTextAndGamesTheirNumbers) {
    // A \x escape swallows every hex digit after it. These names work because l, s and m are not
    // hex digits; a letter from a to f there would need the literal split.
    make_result made = make_book("[Event \"Club \\\"A\\\" open\"]\n[White \"M\xfcller\"]\n\n1. e4 *\n\n"
                                 "[Event \"Two\"]\n[White \"\xc3\x85str\xc3\xb6m\"]\n\n1. d4 *\n",
                                 DEFAULTS);
    ASSERT_EQ(made.games.size(), 2u);
    EXPECT_STREQ(pgn_tag_value(&made.games[0], "Event"), "Club \"A\" open");
    EXPECT_EQ(made.games[0].number, 1);
    EXPECT_EQ(made.games[1].number, 2);
    EXPECT_EQ(made.games[1].first_line, 6);
    // Latin-1 is shown as UTF-8, UTF-8 as it is.
    EXPECT_EQ(pgn_text_utf8(pgn_tag_value(&made.games[0], "White")), "M\xc3\xbcller");
    EXPECT_EQ(pgn_text_utf8(pgn_tag_value(&made.games[1], "White")), "\xc3\x85str\xc3\xb6m");
}

// The options: ply limit, minimum games, one side, the weightings; weights beyond 16 bits scaled.
TEST(PgnMake, OptionsChooseTheEntries) {
    // Under the results weighting e4 earns 2 + 0 + 1 = 3 from three games, e5 earns 0 + 1 = 1 from
    // two, and Nf3, c5 and d4 earn 2, 2 and 1 from one game each.
    const std::string games = "1. e4 e5 2. Nf3 1-0\n1. e4 c5 0-1\n1. e4 e5 1/2-1/2\n1. d4 *\n";
    struct option_case {
        const char* label;
        book_make_options options;
        std::vector<expected_line> lines;
    };
    // Where e2e4 opens a second line it has weight 0, so that its total is not added twice; it is
    // there to reach the position for c7c5. With a minimum of 2 games only e4 (three) and e5 (two)
    // remain.
    const option_case cases[] = {
        {"results", DEFAULTS,
         {{nullptr, {"e2e4:3", "e7e5:1", "g1f3:2"}}, {nullptr, {"e2e4:0", "c7c5:2"}}, {nullptr, {"d2d4:1"}}}},
        {"max ply 1", {1, 1, -1, BOOK_WEIGHT_RESULTS}, {{nullptr, {"e2e4:3"}}, {nullptr, {"d2d4:1"}}}},
        {"min games 2", {30, 2, -1, BOOK_WEIGHT_RESULTS}, {{nullptr, {"e2e4:3", "e7e5:1"}}}},
        {"only white", {30, 1, WHITE, BOOK_WEIGHT_RESULTS}, {{nullptr, {"e2e4:3", "e7e5:0", "g1f3:2"}}, {nullptr, {"d2d4:1"}}}},
        {"only black", {30, 1, BLACK, BOOK_WEIGHT_RESULTS}, {{nullptr, {"e2e4:0", "e7e5:1"}}, {nullptr, {"e2e4:0", "c7c5:2"}}}},
        {"games", {30, 1, -1, BOOK_WEIGHT_GAMES},
         {{nullptr, {"e2e4:3", "e7e5:2", "g1f3:1"}}, {nullptr, {"e2e4:0", "c7c5:1"}}, {nullptr, {"d2d4:1"}}}},
        {"uniform", {30, 1, -1, BOOK_WEIGHT_UNIFORM},
         {{nullptr, {"e2e4:1", "e7e5:1", "g1f3:1"}}, {nullptr, {"e2e4:0", "c7c5:1"}}, {nullptr, {"d2d4:1"}}}},
    };
    for (const option_case& c : cases) {
        make_result made = make_book(games, c.options);
        EXPECT_EQ(triples(made.entries), expected_entries(c.lines)) << c.label;
    }

    // 70,000 wins for 1. e4 and 10,000 for 1. d4: scaled to 65535 and 9362, heaviest first.
    std::string many;
    // Each win adds 2, so these games make 70,000, more than 16 bits hold. Scaling by 65535/70000
    // brings the 10,000 of 1. d4 to about 9362.1.
    for (int i = 0; i < 35000; i++) many += "1. e4 1-0\n";
    for (int i = 0; i < 5000; i++) many += "1. d4 1-0\n";
    make_result made = make_book(many, DEFAULTS);
    ASSERT_EQ(made.entries.size(), 2u);
    EXPECT_EQ(made.entries[0].weight, 65535);
    EXPECT_EQ(made.entries[1].weight, 9362);
    // Squares count from a1 = 0, so e2 is 12 and e4 is 28: the origin sits above the low six bits,
    // which hold the destination.
    EXPECT_EQ(made.entries[0].move, (12 << 6) | 28);
}

// A Chess960 game's book read back by the engine's reader: each position's key, with its
// castling rights, finds the record, and the castling records play as castling.
TEST(PgnMake, TheReaderFindsChess960PositionsWithCastlingRights) {
    // The same position with the rights as KQkq, which mean the outermost rook on each side of the
    // king: here again those on g1 and e1.
    const char* const XFEN = "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq - 0 1";
    // Must stay the same moves as in the game text below, since each is looked up in the book made
    // from it.
    const std::string moves[] = {"e4", "e5", "Nd3", "Nd6", "O-O", "O-O"};
    std::string text;
    for (const char* fen : {CHESS960_FEN, XFEN}) {
        text += std::string("[Variant \"Chess960\"]\n[FEN \"") + fen + "\"]\n\n1. e4 e5 2. Nd3 Nd6 3. O-O O-O *\n\n";
    }
    make_result made = make_book(text, DEFAULTS);
    std::string path = temp_path("960.bin");
    book_output output;
    std::string error;
    ASSERT_TRUE(book_output_begin(&output, path.c_str(), &error)) << error;
    ASSERT_TRUE(book_output_finish(&output, made.entries, &error)) << error;
    book_open(path.c_str());
    // book_open's outcome is checked through this call; without an open book the lookups below
    // would say nothing about the keys.
    ASSERT_TRUE(book_is_open());
    static board_state board;
    test_board(&board, CHESS960_FEN);
    int castles = 0;
    for (const std::string& text_move : moves) {
        // Checked before each move: when Black castles last, White's rights are gone but Black's
        // are still part of the key.
        ASSERT_NE(board.castle_rights, 0) << "every position of the line keeps a right";
        san_result result;
        move_code move = move_from_san(&board, text_move.c_str(), &result);
        ASSERT_NE(move, MOVE_NONE) << text_move;
        // Each position has a single entry, so both values of the flag must give the same move.
        EXPECT_EQ(book_pick_move(&board, false), move) << text_move;
        EXPECT_EQ(book_pick_move(&board, true), move) << text_move;
        if ((move & MOVE_FLAGS) == MOVE_CASTLE) castles++;
        undo_record undo;
        board_make_move(&board, move, &undo);
    }
    EXPECT_EQ(castles, 2);
    // Both FEN forms of the rights gave the same keys: one entry per position, each of two games.
    EXPECT_EQ(made.entries.size(), 6u);
    // Each '*' game adds 1, so the two games make 2. Had the two FEN forms led to different keys,
    // there would be twelve entries of weight 1.
    for (const book_entry& entry : made.entries) EXPECT_EQ(entry.weight, 2);
    // The open book is shared by the whole process, so it is closed before its file goes and
    // before other tests run.
    book_close();
    unlink(path.c_str());
}
