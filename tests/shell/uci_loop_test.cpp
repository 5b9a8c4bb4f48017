// The UCI command loop: identification and option listing, dispatch, line handling, option
// commands, positions and fatal input, mostly through the real binary as a GUI drives it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "board/board.h"
#include "board/make.h"
#include "board/notation.h"
#include "shell/engine.h"
#include "shell/uci.h"
#include "support/engine_fixture.h"
#include "support/engine_process.h"

namespace {

// The engine prints this line before it handles input, since even the case with empty input
// expects it. That is why the identification block is looked for from index 1 when "uci" is the
// first command to answer.
const char BANNER[] = "Orlax 05/11/03 UCI by Narvelle";
// Ends with the space before the address, so that expect_identification can compare this much
// exactly and ask only that something follows. In DEFAULT_LISTING it marks the one entry that is
// not a whole line.
const char ENGINE_ABOUT_PREFIX[] = "option name UCI_EngineAbout type string default Orlax by Narvelle, see ";

// The "uci" option lines with default values, in listing order.
const char* const DEFAULT_LISTING[] = {
    "option name Hash type spin default 16 min 4 max 65536",
    "option name NalimovPath type string default <empty>",
    "option name NalimovCache type spin default 4 min 1 max 1024",
    "option name Ponder type check default false",
    "option name OwnBook type check default true",
    "option name MultiPV type spin default 1 min 1 max 256",
    "option name UCI_Chess960 type check default false",
    ENGINE_ABOUT_PREFIX,  // followed by the engine's web address
    "option name BookFile type string default book.bin",
    "option name Time Allocation type spin default 100 min 0 max 400",
    "option name EGTB type check default true",
    "option name EGTB Depth type spin default 8 min 0 max 20",
    "option name NullMove Pruning type combo default Always var Always var Fail High var Never",
    "option name NullMove Reduction type spin default 3 min 1 max 3",
    "option name Verification Search type combo default Always var Always var Endgame var Never",
    "option name Verification Reduction type spin default 5 min 1 max 6",
    "option name History Pruning 1 type check default true",
    "option name History Depth 1 type spin default 1 min 1 max 8",
    "option name History PV Node 1 type check default false",
    "option name History Move Skip 1 type spin default 3 min 1 max 5",
    "option name History Threshold 1 type spin default 40 min 0 max 100",
    "option name History Reduction 1 type spin default 2 min 1 max 3",
    "option name History Leaf Pruning 1 type check default true",
    "option name History Pruning 2 type check default true",
    "option name History Depth 2 type spin default 1 min 1 max 8",
    "option name History PV Node 2 type check default false",
    "option name History Move Skip 2 type spin default 5 min 1 max 5",
    "option name History Threshold 2 type spin default 70 min 0 max 100",
    "option name History Reduction 2 type spin default 1 min 1 max 3",
    "option name History Leaf Pruning 2 type check default true",
    "option name History ReSearch type check default true",
    "option name Extended Futility Pruning type check default true",
    "option name Extended Futility Margin type spin default 300 min 0 max 1000",
    "option name Material type spin default 100 min 0 max 400",
    "option name Piece Activity type spin default 100 min 0 max 400",
    "option name King Safety type spin default 100 min 0 max 400",
    "option name Pawn Structure type spin default 100 min 0 max 400",
    "option name Passed Pawns type spin default 100 min 0 max 400",
    "option name Pawn type spin default 100 min 0 max 400",
    "option name Knight type spin default 100 min 0 max 400",
    "option name Bishop type spin default 100 min 0 max 400",
    "option name Rook type spin default 100 min 0 max 400",
    "option name Queen type spin default 100 min 0 max 400",
    "option name Bishop Pair type spin default 100 min 0 max 400",
    "option name Pawn Duo type check default false",
    "option name Pawn Duo Weight type spin default 4 min 0 max 10",
    "option name Pawn Duo Weight (Endgame) type spin default 0 min 0 max 10",
    "option name Pawn Duo File a+b type spin default 1 min 0 max 25",
    "option name Pawn Duo File b+c type spin default 2 min 0 max 25",
    "option name Pawn Duo File c+d type spin default 3 min 0 max 25",
    "option name Pawn Duo File d+e type spin default 4 min 0 max 25",
    "option name Pawn Duo Rank 2 type spin default 0 min 0 max 25",
    "option name Pawn Duo Rank 3 type spin default 0 min 0 max 25",
    "option name Pawn Duo Rank 4 type spin default 4 min 0 max 25",
    "option name Pawn Duo Rank 5 type spin default 5 min 0 max 25",
    "option name Pawn Duo Rank 6 type spin default 6 min 0 max 25",
    "option name Pawn Duo Rank 7 type spin default 7 min 0 max 25",
    "option name Contempt Factor type spin default 0 min -1000 max 1000",
    "option name UCI_AnalyseMode type check default false",
    "option name GaviotaTbPath type string default <empty>",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 2000 min 1400 max 2400",
    "option name Strength Seed type spin default 0 min 0 max 2147483647",
    "option name Clear Hash type button",
    "option name UCI_ShowWDL type check default false",
    "option name Move Overhead type spin default 50 min 0 max 5000",
    "option name Threads type spin default 1 min 1 max 256",
    "option name SyzygyPath type string default <empty>",
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
    "option name Syzygy50MoveRule type check default true",
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
    "option name Search type combo default Classic var Classic var Modern",
    "option name Use NNUE type check default false",
    "option name EvalFile type string default <internal>",
};
// Taken from the array itself, so adding an option line to the table also moves the place where
// "uciok" is expected.
const size_t OPTION_COUNT = sizeof DEFAULT_LISTING / sizeof DEFAULT_LISTING[0];

// The listing with some option lines replaced; each replacement names its option.
std::vector<std::string> listing_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> listing(DEFAULT_LISTING, DEFAULT_LISTING + OPTION_COUNT);
    for (const auto& change : changes) {
        // The word "type" closes the head so that a name cannot match a longer one beginning with
        // it: "Pawn" gives "option name Pawn type ", which does not fit "option name Pawn Duo type
        // check ...". Case counts here, so a change must spell its option as the table does.
        std::string head = "option name " + change.first + " type ";
        bool found = false;
        for (std::string& line : listing) {
            if (line.compare(0, head.size(), head) == 0) {
                line = change.second;
                found = true;
            }
        }
        // A name that matches no line would leave the default listing unchanged, and the failure
        // would show up later as a wrong option line. This reports the misspelt name where it is
        // given.
        EXPECT_TRUE(found) << change.first;
    }
    return listing;
}

