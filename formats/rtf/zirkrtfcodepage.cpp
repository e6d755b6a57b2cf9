/*
 * Turns RTF text bytes into UTF-16 according to a code page. CodePageOfCharset maps an \fcharset
 * number to a code page. TRTFCodePages opens one iconv converter per code page on first use and
 * caches it; Decode feeds it one byte at a time and keeps an unfinished multibyte sequence in
 * FLead between calls until the sequence completes or fails. EndLead turns a lead left pending
 * into U+FFFD, and DecodeAll decodes a whole string without touching a pending lead. MacRomanChar
 * and MapSymbolFontText need no converter: Mac Roman bytes come from a table, and Symbol or
 * Wingdings text held as private-use characters is remapped in place.
 */
#include "formats/rtf/zirkrtfcodepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "model/base/zirkascii.h"

namespace zirk {

// A charset with no entry yields 0, meaning no code page; for example \fcharset204 gives 1251.
int32_t CodePageOfCharset(int32_t Charset) {
  switch (Charset) {
    case 0: return CodePageWindowsLatin;
    case 77: return CodePageMacRoman;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

namespace {

// Mac OS Roman from 0x80 (Apple's table: 0xDB is the euro sign, 0xF0 the Apple logo).
constexpr std::array<char16_t, 128> MacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The value iconv_open returns on failure.
const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// The code pages RTF writers name (a fixed set: a file may name another in every font).
bool IsWindowsCodePage(int32_t CodePage) {
  // Only these pages are ever handed to iconv_open, so an unknown number from a file never reaches
  // it.
  switch (CodePage) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861: case 862:
    case 863: case 864: case 865: case 866: case 869: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258: case 1361:
    case CodePageUtf8:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Bytes below 0x80 pass through unchanged; 0x80 is index 0 of the table, giving U+00C4.
char16_t MacRomanChar(uint8_t Byte) { return Byte < 0x80 ? Byte : MacRomanHigh[Byte - 0x80]; }

// Pages that failed to open are cached as null, so only real converters are closed.
TRTFCodePages::~TRTFCodePages() {
  for (auto& [page, converter] : FConverters)
    if (converter) iconv_close(static_cast<iconv_t>(converter));
}

// Both outcomes are cached. A page that cannot be opened stays null, so iconv_open is tried once
// per page, not once per byte.
void* TRTFCodePages::Converter(int32_t CodePage) {
  const auto found = FConverters.find(CodePage);
  if (found != FConverters.end()) return found->second;
  void* converter = nullptr;
  if (IsWindowsCodePage(CodePage)) {
    // For example, 1251 becomes "CP1251". Whether iconv knows a name depends on the platform, and
    // an unknown name leaves the converter null.
    const std::string name = CodePage == CodePageUtf8 ? "UTF-8" : "CP" + std::to_string(CodePage);
    const iconv_t c = iconv_open("UTF-16LE", name.c_str());
    if (c != NoConverter) converter = c;
  }
  FConverters.emplace(CodePage, converter);
  return converter;
}

// Returns 1 when the bytes converted, 0 when they end in the middle of a sequence, and -1 for
// invalid input or any other failure, including output over 32 bytes.
int TRTFCodePages::Convert(void* Converter, const char* Bytes, size_t Count, WideString& Out) {
  const auto cd = static_cast<iconv_t>(Converter);
  // Resets the shift state, because Decode converts a whole pending sequence again from its start
  // on every call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(Bytes);
  size_t inLeft = Count;
  char buffer[32];
  char* out = buffer;
  size_t outLeft = sizeof buffer;
  // EINVAL means the input stopped partway through a character, which Decode treats as waiting for
  // another byte.
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return errno == EINVAL ? 0 : -1;
  // Some converters hold a base letter back for a combining mark that may follow.
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return -1;
  // Output is read as little-endian pairs and an odd trailing byte is dropped; bytes 0x41 0x04
  // give U+0441.
  for (const char* p = buffer; p + 1 < out; p += 2)
    Out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
  return 1;
}

// Returns false only when CodePage has no converter. In that case this byte adds nothing, although
// a U+FFFD for a broken lead may already have been added.
bool TRTFCodePages::Decode(int32_t CodePage, uint8_t Byte, WideString& Out) {
  if (!FLead.empty()) {
    FLead += static_cast<char>(Byte);
    void* converter = Converter(FLeadPage);
    const int done = converter ? Convert(converter, FLead.data(), FLead.size(), Out) : -1;
    // The sequence is decoded with the page it started in, not the page of the new byte.
    if (done == 0 && FLead.size() < MaxSequence) return true;
    FLead.clear();
    if (done == 1) return true;
    Out += u'\uFFFD';
    // The byte after a broken lead byte is read on its own.
    if (Byte < 0x80) {
      Out += static_cast<char16_t>(Byte);
      return true;
    }
  }
  // Reached when nothing was pending, or when the byte after a broken lead is 0x80 or above, so
  // that byte may start a new sequence.
  void* converter = Converter(CodePage);
  if (!converter) return false;
  const char one = static_cast<char>(Byte);
  switch (Convert(converter, &one, 1, Out)) {
    case 1:
      break;
    case 0:
      // A lead byte such as 0x82 in page 932 converts to nothing alone, so it is kept and the next
      // call finishes it.
      FLead.assign(1, static_cast<char>(Byte));
      FLeadPage = CodePage;
      break;
    default:
      Out += u'\uFFFD';
      break;
  }
  return true;
}

// Used where a run of text ends, so a lead byte with no trail still shows up as one U+FFFD.
void TRTFCodePages::EndLead(WideString& Out) {
  if (FLead.empty()) return;
  FLead.clear();
  Out += u'\uFFFD';
}

// Returns false with no output when the page has no converter. Otherwise every byte is decoded and
// the string's own dangling lead is closed.
bool TRTFCodePages::DecodeAll(int32_t CodePage, std::string_view Bytes, WideString& Out) {
  if (!Converter(CodePage)) return false;
  // The caller's pending lead is set aside and restored afterwards, so bytes decoded here cannot
  // join it.
  std::string lead = std::move(FLead);
  const int32_t leadPage = FLeadPage;
  FLead.clear();
  for (const char c : Bytes) Decode(CodePage, static_cast<uint8_t>(c), Out);
  EndLead(Out);
  FLead = std::move(lead);
  FLeadPage = leadPage;
  return true;
}

namespace {

// The Symbol font's glyphs from 0x20 to 0xFF as characters; 0 where the glyph has none of
// its own (the pieces of large brackets are drawn pieces, not characters).
constexpr std::array<char16_t, 224> SymbolChars = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220D,  // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,  // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,  // 48
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,  // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,  // 58
    0x0000, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,  // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,  // 68
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,  // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,  // 78
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 80
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 88
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 90
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 98
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,  // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,  // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,  // B8
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,  // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,  // C8
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,  // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,  // D8
    0x22C4, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x0000, 0x0000,  // E0
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // E8
    0x0000, 0x232A, 0x222B, 0x2320, 0x0000, 0x2321, 0x0000, 0x0000,  // F0
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // F8
};

// The Wingdings glyphs that lists use as bullets, as LibreOffice shows them.
constexpr std::pair<uint8_t, char16_t> WingdingsBullets[] = {
    {0x6C, 0x25CF}, {0x6D, 0x274D}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x71, 0x2751}, {0x72, 0x2752},
    {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25}, {0x9E, 0x00B7},
    {0x9F, 0x2022}, {0xA1, 0x25CB}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xD8, 0x27A2}, {0xE8, 0x2794},
    {0xFB, 0x2718}, {0xFC, 0x2713},
};

}  // namespace

// Leaves the text untouched unless the font name matches Symbol or Wingdings according to
// SameTextAscii.
void MapSymbolFontText(std::string_view FontName, WideString& Text) {
  const bool symbol = SameTextAscii(FontName, "Symbol");
  if (!symbol && !SameTextAscii(FontName, "Wingdings")) return;
  for (char16_t& c : Text) {
    // Only U+F020 to U+F0FF are remapped, the range where the low byte is the font's glyph code.
    if (c < 0xF020 || c > 0xF0FF) continue;
    const auto glyph = static_cast<uint8_t>(c & 0xFF);
    if (symbol) {
      // Under Symbol, U+F0B7 gives glyph 0xB7 and table index 0x97, which is U+2022. A zero entry
      // keeps the character unchanged.
      if (const char16_t mapped = SymbolChars[glyph - 0x20]) c = mapped;
      continue;
    }
    // Under Wingdings, only the listed bullets are replaced (U+F0A7 becomes U+25AA), and all other
    // glyphs stay as they are.
    for (const auto& [code, mapped] : WingdingsBullets)
      if (code == glyph) c = mapped;
  }
}

}  // namespace zirk
