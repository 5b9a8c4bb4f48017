// "orlax book" through the real binary: exit statuses, messages, books left complete or not at
// all, merge and show, and the default book found beside the executable.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_file.h"
#include "support/engine_process.h"

namespace {

// A directory of its own for the running test, removed with its files at the end.
struct scratch_dir {
    std::string path;
    scratch_dir() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id go into the path so that tests, or runs of the binary side
        // by side, do not share files.
        path = ::testing::TempDir() + "orlax_bookcmd_" + info->name() + "_" + std::to_string(getpid());
        mkdir(path.c_str(), 0755);
    }
    ~scratch_dir() {
        // unlink fails on a directory, and then rmdir removes it if it is empty. That covers the
        // folder.pgn one test makes; a folder with contents would stay, and with it the scratch
        // directory.
        for (const std::string& name : names()) {
            if (unlink((path + "/" + name).c_str()) != 0) rmdir((path + "/" + name).c_str());
        }
        rmdir(path.c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) return out;
        for (dirent* item = readdir(dir); item != nullptr; item = readdir(dir)) {
            // readdir also reports "." and "..", which must not be counted or removed. Other names
            // that begin with a dot are dropped too, so the sizes compared in the tests count
            // visible entries.
            if (item->d_name[0] != '.') out.push_back(item->d_name);
        }
        closedir(dir);
        return out;
    }
};

// A failed ASSERT leaves just this helper, not the test that called it; the failure is recorded
// and the test goes on. The "b" in the mode keeps the bytes as given, so line numbers and sizes
// stay predictable.
void write_text(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
    ASSERT_EQ(fclose(file), 0);
}

std::string read_text(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    // A marker instead of an empty string, so a vanished file shows up as such in a failed
    // comparison.
    if (file == nullptr) return "<missing>";
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    return text;
}

engine_run_result book(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"book"};
    all.insert(all.end(), args.begin(), args.end());
    return engine_run("", all);
}

// gtest's ASSERT macros need a void function, so a failed load is recorded with EXPECT and the
// caller still receives whatever was read. Callers check the size before indexing.
std::vector<book_entry> load(const std::string& path) {
    std::vector<book_entry> entries;
    long trailing = 0;
    std::string error;
    EXPECT_TRUE(book_file_load(path.c_str(), &entries, &trailing, &error)) << error;
    return entries;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char GAMES[] =
    "[Event \"Club\"]\n[White \"Ann\"]\n[Black \"Bob\"]\n[Round \"3\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0\n\n"
    "[Event \"Club\"]\n[White \"Cy\"]\n[Black \"Dee\"]\n\n1. e4 c5 2. Nf3 Qxe4 3. d4 1/2-1/2\n\n"
    "1. d4 d5 *\n";

}  // namespace

TEST(BookCommandE2e, MakeReportsBadGamesAndWritesTheRest) {
    scratch_dir dir;
    write_text(dir.file("games.pgn"), GAMES);
    engine_run_result run = book({"make", dir.file("out.bin"), dir.file("games.pgn"), "--max-ply", "4"});
    EXPECT_EQ(run.status, 0) << run.err;
    // One line for the bad game: file, line, game number and tags, the move.
    EXPECT_TRUE(contains(run.err, dir.file("games.pgn") + ":9: game 2 (Cy - Dee, Club): illegal move 2... Qxe4;"))
        << run.err;
    // Game 1 gives 4 positions up to the ply limit, game 2 gives 3 before Qxe4 and game 3 gives 2,
    // so 4 + 3 + 2 = 9.
    EXPECT_TRUE(contains(run.err, "3 games read, 1 stopped at a bad move, 0 skipped; 9 positions counted")) << run.err;
    // Game 1 to ply 4 (White's 2 points, Black's 0 left out), game 2 to its bad move, game 3.
    EXPECT_TRUE(contains(run.err, "6 entries of 5 positions written")) << run.err;
    // The start position holds e4 and d4. One entry each follows after 1. e4 (c5), 1. e4 e5 (Nf3),
    // 1. e4 c5 (Nf3) and 1. d4 (d5): 6 entries in 5 positions. Black's e5 and Nc6 from the lost
    // game earn nothing and are absent.
    EXPECT_EQ(load(dir.file("out.bin")).size(), 6u);
    EXPECT_EQ(dir.names().size(), 2u) << "no temporary file is left";
}

