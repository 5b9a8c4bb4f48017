// Syzygy table files: names, and the checks that keep damaged or foreign files away from
// the probing library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "egtb/syzygy_files.h"

namespace {

// The tests only read from this directory; each damaged copy is written to a temporary directory
// instead.
const std::string DATA_DIR = std::string(ORLAX_SOURCE_DIR) + "/tests/data/syzygy";

// A file that cannot be opened gives an empty string, not a failure, so callers that depend on the
// contents assert something about the size first.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation lets a test rewrite the same path, first with shortened bytes and then with the whole
// table. The stream closes on return, so the bytes are in the file before the next check opens it.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// mkdtemp replaces the six X characters in place, so the template has to be a writable array, and
// the array holds the real name afterwards. The caller removes the directory with remove_tree.
std::string make_temp_dir() {
    char base[] = "/tmp/syzygy_files_test_XXXXXX";
    EXPECT_NE(mkdtemp(base), nullptr);
    return base;
}

void remove_tree(const std::string& dir) { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

}  // namespace

TEST(SyzygyFiles, NamesGiveTheMaterial) {
    const struct {
        const char* name;
        bool valid;
        int men;
        bool pawns;
        // Compared with counts[0][3] and counts[1][0]: the first index is the side, the second the
        // piece. KRRvKQ has two rooks on the first side and no pawn on the second, and five men
        // with both kings.
        int first_rooks, second_pawns;
    } cases[] = {
        {"KRvK", true, 3, false, 1, 0},      {"KQvKR", true, 4, false, 0, 0},
        {"KRvKP", true, 4, true, 1, 1},      {"KPvKP", true, 4, true, 0, 1},
        {"KQRBNPvK", true, 7, true, 1, 0},   {"KRRvKQ", true, 5, false, 2, 0},
        {"KQRBNPPvK", false, 8, true, 1, 0},  // more men than the library reads
        {"KvK", false, 2, false, 0, 0},      {"KRQvK", false, 0, false, 0, 0},  // pieces out of order
        {"QKvK", false, 0, false, 0, 0},     {"KXvK", false, 0, false, 0, 0},
        {"KRK", false, 0, false, 0, 0},      {"KRvKvK", false, 0, false, 0, 0},
        {"", false, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        syzygy_material m;
        bool valid = syzygy_parse_name(c.name, &m);
        EXPECT_EQ(valid, c.valid) << c.name;
        // For a refused name only the refusal is checked; the other columns of its row, such as
        // the 8 men of KQRBNPPvK, are not compared.
        if (!valid) continue;
        EXPECT_EQ(m.men, c.men) << c.name;
        EXPECT_EQ(m.pawns, c.pawns) << c.name;
        EXPECT_EQ(m.counts[0][3], c.first_rooks) << c.name;
        EXPECT_EQ(m.counts[1][0], c.second_pawns) << c.name;
    }
}

TEST(SyzygyFiles, CompleteTablesPassTheirChecks) {
    syzygy_directory_scan scan;
    syzygy_scan_directory(DATA_DIR, &scan);
    EXPECT_TRUE(scan.exists);
    // The comparison includes the order, so the scan has to deliver sorted names. KQvKR is in this
    // list but not in the DTZ one: a table may be present in one kind only.
    EXPECT_EQ(scan.wdl, (std::vector<std::string>{"KPvK", "KQvK", "KQvKR", "KRvK", "KRvKP", "KRvKR"}));
    EXPECT_EQ(scan.dtz, (std::vector<std::string>{"KPvK", "KQvK", "KRvK", "KRvKP", "KRvKR"}));
    EXPECT_TRUE(scan.damaged.empty());
    EXPECT_EQ(scan.max_men, 4);

    // Every 3- and 4-man table, when the full set is at hand.
    const std::string full = std::string(ORLAX_SOURCE_DIR) + "/../shared/data/syzygy";
    // The same scan object is used again, so the call has to drop the earlier results: six names
    // left over would make the count 41 instead of 35.
    syzygy_scan_directory(full, &scan);
    if (!scan.exists) GTEST_SKIP() << "no full set in " << full;
    // Five 3-man tables (one piece against a bare king) plus 30 with four men: 15 pairs on one
    // side and 15 with one piece each.
    EXPECT_EQ(scan.wdl.size(), 35u);
    EXPECT_EQ(scan.dtz.size(), 35u);
    // The streamed message is evaluated only when the expectation fails, so damaged[0] is read
    // only if the list has an entry.
    EXPECT_TRUE(scan.damaged.empty()) << scan.damaged[0];
}

TEST(SyzygyFiles, DamagedAndForeignFilesAreRefused) {
    const std::string wdl = read_file(DATA_DIR + "/KQvK.rtbw");
    const std::string dtz = read_file(DATA_DIR + "/KQvK.rtbz");
    const std::string other = read_file(DATA_DIR + "/KRvK.rtbw");
    // The size cases below rest on this remainder of 16: a byte less leaves 15, a byte more 17,
    // and the cut to 100 leaves 36. The bare 16-byte header has the right remainder and must still
    // be refused for its size.
    ASSERT_EQ(wdl.size() % 64, 16u);
    ASSERT_EQ(other.size() % 64, 16u);
    // As long as the real table, so the size is acceptable and the refusal has to come from the
    // contents.
    std::string noise(wdl.size(), '\0');
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)(i * 37 + 11);
    std::string pawnless_flags = read_file(DATA_DIR + "/KRvKP.rtbw");
    // Byte 4 is the first after the magic. Clearing the bit of value 2 removes the pawn mark and
    // keeps the other flags.
    pawnless_flags[4] = (char)(pawnless_flags[4] & ~2);
    const struct {
        const char* what;
        std::string bytes;
        int kind;
        // A fragment looked for in the message, so the rest of the wording is free to change.
        const char* reason;
    } cases[] = {
        {"empty", "", SYZYGY_WDL, "size"},
        {"cut to 100 bytes", wdl.substr(0, 100), SYZYGY_WDL, "size"},
        {"one byte short", wdl.substr(0, wdl.size() - 1), SYZYGY_WDL, "size"},
        {"one byte long", wdl + "x", SYZYGY_WDL, "size"},
        {"only a header", wdl.substr(0, 16), SYZYGY_WDL, "size"},
        {"other data", noise, SYZYGY_WDL, "not a Syzygy table"},
        {"DTZ data under the WDL name", dtz, SYZYGY_WDL, "other kind"},
        {"WDL data under the DTZ name", wdl, SYZYGY_DTZ, "other kind"},
        {"KRvK under the name KQvK", other, SYZYGY_WDL, "another table"},
    };
    syzygy_material kqk;
    ASSERT_TRUE(syzygy_parse_name("KQvK", &kqk));
    std::string dir = make_temp_dir();
    for (const auto& c : cases) {
        std::string path = dir + (c.kind == SYZYGY_WDL ? "/KQvK.rtbw" : "/KQvK.rtbz");
        write_file(path, c.bytes);
        std::string problem = syzygy_file_problem(path, kqk, c.kind);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
        // The name must be free again: further down a directory is created as KQvK.rtbw, and
        // KQvK.rtbz is expected to be missing.
        unlink(path.c_str());
    }
    // Cut at a length a complete table could have: the header tells the size it needs. The
    // probing library reads past the end of such files.
    const struct {
        const char* name;
        int kind;
        // Each cut is a multiple of 64 (19456 is 304 * 64), so the remainder of the file size
        // stays as it was and only the header can show that data is missing.
        size_t cut;
    } short_files[] = {
        {"KQvKR.rtbw", SYZYGY_WDL, 64},   {"KQvKR.rtbw", SYZYGY_WDL, 19456}, {"KRvKP.rtbw", SYZYGY_WDL, 64},
        {"KRvKP.rtbz", SYZYGY_DTZ, 128},  {"KQvK.rtbz", SYZYGY_DTZ, 64},     {"KPvK.rtbz", SYZYGY_DTZ, 4096},
        {"KRvKR.rtbw", SYZYGY_WDL, 1024}, {"KRvK.rtbw", SYZYGY_WDL, 64},
    };
    for (const auto& c : short_files) {
        std::string name(c.name);
        syzygy_material m;
        // Dropping the five characters of the extension turns "KQvKR.rtbw" into "KQvKR".
        ASSERT_TRUE(syzygy_parse_name(name.substr(0, name.size() - 5), &m));
        std::string bytes = read_file(DATA_DIR + "/" + name);
        // Keeps the unsigned subtraction below from wrapping, and leaves more than 16 bytes in the
        // shortened file.
        ASSERT_GT(bytes.size(), c.cut + 16) << name;
        std::string path = dir + "/" + name;
        write_file(path, bytes.substr(0, bytes.size() - c.cut));
        std::string problem = syzygy_file_problem(path, m, c.kind);
        EXPECT_TRUE(problem.find("cut short") != std::string::npos || problem.find("past the end") != std::string::npos)
            << name << " cut by " << c.cut << ": " << problem;
        write_file(path, bytes);
        // The whole table under the same path has no problem, which shows that the cut alone
        // caused the refusal.
        EXPECT_EQ(syzygy_file_problem(path, m, c.kind), "") << name;
        unlink(path.c_str());
    }
    // A pawn table whose header says it has no pawns.
    syzygy_material krkp;
    ASSERT_TRUE(syzygy_parse_name("KRvKP", &krkp));
    write_file(dir + "/KRvKP.rtbw", pawnless_flags);
    EXPECT_NE(syzygy_file_problem(dir + "/KRvKP.rtbw", krkp, SYZYGY_WDL).find("another table"), std::string::npos);
    // A directory or a missing file under a table's name.
    ASSERT_EQ(mkdir((dir + "/KQvK.rtbw").c_str(), 0700), 0);
    EXPECT_EQ(syzygy_file_problem(dir + "/KQvK.rtbw", kqk, SYZYGY_WDL), "not a regular file");
    EXPECT_EQ(syzygy_file_problem(dir + "/KQvK.rtbz", kqk, SYZYGY_DTZ), "cannot be read");
    remove_tree(dir);
}

TEST(SyzygyFiles, ScanListsSoundFilesAndNamesTheDamagedOnes) {
    std::string dir = make_temp_dir();
    write_file(dir + "/KRvK.rtbw", read_file(DATA_DIR + "/KRvK.rtbw"));
    write_file(dir + "/KRvK.rtbz", read_file(DATA_DIR + "/KRvK.rtbz"));
    // Two damaged files: this one fails by its size, the next holds KRvK data under the name
    // KQvKR. The two after them are neither listed nor reported, so the damaged count stays at 2.
    write_file(dir + "/KQvK.rtbw", read_file(DATA_DIR + "/KQvK.rtbw").substr(0, 100));
    write_file(dir + "/KQvKR.rtbz", read_file(DATA_DIR + "/KRvK.rtbz"));
    write_file(dir + "/README.txt", "not a table");
    write_file(dir + "/KRQvK.rtbw", "a name the library never opens");
    syzygy_directory_scan scan;
    syzygy_scan_directory(dir, &scan);
    EXPECT_TRUE(scan.exists);
    EXPECT_EQ(scan.wdl, std::vector<std::string>{"KRvK"});
    EXPECT_EQ(scan.dtz, std::vector<std::string>{"KRvK"});
    ASSERT_EQ(scan.damaged.size(), 2u);
    // rfind with position 0 tests for a prefix: an entry is the file name, a colon and then the
    // problem.
    EXPECT_EQ(scan.damaged[0].rfind("KQvK.rtbw: ", 0), 0u) << scan.damaged[0];
    EXPECT_EQ(scan.damaged[1].rfind("KQvKR.rtbz: ", 0), 0u) << scan.damaged[1];
    // The damaged KQvKR, with four men, does not raise the maximum.
    EXPECT_EQ(scan.max_men, 3);
    remove_tree(dir);

    // The directory is gone now, and the lists filled by the previous scan must be empty again.
    syzygy_scan_directory(dir, &scan);
    EXPECT_FALSE(scan.exists);
    EXPECT_TRUE(scan.wdl.empty());
    // A path that leads to a regular file counts as no directory.
    syzygy_scan_directory(DATA_DIR + "/KRvK.rtbw", &scan);
    EXPECT_FALSE(scan.exists);
}

// Headers with random bytes changed: the check walks them without reading outside what it
// read from the file (the sanitizer build would report it) and answers every time.
TEST(SyzygyFiles, MangledHeadersAreWalkedSafely) {
    std::string dir = make_temp_dir();
    // The fixed seed gives the same mangled files on every run, so a failure can be repeated.
    std::mt19937 random(16);
    for (const char* file : {"KRvKP.rtbw", "KRvKP.rtbz", "KQvKR.rtbw", "KPvK.rtbz", "KRvKR.rtbw"}) {
        std::string name(file);
        int kind = name.compare(name.size() - 5, 5, ".rtbw") == 0 ? SYZYGY_WDL : SYZYGY_DTZ;
        syzygy_material m;
        ASSERT_TRUE(syzygy_parse_name(name.substr(0, name.size() - 5), &m));
        const std::string original = read_file(DATA_DIR + "/" + name);
        int refused = 0;
        for (int round = 0; round < 120; round++) {
            std::string bytes = original;
            int changes = 1 + (int)(random() % 4);
            // Offsets run from 4 to 99, or to the last byte of a shorter file. A new byte may
            // equal the old one, so a round without a cut is not certain to be refused.
            for (int c = 0; c < changes; c++) {
                // Mostly the header and the compressed-data headers after it, past the magic.
                size_t at = 4 + random() % std::min<size_t>(bytes.size() - 4, 96);
                bytes[at] = (char)(random() & 0xFF);
            }
            // Rounds 0, 5, ... 115 lose 64 to 256 bytes in steps of 64. These 24 rounds are the
            // minimum of refusals expected below.
            if (round % 5 == 0) bytes.resize(bytes.size() - 64 * (1 + random() % 4));
            write_file(dir + "/" + name, bytes);
            refused += !syzygy_file_problem(dir + "/" + name, m, kind).empty();
        }
        EXPECT_GE(refused, 24) << name;  // at least every shortened copy
    }
    remove_tree(dir);
}
