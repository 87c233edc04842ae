/*
 * Runs two path helpers over tables of paths, where each row becomes a test of its own and both
 * suites share one row type.
 */
#include "PathText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TPathCase {
  // Becomes the test's name, so it must be unique within its suite and hold only letters, digits
  // and underscores.
  std::string Description;
  std::string Path;
  std::string Expected;
};

class AddBackslashTest : public testing::TestWithParam<TPathCase> {};

TEST_P(AddBackslashTest, Appends) { EXPECT_EQ(AddBackslash(GetParam().Path), GetParam().Expected); }

// A separator is added only where the path does not end in one: "src" grows to "src/", "/" stays,
// and an empty path becomes "/".
INSTANTIATE_TEST_SUITE_P(All, AddBackslashTest,
                         testing::ValuesIn(std::vector<TPathCase>{
                             {"Plain", "/home/ann", "/home/ann/"},
                             {"AlreadyEnds", "/home/ann/", "/home/ann/"},
                             {"Root", "/", "/"},
                             {"Empty", "", "/"},
                             {"Relative", "src", "src/"},
                         }),
                         [](const auto& Info) { return Info.param.Description; });

class DirectoryPartTest : public testing::TestWithParam<TPathCase> {};

TEST_P(DirectoryPartTest, Extracts) {
  const std::string& Path = GetParam().Path;
  // The helper returns a count of leading characters, so the text is cut here to compare it.
  EXPECT_EQ(Path.substr(0, DirectoryPartLength(Path)), GetParam().Expected);
}

// The separator before the last name is dropped, giving 9 for "/home/ann/src", but kept for the
// root (1 for "/home") and when doubled (7 for "/home//ann"). Without a separator the length is 0.
INSTANTIATE_TEST_SUITE_P(All, DirectoryPartTest,
                         testing::ValuesIn(std::vector<TPathCase>{
                             {"ParentOfFolder", "/home/ann/src", "/home/ann"},
                             {"FolderBelowRoot", "/home", "/"},
                             {"TrailingSeparator", "/home/ann/", "/home/ann"},
                             {"Root", "/", "/"},
                             {"DoubleSeparatorKept", "/home//ann", "/home//"},
                             {"LeadingDoubleSeparator", "//x", "//"},
                             {"NoSeparator", "src", ""},
                             {"Empty", "", ""},
                             {"Relative", "src/lib", "src"},
                         }),
                         [](const auto& Info) { return Info.param.Description; });

}  // namespace