// Checks the identification block that "uci" prints, starting at lines[first]; returns the index after "uciok".
size_t expect_identification(const std::vector<std::string>& lines, size_t first,
                             const std::vector<std::string>& listing) {
    // Two "id" lines, the option lines and "uciok". With first = 1 the options begin at lines[3]
    // and "uciok" stands at lines[3 + listing.size()].
    size_t total = 2 + listing.size() + 1;
    EXPECT_GE(lines.size(), first + total);
    // EXPECT_GE only records the failure, and the ASSERT macros cannot be used in a function that
    // returns a value, so this return keeps the indexing below inside the vector. The index handed
    // back is then the end of the lines and must not be read.
    if (lines.size() < first + total) return lines.size();
    EXPECT_EQ(lines[first], "id name Orlax 05/11/03");
    EXPECT_EQ(lines[first + 1], "id author Narvelle");
    for (size_t i = 0; i < listing.size(); i++) {
        const std::string& line = lines[first + 2 + i];
        // This compares text, not pointers, so the entry is also recognised in the copy that
        // listing_with returns. If a test replaced the line with a full one, it would get the
        // exact comparison like the others.
        if (listing[i] == ENGINE_ABOUT_PREFIX) {
            EXPECT_EQ(line.compare(0, listing[i].size(), listing[i]), 0) << line;
            EXPECT_GT(line.size(), listing[i].size()) << "no web address: " << line;
        } else {
            EXPECT_EQ(line, listing[i]) << "option line " << i + 1;
        }
    }
    EXPECT_EQ(lines[first + total - 1], "uciok");
    return first + total;
}

std::string repeat(char c, size_t count) { return std::string(count, c); }

}  // namespace

