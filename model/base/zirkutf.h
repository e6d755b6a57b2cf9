// UTF-8 <-> UTF-16 conversions that never reject input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/zirktextbreaks.h"
#include "platform/zirktypes.h"

namespace zirk {

// Ill-formed sequences (bad lead or continuation bytes, overlong forms, surrogates,
// values above U+10FFFF) decode to U+FFFD, one per maximal bad subpart.
WideString Utf8ToWide(std::string_view s);
// Utf8ToWide into Out (replaced), which keeps its capacity for the next text.
void Utf8ToWideInto(std::string_view s, WideString& out);
// The length of Utf8ToWide(s), without making it.
size_t Utf16Length(std::string_view s);
// Puts Utf8ToWide(Utf8) at Out, which has room for Utf16Length(Utf8) units; returns the end.
char16_t* PutUtf16(char16_t* Out, std::string_view Utf8);

// Surrogate pairs join; a lone surrogate becomes U+FFFD.
AnsiString WideToUtf8(std::u16string_view s);

// The code point at Text[I], moving I onto its last unit: a surrogate pair joins, a lone
// surrogate gives U+FFFD.
inline uint32_t CodePointAt(std::u16string_view Text, size_t& I) {
  size_t units = 1;
  const char32_t cp = CodePointAt(Text, I, units);
  I += units - 1;
  return cp;
}

// Puts one scalar value as UTF-8 at Out and returns the end of what was put (1 to 4 bytes).
inline char* PutUtf8(char* Out, uint32_t Cp) {
  if (Cp < 0x80) {
    *Out++ = static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    *Out++ = static_cast<char>(0xC0 | (Cp >> 6));
    *Out++ = static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    *Out++ = static_cast<char>(0xE0 | (Cp >> 12));
    *Out++ = static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    *Out++ = static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    *Out++ = static_cast<char>(0xF0 | (Cp >> 18));
    *Out++ = static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    *Out++ = static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    *Out++ = static_cast<char>(0x80 | (Cp & 0x3F));
  }
  return Out;
}

// Appends one scalar value as UTF-8.
inline void AppendUtf8(AnsiString& Out, uint32_t Cp) {
  char bytes[4];
  Out.append(bytes, static_cast<size_t>(PutUtf8(bytes, Cp) - bytes));
}

// The length of WideToUtf8(S), without making it.
size_t Utf8Length(std::u16string_view S);
// Puts WideToUtf8(S) at Out, which has room for Utf8Length(S) bytes; returns the end.
char* PutUtf8(char* Out, std::u16string_view S);

// Puts one code point as UTF-16 at Out (U+FFFD for values that are not scalar values)
// and returns the end of what was put (1 or 2 units).
inline char16_t* PutUtf16(char16_t* Out, uint32_t Cp) {
  if (!IsScalarValue(Cp)) Cp = 0xFFFD;
  if (Cp < 0x10000) {
    *Out++ = static_cast<char16_t>(Cp);
  } else {
    *Out++ = HighSurrogateOf(Cp);
    *Out++ = LowSurrogateOf(Cp);
  }
  return Out;
}

// Appends one code point as UTF-16 (U+FFFD for values that are not scalar values).
void AppendCodePoint(WideString& out, uint32_t cp);

}  // namespace zirk
