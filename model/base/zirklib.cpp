/*
 * Conversions for the model: numbers with units, byte and UTF-16 text, colours, Mac Roman to
 * Latin-1 and paper sizes, plus a stack of 32-bit integers. Integer results saturate at the int32
 * range instead of wrapping. ClampToInt and RoundToInt give that to MulDivRound, the paper sizes
 * and TIntStack::IncTop. Trimming, collapsing and splitting all count every byte of value 32 or
 * less as blank. A colour keeps its first hex pair in the low byte, and ColorToHex and HexToColor
 * both walk the bytes from low to high, so each reads what the other writes.
 */
#include "model/base/zirklib.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/zirkscreen.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

// The unsigned compare keeps bytes of 128 and above non-blank.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

// Returns a view into S, so S must outlive the result.
std::string_view TrimBytes(std::string_view s) {
  while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankByte(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// ---- numbers ----

int32_t ClampToInt(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t RoundToInt(double V) {
  if (std::isnan(V)) return 0;
  const double r = std::nearbyint(V);
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// B equal to C, or C zero, returns A untouched. The 64-bit product cannot overflow.
// MulDivRound(10, 3, 4) gives 30 / 4 = 7.5, rounded to 8.
int32_t MulDivRound(int32_t A, int32_t B, int32_t C) {
  if (B == C || C == 0) return A;
  const int64_t product = static_cast<int64_t>(A) * B;
  return RoundToInt(static_cast<double>(product) / C);
}

// Only digits and dots count as the number, with no sign or leading blank. Everything after them
// becomes UnitText, even when the number is invalid. "12.5pt" gives 12.5 and "pt"; "1.2.3mm" gives
// 0 and "mm"; "-3px" gives 0 and "-3px".
double ParseNumber(std::string_view S, AnsiString& UnitText) {
  size_t n = 0;
  while (n < S.size() && ((S[n] >= '0' && S[n] <= '9') || S[n] == '.')) ++n;
  UnitText.assign(S.substr(n));
  if (n == 0) return 0;
  double v = 0;
  const char* end = S.data() + n;
  const auto [ptr, ec] = std::from_chars(S.data(), end, v, std::chars_format::fixed);
  // A partial parse counts as failure: "." alone, or a second dot, returns 0.
  if (ec != std::errc() || ptr != end) return 0;
  return v;
}

// ---- text ----

AnsiString CollapseWhitespace(std::string_view S) {
  // The output is never longer than S. Each blank run becomes one space, and runs at either end
  // are kept: "  a\t\nb " gives " a b ".
  AnsiString out(S.size(), '\0');
  size_t w = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    if (!IsBlankByte(S[i])) {
      out[w++] = S[i];
    } else if (i + 1 == S.size() || !IsBlankByte(S[i + 1])) {
      out[w++] = ' ';  // the last byte of a run writes the blank
    }
  }
  out.resize(w);
  return out;
}

// Pieces are trimmed, and empty pieces between separators are kept, but an empty last one is
// dropped. "a, ,b," gives "a", "", "b".
void SplitToStrings(std::string_view S, char Separator, std::vector<AnsiString>& List) {
  List.clear();
  if (S.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t cut = S.find(Separator, start);
    // When cut is npos, the length overshoots and substr clamps it to the end.
    const std::string_view piece = TrimBytes(S.substr(start, cut - start));
    if (cut == std::string_view::npos) {
      if (!piece.empty()) List.emplace_back(piece);
      return;
    }
    List.emplace_back(piece);
    start = cut + 1;
  }
}

// N counts UTF-16 code units. N of 0 or less puts all of S in Rest, and N past the end returns all
// of S.
WideString SplitWideAt(std::u16string_view S, int N, WideString& Rest) {
  if (N <= 0 || S.empty()) {
    Rest.assign(S);
    return WideString();
  }
  const size_t n = std::min(static_cast<size_t>(N), S.size());
  WideString head(S.substr(0, n));
  Rest.assign(S.substr(n));
  return head;
}

// Removes one trailing space only: "ab  " gives "ab ".
WideString TrimTrailingSpace(std::u16string_view S) {
  if (!S.empty() && S.back() == u' ') S.remove_suffix(1);
  return WideString(S);
}

// Left 1, Top 2, Right 3 and Bottom 4 give "L:1 T:2 R:3 B:4".
AnsiString MarginsToText(const TRect& R) {
  return "L:" + std::to_string(R.Left) + " T:" + std::to_string(R.Top) +
         " R:" + std::to_string(R.Right) + " B:" + std::to_string(R.Bottom);
}

AnsiString ReplaceChar(std::string_view S, char OldChar, char NewChar) {
  AnsiString out(S);
  std::replace(out.begin(), out.end(), OldChar, NewChar);
  return out;
}

WideString ReverseWide(std::u16string_view S) {
  WideString out(S.rbegin(), S.rend());
  // Reversing code units turns a pair around; put each back in order.
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (IsLowSurrogate(out[i]) && IsHighSurrogate(out[i + 1])) {
      std::swap(out[i], out[i + 1]);
      // Skips the swapped unit so it cannot start a second pair.
      ++i;
    }
  }
  return out;
}

// Words are split on u' ' only. Index is clamped into range and written back, and with no words it
// becomes -1. Index 5 in " one two " becomes 1 and returns "two".
WideString GetWord(std::u16string_view S, int& Index) {
  std::vector<std::u16string_view> words;
  size_t i = 0;
  while (i < S.size()) {
    while (i < S.size() && S[i] == u' ') ++i;
    const size_t start = i;
    while (i < S.size() && S[i] != u' ') ++i;
    if (i > start) words.push_back(S.substr(start, i - start));
  }
  if (words.empty()) {
    Index = -1;
    return WideString();
  }
  if (Index < 0) Index = 0;
  if (static_cast<size_t>(Index) >= words.size()) Index = static_cast<int>(words.size()) - 1;
  return WideString(words[static_cast<size_t>(Index)]);
}

void NarrowWideBuffer(const WideChar* Source, size_t Count, char* Dest) {
  // Keeps the low byte only: 0x141 becomes 0x41. Dest must hold Count bytes.
  for (size_t i = 0; i < Count; ++i) Dest[i] = static_cast<char>(Source[i] & 0xFF);
}

// ---- streams ----

void StringToStream(std::string_view S, TStream* Stream) {
  if (!Stream) return;
  // Sizing first cuts off any longer old content. The position is then rewound for writing and
  // again for the reader.
  Stream->SetSize(static_cast<int64_t>(S.size()));
  Stream->SetPosition(0);
  Stream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  Stream->SetPosition(0);
}

AnsiString StreamToString(TMemoryStream& Stream) {
  // Reads the whole stream from the start and leaves the position at its end.
  Stream.SetPosition(0);
  AnsiString out(static_cast<size_t>(Stream.Size()), '\0');
  Stream.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// ---- colours ----

AnsiString ColorToHex(TColor Color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  AnsiString out(6, '0');
  const auto c = static_cast<uint32_t>(Color);
  // The low byte is written first: 0x0000FF gives "FF0000". Bits above 24 are ignored.
  for (int i = 0; i < 3; ++i) {
    const unsigned byte = (c >> (8 * i)) & 0xFF;
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 15];
  }
  return out;
}

TColor HexToColor(std::string_view S) {
  const auto fail = [&]() { return EConvertError("\"" + AnsiString(S) + "\" is not a valid colour"); };
  // Needs '#' and six hex digits of either case, and anything after them is ignored. "#FF0000xyz"
  // gives 0x0000FF.
  if (S.size() < 7 || S[0] != '#') throw fail();
  TColor result = 0;
  for (int i = 0; i < 3; ++i) {
    const int hi = HexDigit(S[1 + 2 * i]);
    const int lo = HexDigit(S[2 + 2 * i]);
    if (hi < 0 || lo < 0) throw fail();
    result |= (hi * 16 + lo) << (8 * i);
  }
  return result;
}

double Luminance(TColor Color) {
  const auto c = static_cast<uint32_t>(Color);
  // The weights sum to 1, so the result runs from 0 to 255: 0xFFFFFF gives 255.
  return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * ((c >> 16) & 0xFF);
}

TColor ContrastColor(TColor Color, uint8_t Base) {
  const double l = Luminance(Color);
  int v = Base;
  // A colour more than 80 from Base gets Base itself; otherwise the grey moves 50 away on the
  // other side. With Base 128, a luminance of 255 gives 128 and 150 gives 78. Base 20 with
  // luminance 30 gives -30, which the clamp makes 0.
  if (!(l > Base + 80 || l < Base - 80)) v = l > Base ? Base - 50 : Base + 50;
  v = std::clamp(v, 0, 255);
  // Puts v in each of the three bytes, a grey.
  return v + v * 256 + v * 65536;
}

// ---- 8-bit and wide text ----

WideString Latin1ToWide(std::string_view S) {
  WideString out(S.size(), u'\0');
  // The unsigned cast maps bytes of 128 and above to code units 128 to 255 rather than negative
  // values.
  for (size_t i = 0; i < S.size(); ++i) out[i] = static_cast<unsigned char>(S[i]);
  return out;
}

// Undoes Latin1ToWide for code units below 256.
AnsiString WideToLatin1(std::u16string_view S) {
  AnsiString out(S.size(), '\0');
  NarrowWideBuffer(S.data(), S.size(), out.data());
  return out;
}

namespace {

// Mac OS Roman byte -> ISO 8859-1 byte; the no-break space becomes a plain blank.
constexpr uint8_t kMacRomanPairs[][2] = {
    {0x80, 0xC4}, {0x81, 0xC5}, {0x82, 0xC7}, {0x83, 0xC9}, {0x84, 0xD1}, {0x85, 0xD6},
    {0x86, 0xDC}, {0x87, 0xE1}, {0x88, 0xE0}, {0x89, 0xE2}, {0x8A, 0xE4}, {0x8B, 0xE3},
    {0x8C, 0xE5}, {0x8D, 0xE7}, {0x8E, 0xE9}, {0x8F, 0xE8}, {0x90, 0xEA}, {0x91, 0xEB},
    {0x92, 0xED}, {0x93, 0xEC}, {0x94, 0xEE}, {0x95, 0xEF}, {0x96, 0xF1}, {0x97, 0xF3},
    {0x98, 0xF2}, {0x99, 0xF4}, {0x9A, 0xF6}, {0x9B, 0xF5}, {0x9C, 0xFA}, {0x9D, 0xF9},
    {0x9E, 0xFB}, {0x9F, 0xFC}, {0xA0, 0xDD}, {0xA1, 0xB0}, {0xA4, 0xA7}, {0xA6, 0xB6},
    {0xA7, 0xDF}, {0xA8, 0xAE}, {0xAA, 0x99}, {0xAB, 0xB4}, {0xAC, 0xA8}, {0xAE, 0xC6},
    {0xAF, 0xD8}, {0xB4, 0xA5}, {0xBB, 0xAA}, {0xBC, 0xBA}, {0xBE, 0xE6}, {0xBF, 0xF8},
    {0xC0, 0xBF}, {0xC1, 0xA1}, {0xC2, 0xAC}, {0xC7, 0xAB}, {0xC8, 0xBB}, {0xCA, 0x20},
    {0xCB, 0xC0}, {0xCC, 0xC3}, {0xCD, 0xD5}, {0xD6, 0xF7}, {0xD8, 0xFF}, {0xDB, 0xA4},
    {0xDC, 0xD0}, {0xDD, 0xF0}, {0xDF, 0xFE}, {0xE0, 0xFD}, {0xE1, 0xB7}, {0xE5, 0xC2},
    {0xE6, 0xCA}, {0xE7, 0xC1}, {0xE8, 0xCB}, {0xE9, 0xC8}, {0xEA, 0xCD}, {0xEB, 0xCE},
    {0xEC, 0xCF}, {0xED, 0xCC}, {0xEE, 0xD3}, {0xEF, 0xD4},
};
static_assert(std::size(kMacRomanPairs) == 76);

constexpr std::array<uint8_t, 256> MakeMacRomanMap() {
  std::array<uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b);
  // Bytes not listed, including all below 0x80, map to themselves.
  for (const auto& p : kMacRomanPairs) map[p[0]] = p[1];
  return map;
}

constexpr std::array<uint8_t, 256> kMacRomanMap = MakeMacRomanMap();

}  // namespace

AnsiString MacRomanToLatin1(std::string_view S) {
  // One byte out for each byte in, so the length never changes.
  AnsiString out(S.size(), '\0');
  for (size_t i = 0; i < S.size(); ++i)
    out[i] = static_cast<char>(kMacRomanMap[static_cast<unsigned char>(S[i])]);
  return out;
}

// ---- paper sizes ----

TPoint GetPaperSizePt(int Kind) {
  // Kind is clamped: a negative Kind gives the first entry, too large a Kind gives the last.
  return PaperSizeTable[static_cast<size_t>(std::clamp<int>(Kind, 0, PaperSizeTable.size() - 1))];
}

TPoint GetPaperSizePx(int Kind, int PPI) {
  const TPoint pt = GetPaperSizePt(Kind);
  const auto px = [PPI](int points) {
    // 72 points to the inch: 595 pt at 96 PPI gives 793.3, rounded to 793. The 64-bit product
    // cannot overflow.
    return RoundToInt(static_cast<double>(static_cast<int64_t>(points) * PPI) / 72.0);
  };
  return TPoint{px(pt.X), px(pt.Y)};
}

TPoint GetPaperSizePx(int Kind) { return GetPaperSizePx(Kind, ScreenDPI()); }

// ---- stacks ----

int32_t TIntStack::Pop() {
  // An empty stack pops 0, the same as a stored 0.
  if (FItems.empty()) return 0;
  const int32_t top = FItems.back();
  FItems.pop_back();
  return top;
}

int32_t TIntStack::IncTop() {
  if (FItems.empty()) return 0;
  // Saturates at the int32 maximum. An empty stack gives 0 and pushes nothing.
  FItems.back() = ClampToInt(static_cast<int64_t>(FItems.back()) + 1);
  return FItems.back();
}

}  // namespace zirk
