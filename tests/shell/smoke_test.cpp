/*
 * Runs the engine for one short uci exchange and checks its exit status, greeting and closing
 * line.
 */
#include <gtest/gtest.h>

#include "support/engine_process.h"

TEST(EngineSmoke, AnswersUciAndExits) {
    engine_run_result run = engine_run("uci\nquit\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), "Orlax 05/11/03 UCI by Narvelle");
    EXPECT_EQ(run.lines.back(), "uciok");
}
