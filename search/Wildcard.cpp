#include "Wildcard.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>

namespace {

// One character of a name or mask: a code point with the length of its
// sequence, or a byte that starts no valid sequence, which only ever equals
// the same byte.
struct TUnit {
  std::uint32_t Value;
  std::size_t Length;
  bool IsByte;
};

constexpr std::uint32_t LastCodePoint = 0x10FFFF;

bool IsAscii(char C) { return static_cast<unsigned char>(C) < 0x80; }

char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

TUnit Decode(std::string_view Text, std::size_t Pos) {
  const auto Byte = static_cast<unsigned char>(Text[Pos]);
  if (Byte < 0x80) return {Byte, 1, false};
  std::mbstate_t State{};
  wchar_t Character = 0;
  const std::size_t Length = std::mbrtowc(&Character, Text.data() + Pos, Text.size() - Pos, &State);
  // The C library also takes the old five- and six-byte forms and values past
  // U+10FFFF; neither is a character.
  const bool Valid = Length != static_cast<std::size_t>(-1) && Length != static_cast<std::size_t>(-2) &&
                     static_cast<std::uint32_t>(Character) <= LastCodePoint;
  if (!Valid) return {Byte, 1, true};
  return {static_cast<std::uint32_t>(Character), Length, false};
}

// Going up and then down puts into one class the letters that map only one
// way: the final sigma has only a capital, the ohm sign only a small letter.
// A character beyond ASCII that folds onto an ASCII letter (the dotless i,
// the Kelvin sign) keeps to itself, so ASCII letters only ever match ASCII
// letters and the match of "*.txt" needs no decoding.
std::uint32_t FoldCase(std::uint32_t Character) {
  const auto Folded = static_cast<std::uint32_t>(std::towlower(std::towupper(static_cast<wint_t>(Character))));
  return Folded < 0x80 ? Character : Folded;
}

bool SameCharacter(const TUnit& Mask, const TUnit& Name) {
  if (Mask.IsByte || Name.IsByte) return Mask.IsByte == Name.IsByte && Mask.Value == Name.Value;
  return Mask.Value == Name.Value || FoldCase(Mask.Value) == FoldCase(Name.Value);
}

// Whether the mask's character at M matches the name's at S, and how far each
// moves on when it does.
bool MatchOne(std::string_view Mask, std::size_t& M, std::string_view Name, std::size_t& S) {
  if (IsAscii(Mask[M]) && IsAscii(Name[S])) {
    if (Mask[M] != '?' && AsciiLower(Mask[M]) != AsciiLower(Name[S])) return false;
    ++M;
    ++S;
    return true;
  }
  const TUnit NameUnit = Decode(Name, S);
  if (Mask[M] == '?') {
    ++M;
    S += NameUnit.Length;
    return true;
  }
  // An ASCII character never equals a byte or character beyond ASCII.
  if (IsAscii(Mask[M]) || IsAscii(Name[S])) return false;
  const TUnit MaskUnit = Decode(Mask, M);
  if (!SameCharacter(MaskUnit, NameUnit)) return false;
  M += MaskUnit.Length;
  S += NameUnit.Length;
  return true;
}

bool IsPlainAscii(std::string_view Text) {
  return std::ranges::all_of(Text, [](char C) { return IsAscii(C) && C != '*' && C != '?'; });
}

// True when Name ends with Ending, ASCII case ignored. A byte of a UTF-8
// sequence or an invalid byte never equals an ASCII one, so no decoding is
// needed.
bool EndsWithIgnoringCase(std::string_view Name, std::string_view Ending) {
  return Name.size() >= Ending.size() &&
         std::equal(Ending.begin(), Ending.end(), Name.end() - Ending.size(),
                    [](char A, char B) { return AsciiLower(A) == AsciiLower(B); });
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  return Text;
}

}  // namespace

TMaskList::TMaskList(std::string_view Masks) {
  for (const std::string& Mask : SplitMasks(Masks))
    if (!Mask.empty()) FMasks.push_back(Compile(Mask));
}

TMaskList::TMask TMaskList::Compile(std::string_view Mask) {
  if (Mask == "*.*") return {mfEverything, std::string(Mask)};
  // Most masks are a star and a plain ending ("*.txt"), and every name of a
  // walk meets them.
  if (Mask.starts_with('*') && IsPlainAscii(Mask.substr(1)))
    return {mfEnding, std::string(Mask.substr(1))};
  return {mfGeneral, std::string(Mask)};
}

bool TMaskList::Matches(std::size_t Index, std::string_view Name) const {
  const TMask& Compiled = FMasks[Index];
  switch (Compiled.Form) {
    case mfEverything: return true;
    case mfEnding: return EndsWithIgnoringCase(Name, Compiled.Text);
    case mfGeneral: break;
  }
  const std::string_view Mask = Compiled.Text;
  // Greedy match that, on a mismatch, lets the last star swallow one more
  // character: earlier stars never need revisiting, so the cost stays
  // linear in the product of the lengths.
  std::size_t m = 0, s = 0;
  std::size_t StarMask = std::string_view::npos, StarName = 0;
  while (s < Name.size()) {
    if (m < Mask.size() && Mask[m] == '*') {
      StarMask = ++m;
      StarName = s;
      continue;
    }
    if (m < Mask.size() && MatchOne(Mask, m, Name, s)) continue;
    if (StarMask == std::string_view::npos) return false;
    m = StarMask;
    StarName += Decode(Name, StarName).Length;
    s = StarName;
  }
  return Mask.find_first_not_of('*', m) == std::string_view::npos;
}

std::vector<std::string> SplitMasks(std::string_view Masks) {
  std::vector<std::string> Result;
  while (!Masks.empty()) {
    const std::size_t Separator = std::min(Masks.find(';'), Masks.size());
    Result.emplace_back(Trim(Masks.substr(0, Separator)));
    Masks.remove_prefix(std::min(Separator + 1, Masks.size()));
  }
  return Result;
}

void UseUtf8FileNames() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}
