#pragma once
// File masks: the ";"-separated list the user types, and the wildcard match
// of one mask against one file name.
//
// Matching rules of MatchesMask:
//   "*"   matches any run of characters, the empty run included.
//   "?"   matches exactly one character: one byte of ASCII, one whole UTF-8
//         sequence, or one byte that is not part of a valid UTF-8 sequence.
//   Case is ignored for ASCII letters and, in UTF-8 names, for the letters
//   of Latin-1 and Latin Extended-A and the basic Greek and Cyrillic
//   alphabets; every other character, and every byte of a name that is not
//   valid UTF-8, must match exactly.
//   "*.*" matches every name, with or without a dot.
//   Any other character matches only itself ("[", "]" and "\" are ordinary).
// Some known edge cases:
//   - An empty mask matches nothing.
//   - "*.txt" needs the dot: it does not match "txt" or "atxt".
//   - A mask holding "/" matches nothing, since a name never holds one.
//   - The match is linear in the mask's length times the name's, however
//     many stars the mask holds.

#include <string>
#include <string_view>
#include <vector>

// True when Name matches Mask by the rules above.
bool MatchesMask(std::string_view Mask, std::string_view Name);

// The masks of a mask list, in order: the list split at every ";", each piece
// trimmed of bytes 0 to 32 at both ends. A trailing ";" adds no piece; a
// leading ";", two ";" in a row or a piece of blanks give an empty mask
// (which matches nothing). An empty list gives no masks.
std::vector<std::string> SplitMasks(std::string_view Masks);
