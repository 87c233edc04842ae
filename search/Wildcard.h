#pragma once
// File masks: the ";"-separated list the user types, and the wildcard match
// of its masks against a file name.
//
// Matching rules of a mask:
//   "*"   matches any run of characters, the empty run included.
//   "?"   matches exactly one character: one byte of ASCII, one whole
//         multi-byte character, or one byte that starts no valid sequence.
//   Case is ignored: ASCII letters by the ASCII rule whatever the locale,
//   every other letter by the C library's case mappings (towupper, then
//   towlower) in the LC_CTYPE locale, so the letters of every script the
//   locale knows match their capitals, and the final sigma matches the
//   small and the capital sigma.
//   A byte that starts no valid sequence matches only the same byte.
//   "*.*" matches every name, with or without a dot.
//   Any other character matches only itself ("[", "]" and "\" are ordinary).
// Characters are read in the character set of the LC_CTYPE locale, which
// UseUtf8FileNames sets at start-up (in the "C" locale every byte above 127
// is such an invalid byte).
// Some known edge cases:
//   - An empty mask (an empty piece of the list) matches nothing: the list
//     leaves it out.
//   - An ASCII letter never matches a character beyond ASCII, even one the
//     locale folds onto it (the dotless "ı" is no "i", the Kelvin sign no
//     "k"), and sequences past U+10FFFF count as invalid bytes.
//   - "*.txt" needs the dot: it does not match "txt" or "atxt".
//   - A mask holding "/" matches nothing, since a name never holds one.
//   - The match is linear in the mask's length times the name's, however
//     many stars the mask holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Sets LC_CTYPE from the environment, or to C.UTF-8 when the environment's
// character set is not UTF-8: the window shows file names as UTF-8 whatever
// the locale, so the masks must read them the same way. Call it once at
// start-up, before any other thread runs.
void UseUtf8FileNames();

// A search's masks, compiled once: each knows its cheapest test ("*.*"
// matches every name; a star and a plain ASCII ending is a comparison of
// the name's end), so no name pays for working that out again.
class TMaskList {
public:
  // The masks of the list Masks (see SplitMasks), empty ones dropped.
  explicit TMaskList(std::string_view Masks);

  std::size_t Size() const { return FMasks.size(); }
  // True when Name matches mask number Index by the rules above.
  bool Matches(std::size_t Index, std::string_view Name) const;

private:
  enum TForm { mfEverything, mfEnding, mfGeneral };
  struct TMask {
    TForm Form;
    std::string Text;  // the ending for mfEnding, else the whole mask
  };
  static TMask Compile(std::string_view Mask);

  std::vector<TMask> FMasks;
};

// The masks of a mask list, in order: the list split at every ";", each piece
// trimmed of bytes 0 to 32 at both ends. A trailing ";" adds no piece; a
// leading ";", two ";" in a row or a piece of blanks give an empty mask
// (which matches nothing). An empty list gives no masks.
std::vector<std::string> SplitMasks(std::string_view Masks);
