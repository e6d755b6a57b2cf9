// Escaped bytes of an RTF file in a Windows code page other than 1252 and the Mac one,
// decoded through the system's converter (iconv); double-byte code pages take a lead byte
// and the byte after it as one character.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/zirktypes.h"

namespace zirk {

// The code pages read through tables of their own (the system's converter is not asked).
inline constexpr int32_t CodePageWindowsLatin = 1252;
inline constexpr int32_t CodePageMacRoman = 10000;

// The code page a font's \fcharset stands for; 0 when it names none (default, symbol).
int32_t CodePageOfCharset(int32_t Charset);

class TRTFCodePages {
 public:
  TRTFCodePages() = default;
  ~TRTFCodePages();
  TRTFCodePages(const TRTFCodePages&) = delete;
  TRTFCodePages& operator=(const TRTFCodePages&) = delete;

  // Appends the character Byte completes to Out. A lead byte of a double-byte code page
  // waits for the next byte; a byte the code page does not have gives U+FFFD. False
  // (and nothing appended) when the system does not convert CodePage.
  bool Decode(int32_t CodePage, uint8_t Byte, WideString& Out);
  bool LeadPending() const { return FLead >= 0; }
  void Reset() { FLead = -1; }
  // A lead byte without its second byte becomes U+FFFD.
  void EndLead(WideString& Out);
  // All of Bytes; false when the system does not convert CodePage.
  bool DecodeAll(int32_t CodePage, std::string_view Bytes, WideString& Out);

 private:
  // The converter from CodePage to UTF-16, opened on first use; null when there is none.
  void* Converter(int32_t CodePage);
  // 1 converted, 0 incomplete, -1 invalid.
  int Convert(void* Converter, const char* Bytes, size_t Count, WideString& Out);

  std::unordered_map<int32_t, void*> FConverters;
  int FLead = -1;
  int32_t FLeadPage = 0;
};

}  // namespace zirk
