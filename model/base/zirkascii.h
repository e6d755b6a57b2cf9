// Byte-string helpers shared by the readers of names and outside text.
// Case folding touches A-Z and a-z only; every byte is compared as unsigned char.
#pragma once

#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

// Blanks and control bytes: everything with a value of 32 or less.
inline bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperAsciiChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline AnsiString LowerAscii(std::string_view s) {
  AnsiString r(s);
  for (char& c : r) c = LowerAsciiChar(c);
  return r;
}

inline AnsiString UpperAscii(std::string_view s) {
  AnsiString r(s);
  for (char& c : r) c = UpperAsciiChar(c);
  return r;
}

inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
  return true;
}

inline bool StartsWithAscii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// Strips bytes of value 32 or less from both ends.
inline std::string_view TrimBlanksView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankByte(s[b])) ++b;
  while (e > b && IsBlankByte(s[e - 1])) --e;
  return s.substr(b, e - b);
}

inline AnsiString TrimBlanks(std::string_view s) { return AnsiString(TrimBlanksView(s)); }

inline bool IsHexDigitChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zirk