TEST(BookCommandE2e, FilesThatCannotBeReadOrWrittenLeaveNoBook) {
    scratch_dir dir;
    write_text(dir.file("games.pgn"), GAMES);
    write_text(dir.file("old.bin"), "previous book");
    // On Linux a directory can be opened for reading but the read itself fails, which is why this
    // input expects "cannot read" and the absent one "cannot open".
    mkdir(dir.file("folder.pgn").c_str(), 0755);
    struct failing_case {
        const char* label;
        std::vector<std::string> args;
        const char* message;
    };
    const failing_case cases[] = {
        {"missing input", {"make", dir.file("old.bin"), dir.file("games.pgn"), dir.file("none.pgn")},
         "cannot open"},
        {"input that is a directory", {"make", dir.file("old.bin"), dir.file("games.pgn"), dir.file("folder.pgn")},
         "cannot read"},
        {"output in a missing directory", {"make", dir.file("no/such/out.bin"), dir.file("games.pgn")},
         "cannot write"},
        {"output that is a directory", {"make", dir.file("folder.pgn"), dir.file("games.pgn")}, "cannot write"},
        {"merge of a missing book", {"merge", dir.file("old.bin"), dir.file("none.bin")}, "cannot open"},
        {"show of a missing book", {"show", dir.file("none.bin")}, "cannot open"},
    };
    for (const failing_case& c : cases) {
        engine_run_result run = book(c.args);
        EXPECT_EQ(run.status, 1) << c.label;
        EXPECT_TRUE(contains(run.err, c.message)) << c.label << ": " << run.err;
        // Three of the cases name old.bin as their output, two of them after a readable first
        // input. Its old contents must survive, so a failure may not truncate or partly replace an
        // existing book.
        EXPECT_EQ(read_text(dir.file("old.bin")), "previous book") << c.label;
        // The three names are games.pgn, old.bin and folder.pgn; a fourth would be a leftover.
        EXPECT_EQ(dir.names().size(), 3u) << c.label << ": no temporary file is left";
    }
    // A wrong command line is status 2.
    const std::vector<std::string> wrong[] = {{"make", dir.file("out.bin")},
                                              {"make", dir.file("out.bin"), dir.file("games.pgn"), "--only", "red"},
                                              {"make", dir.file("out.bin"), dir.file("games.pgn"), "--max-ply", "x"},
                                              {"make", dir.file("out.bin"), dir.file("games.pgn"), "--colour"},
                                              {"frobnicate"},
                                              {"show"}};
    // Status 2 is kept apart from the 1 that failing files give above. The last word serves as the
    // label because it differs from case to case.
    for (const std::vector<std::string>& args : wrong) EXPECT_EQ(book(args).status, 2) << args.back();
}

