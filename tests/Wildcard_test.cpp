/*
 * Checks how file names are matched against masks and how a list of masks is split at semicolons.
 * Single masks are tried through OneMaskMatches, which builds a list of one, so the same code is
 * tested that serves longer lists. What counts as a character depends on the process-wide LC_CTYPE
 * locale, so each suite that matches non-ASCII names under a given locale sets it first, and the
 * suite that switches to "C" switches back after each test.
 */
#include "Wildcard.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TMaskCase {
  std::string Description;
  std::string Mask;
  std::string Name;
  bool Matches;
};

// The matcher reads characters in the LC_CTYPE locale; the names below are
// UTF-8, and C.UTF-8 is there on every Debian system.
void UseUtf8Locale() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }

// Whether Name matches Mask as the search matches it: a list of that one mask.
bool OneMaskMatches(std::string_view Mask, std::string_view Name) {
  const TMaskList List(Mask);
  // An empty mask is dropped from the list and leaves its size 0. The size is therefore tested
  // first, which keeps index 0 valid and makes an empty mask match nothing.
  return List.Size() == 1 && List.Matches(0, Name);
}

class MaskTest : public testing::TestWithParam<TMaskCase> {
 protected:
  // Once for the suite is enough, as none of its tests changes the locale.
  static void SetUpTestSuite() { UseUtf8Locale(); }
};

TEST_P(MaskTest, Matches) {
  const auto& Case = GetParam();
  EXPECT_EQ(OneMaskMatches(Case.Mask, Case.Name), Case.Matches)
      << "mask \"" << Case.Mask << "\" name \"" << Case.Name << "\"";
}

