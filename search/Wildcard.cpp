#include "Wildcard.h"

#include <cstdint>

namespace {

// A decoded character: a Unicode code point, or, for a byte that does not
// start a valid UTF-8 sequence, a value above the code point range so that
// it only ever equals the same byte.
struct TUnit {
  std::uint32_t Value;
  std::size_t Length;
};

constexpr std::uint32_t InvalidByteBase = 0x110000;

bool IsContinuation(unsigned char Byte) { return (Byte & 0xC0) == 0x80; }

TUnit DecodeMultiByte(std::string_view Text, std::size_t Pos) {
  const auto Lead = static_cast<unsigned char>(Text[Pos]);
  const TUnit Invalid{InvalidByteBase + Lead, 1};
  std::size_t Length;
  std::uint32_t Value;
  std::uint32_t Minimum;
  if (Lead >= 0xC2 && Lead <= 0xDF) { Length = 2; Value = Lead & 0x1F; Minimum = 0x80; }
  else if (Lead >= 0xE0 && Lead <= 0xEF) { Length = 3; Value = Lead & 0x0F; Minimum = 0x800; }
  else if (Lead >= 0xF0 && Lead <= 0xF4) { Length = 4; Value = Lead & 0x07; Minimum = 0x10000; }
  else return Invalid;
  if (Pos + Length > Text.size()) return Invalid;
  for (std::size_t i = 1; i < Length; ++i) {
    const auto Byte = static_cast<unsigned char>(Text[Pos + i]);
    if (!IsContinuation(Byte)) return Invalid;
    Value = (Value << 6) | (Byte & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (Value < Minimum || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF))
    return Invalid;
  return {Value, Length};
}

TUnit Decode(std::string_view Text, std::size_t Pos) {
  const auto Byte = static_cast<unsigned char>(Text[Pos]);
  if (Byte < 0x80) return {Byte, 1};
  return DecodeMultiByte(Text, Pos);
}

bool InRange(std::uint32_t C, std::uint32_t First, std::uint32_t Last) {
  return C >= First && C <= Last;
}

// Latin Extended-A pairs capitals and small letters as (even, odd) or
// (odd, even) neighbours, depending on the block.
std::uint32_t FoldLatinExtendedA(std::uint32_t C) {
  if (InRange(C, 0x100, 0x12F) || InRange(C, 0x132, 0x137) || InRange(C, 0x14A, 0x177))
    return C | 1;
  if (InRange(C, 0x139, 0x148) || InRange(C, 0x179, 0x17E))
    return (C & 1) ? C + 1 : C;
  if (C == 0x178) return 0xFF;
  return C;
}

char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

std::uint32_t FoldCase(std::uint32_t C) {
  if (C < 0x80) return static_cast<unsigned char>(AsciiLower(static_cast<char>(C)));
  if (InRange(C, 0xC0, 0xDE) && C != 0xD7) return C + 32;
  if (InRange(C, 0x100, 0x17F)) return FoldLatinExtendedA(C);
  if (InRange(C, 0x391, 0x3A9) && C != 0x3A2) return C + 32;
  if (C == 0x3C2) return 0x3C3;  // final sigma is a small sigma
  if (InRange(C, 0x410, 0x42F)) return C + 32;
  if (InRange(C, 0x400, 0x40F)) return C + 80;
  return C;
}

bool IsPlainAscii(std::string_view Text) {
  for (const char C : Text)
    if (static_cast<unsigned char>(C) >= 0x80 || C == '*' || C == '?') return false;
  return true;
}

// True when Name ends with Ending, ASCII case ignored. A byte of a UTF-8
// sequence or an invalid byte never equals an ASCII one, so no decoding is
// needed.
bool EndsWithIgnoringCase(std::string_view Name, std::string_view Ending) {
  if (Name.size() < Ending.size()) return false;
  const std::size_t Start = Name.size() - Ending.size();
  for (std::size_t i = 0; i < Ending.size(); ++i) {
    if (AsciiLower(Name[Start + i]) != AsciiLower(Ending[i])) return false;
  }
  return true;
}

}  // namespace

bool MatchesMask(std::string_view Mask, std::string_view Name) {
  if (Mask.empty()) return false;
  if (Mask == "*.*") return true;
  // Most masks are a star and a plain ending ("*.txt"), and every name of a
  // walk meets them.
  if (Mask.front() == '*' && IsPlainAscii(Mask.substr(1)))
    return EndsWithIgnoringCase(Name, Mask.substr(1));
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
    if (m < Mask.size()) {
      const TUnit NameUnit = Decode(Name, s);
      const TUnit MaskUnit = Decode(Mask, m);
      if (Mask[m] == '?' || FoldCase(MaskUnit.Value) == FoldCase(NameUnit.Value)) {
        m += MaskUnit.Length;
        s += NameUnit.Length;
        continue;
      }
    }
    if (StarMask == std::string_view::npos) return false;
    m = StarMask;
    StarName += Decode(Name, StarName).Length;
    s = StarName;
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

namespace {

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  return Text;
}

}  // namespace

std::vector<std::string> SplitMasks(std::string_view Masks) {
  std::vector<std::string> Result;
  while (!Masks.empty()) {
    const auto Separator = Masks.find(';');
    if (Separator == std::string_view::npos) {
      Result.emplace_back(Trim(Masks));
      break;
    }
    Result.emplace_back(Trim(Masks.substr(0, Separator)));
    Masks.remove_prefix(Separator + 1);
  }
  return Result;
}