TEST(BookCommandE2e, MergeAddsWeightsAndRescales) {
    scratch_dir dir;
    // 30,000 wins of 1. e4 in each book, and 5,000 of 1. d4 in one: 60,000 and 10,000 within 16 bits;
    // a third book's 20,000 wins of 1. e4 (weight 40,000) take it to 100,000, scaled to 65535 (d4 to 6553).
    std::string e4, d4;
    // A win is worth 2 points to the winner's move, so 15,000 games give weight 30,000, and the
    // 5,000 games below give d4 10,000. Each game is just a move and its result, without tags.
    for (int i = 0; i < 15000; i++) e4 += "1. e4 1-0\n";
    for (int i = 0; i < 5000; i++) d4 += "1. d4 1-0\n";
    std::string more;
    for (int i = 0; i < 20000; i++) more += "1. e4 1-0\n";
    write_text(dir.file("a.pgn"), e4 + d4);
    write_text(dir.file("b.pgn"), e4);
    write_text(dir.file("c.pgn"), more);
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(book({"make", dir.file(std::string(name) + ".bin"), dir.file(std::string(name) + ".pgn"), "--quiet"}).status,
                  0);
    }
    engine_run_result run = book({"merge", dir.file("ab.bin"), dir.file("a.bin"), dir.file("b.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<book_entry> ab = load(dir.file("ab.bin"));
    ASSERT_EQ(ab.size(), 2u);
    // 30,000 + 30,000 still fits in 16 bits, so this merge must add without scaling; d4 keeps its
    // 10,000.
    EXPECT_EQ(ab[0].weight, 60000);
    EXPECT_EQ(ab[1].weight, 10000);
    run = book({"merge", dir.file("abc.bin"), dir.file("ab.bin"), dir.file("c.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<book_entry> abc = load(dir.file("abc.bin"));
    ASSERT_EQ(abc.size(), 2u);
    EXPECT_EQ(abc[0].key, abc[1].key);
    EXPECT_EQ(abc[0].weight, 65535);
    // Both moves of the position shrink by the same factor: 10,000 * 65535 / 100,000 = 6553.5, and
    // the fraction is dropped.
    EXPECT_EQ(abc[1].weight, 6553);
    // The target square is in the low six bits and the origin in the six above, counted from a1 =
    // 0 along the ranks: e2 is 8 + 4 = 12 and e4 is 24 + 4 = 28.
    EXPECT_EQ(abc[0].move, (12 << 6) | 28);
}

TEST(BookCommandE2e, ShowListsMovesAndSumsUpTheBook) {
    scratch_dir dir;
    // In the start position e4 earns 2 from the win and 1 from the draw, and d4 earns 1 from the
    // unfinished game, hence 3 and 1 of 4. Black's e5 lost and is left out. The other six entries,
    // c5, Nf3, d5, c4, e6 and Nc3, stand in a position of their own, which makes 8 entries in 7
    // positions.
    write_text(dir.file("games.pgn"), "1. e4 e5 2. Nf3 1-0\n1. e4 c5 1/2-1/2\n1. d4 d5 2. c4 e6 3. Nc3 *\n");
    ASSERT_EQ(book({"make", dir.file("b.bin"), dir.file("games.pgn"), "--quiet"}).status, 0);
    engine_run_result run = book({"show", dir.file("b.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> want = {
        "book " + dir.file("b.bin"),
        "8 entries, 7 positions",
        "deepest line from the start: 5 plies: 1. d4 d5 2. c4 e6 3. Nc3",
        "position rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "key 463B96181691FC9C",
        "2 book moves, weights adding up to 4",
        "  e4       e2e4   weight     3   75.0%",
        "  d4       d2d4   weight     1   25.0%",
    };
    EXPECT_EQ(run.lines, want);
    // A move list (coordinate or SAN) and a FEN name the same position.
    engine_run_result by_moves = book({"show", dir.file("b.bin"), "e2e4"});
    engine_run_result by_fen =
        book({"show", dir.file("b.bin"), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR", "b", "KQkq", "-", "0", "1"});
    ASSERT_GE(by_moves.lines.size(), 3u);
    // Only c5 from the drawn game is left after 1. e4. With a position named, the three summary
    // lines about the whole book are gone, so the count moves up from index 5 to index 2.
    EXPECT_EQ(by_moves.lines[2], "1 book move, weights adding up to 1");
    // The first line is left out of the comparison; from the second on, key, count and moves must
    // agree.
    EXPECT_EQ(std::vector<std::string>(by_moves.lines.begin() + 1, by_moves.lines.end()),
              std::vector<std::string>(by_fen.lines.begin() + 1, by_fen.lines.end()));
    // SAN and coordinate moves may be mixed in one list.
    engine_run_result deeper = book({"show", dir.file("b.bin"), "d4", "d5", "c2c4", "e6"});
    ASSERT_EQ(deeper.lines.size(), 4u) << deeper.err;
    EXPECT_EQ(deeper.lines[3], "  Nc3      b1c3   weight     1  100.0%");
    // No pawn can go from e2 to e5, and such a move counts as a wrong command line, not as a
    // failing file.
    EXPECT_EQ(book({"show", dir.file("b.bin"), "e2e5"}).status, 2);
}

// The default book: "BookFile" relative to the working directory first, then beside the engine.
TEST(BookCommandE2e, TheDefaultBookIsFoundBesideTheExecutable) {
    scratch_dir dir;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The engine processes started below inherit this working directory, so a relative book name
    // is looked up here.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // No book.bin here: the one beside the engine answers at once with one of its first moves.
    std::string beside = ORLAX_BINARY;
    // If the path has no slash, rfind gives npos, and adding 1 wraps it to 0, leaving plain
    // "book.bin".
    beside = beside.substr(0, beside.rfind('/') + 1) + "book.bin";
    std::vector<std::string> first_moves;
    for (const book_entry& entry : load(beside)) {
        // This is the start position's key, the same one "show" prints in the test above.
        if (entry.key != 0x463B96181691FC9CULL) continue;
        // The reverse of the packing checked in the merge test: 796 gives from 12 and to 28,
        // written as "e2e4". First moves have no promotion to handle.
        int from = (entry.move >> 6) & 63, to = entry.move & 63;
        first_moves.push_back(std::string("bestmove ") + (char)('a' + from % 8) + (char)('1' + from / 8) +
                              (char)('a' + to % 8) + (char)('1' + to / 8));
    }
    ASSERT_GE(first_moves.size(), 4u);
    engine_run_result run = engine_run("position startpos\ngo wtime 60000 btime 60000\n");
    ASSERT_FALSE(run.lines.empty());
    bool book_line = false;
    // Zero time and zero nodes mark a move taken from the book without a search.
    for (const std::string& line : run.lines) book_line |= contains(line, "score cp 1 time 0 nodes 0 pv ");
    EXPECT_TRUE(book_line) << run.lines.back();
    std::string last = run.lines.back();
    bool listed = false;
    // Only the beginning is compared, so text after the move, such as a ponder move, does no harm.
    for (const std::string& move : first_moves) listed |= last.compare(0, move.size(), move) == 0;
    EXPECT_TRUE(listed) << last;
    // A book.bin in the working directory comes first.
    write_text(dir.file("a3.pgn"), "1. a3 *\n");
    // The names are relative and resolve in the scratch directory. An unfinished game still counts
    // 1 point, so a3 becomes the sole move of this book and the reply below is certain.
    EXPECT_EQ(book({"make", "book.bin", "a3.pgn", "--quiet"}).status, 0);
    run = engine_run("position startpos\ngo wtime 60000 btime 60000\n");
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "bestmove a2a3");
    // An absolute name is taken as it is: missing, there is no book.
    run = engine_run("setoption name BookFile value " + dir.file("none.bin") + "\nposition startpos\ngo depth 1\n");
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "info string book file " + dir.file("none.bin") + " cannot be opened: no book moves");
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow, and before the scratch directory is removed.
    ASSERT_EQ(chdir(here), 0);
}
