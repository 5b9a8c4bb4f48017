// Hostile and odd input a GUI or a user can send: the engine survives it and keeps searching correctly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "support/engine_process.h"
#include "support/referee.h"

namespace {

// After the input, a search from the start position still answers with a legal move.
void expect_engine_healthy(const std::string& input, const std::string& fen = START_FEN,
                           const std::string& position = "position startpos") {
    // The input comes first, so the later position command replaces whatever position it set up.
    // The isready goes last so that its answer can mark the end of the whole exchange.
    engine_run_result run = engine_run(input + "\n" + position + "\ngo depth 3\nisready\n", {}, 120000);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string bestmove;
    // The last bestmove wins, because the input may start searches of its own: "go depth 1 aaa..."
    // answers before the check's search does.
    for (const std::string& line : run.lines) {
        if (line.compare(0, 9, "bestmove ") == 0) bestmove = line;
    }
    ASSERT_FALSE(bestmove.empty()) << "no bestmove after hostile input";
    static board_state board;
    std::vector<std::string> words = split_words(bestmove);
    std::vector<std::string> moves;
    // The referee has to replay the game before it can judge the answer. The 7 skips " moves ",
    // spaces included. A position given by FEN without moves leaves the list empty, so fen must
    // describe the same position as the command.
    if (position != "position startpos") {
        size_t at = position.find(" moves ");
        if (at != std::string::npos) moves = split_words(position.substr(at + 7));
    }
    moves.push_back(words[1]);
    EXPECT_TRUE(referee_play(&board, fen, moves)) << bestmove;
    // A readyok as the very last line shows that the engine still reads commands after the search
    // and prints nothing behind the answer.
    EXPECT_EQ(run.lines.back(), "readyok");
}

// The list is kept by hand, not read from the option table, so a new numeric option is covered
// only once its name is added here.
std::string spin_options[] = {"Hash", "NalimovCache", "MultiPV", "Time Allocation", "EGTB Depth",
                              "NullMove Reduction", "Verification Reduction", "History Depth 1",
                              "History Move Skip 1", "History Threshold 1", "History Reduction 1", "History Depth 2",
                              "History Move Skip 2", "History Threshold 2", "History Reduction 2",
                              "Extended Futility Margin", "Material", "Piece Activity", "King Safety",
                              "Pawn Structure", "Passed Pawns", "Pawn", "Knight", "Bishop", "Rook", "Queen",
                              "Bishop Pair", "Pawn Duo Weight", "Pawn Duo Weight (Endgame)", "Pawn Duo File a+b",
                              "Pawn Duo File b+c", "Pawn Duo File c+d", "Pawn Duo File d+e", "Pawn Duo Rank 2",
                              "Pawn Duo Rank 3", "Pawn Duo Rank 4", "Pawn Duo Rank 5", "Pawn Duo Rank 6",
                              "Pawn Duo Rank 7", "Contempt Factor", "UCI_Elo", "Strength Seed", "Move Overhead",
                              "SyzygyProbeDepth", "SyzygyProbeLimit"};

}  // namespace

TEST(Robustness, VeryLongLinesAndValues) {
    expect_engine_healthy(std::string(70000, 'x'));
    // The prefix has 11 characters, 70011 in all. With pieces of at most 65535 characters, the
    // remaining 4476 letters arrive as a line of their own.
    expect_engine_healthy("go depth 1 " + std::string(70000, 'a'));
    engine_run_result run = engine_run("setoption name NalimovPath value " + std::string(5000, 'p') + "\nuci\nquit\n");
    ASSERT_EQ(run.status, 0);
    bool uciok = false;
    for (const std::string& line : run.lines) {
        // uci_send_line cuts its text at 4095 characters, so even the 5000-character path must not
        // produce a longer line.
        EXPECT_LE(line.size(), 4095u);
        uciok |= line == "uciok";
    }
    EXPECT_TRUE(uciok);
}

TEST(Robustness, EverySpinOptionAtOddValues) {
    const char* values[] = {"-5", "-2147483648", "99999999999", "abc", ""};
    for (const char* value : values) {
        // Each value gets a fresh process in which all listed options hold it together, so the
        // search also meets the extremes in combination.
        std::string input = "uci\nisready\n";
        for (const std::string& name : spin_options) input += "setoption name " + name + " value " + value + "\n";
        input += "isready\n";
        SCOPED_TRACE(value);
        expect_engine_healthy(input);
    }
}

TEST(Robustness, HashAndCacheSizes) {
    // Clamping to 4..65536 turns "0" and "3" into 4 and "100000" into 65536, while "2048" stays.
    // The size is sent again after isready to cover repeating a setting already in force.
    for (const char* hash : {"0", "3", "2048", "100000"}) {
        SCOPED_TRACE(hash);
        expect_engine_healthy(std::string("setoption name Hash value ") + hash + "\nisready\nsetoption name Hash value " +
                              hash + "\n");
    }
    expect_engine_healthy("setoption name NalimovCache value 5000\nsetoption name NalimovPath value /nonexistent\nisready\n"
                          "setoption name NalimovCache value 5000\n");
}