TEST(UciLoop, UciPrintsIdentificationAndEveryOptionInTableOrder) {
    engine_run_result run = engine_run("uci\nquit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Stops the test when there is no output at all, for example because the engine could not be
    // started; lines[0] below would otherwise read from an empty vector.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], BANNER);
    std::vector<std::string> listing(DEFAULT_LISTING, DEFAULT_LISTING + OPTION_COUNT);
    size_t end = expect_identification(run.lines, 1, listing);
    // The returned index equals the line count only if nothing follows "uciok", neither a late
    // notice nor a reply to "quit".
    EXPECT_EQ(end, run.lines.size());
}

// The input has no "quit": the loop ends with its input, still with status 0. The book name
// carries %s and %n to check that an option value is printed as plain text and not used as a
// format. Two lines end in "\r\n" to check that the carriage return gets into neither the value
// nor the command.
TEST(UciLoop, SetoptionChangesWhatUciLists) {
    // Before the one-time initialisation values are only stored; none of these lines gets a reply.
    const char* input =
        "setoption name hash value 32\n"
        "setoption name MultiPV value 3\n"
        "setoption name NULLMOVE PRUNING value Fail High\n"
        "setoption name BookFile value my books/100% %s %n.bin\n"
        "setoption name Contempt Factor value 5000\n"
        "setoption name Ponder value YES\n"
        "setoption name EGTB Depth value 12\r\n"
        "setoption name Knight value 50\n"
        "setoption name knight value 60\n"
        "setoption name UCI_Chess960 value  true \n"
        // Ignored: no "value", "value" before "name", unknown names.
        "setoption name Time Allocation\n"
        "setoption name Rook value\n"
        "setoption value 7 name Verification Reduction\n"
        "setoption name Rooks value 7\n"
        "setoption name Pawn Duo File a+c value 7\n"
        "uci\r\n";
    engine_run_result run = engine_run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], BANNER);
    // Values are listed as given, without range check or normalising: 5000 stays although the
    // maximum is 1000, and YES does not become true. Names match in either case, while the listing
    // keeps the table's spelling. Knight is set twice and the later 60 wins. One space after
    // "value" is the separator, so " true " keeps its own and the listing shows two spaces before
    // it.
    std::vector<std::string> listing = listing_with({
        {"Hash", "option name Hash type spin default 32 min 4 max 65536"},
        {"MultiPV", "option name MultiPV type spin default 3 min 1 max 256"},
        {"NullMove Pruning",
         "option name NullMove Pruning type combo default Fail High var Always var Fail High var Never"},
        {"BookFile", "option name BookFile type string default my books/100% %s %n.bin"},
        {"Contempt Factor", "option name Contempt Factor type spin default 5000 min -1000 max 1000"},
        {"Ponder", "option name Ponder type check default YES"},
        {"EGTB Depth", "option name EGTB Depth type spin default 12 min 0 max 20"},
        {"Knight", "option name Knight type spin default 60 min 0 max 400"},
        {"UCI_Chess960", "option name UCI_Chess960 type check default  true "},
    });
    size_t end = expect_identification(run.lines, 1, listing);
    EXPECT_EQ(end, run.lines.size());
}

