// The directory lists of the path options, under both separator rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/paths.h"

namespace {

typedef std::vector<std::string> names;

TEST(Paths, SplitPathUnderBothRules) {
    // Blanks around a name are trimmed and empty or "<empty>" entries dropped, so "/a::<empty>:/b"
    // gives /a and /b under both rules. Once a semicolon is present the second rule splits at
    // semicolons only, which keeps the colon in "C:\tb".
    const struct {
        const char* text;
        names colons;      // PATH_COLONS
        names semicolons;  // PATH_SEMICOLONS_OR_COLONS
    } cases[] = {
        {"<empty>", {}, {}},
        {"", {}, {}},
        {" /a : /b ", {"/a", "/b"}, {"/a", "/b"}},
        {"/a::<empty>:/b", {"/a", "/b"}, {"/a", "/b"}},
        {"C:\\tb;D:\\more", {"C", "\\tb;D", "\\more"}, {"C:\\tb", "D:\\more"}},
        {"/a;/b:/c", {"/a;/b", "/c"}, {"/a", "/b:/c"}},
        {"\t/x\t", {"/x"}, {"/x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_path(c.text, PATH_COLONS), c.colons) << c.text;
        EXPECT_EQ(split_path(c.text, PATH_SEMICOLONS_OR_COLONS), c.semicolons) << c.text;
    }
    // A null path gives an empty list.
    EXPECT_TRUE(split_path(nullptr, PATH_COLONS).empty());
}

// An existing directory whose name holds ':' is one name under the second rule.
TEST(Paths, ADirectoryWithAColonIsOneName) {
    std::string dir = testing::TempDir() + "orlax:paths";
    // The directory has to exist, since the one-name result below depends on it.
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    EXPECT_TRUE(path_is_directory(dir));
    EXPECT_EQ(split_path(dir.c_str(), PATH_SEMICOLONS_OR_COLONS), names{dir});
    // Exactly two names come out only if the temporary directory's own path holds no colon.
    EXPECT_EQ(split_path(dir.c_str(), PATH_COLONS).size(), 2u);
    EXPECT_FALSE(path_is_directory(dir + "/none"));
    rmdir(dir.c_str());
}

}  // namespace
