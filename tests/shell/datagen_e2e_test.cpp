// "orlax datagen" end to end: short runs of the real binary, their files read back with a
// decoder written from the record format alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "board/attack.h"
#include "board/board.h"
#include "support/engine_fixture.h"
#include "support/engine_process.h"

namespace {

// Runs the real binary's "datagen" command with small limits and checks its exit status, its
// summary line and the record file it leaves. Each test works in its own temp_dir, passes flags
// through datagen(), and compares the numbers from read_summary() with the size and content of the
// file. Where content matters, expect_legal_records() cuts the bytes into 32-byte records, decodes
// each one, turns it back into FEN and gives that to the engine's own board reader. That last step
// depends on two globals, the jump buffer and runtime_exit_hook, which together turn a refused
// position into a plain false.
struct temp_dir {
    std::string path;
    temp_dir() {
        // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/orlax-datagen-XXXXXX";
        path = mkdtemp(name);
    }
    // Runs on early returns from a failed ASSERT as well, so the directory goes away whether or
    // not the test passes.
    ~temp_dir() { EXPECT_EQ(system(("rm -rf '" + path + "'").c_str()), 0); }
    std::string file(const char* name) const { return path + "/" + name; }
};

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, append ? std::ios::binary | std::ios::app : std::ios::binary);
    out << text;
}

// The numbers of the summary line "games G positions P ... file-positions F".
struct summary {
    bool found = false;
    // -1 marks a number the line did not carry, which keeps it apart from a reported 0.
    long long games = -1, positions = -1, white = -1, draws = -1, black = -1, file_positions = -1;
};

summary read_summary(const engine_run_result& run) {
    summary s;
    for (const std::string& line : run.lines) {
        if (line.compare(0, 6, "games ") != 0) continue;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            // Each known word selects the field that takes the number after it. An unknown word
            // selects nothing, and its number is then read as one more unknown word and passed
            // over.
            long long* field = word == "games" ? &s.games : word == "positions" ? &s.positions
                             : word == "white" ? &s.white : word == "draws" ? &s.draws
                             : word == "black" ? &s.black : word == "file-positions" ? &s.file_positions : nullptr;
            if (field != nullptr) in >> *field;
        }
        s.found = true;
    }
    return s;
}

engine_run_result datagen(const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"datagen"};
    args.insert(args.end(), flags.begin(), flags.end());
    return engine_run("", args, 240000);
}

// One record decoded: the men by square (FEN letters), then the other fields.
struct decoded_record {
    char men[64];
    int score, result, side, halfmove, reserved, fullmove;
    int man_count;
    bool bad_nibble;
};

// Bytes 0-7 are the occupancy, lowest byte first with a1 as bit 0; bytes 8-23 hold one nibble per
// man in square order, low nibble first. With men on e1, e4 and e8 and the bytes 05 0D, e1 gets 5
// (K), e4 gets 0 (P) and e8 gets 13 (k).
decoded_record decode(const unsigned char* r) {
    // Indexed by nibble: bit 3 set means black. The values 6, 7, 14 and 15 name no man and show up
    // as '?'.
    static const char LETTERS[] = "PNBRQK??pnbrqk??";
    decoded_record d;
    memset(d.men, 0, sizeof d.men);
    uint64_t occupied = 0;
    for (int i = 0; i < 8; i++) occupied |= (uint64_t)r[i] << (8 * i);
    d.man_count = 0;
    d.bad_nibble = false;
    for (int square = 0; square < 64; square++) {
        if (!((occupied >> square) & 1)) continue;
        int k = d.man_count++;
        // Sixteen bytes hold 32 nibbles, so a 33rd man would be read out of the score byte r[24].
        // It is flagged and left off the board, while man_count keeps counting.
        if (k >= 32) {
            d.bad_nibble = true;
            continue;
        }
        int nibble = (r[8 + k / 2] >> (4 * (k & 1))) & 15;
        d.men[square] = LETTERS[nibble];
        if (LETTERS[nibble] == '?') d.bad_nibble = true;
    }
    // The cast to 16 bits restores the sign: D4 FE gives 0xFED4, 65236, which becomes -300. The
    // move number below has no such cast and stays unsigned up to 65535.
    d.score = (int16_t)(r[24] | r[25] << 8);
    d.result = (int8_t)r[26];
    d.side = r[27];
    d.halfmove = r[28];
    d.reserved = r[29];
    d.fullmove = r[30] | r[31] << 8;
    return d;
}

