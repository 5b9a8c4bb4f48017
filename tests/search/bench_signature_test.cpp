// The bench node count is the engine's signature: it changes only when the search or the
// evaluation is meant to behave differently (update the number in the same commit then).
#include <gtest/gtest.h>

#include <string>

#include "support/engine_process.h"
#include "support/referee.h"

static const long long BENCH_SIGNATURE = 5137819;
// The same positions and depth with the Modern search ("orlax bench modern").
static const long long BENCH_MODERN_SIGNATURE = 543337;

static long long bench_nodes(const std::vector<std::string>& args) {
    engine_run_result run = engine_run("", args, 240000);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.lines.empty()) return -1;
    std::vector<std::string> words = split_words(run.lines.back());
    EXPECT_EQ(words.size(), 4u) << run.lines.back();
    if (words.size() != 4u) return -1;
    EXPECT_EQ(words[1], "nodes");
    EXPECT_EQ(words[3], "nps");
    return std::stoll(words[0]);
}

TEST(BenchSignature, ModernNodeCountIsUnchanged) { EXPECT_EQ(bench_nodes({"bench", "modern"}), BENCH_MODERN_SIGNATURE); }

TEST(BenchSignature, NodeCountIsUnchanged) {
    engine_run_result run = engine_run("", {"bench"}, 240000);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.lines.empty());
    std::vector<std::string> words = split_words(run.lines.back());
    ASSERT_EQ(words.size(), 4u) << run.lines.back();
    EXPECT_EQ(words[1], "nodes");
    EXPECT_EQ(words[3], "nps");
    EXPECT_EQ(std::stoll(words[0]), BENCH_SIGNATURE);
}