// Some literals are split, as in "a\xFF" "b", because a hex escape takes in every hex digit after
// it and would swallow the b. In the rows with malformed UTF-8 each byte counts as one character:
// the overlong C0 AF needs two question marks. The last row has many stars and a long name without
// a match, which would take extremely long if every way of sharing out the name between the stars
// were tried.
std::vector<TMaskCase> MaskCases() {
  return {
      {"StarDotExtension", "*.txt", "notes.txt", true},
      {"ExtensionNeedsItsDot", "*.txt", "notestxt", false},
      {"ExtensionIsAtTheEnd", "*.txt", "notes.txt.bak", false},
      {"StarMatchesEmptyRun", "*.txt", ".txt", true},
      {"CaseIgnoredAscii", "*.TXT", "Notes.tXt", true},
      {"StarDotStarMatchesNameWithoutDot", "*.*", "Makefile", true},
      {"StarDotStarMatchesDotFile", "*.*", ".hidden", true},
      {"StarAlone", "*", "anything at all", true},
      {"QuestionIsOneCharacter", "a?c", "abc", true},
      {"QuestionIsNotZeroCharacters", "a?c", "ac", false},
      {"QuestionIsNotTwoCharacters", "a?c", "abbc", false},
      {"QuestionMatchesWholeUtf8Character", "caf?", "caf\xC3\xA9", true},
      {"QuestionMatchesWholeFourByteCharacter", "?.png", "\xF0\x9F\x98\x80.png", true},
      {"CaseIgnoredLatin1", "\xC3\x89T\xC3\x89.txt", "\xC3\xA9t\xC3\xA9.TXT", true},
      {"CaseIgnoredLatinExtendedA", "\xC5\x81" "odz", "\xC5\x82" "odz", true},
      {"CaseIgnoredGreek", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", true},
      {"CaseIgnoredCyrillic", "\xD0\x96*", "\xD0\xB6\xD1\x83\xD0\xBA", true},
      {"CaseIgnoredCyrillicBeyondTheBasicAlphabet", "\xD2\x90.txt", "\xD2\x91.txt", true},
      {"CaseIgnoredGreekWithAccent", "\xCE\x86", "\xCE\xAC", true},
      {"FinalSigmaIsASigma", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", true},
      {"CaseIgnoredArmenian", "\xD4\xB1*", "\xD5\xA1\xD5\xA2", true},
      {"CaseIgnoredGeorgian", "\xE1\xB2\x90.txt", "\xE1\x83\x90.txt", true},
      {"CaseIgnoredFourByteLetters", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
      {"OhmSignIsAnOmega", "\xE2\x84\xA6", "\xCF\x89", true},
      {"DotlessIIsNoAsciiI", "\xC4\xB1", "i", false},
      {"DottedCapitalIIsNoAsciiI", "i", "\xC4\xB0", false},
      {"KelvinSignIsNoAsciiK", "\xE2\x84\xAA", "k", false},
      {"DifferentLettersDiffer", "\xC3\xA9", "\xC3\xA8", false},
      {"InvalidUtf8MatchesByteForByte", "a\xFF" "b", "a\xFF" "b", true},
      {"InvalidUtf8DiffersFromOtherByte", "a\xFF" "b", "a\xFE" "b", false},
      {"QuestionMatchesOneInvalidByte", "a?b", "a\xFF" "b", true},
      {"TruncatedSequenceIsSingleBytes", "??", "\xC3" "x", true},
      {"InvalidByteIsNotTheCharacterOfItsValue", "\xC3\xA9", "\xE9", false},
      {"InvalidBytesIgnoreNoCase", "\xC9", "\xE9", false},
      {"LoneContinuationByteMatchesItself", "a\x80" "b", "a\x80" "b", true},
      {"OverlongFormIsTwoBytes", "a??b", "a\xC0\xAF" "b", true},
      {"OverlongFormIsNoOneCharacter", "a?b", "a\xC0\xAF" "b", false},
      {"SurrogateIsThreeBytes", "a???b", "a\xED\xA0\x80" "b", true},
      {"SurrogateIsNoOneCharacter", "a?b", "a\xED\xA0\x80" "b", false},
      {"BeyondLastCodePointIsFourBytes", "a????b", "a\xF4\x90\x80\x80" "b", true},
      {"BeyondLastCodePointIsNoOneCharacter", "a?b", "a\xF4\x90\x80\x80" "b", false},
      {"FiveByteFormIsFiveBytes", "a?????b", "a\xF8\x88\x80\x80\x80" "b", true},
      {"EmptyMaskMatchesNothing", "", "a", false},
      {"BracketsAreOrdinary", "[ab].txt", "[ab].txt", true},
      {"BracketsAreNotAClass", "[ab].txt", "a.txt", false},
      {"SlashNeverMatches", "sub/*.txt", "a.txt", false},
      {"ManyStarsMatch", "*a*b*c*d*", "xxaxxbxxcxxdxx", true},
      {"ManyStarsLongNameNoMatch", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
       std::string(255, 'a'), false},
  };
}

// The descriptions become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(All, MaskTest, testing::ValuesIn(MaskCases()),
                         [](const auto& Info) { return Info.param.Description; });

// In the "C" locale nothing beyond ASCII is a character: every such byte
// matches only itself.
class MaskInCLocaleTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr); }
  // The locale belongs to the whole process, and tests that run later expect UTF-8 again.
  void TearDown() override { UseUtf8Locale(); }
};