// Goes from rank 8 down to rank 1 as FEN requires, counting empty squares until a man or the edge
// of the board ends the run; a lone pawn on e4 gives "4P3". A decoded record has no castling or en
// passant field, so both are written as "-".
std::string decoded_fen(const decoded_record& d) {
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            char man = d.men[rank * 8 + file];
            if (man == 0) {
                empty++;
                continue;
            }
            if (empty > 0) fen += (char)('0' + empty);
            empty = 0;
            fen += man;
        }
        // Writes the run that reaches the h-file; a rank with no men comes out as "8".
        if (empty > 0) fen += (char)('0' + empty);
        if (rank > 0) fen += '/';
    }
    return fen + (d.side == 0 ? " w" : " b") + " - - " + std::to_string(d.halfmove) + " " + std::to_string(d.fullmove);
}

// Filled by board_accepts() and valid only while that call is still on the stack, because
// fen_refused() jumps back into its frame.
jmp_buf refused;
void fen_refused(int) { longjmp(refused, 1); }

// Sets the board up from the text; false where the reader refuses it (an illegal position).
bool board_accepts(board_state* board, const std::string& fen) {
    runtime_exit_hook = fen_refused;
    // setjmp() returns 0 on the direct call and 1 when fen_refused() jumps back, so after a
    // refusal this line runs again, accepted becomes false and the board is not read a second
    // time.
    bool accepted = setjmp(refused) == 0;
    if (accepted) board_from_fen(board, fen.c_str());
    // Both paths reach this line. A hook left in place would let a later fatal error jump into a
    // frame that has already returned.
    runtime_exit_hook = nullptr;
    return accepted;
}

// Every record is a legal position, the side to move not in check, with a score below the
// mate and tablebase bands, a result and a move number.
void expect_legal_records(const std::string& bytes) {
    test_engine_init();
    // A failed ASSERT leaves only this helper, at the first bad record; the calling test carries
    // on with its next line.
    ASSERT_EQ(bytes.size() % 32, 0u);
    std::unique_ptr<board_state> board(new board_state);
    for (size_t at = 0; at < bytes.size(); at += 32) {
        decoded_record d = decode((const unsigned char*)bytes.data() + at);
        std::string fen = decoded_fen(d);
        SCOPED_TRACE("record " + std::to_string(at / 32) + ": " + fen);
        ASSERT_FALSE(d.bad_nibble);
        int white_kings = 0, black_kings = 0;
        for (int square = 0; square < 64; square++) {
            white_kings += d.men[square] == 'K';
            black_kings += d.men[square] == 'k';
            // Squares 0-7 are rank 1 and 56-63 are rank 8, where no pawn of either colour can
            // stand.
            bool back_rank = square < 8 || square >= 56;
            ASSERT_FALSE(back_rank && (d.men[square] == 'P' || d.men[square] == 'p'));
        }
        ASSERT_EQ(white_kings, 1);
        ASSERT_EQ(black_kings, 1);
        ASSERT_TRUE(d.side == 0 || d.side == 1);
        ASSERT_TRUE(d.result >= -1 && d.result <= 1);
        ASSERT_EQ(d.reserved, 0);
        ASSERT_LT(abs(d.score), SCORE_TB_THRESHOLD);
        ASSERT_GE(d.fullmove, 1);
        // This also sets up the board that the check count on the next line reads, so the two must
        // stay in this order.
        ASSERT_TRUE(board_accepts(board.get(), fen));
        ASSERT_EQ(attack_count_checkers(board.get()), 0);
    }
}

// Openings of each kind the reader meets: FEN with its counters, EPD with operations, a
// comment, a blank line and a line that is no position (skipped).
const char OPENINGS[] =
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n"
    "# a comment\n"
    "\n"
    "rnbqkb1r/pppppppp/5n2/8/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - bm c4; id \"epd\";\n"
    "not a position at all\n"
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2\n";

