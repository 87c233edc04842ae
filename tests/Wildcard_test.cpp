#include "Wildcard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TMaskCase {
  std::string Description;
  std::string Mask;
  std::string Name;
  bool Matches;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TMaskCase& Case, std::ostream* Out) { *Out << Case.Description; }

class MaskTest : public testing::TestWithParam<TMaskCase> {};

TEST_P(MaskTest, Matches) {
  const auto& Case = GetParam();
  EXPECT_EQ(MatchesMask(Case.Mask, Case.Name), Case.Matches)
      << "mask \"" << Case.Mask << "\" name \"" << Case.Name << "\"";
}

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
      {"DifferentLettersDiffer", "\xC3\xA9", "\xC3\xA8", false},
      {"InvalidUtf8MatchesByteForByte", "a\xFF" "b", "a\xFF" "b", true},
      {"InvalidUtf8DiffersFromOtherByte", "a\xFF" "b", "a\xFE" "b", false},
      {"QuestionMatchesOneInvalidByte", "a?b", "a\xFF" "b", true},
      {"TruncatedSequenceIsSingleBytes", "??", "\xC3" "x", true},
      {"EmptyMaskMatchesNothing", "", "a", false},
      {"BracketsAreOrdinary", "[ab].txt", "[ab].txt", true},
      {"BracketsAreNotAClass", "[ab].txt", "a.txt", false},
      {"SlashNeverMatches", "sub/*.txt", "a.txt", false},
      {"ManyStarsMatch", "*a*b*c*d*", "xxaxxbxxcxxdxx", true},
      {"ManyStarsLongNameNoMatch", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b",
       std::string(255, 'a'), false},
  };
}

INSTANTIATE_TEST_SUITE_P(All, MaskTest, testing::ValuesIn(MaskCases()),
                         [](const auto& Info) { return Info.param.Description; });

struct TSplitCase {
  std::string Description;
  std::string Masks;
  std::vector<std::string> Expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TSplitCase& Case, std::ostream* Out) { *Out << Case.Description; }

class SplitMasksTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitMasksTest, Splits) {
  EXPECT_EQ(SplitMasks(GetParam().Masks), GetParam().Expected);
}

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

}  // namespace