TEST_F(MaskInCLocaleTest, EachByteBeyondAsciiIsOne) {
  // The last letter is two bytes in UTF-8, so here it takes two question marks and one is not
  // enough. ASCII letters still ignore case, as the last check shows.
  EXPECT_TRUE(OneMaskMatches("caf??", "caf\xC3\xA9"));
  EXPECT_FALSE(OneMaskMatches("caf?", "caf\xC3\xA9"));
  EXPECT_FALSE(OneMaskMatches("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(OneMaskMatches("*.TXT", "caf\xC3\xA9.txt"));
}

// An environment without a UTF-8 character set (LANG=C, say) still gets
// names read as UTF-8, as the window shows them.
TEST_F(MaskInCLocaleTest, FileNamesAreUtf8WhateverTheEnvironment) {
  const char* const Before = std::getenv("LC_ALL");
  // Copied before setenv, which may invalidate the text Before points to. After that Before is
  // only compared with null.
  const std::string Saved = Before ? Before : "";
  // LC_ALL outranks LC_CTYPE and LANG, so setting this one is enough to make the environment ask
  // for "C".
  setenv("LC_ALL", "C", 1);
  UseUtf8FileNames();
  // Put back before the checks, and removed if it was not set, since an empty variable is not the
  // same as none.
  if (Before) setenv("LC_ALL", Saved.c_str(), 1); else unsetenv("LC_ALL");
  EXPECT_TRUE(OneMaskMatches("CAF\xC3\x89.*", "caf\xC3\xA9.txt"));
  EXPECT_TRUE(OneMaskMatches("caf?", "caf\xC3\xA9"));
}

struct TSplitCase {
  std::string Description;
  std::string Masks;
  std::vector<std::string> Expected;
};

class SplitMasksTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitMasksTest, Splits) {
  EXPECT_EQ(SplitMasks(GetParam().Masks), GetParam().Expected);
}

// Only a semicolon at the very end adds no piece: "*.pas;" gives one mask, but ";*.pas" gives an
// empty one first. An empty text gives no pieces, while blanks alone give one empty piece. Control
// bytes are trimmed from the ends like blanks.
std::vector<TSplitCase> SplitCases() {
  return {
      {"One", "*.pas", {"*.pas"}},
      {"Three", "*.pas;*.dpr;*.dfm", {"*.pas", "*.dpr", "*.dfm"}},
      {"BlanksTrimmed", " *.pas ; *.dfm ", {"*.pas", "*.dfm"}},
      {"ControlBytesTrimmed", "\t*.a\x01;\r\n*.b", {"*.a", "*.b"}},
      {"InnerBlankKept", "my file.*", {"my file.*"}},
      {"TrailingSeparatorAddsNothing", "*.pas;", {"*.pas"}},
      {"LeadingSeparatorGivesEmpty", ";*.pas", {"", "*.pas"}},
      {"DoubleSeparatorGivesEmpty", "*.a;;*.b", {"*.a", "", "*.b"}},
      {"BlankPieceGivesEmpty", "*.a;   ;*.b", {"*.a", "", "*.b"}},
      {"EmptyListGivesNone", "", {}},
      {"BlanksAloneGiveOneEmpty", "   ", {""}},
  };
}

INSTANTIATE_TEST_SUITE_P(All, SplitMasksTest, testing::ValuesIn(SplitCases()),
                         [](const auto& Info) { return Info.param.Description; });

// A list answers every name as the mask alone does, each mask in its order,
// whatever form it takes; empty pieces are dropped.
TEST(TMaskList, CompiledMasksMatchAsTheMasksDo) {
  // Nine pieces with the last semicolon left aside would be wrong to expect: the empty one between
  // the two semicolons is dropped, which leaves the seven below.
  const TMaskList Masks("*.*; *.TXT ;;a?c*;*;x*.*;*ä;\xff*;");
  const std::vector<std::string> Pieces = {"*.*", "*.TXT", "a?c*", "*", "x*.*", "*ä", "\xff*"};
  // Stops the test on a mismatch, because the loop uses the indexes of Pieces on Masks.
  ASSERT_EQ(Masks.Size(), Pieces.size());
  // The names include an empty one, a bare extension with and without its dot, and a letter in
  // both cases, where a shortcut for a simple mask could differ from full matching.
  for (const char* Name : {"a.txt", "ABC.TXT", "abc", "x", "x.y", "Ä", "bä", "", ".txt", "txt"})
    for (std::size_t i = 0; i < Pieces.size(); ++i)
      EXPECT_EQ(Masks.Matches(i, Name), OneMaskMatches(Pieces[i], Name)) << Pieces[i] << " " << Name;
  EXPECT_EQ(TMaskList(" ; ;").Size(), 0u);
}

}  // namespace
