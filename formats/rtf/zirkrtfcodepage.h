// Escaped bytes of an RTF file in a Windows code page other than 1252 and the Mac one,
// decoded through the system's converter (iconv); multi-byte code pages (the double-byte
// ones, UTF-8) take a lead byte and the bytes after it as one character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/zirktypes.h"

namespace zirk {

// The code pages read through tables of their own (the system's converter is not asked).
inline constexpr int32_t CodePageWindowsLatin = 1252;
inline constexpr int32_t CodePageMacRoman = 10000;
inline constexpr int32_t CodePageUtf8 = 65001;

// The code page a font's \fcharset stands for; 0 when it names none (default, symbol).
int32_t CodePageOfCharset(int32_t Charset);
// The character a Mac OS Roman byte stands for.
char16_t MacRomanChar(uint8_t Byte);
// Text in the Symbol font, or the bullets of Wingdings, written as the private-use codes
// U+F020 to U+F0FF that stand for the font's glyphs: each becomes the character the glyph
// shows. Other fonts and other characters are left as they are.
void MapSymbolFontText(std::string_view FontName, WideString& Text);

class TRTFCodePages {
 public:
  TRTFCodePages() = default;
  ~TRTFCodePages();
  TRTFCodePages(const TRTFCodePages&) = delete;
  TRTFCodePages& operator=(const TRTFCodePages&) = delete;

  // Appends the character Byte completes to Out. A lead byte of a multi-byte code page
  // waits for the bytes after it; a byte the code page does not have gives U+FFFD. False
  // (and nothing appended) when the system does not convert CodePage.
  bool Decode(int32_t CodePage, uint8_t Byte, WideString& Out);
  bool LeadPending() const { return !FLead.empty(); }
  void Reset() { FLead.clear(); }
  // A lead byte without the bytes it needs becomes U+FFFD.
  void EndLead(WideString& Out);
  // All of Bytes; false when the system does not convert CodePage.
  bool DecodeAll(int32_t CodePage, std::string_view Bytes, WideString& Out);

 private:
  // The converter from CodePage to UTF-16, opened on first use; null when there is none.
  void* Converter(int32_t CodePage);
  // 1 converted, 0 incomplete, -1 invalid.
  int Convert(void* Converter, const char* Bytes, size_t Count, WideString& Out);

  std::unordered_map<int32_t, void*> FConverters;
  // The longest character a code page spells in bytes (UTF-8's).
  static constexpr size_t MaxSequence = 4;
  std::string FLead;  // the bytes of a character begun
  int32_t FLeadPage = 0;
};

}  // namespace zirk
