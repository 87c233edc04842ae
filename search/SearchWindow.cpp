/*
 * Words the hit count as status text, in a new string or a reused one.
 */
#include "SearchWindow.h"

#include <charconv>
#include <iterator>

std::string FoundText(int Count) {
  std::string Text;
  FormatFoundText(Count, Text);
  return Text;
}

void FormatFoundText(int Count, std::string& Text) {
  // A 32-bit int takes at most 11 characters, sign included.
  char Digits[16];
  const auto Converted = std::to_chars(std::begin(Digits), std::end(Digits), Count);
  Text.assign(Digits, Converted.ptr).append(" files found.");
}