TEST(Robustness, MultiPvExtremes) {
    expect_engine_healthy("setoption name MultiPV value 0\n");
    // The start position has only 20 legal moves, so 1000 lines can't all be filled.
    expect_engine_healthy("setoption name MultiPV value 1000\n");
}

TEST(Robustness, ManySearchmovesAndIllegalOnes) {
    std::string many = "go depth 2 searchmoves";
    // 300 entries name just two different moves, more entries than any position has legal moves.
    for (int i = 0; i < 300; i++) many += i % 2 == 0 ? " e2e4" : " g1f3";
    expect_engine_healthy("position startpos\n" + many);
    // None of these is legal here: a three-square pawn step, castling through pieces, a Black move
    // and a backward promotion.
    expect_engine_healthy("position startpos\ngo depth 2 searchmoves e2e5 e1g1 a7a5 h2h1q");
}

TEST(Robustness, LongGamesAndOddFens) {
    std::string shuffle = "position startpos moves";
    // Each round brings both knights home, so 1250 rounds make 5000 half-moves that end in the
    // start position with White to move.
    for (int i = 0; i < 5000 / 4; i++) shuffle += " g1f3 g8f6 f3g1 f6g8";
    expect_engine_healthy("", START_FEN, shuffle);
    expect_engine_healthy("", "4k3/8/8/8/8/8/8/4K2R w K - 99999 1", "position fen 4k3/8/8/8/8/8/8/4K2R w K - 99999 1");
    // Refused positions end the process with their message, never with a crash.
    for (const char* fen : {"QQQQQQQQ/QQQQQQQ1/8/8/8/8/8/K6k w - - 0 1", "4k3/8/3N4/1B6/8/8/8/K3R3 b - - 0 1"}) {
        // The first position has fifteen white queens and Black in check on White's move. In the
        // second, knight, bishop and rook all give check at once.
        engine_run_result run = engine_run(std::string("position fen ") + fen + "\ngo depth 2\n");
        EXPECT_EQ(run.status, 1) << fen;
        EXPECT_EQ(run.err, "board_init_list(): illegal position\n") << fen;
    }
}

TEST(Robustness, CommandsAtOddTimes) {
    // Nothing after "quit" is read.
    engine_run_result run = engine_run("quit\ngo depth 1\n");
    EXPECT_EQ(run.status, 0);
    for (const std::string& line : run.lines) EXPECT_NE(line.compare(0, 8, "bestmove"), 0);
    expect_engine_healthy("stop\nponderhit\nstop\nponderhit\n");
    std::string spam = "position startpos\ngo depth 6\n";
    for (int i = 0; i < 500; i++) spam += "isready\n";
    run = engine_run(spam + "quit\n", {}, 60000);
    EXPECT_EQ(run.status, 0);
    int readyoks = 0;
    for (const std::string& line : run.lines) readyoks += line == "readyok";
    // Every isready needs its own answer, whether it is read during the search or after it.
    EXPECT_EQ(readyoks, 500);
}

TEST(Robustness, DamagedBookFiles) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char directory[] = "/tmp/orlax-robust-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string dir = directory;
    const std::string shared_book = std::string(ORLAX_SHARED_DIR) + "/data/performance.bin";
    struct book_case {
        const char* name;
        std::string content;
    };
    std::string random_bytes;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    unsigned state = 12345;
    for (int i = 0; i < 4096; i++) {
        state = state * 1103515245 + 12345;
        random_bytes.push_back((char)(state >> 16));
    }
    // The start position's records in reverse order (unsorted), and truncated mid-record.
    std::string start_record("\x46\x3B\x96\x18\x16\x91\xFC\x9C\x03\x1C\x00\x05\x00\x00\x00\x00", 16);
    // The first bytes fall from FF through 46 to 00, against the rising key order that a binary
    // search needs.
    std::string unsorted = std::string(16, '\xFF') + start_record + std::string(16, '\x00');
    // The truncated file holds 23 bytes: one whole 16-byte record and 7 bytes of a second.
    book_case cases[] = {{"empty.bin", ""}, {"truncated.bin", start_record + start_record.substr(0, 7)},
                         {"unsorted.bin", unsorted}, {"random.bin", random_bytes}};
    for (const book_case& c : cases) {
        std::string path = dir + "/" + c.name;
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(c.content.data(), 1, c.content.size(), file);
        // Closing flushes the bytes to disk before the engine opens the file.
        fclose(file);
        SCOPED_TRACE(c.name);
        // OwnBook is "true" by default, so the answer may come from the book, and a move taken
        // from damaged data must still be legal.
        expect_engine_healthy("setoption name BookFile value " + path + "\nisready\n");
        remove(path.c_str());
    }
    // rmdir removes only an empty directory, which is why each book is deleted within the loop.
    rmdir(directory);
}
