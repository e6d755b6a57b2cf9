// Small helpers shared by the model, the formats and the control: text, numbers,
// colours, 8-bit/wide conversions, the paper-size table and three stacks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "model/base/zirkstream.h"
#include "platform/zirktypes.h"

namespace zirk {

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// ---- numbers ----

// Saturates into the 32-bit range.
int32_t ClampToInt(int64_t V);
// Saturates into 16 bits, signed and unsigned (the stored widths of margins, cells, tables).
inline int16_t ClampToInt16(int64_t V) { return static_cast<int16_t>(std::clamp<int64_t>(V, INT16_MIN, INT16_MAX)); }
inline uint16_t ClampToUInt16(int64_t V) { return static_cast<uint16_t>(std::clamp<int64_t>(V, 0, UINT16_MAX)); }
// Nearest integer, halves to even, saturated; NaN gives 0.
int32_t RoundToInt(double V);

// A * B / C rounded half to even, product in 64 bits, result saturated. A itself when
// B = C or when C = 0 (an unknown old resolution leaves the length alone).
int32_t MulDivRound(int32_t A, int32_t B, int32_t C);

// Reads the leading run of digits and "." as a decimal number (0 when that is empty or
// not a number); UnitText gets the rest of S. A sign is not part of the number.
double ParseNumber(std::string_view S, AnsiString& UnitText);

// ---- text ----

// Every run of bytes <= 32 becomes one blank.
AnsiString CollapseWhitespace(std::string_view S);
// Clears List, then adds the pieces of S between separators, trimmed of bytes <= 32.
// Empty pieces are kept, except an empty last piece.
void SplitToStrings(std::string_view S, char Separator, std::vector<AnsiString>& List);
// The first N characters of S; Rest gets the others. N <= 0 or empty S: "" and Rest = S.
WideString SplitWideAt(std::u16string_view S, int N, WideString& Rest);
// Drops one trailing blank.
WideString TrimTrailingSpace(std::u16string_view S);
// "L:1 T:2 R:3 B:4".
AnsiString MarginsToText(const TRect& R);

AnsiString ReplaceChar(std::string_view S, char OldChar, char NewChar);
// Reverses the characters of S; a surrogate pair stays one character.
WideString ReverseWide(std::u16string_view S);
// The Index-th word (from 0) of the blank-separated words of S. With fewer words the last
// one, Index set to its number; with no words "" and Index -1. Negative Index counts as 0.
WideString GetWord(std::u16string_view S, int& Index);
// Keeps the low byte of each of Count characters.
void NarrowWideBuffer(const WideChar* Source, size_t Count, char* Dest);

// ---- streams ----

// Makes Stream hold exactly S, positioned at 0; a null Stream is left alone.
void StringToStream(std::string_view S, TStream* Stream);
// The whole content of Stream (read from position 0).
AnsiString StreamToString(TMemoryStream& Stream);

// ---- colours (red in the low byte) ----

// "RRGGBB", upper-case hex; the top byte is ignored.
AnsiString ColorToHex(TColor Color);
// "#RRGGBB..." (characters after the seventh ignored). Raises EConvertError when S does
// not start with "#" or a pair is missing or not hexadecimal.
TColor HexToColor(std::string_view S);
// 0.299 R + 0.587 G + 0.114 B, in 0..255.
double Luminance(TColor Color);
// A grey that stands out against Color, around the grey level Base.
TColor ContrastColor(TColor Color, uint8_t Base);

// ---- 8-bit and wide text ----

WideString Latin1ToWide(std::string_view S);
// Keeps the low byte of each character.
AnsiString WideToLatin1(std::u16string_view S);
AnsiString MacRomanToLatin1(std::string_view S);

// ---- paper sizes ----

// Width x height in points, by paper kind 0..7 (A0, A2, A4 and A6 at even kinds, each odd
// kind half the width of the one before).
inline constexpr std::array<TPoint, 8> PaperSizeTable = {{
    {2384, 3371}, {1192, 3371}, {1192, 1685}, {596, 1685},
    {596, 842}, {298, 842}, {298, 421}, {149, 421},
}};
// A kind outside the table is clamped into it.
TPoint GetPaperSizePt(int Kind);
// In pixels at PPI, each length rounded half to even.
TPoint GetPaperSizePx(int Kind, int PPI);
// In pixels at the screen's resolution (ScreenDPI).
TPoint GetPaperSizePx(int Kind);

// ---- stacks ----

// Last-in first-out stack of owned entries holding at most MaxSize of them; a push onto a
// full stack drops the bottom (oldest) entry and hands it back to the caller.
template <class T>
class TSizedStack {
 public:
  int MaxSize = 200;

  // Returns the entry dropped to make room (null when none); letting it go destroys it.
  std::unique_ptr<T> Push(std::unique_ptr<T> Entry) {
    std::unique_ptr<T> dropped;
    if (!FItems.empty() && Count() >= MaxSize) {
      dropped = std::move(FItems.front());
      FItems.pop_front();
    }
    FItems.push_back(std::move(Entry));
    return dropped;
  }
  // Null when empty.
  std::unique_ptr<T> Pop() {
    if (FItems.empty()) return nullptr;
    std::unique_ptr<T> top = std::move(FItems.back());
    FItems.pop_back();
    return top;
  }
  T* Peek() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Entry Index counted from the bottom; null outside.
  T* At(int Index) const {
    return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
  }
  // Destroys the entries from the bottom up.
  void Clear() {
    while (!FItems.empty()) FItems.pop_front();
  }
  ~TSizedStack() { Clear(); }
  TSizedStack() = default;
  TSizedStack(const TSizedStack&) = delete;
  TSizedStack& operator=(const TSizedStack&) = delete;

 private:
  std::deque<std::unique_ptr<T>> FItems;
};

// Stack of integers; Pop and Peek give 0 when empty.
class TIntStack {
 public:
  void Push(int32_t Value) { FItems.push_back(Value); }
  int32_t Pop();
  int32_t Peek() const { return FItems.empty() ? 0 : FItems.back(); }
  // Adds 1 to the top and returns it; 0 and no change when empty.
  int32_t IncTop();
  int Count() const { return static_cast<int>(FItems.size()); }
  // Bottom first.
  const std::vector<int32_t>& Items() const { return FItems; }
  void Assign(std::span<const int32_t> Items) { FItems.assign(Items.begin(), Items.end()); }

 private:
  std::vector<int32_t> FItems;
};

// Stack of containers that it does not own, with the root at the bottom.
template <class T>
class TRootStack {
 public:
  void Push(T* Item) { FItems.push_back(Item); }
  // Null when empty.
  T* Pop() {
    if (FItems.empty()) return nullptr;
    T* top = FItems.back();
    FItems.pop_back();
    return top;
  }
  T* Peek() const { return FItems.empty() ? nullptr : FItems.back(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Removes and returns the top while two or more entries remain; otherwise returns the
  // root and keeps it. Raises EListError on an empty stack.
  T* PopKeepRoot() {
    if (FItems.empty()) throw EListError("List index (0) out of bounds");
    if (FItems.size() < 2) return FItems.front();
    return Pop();
  }
  // Topmost entry that is a C (or derived from it); null when none.
  template <class C>
  C* FindOfClass() const {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
      if (auto* c = dynamic_cast<C*>(*it)) return c;
    return nullptr;
  }

 private:
  std::vector<T*> FItems;
};

}  // namespace zirk
