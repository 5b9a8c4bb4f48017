// "Use NNUE" and "EvalFile" over the real binary: a good file is loaded; a missing, truncated,
// damaged or wrong-shape one is named on an "info string" line, the built-in network stays in
// use and the engine searches on.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/engine_process.h"

namespace {

// Drives the real binary through whole UCI sessions to see which network its evaluation uses after
// different "EvalFile" settings. A session with no option set gives the built-in network's
// "network" line as the baseline. Broken copies of the test network must each be reported with
// their reason and leave that line unchanged, while the intact file must change it and
// "<internal>" must restore it. The path depends on the build defining ORLAX_SOURCE_DIR as a
// string.
const std::string TEST_NET = std::string(ORLAX_SOURCE_DIR) + "/tests/data/nnue_test.nnue";

bool starts(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

// The "network V" line of the "eval" command for the start position after the given options.
std::vector<std::string> session(const std::string& options) {
    // The given options are sent before "Use NNUE" is switched on and before "eval", so the
    // printed value reflects them. All output lines are returned, and callers pick theirs with
    // line_starting().
    engine_run_result run = engine_run("uci\n" + options + "isready\nsetoption name Use NNUE value true\n"
                                       "position startpos\neval\ngo depth 3\nisready\n",
                                       {}, 60000);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    return run.lines;
}

// Returns the first match, or "" when there is none, so the tests compare with "" to check that a
// line is present or absent.
std::string line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (starts(line, prefix)) return line;
    }
    return "";
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

}  // namespace

TEST(NnueE2e, BadEvalFilesKeepTheBuiltInNetwork) {
    std::vector<std::string> builtin = session("");
    std::string builtin_value = line_starting(builtin, "network ");
    ASSERT_NE(builtin_value, "");
    EXPECT_NE(line_starting(builtin, "bestmove "), "");
    // The baseline must print no such line, so that a line found in the later sessions can be put
    // down to their EvalFile setting.
    EXPECT_EQ(line_starting(builtin, "info string network"), "");

    std::ifstream in(TEST_NET, std::ios::binary);
    std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops here if the test network could not be read, and keeps the fixed offsets used below
    // inside the data.
    ASSERT_GT(good.size(), 1000u);
    char directory[] = "/tmp/orlax-nnue-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string dir = directory;
    std::vector<char> truncated(good.begin(), good.begin() + good.size() / 3);
    std::vector<char> damaged = good;
    // Flips a single bit and keeps the length, so the file cannot be refused as truncated and only
    // its content gives it away.
    damaged[good.size() - 7] ^= 0x01;
    std::vector<char> shape = good;
    shape[16] = (char)128;
    shape[17] = 0;
    write_file(dir + "/truncated.nnue", truncated);
    write_file(dir + "/damaged.nnue", damaged);
    write_file(dir + "/shape.nnue", shape);

    struct bad_case {
        std::string path;
        std::string reason;
    };
    // The last row names the directory itself: it exists but cannot be read as a file, and must
    // give the same reason as a missing one.
    const bad_case cases[] = {
        {dir + "/missing.nnue", "cannot be read"},
        {dir + "/truncated.nnue", "is truncated"},
        {dir + "/damaged.nnue", "is damaged"},
        {dir + "/shape.nnue", "has the wrong shape"},
        {dir, "cannot be read"},
    };
    for (const bad_case& c : cases) {
        std::vector<std::string> lines = session("setoption name EvalFile value " + c.path + "\n");
        EXPECT_EQ(line_starting(lines, "info string network"),
                  "info string network file " + c.path + " " + c.reason + ": the built-in network stays in use");
        // The same value as the baseline shows that the refused file left nothing behind in the
        // evaluation.
        EXPECT_EQ(line_starting(lines, "network "), builtin_value) << c.path;
        EXPECT_NE(line_starting(lines, "bestmove "), "") << c.path;
    }

    // A sound file takes over, and "<internal>" brings the built-in network back.
    std::vector<std::string> loaded = session("setoption name EvalFile value " + TEST_NET + "\n");
    EXPECT_EQ(line_starting(loaded, "info string network"), "info string network " + TEST_NET + " loaded");
    // The 6 belongs to the contents of nnue_test.nnue, so replacing that file means updating this
    // number.
    EXPECT_EQ(line_starting(loaded, "network "), "network 6 (side to move, before the draw rules)");
    // Loads the test network first, so "<internal>" has to undo a real change and not merely
    // confirm the default.
    std::vector<std::string> back = session("setoption name EvalFile value " + TEST_NET +
                                            "\nisready\nsetoption name EvalFile value <internal>\n");
    EXPECT_EQ(line_starting(back, "network "), builtin_value);

    // missing.nnue was never created, so these three are all the files there are; rmdir() succeeds
    // only on an empty directory.
    for (const char* name : {"/truncated.nnue", "/damaged.nnue", "/shape.nnue"}) remove((dir + name).c_str());
    rmdir(directory);
}
