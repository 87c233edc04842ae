/*
 * Checks the texts users get from the search's exceptions: what each exception class says, how a
 * message is punctuated for a report, and what is read back from an exception in flight. Three
 * tables drive three parameterised suites. Where a row needs an exception it carries a function
 * that throws it, and the test body catches it and compares the text.
 */
#include "SearchErrors.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TErrorCase {
  std::string Description;
  // A function and not an exception object, since the rows throw different classes that one column
  // could not hold without slicing them.
  std::function<void()> Raise;
  std::string Text;
};

class ErrorTextTest : public testing::TestWithParam<TErrorCase> {};

TEST_P(ErrorTextTest, CarriesItsText) {
  try {
    GetParam().Raise();
    // FAIL returns from the test without throwing, so the handler below does not take it for the
    // expected error.
    FAIL() << "nothing thrown";
  } catch (const EFinderError& Error) {
    EXPECT_EQ(std::string(Error.what()), GetParam().Text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, ErrorTextTest,
    testing::ValuesIn(std::vector<TErrorCase>{
        {"Create", [] { throw EFCreateError("SearchResults.txt"); },
         "Cannot create file SearchResults.txt"},
        {"Write", [] { throw EWriteError(); }, "Stream write error"},
        {"Memory", [] { throw EOutOfMemory(); }, "Out of memory"},
        {"ListInsert", [] { throw EListInsertError(); }, "Unable to insert a line"},
    }),
    [](const auto& Info) { return Info.param.Description; });

struct TReportCase {
  std::string Description;
  std::string Message;
  std::string Expected;
};

class ErrorReportTextTest : public testing::TestWithParam<TReportCase> {};

TEST_P(ErrorReportTextTest, AppendsDotAfterLaterCharacters) {
  EXPECT_EQ(ErrorReportText(GetParam().Message), GetParam().Expected);
}

// The rows sit on both sides of the dot in ASCII order: comma (0x2C) and dot (0x2E) get nothing
// added, while slash (0x2F) already does. HighByte ends in 0xA9, which is negative as a signed
// char, so its dot depends on comparing bytes as unsigned.
INSTANTIATE_TEST_SUITE_P(
    All, ErrorReportTextTest,
    testing::ValuesIn(std::vector<TReportCase>{
        {"Letter", "Stream write error", "Stream write error."},
        {"Digit", "Cannot create file /tmp/a1", "Cannot create file /tmp/a1."},
        {"Slash", "Cannot create file /tmp/", "Cannot create file /tmp/."},
        {"DotItself", "Done.", "Done."},
        {"Comma", "a,", "a,"},
        {"Blank", "a ", "a "},
        {"ExclamationMark", "Stop!", "Stop!"},
        {"HighByte", "caf\xC3\xA9", "caf\xC3\xA9."},
        {"Empty", "", ""},
    }),
    [](const auto& Info) { return Info.param.Description; });

struct TInFlightCase {
  std::string Description;
  std::function<void()> Raise;
  std::string Message;
};

class CurrentErrorMessageTest : public testing::TestWithParam<TInFlightCase> {};

TEST_P(CurrentErrorMessageTest, NamesTheExceptionInFlight) {
  try {
    GetParam().Raise();
    FAIL() << "nothing thrown";
  } catch (const std::exception&) {
    // The function takes no argument and finds the exception itself, so it has to be called inside
    // the handler.
    EXPECT_EQ(CurrentErrorMessage(), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, CurrentErrorMessageTest,
    testing::ValuesIn(std::vector<TInFlightCase>{
        {"BadAlloc", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"OurError", [] { throw EFCreateError("/x/y"); }, "Cannot create file /x/y"},
        {"OtherStandardError", [] { throw std::length_error("too long"); }, "too long"},
    }),
    [](const auto& Info) { return Info.param.Description; });

}  // namespace