// Rebuilds print nothing but the notices about files the engine cannot use.
TEST(UciLoop, SetoptionAfterInitialisationRebuildsQuietly) {
    // The first "isready" brings on the one-time initialisation, so the options after it meet an
    // engine that is already set up, unlike in the test above. The closing "uci" shows what was
    // stored, including Hash 2, which lies below the listed minimum of 4.
    const char* input =
        "isready\n"
        "setoption name Hash value 32\n"
        "setoption name Hash value 2\n"
        "setoption name NalimovPath value /nonexistent/tablebases\n"
        "setoption name NalimovCache value 8\n"
        "setoption name Pawn Structure value 120\n"
        "setoption name Material value 90\n"
        "setoption name Piece Activity value 110\n"
        "setoption name King Safety value 0\n"
        "setoption name Bishop Pair value 400\n"
        "setoption name Contempt Factor value 20\n"
        "setoption name NullMove Pruning value Never\n"
        "setoption name BookFile value /nonexistent/other.bin\n"
        "setoption name Pawn Duo value true\n"
        "ucinewgame\n"
        "isready\n"
        "uci\n";
    engine_run_result run = engine_run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Both notices must come after the first "readyok" and before the second, the tablebase one
    // first, as in the input. The hash, weight and pruning changes and "ucinewgame" must add no
    // line of their own.
    const std::vector<std::string> replies = {
        BANNER,
        "readyok",
        "info string tablebases: no tables found in /nonexistent/tablebases",
        "info string book file /nonexistent/other.bin cannot be opened: no book moves",
        "readyok",
    };
    // Needed before the range below is formed: with fewer lines, begin() + replies.size() would
    // lie past the end of the vector.
    ASSERT_GE(run.lines.size(), replies.size());
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + replies.size()), replies);
    // Setting NalimovPath also changes what GaviotaTbPath lists, although the input does not name
    // the latter. Options missing from these changes must still show their defaults.
    std::vector<std::string> listing = listing_with({
        {"Hash", "option name Hash type spin default 2 min 4 max 65536"},
        {"NalimovPath", "option name NalimovPath type string default /nonexistent/tablebases"},
        {"GaviotaTbPath", "option name GaviotaTbPath type string default /nonexistent/tablebases"},
        {"NalimovCache", "option name NalimovCache type spin default 8 min 1 max 1024"},
        {"Pawn Structure", "option name Pawn Structure type spin default 120 min 0 max 400"},
        {"Material", "option name Material type spin default 90 min 0 max 400"},
        {"Piece Activity", "option name Piece Activity type spin default 110 min 0 max 400"},
        {"King Safety", "option name King Safety type spin default 0 min 0 max 400"},
        {"Bishop Pair", "option name Bishop Pair type spin default 400 min 0 max 400"},
        {"Contempt Factor", "option name Contempt Factor type spin default 20 min -1000 max 1000"},
        {"NullMove Pruning",
         "option name NullMove Pruning type combo default Never var Always var Fail High var Never"},
        {"BookFile", "option name BookFile type string default /nonexistent/other.bin"},
        {"Pawn Duo", "option name Pawn Duo type check default true"},
    });
    size_t end = expect_identification(run.lines, replies.size(), listing);
    EXPECT_EQ(end, run.lines.size());
}

// Carriage returns are dropped even inside a word, so "is\rready" is still a command, and empty
// lines are passed over. "quit" works with or without a line ending, and nothing behind it is
// answered. End of input alone gives status 0, just as "quit" does.
TEST(UciLoop, LineEndingsQuitAndEndOfInput) {
    struct {
        const char* input;
        std::vector<std::string> replies;
    } cases[] = {
        {"isready\n", {"readyok"}},
        {"isready\nisready\n", {"readyok", "readyok"}},
        {"isready", {"readyok"}},  // last line without a line feed
        {"isready\r\n", {"readyok"}},
        {"is\rready\n", {"readyok"}},
        {"\r\n\nisready\r\n", {"readyok"}},
        {"", {}},
        {"quit\n", {}},
        {"quit\nisready\n", {}},
        {"quit\r\nisready\n", {}},
        {"isready\nquit", {"readyok"}},
    };
    for (const auto& c : cases) {
        engine_run_result run = engine_run(c.input);
        std::vector<std::string> expected = {BANNER};
        expected.insert(expected.end(), c.replies.begin(), c.replies.end());
        // PrintToString shows the input with its control characters escaped, so that cases
        // differing only in "\r" or "\n" can be told apart in a failure message.
        EXPECT_EQ(run.lines, expected) << testing::PrintToString(c.input);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.input);
        EXPECT_EQ(run.err, "") << testing::PrintToString(c.input);
    }
}