TEST(DatagenE2e, ShortRunWritesLegalQuietPositionsItsSummaryCounts) {
    temp_dir dir;
    write_text(dir.file("openings.epd"), OPENINGS);
    engine_run_result run = datagen({"--out", dir.file("out.bin"), "--games", "4", "--nodes", "300", "--seed", "3",
                                     "--openings", dir.file("openings.epd"), "--random-plies", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    summary s = read_summary(run);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.games, 4);
    EXPECT_EQ(s.white + s.draws + s.black, 4);
    EXPECT_GT(s.positions, 0);
    std::string bytes = read_bytes(dir.file("out.bin"));
    // The output file is new, so its whole content comes from this run, and the file total must
    // equal the run's own count. After a resumed run the two differ.
    EXPECT_EQ((long long)bytes.size(), 32 * s.positions);
    EXPECT_EQ(s.file_positions, s.positions);
    expect_legal_records(bytes);
    EXPECT_NE(run.err.find("datagen: 4 games"), std::string::npos) << run.err;
}

TEST(DatagenE2e, OneThreadAndOneSeedGiveTheSameBytes) {
    temp_dir dir;
    std::vector<std::string> bytes;
    for (const char* seed : {"9", "9", "10"}) {
        // The index in the name gives the two runs with seed 9 separate files, seed9-0 and
        // seed9-1. With a shared name the second run would continue the first one's file instead
        // of repeating it.
        std::string out = dir.file((std::string("seed") + seed + "-" + std::to_string(bytes.size())).c_str());
        engine_run_result run = datagen({"--out", out, "--games", "3", "--nodes", "250", "--seed", seed});
        ASSERT_EQ(run.status, 0) << run.err;
        bytes.push_back(read_bytes(out));
    }
    // Without this check, two runs that wrote nothing would pass as identical.
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_NE(bytes[0], bytes[2]);
}

TEST(DatagenE2e, ResumingDropsAPartialRecordAndAppendsNewGames) {
    temp_dir dir;
    std::string out = dir.file("out.bin");
    std::vector<std::string> flags = {"--out", out, "--games", "2", "--nodes", "250", "--seed", "4"};
    engine_run_result first = datagen(flags);
    ASSERT_EQ(first.status, 0) << first.err;
    std::string before = read_bytes(out);
    ASSERT_FALSE(before.empty());
    // Thirteen bytes are less than one 32-byte record, so the file now ends in the middle of a
    // record, as after an interrupted write.
    write_text(out, std::string(13, '\x5A'), true);

    engine_run_result second = datagen(flags);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("partial record of 13 bytes"), std::string::npos) << second.err;
    summary s = read_summary(second);
    std::string after = read_bytes(out);
    // The size adds up only if the 13 stray bytes were cut off before the new records were
    // appended: positions counts this run alone, while file-positions covers the whole file.
    ASSERT_EQ((long long)after.size(), (long long)before.size() + 32 * s.positions);
    EXPECT_EQ(s.file_positions, (long long)after.size() / 32);
    EXPECT_EQ(after.substr(0, before.size()), before);
    // The same seed on a longer file plays other games, not the first run's again.
    EXPECT_NE(after.substr(before.size(), before.size()), before);
    expect_legal_records(after);
}

TEST(DatagenE2e, WorkersMeetAPositionTargetWithWholeGames) {
    temp_dir dir;
    std::string out = dir.file("out.bin");
    engine_run_result run =
        datagen({"--out", out, "--positions", "120", "--threads", "2", "--depth", "2", "--seed", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    summary s = read_summary(run);
    // A lower bound and not an equality, because the last games are played out and may carry the
    // count past 120.
    EXPECT_GE(s.positions, 120);
    std::string bytes = read_bytes(out);
    EXPECT_EQ((long long)bytes.size(), 32 * s.positions);
    expect_legal_records(bytes);
}

TEST(DatagenE2e, RefusesBadArgumentsBeforeWriting) {
    temp_dir dir;
    std::string out = dir.file("out.bin");
    // Each row breaks one rule: no output file, zero games, two targets at once, two search limits
    // at once, an unknown option, an option without a name, a flag without its value, an unknown
    // flag.
    const std::vector<std::string> cases[] = {
        {"--games", "1"},
        {"--out", out, "--games", "0"},
        {"--out", out, "--games", "2", "--positions", "5"},
        {"--out", out, "--nodes", "5", "--depth", "3"},
        {"--out", out, "--option", "No Such Option=1"},
        {"--out", out, "--option", "=1"},
        {"--out", out, "--threads"},
        {"--out", out, "--bogus", "1"},
    };
    for (const std::vector<std::string>& flags : cases) {
        engine_run_result run = datagen(flags);
        EXPECT_EQ(run.status, 2) << flags.back();
    }
    // These arguments are well formed but the openings file does not exist, so the status is 1 and
    // not the 2 of a usage error.
    engine_run_result missing = datagen({"--out", out, "--openings", dir.file("none.epd")});
    EXPECT_EQ(missing.status, 1);
    // The runs above that name an output file all use this path and nothing deletes it, so one
    // check at the end covers them.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