// A command without arguments must match the whole line: "isready" with a space before or after
// it, or "quit" with a further word, is unknown. The last line proves that the loop is still
// running, and as the only one that may answer, it accounts for the single "readyok".
TEST(UciLoop, UnknownAndIncompleteCommandsGetNoReply) {
    const char* input =
        "hello\n"
        "go\n"  // commands with arguments need their space
        "position\n"
        "setoption\n"
        "debug on\n"
        "debug\n"
        "debug off\n"
        "isready now\n"
        "isready \n"
        " isready\n"
        "uci 2\n"
        "quit now\n"
        "setoption name NoSuchOption value 1\n"
        "stop\n"
        "ponderhit\n"
        "ucinewgame\n"
        "\n"
        "\t\n"
        "isready\n";
    engine_run_result run = engine_run(input);
    EXPECT_EQ(run.lines, (std::vector<std::string>{BANNER, "readyok"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// A missing value ends the process with status 1, where an unknown command is merely passed over.
// The lines cover keywords alone, a keyword after a complete pair ("go wtime 1000 btime") and one
// after a move list, where "depth" must be seen as a keyword and not as another move.
TEST(UciLoop, GoKeywordWithoutItsValueIsFatal) {
    const char* lines[] = {
        "go depth",         "go wtime",  "go btime",    "go winc",     "go binc",
        "go movestogo",     "go mate",   "go movetime", "go nodes",    "go searchmoves e2e4 depth",
        "go wtime 1000 btime", "go infinite depth",
    };
    for (const char* line : lines) {
        // Each line needs an engine of its own, because a fatal line ends the process. The
        // "isready" in front shows that the engine was up and answering before the line arrived.
        engine_run_result run = engine_run(std::string("isready\n") + line + "\nisready\n");
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_EQ(run.err, "parse_go(): missing argument\n") << line;
        // The process ends on that line: the second "isready" is never answered.
        EXPECT_EQ(run.lines, (std::vector<std::string>{BANNER, "readyok"})) << line;
    }
}

TEST(UciLoop, LongLinesAreCutAndTheEngineCarriesOn) {
    // An option value longer than an output line: the listing line is cut, the rest is intact.
    std::string input = "setoption name BookFile value " + repeat('x', 5000) + "\nuci\nisready\n";
    engine_run_result run = engine_run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string cut = "option name BookFile type string default ";
    // The prefix has 41 characters, so 4054 of the 5000 x remain and the line comes to 4095. The
    // line feed must still follow the cut, or the next option would run on in the same line and
    // the listing would not match.
    cut += repeat('x', 4095 - cut.size());
    ASSERT_EQ(cut.size(), 4095u);
    std::vector<std::string> listing = listing_with({{"BookFile", cut}});
    size_t end = expect_identification(run.lines, 1, listing);
    ASSERT_EQ(run.lines.size(), end + 2);
    // "info string book file " takes 22 characters, which leaves room for 4073 x and cuts off the
    // rest of the notice. It is expected after "uciok" because it comes with the initialisation at
    // "isready", not when the option is stored.
    EXPECT_EQ(run.lines[end], "info string book file " + repeat('x', 4095 - 22));
    EXPECT_EQ(run.lines[end + 1], "readyok");

    // An input line longer than the line buffer arrives in pieces, each handled as a command.
    run = engine_run(repeat('x', 65535) + "isready\n" + repeat('y', 70000) + "\nisready\n");
    EXPECT_EQ(run.lines, (std::vector<std::string>{BANNER, "readyok", "readyok"}));
    EXPECT_EQ(run.status, 0);
}

// In-process checks of the option and position commands on the engine's globals.
class UciLoopCommands : public testing::Test {
protected:
    // The tables are built only once per test binary, but the options are globals that a test may
    // have changed, so their defaults are loaded again before each test.
    void SetUp() override {
        test_engine_init();
        option_load_defaults();
    }
    // Puts back the two globals these tests change, the options and engine_board, so that later
    // tests in the same binary do not depend on the order of running.
    void TearDown() override {
        option_load_defaults();
        board_from_fen(&engine_board, START_FEN);
    }
    // Hands a writable copy of the line to the command loop, as the loop does with its buffer.
    static void handle(const std::string& line) {
        // uci_handle_line takes a char*, which a const std::string does not supply. The vector
        // gets only the characters of the line, so the terminator has to be added by hand.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        uci_handle_line(buffer.data());
    }
};

// The space after "value" decides between setting and ignoring: "MultiPV value " stores an empty
// string, while "MultiPV value" leaves the default 1. Further spaces belong to the value. A double
// space before "name" does no harm, but one inside a name does: "Multi PV" is not MultiPV.
TEST_F(UciLoopCommands, SetoptionTakesNameUpToValueAndValueToTheEnd) {
    // Only options that rebuild nothing, so the shared tables stay as they are.
    struct {
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {"setoption name Ponder value YES", "Ponder", "YES"},
        {"setoption name ponder value on", "Ponder", "on"},
        {"setoption name Time Allocation value 150", "Time Allocation", "150"},
        {"setoption name History Depth 1 value 4", "History Depth 1", "4"},
        {"setoption name UCI_EngineAbout value  two  words ", "UCI_EngineAbout", " two  words "},
        {"setoption name MultiPV value ", "MultiPV", ""},
        {"setoption name MultiPV", "MultiPV", "1"},
        {"setoption name MultiPV value", "MultiPV", "1"},
        {"setoption value 3 name MultiPV", "MultiPV", "1"},
        {"setoption name Multi PV value 3", "MultiPV", "1"},
        {"setoption  name MultiPV value 3", "MultiPV", "3"},
    };
    for (const auto& c : cases) {
        // Rows that must be ignored expect the default, so each row needs a reset; otherwise the
        // empty MultiPV stored by one row would make the next one fail.
        option_load_defaults();
        handle(c.line);
        EXPECT_STREQ(option_get(c.name), c.value) << c.line;
    }
    // Both texts are stored as given, and their meaning shows only when they are read as a flag:
    // "YES" counts as true, "on" as false.
    handle("setoption name Ponder value YES");
    EXPECT_TRUE(option_get_flag("Ponder"));
    handle("setoption name Ponder value on");
    EXPECT_FALSE(option_get_flag("Ponder"));
}

// Loose spacing and a "moves" with nothing behind it are accepted. The promotion letter may be of
// either case, as in a7a8q and a7a8N, and the last row plays a reply after the promotion to show
// that the move list goes on from there.
TEST_F(UciLoopCommands, PositionLoadsTheFenAndPlaysTheMoves) {
    const char* after_nf3 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2";
    struct {
        std::string line;
        const char* fen;
    } cases[] = {
        {"position startpos", START_FEN},
        {"position startpos moves e2e4 e7e5 g1f3", after_nf3},
        {"position moves e2e4 e7e5 g1f3", after_nf3},
        {"position startpos moves e2e4  e7e5   g1f3 ", after_nf3},
        {"position startpos moves ", START_FEN},
        {"position startpos moves", START_FEN},
        {std::string("position fen ") + after_nf3, after_nf3},
        {std::string("position fen ") + after_nf3 + " moves b8c6",
         "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
        // Castling written as the king's two-square move.
        {"position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1",
         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4"},
        {"position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8q", "Q7/7k/8/8/8/8/8/K7 b - - 0 1"},
        {"position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8N", "N7/7k/8/8/8/8/8/K7 b - - 0 1"},
        {"position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8r h7g6", "R7/8/6k1/8/8/8/8/K7 w - - 1 2"},
    };
    static board_state expected;
    for (const auto& c : cases) {
        // No row expects this position, so a line that the engine ignored fails here instead of
        // passing on the board left by the row before. It also shows that "position moves ..."
        // begins at the starting position and not at the current board.
        handle("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1");  // something else first
        handle(c.line);
        // The expected values come from loading a FEN, so a position reached by playing moves must
        // have the same keys as one set up directly. The move counters of the FEN have no
        // comparison of their own.
        board_from_fen(&expected, c.fen);
        EXPECT_EQ(engine_board.key_position, expected.key_position) << c.line;
        EXPECT_EQ(engine_board.key_material, expected.key_material) << c.line;
        EXPECT_EQ(engine_board.side_to_move, expected.side_to_move) << c.line;
        EXPECT_EQ(engine_board.castle_rights, expected.castle_rights) << c.line;
    }

    // "position" without its space is no command: the board stays.
    handle(std::string("position fen ") + after_nf3);
    // If the bare word counted as a command without arguments, it could load the starting
    // position, as "position moves ..." does. The board set just before differs from that, so the
    // key would show it.
    handle("position");
    board_from_fen(&expected, after_nf3);
    EXPECT_EQ(engine_board.key_position, expected.key_position);
}
