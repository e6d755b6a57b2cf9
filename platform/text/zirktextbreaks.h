// Text as a reader sees it, asked by the caret, the widths, the line breaks and the painter
// alike: the code points of UTF-16 text, where its characters (grapheme clusters: a flag,
// an emoji with its skin tone or joined by ZWJ, a letter with its combining marks) begin,
// where a line may break in it, as Pango draws and breaks the text, and in which order the
// pieces of a line are seen. Offsets are UTF-16 units. A text given to a template here is a
// string, a view or a run's reader: anything with size() and operator[] giving units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// ---- Code points and UTF-16 units ----

constexpr bool IsHighSurrogate(char32_t C) { return C >= 0xD800 && C <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t C) { return C >= 0xDC00 && C <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t C) { return C >= 0xD800 && C <= 0xDFFF; }
// A value that UTF-8 and UTF-16 may hold: up to U+10FFFF, no surrogate.
constexpr bool IsScalarValue(uint64_t C) { return C <= 0x10FFFF && !IsSurrogate(static_cast<char32_t>(C)); }
// The code point beyond U+FFFF that a surrogate pair stands for, and the two halves of one.
constexpr char32_t JoinSurrogates(char32_t High, char32_t Low) { return 0x10000 + ((High - 0xD800) << 10) + (Low - 0xDC00); }
constexpr char16_t HighSurrogateOf(char32_t C) { return static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)); }
constexpr char16_t LowSurrogateOf(char32_t C) { return static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF)); }

// Offset I lies between the two units of one surrogate pair: no caret may stand there.
template <class TText>
bool SplitsPair(const TText& Text, size_t I) {
  return I > 0 && I < Text.size() && IsHighSurrogate(Text[I - 1]) && IsLowSurrogate(Text[I]);
}

// The number of units of the code point that ends before offset I (starts at I): 2 for a
// surrogate pair, else 1.
template <class TText>
size_t UnitsBefore(const TText& Text, size_t I) {
  return I >= 2 && SplitsPair(Text, I - 1) ? 2 : 1;
}
template <class TText>
size_t UnitsAfter(const TText& Text, size_t I) {
  return SplitsPair(Text, I + 1) ? 2 : 1;
}

// The code point whose first unit is At; a lone surrogate stays as it is.
template <class TText>
char32_t CodePointOf(const TText& Text, size_t At) {
  return SplitsPair(Text, At + 1) ? JoinSurrogates(Text[At], Text[At + 1]) : char32_t{Text[At]};
}

// The code point that starts at unit I, and how many units it takes: 2 for a surrogate pair,
// else 1; a lone surrogate is U+FFFD.
template <class TText>
char32_t CodePointAt(const TText& Text, size_t I, size_t& Units) {
  const char32_t c = CodePointOf(Text, I);
  Units = c > 0xFFFF ? 2 : 1;
  return IsSurrogate(c) ? 0xFFFD : c;
}

// Units First .. End - 1 of Text as a string of their own.
template <class TText>
std::u16string UnitsOf(const TText& Text, size_t First, size_t End) {
  return std::u16string(Text.substr(First, End - First));
}

// ---- Characters and lines ----

bool ExtendsClusterAbove(char32_t C);
// Whether C may continue the character before it: a combining mark, a joiner, a
// variation selector, a skin tone, a regional indicator, a Hangul vowel or final jamo, a
// tag. Nothing below U+0300 does, so plain text is answered without a lookup.
inline bool ExtendsCluster(char32_t C) { return C >= 0x300 && ExtendsClusterAbove(C); }

bool StandsAloneAbove(char32_t C);
// The one rule of where characters (grapheme clusters) may begin: a character certainly
// ends between two code points that both stand alone, which never join a neighbour into
// one character. Everything below the combining marks stands alone, CR included, so text of
// such characters steps by code points without asking Pango; marks, joiners, modifiers,
// regional indicators, Hangul and the letters that prepend or attach are left to Pango.
inline bool StandsAlone(char32_t C) { return C < 0x300 || StandsAloneAbove(C); }

// The one limit: a character holds at most this many code points after its first. Past it
// (hundreds of marks on one letter, a joined emoji of thousands of parts) each code point
// is a character of its own for the caret, measuring and drawing, so that such text costs
// what ordinary text costs.
inline constexpr size_t kClusterLimit = 32;

// A caller that hands over a window of a longer text gives this many units on each side
// of the offset where it has them: the longest character and the code point before it.
constexpr size_t ClusterReach = 2 * (kClusterLimit + 2);

// Whether C belongs to a script written without blanks between its words (Han, kana,
// Thai, Lao, Khmer, Myanmar, Yi, their punctuation and full-width forms): lines break
// between its letters.
inline bool BreaksWithinWords(char32_t C) {
  return (C >= 0x0E00 && C <= 0x0EFF) || (C >= 0x1000 && C <= 0x109F) || (C >= 0x1780 && C <= 0x17FF) ||
         (C >= 0x2E80 && C <= 0xA4CF && !(C >= 0x3130 && C <= 0x318F)) || (C >= 0xF900 && C <= 0xFAFF) ||
         (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFFEF) || (C >= 0x20000 && C <= 0x3FFFF);
}

// Whether C belongs to a script whose letters take their forms from their neighbours
// (Arabic, Syriac, N'Ko, Mandaic and their presentation forms): a word of them is shaped,
// and so measured, as a whole.
inline bool JoinsNeighbours(char32_t C) {
  return (C >= 0x0600 && C <= 0x08FF) || (C >= 0xFB50 && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFE);
}

// Unit I of Text may belong to a character of several code points, or be a blank after a
// letter that may read right to left: it or the unit after it lies above U+02FF, or it is a
// blank after a unit from U+0590 on. Plain text is told apart here without a lookup; a blank
// after Greek or Cyrillic keeps the fast path.
template <class TText>
bool MayJoin(const TText& Text, size_t I) {
  return Text[I] >= 0x300 || (I + 1 < Text.size() && Text[I + 1] >= 0x300) ||
         (Text[I] == u' ' && I > 0 && Text[I - 1] >= 0x590);
}

// The stretch of letters that join their neighbours (JoinsNeighbours) around unit I of Text:
// [First, End), shaped and measured as one piece. A stretch is cut every kJoinReach units
// from its start, so that a word of thousands of letters costs what short words cost; one
// whose start lies farther back than that is cut every kJoinReach units of Text. False when
// unit I is no such letter.
inline constexpr size_t kJoinReach = 64;
template <class TText>
bool JoinedStretchAt(const TText& Text, size_t I, size_t& First, size_t& End) {
  if (!JoinsNeighbours(Text[I])) return false;
  size_t s = I;
  while (s > 0 && I - s < kJoinReach && JoinsNeighbours(Text[s - 1])) --s;
  const bool found = s == 0 || !JoinsNeighbours(Text[s - 1]);
  First = found ? s + (I - s) / kJoinReach * kJoinReach : I - I % kJoinReach;
  End = First;
  const size_t n = Text.size();
  while (End < n && End - First < kJoinReach && JoinsNeighbours(Text[End])) ++End;
  return true;
}

// Flags for each offset 0 .. Text.size() of a text.
enum : uint8_t {
  kCharacterStart = 1,  // a character (grapheme cluster) begins here, or the text ends
  kLineBreakBefore = 2,  // a line may break here
  kBackspaceTakesSign = 4,  // Backspace here takes the last code point, not the character
};
// The flags of Text, computed once for the text last asked about on this thread: a caller
// that walks a text unit by unit asks for the same text again and again. A lone surrogate
// counts as a character of its own. Valid until the next call on this thread.
const std::vector<uint8_t>& TextBoundaries(std::u16string_view Text);

// Whether a character may go on across offset At (the first unit of a code point): the
// code points on both sides do not both stand alone.
template <class TText>
bool ContinuesCharacter(const TText& Text, size_t At) {
  if (At == 0 || At >= Text.size()) return false;
  return !StandsAlone(CodePointOf(Text, At)) || !StandsAlone(CodePointOf(Text, At - UnitsBefore(Text, At)));
}

// The character of several code points (a grapheme cluster) that unit I of Text belongs
// to: [First, End). False when unit I is a character of one code point (a surrogate pair
// included). Only the stretch of code points that may join, from the one it starts with
// and at most kClusterLimit more, is given to Pango; a code point farther than that from
// where its stretch starts is a character of its own. EndFlags, when given and Pango was
// asked, receives the flags at End.
template <class TText>
bool ClusterAt(const TText& Text, size_t I, size_t& First, size_t& End, uint8_t* EndFlags = nullptr) {
  size_t s = I - (SplitsPair(Text, I) ? 1 : 0);
  const size_t n = Text.size();
  size_t e = s + UnitsAfter(Text, s);
  if (!ContinuesCharacter(Text, s) && (e >= n || !ContinuesCharacter(Text, e))) return false;
  size_t k = 0;
  for (; k < kClusterLimit && ContinuesCharacter(Text, s); ++k) s -= UnitsBefore(Text, s);
  if (ContinuesCharacter(Text, s)) return false;  // past the limit
  e = s + UnitsAfter(Text, s);
  for (k = 0; k < kClusterLimit && e < n && ContinuesCharacter(Text, e); ++k) e += UnitsAfter(Text, e);
  if (I >= e) return false;
  const std::u16string window = UnitsOf(Text, s, e);
  const std::vector<uint8_t>& starts = TextBoundaries(window);
  size_t a = I - s, b = I - s + 1;
  while (a > 0 && !(starts[a] & kCharacterStart)) --a;
  while (b < window.size() && !(starts[b] & kCharacterStart)) ++b;
  First = s + a;
  End = s + b;
  if (EndFlags) *EndFlags = starts[b];
  return End - First > UnitsAfter(Text, First);
}

// Caret stops, from the same characters as the widths.
// The first caret stop after I (Text.size() at the end).
size_t NextClusterBoundary(std::u16string_view Text, size_t I);
// The last caret stop before I (0 at the start).
size_t PrevClusterBoundary(std::u16string_view Text, size_t I);
// Where Backspace at I deletes back to: the last stop before I, or only the last code point
// where Pango says that is how the script is typed (a vowel sign of Devanagari, say; never
// for Latin letters, emoji or flags).
size_t BackspaceBoundary(std::u16string_view Text, size_t I);
// A caret may stand at I: never inside a surrogate pair or a cluster.
bool IsClusterBoundary(std::u16string_view Text, size_t I);

// ---- Display order ----
// Bidirectional text: the embedding levels of the Unicode bidirectional algorithm, through
// Pango (FriBidi underneath), for placing the runs of a line in the order they are seen.

// Whether Text may hold a right-to-left character (Hebrew, Arabic and their neighbours, or
// a right-to-left mark): a quick test of the code units that reads no table. False means
// that Text is left to right or neutral throughout.
bool MayHoldRightToLeft(std::u16string_view Text);

// The direction of Text's first strong character: 1 right to left, 0 left to right, -1
// when it has none. Pango draws a piece of text in this direction.
int FirstStrongDirection(std::u16string_view Text);

// A blank (unit I of Text) that reads right to left with the right-to-left letter before it
// (after it, opening a text) is drawn in that letter's face, which may be a fallback face of
// other widths. It reads so when the next letter that has a direction is right to left, and
// otherwise when the text begins so. Letter receives the letter beside it.
template <class TText>
bool BlankTakesLetterFace(const TText& Text, size_t I, char16_t& Letter) {
  Letter = I > 0 ? Text[I - 1] : I + 1 < Text.size() ? Text[I + 1] : u' ';
  const auto readsRightToLeft = [&] {
    if (I == 0) return true;
    char16_t window[64];
    size_t n = 0;
    for (size_t k = I + 1; k < Text.size() && n < std::size(window); ++k) window[n++] = Text[k];
    if (FirstStrongDirection(std::u16string_view(window, n)) == 1) return true;
    for (n = 0; n < Text.size() && n < std::size(window); ++n) window[n] = Text[n];
    return FirstStrongDirection(std::u16string_view(window, n)) == 1;
  };
  return Letter >= 0x590 && MayHoldRightToLeft(std::u16string_view(&Letter, 1)) && readsRightToLeft();
}

// The order in which the pieces of a line are seen from left to right under the Unicode
// bidirectional algorithm, the line taken as one paragraph of the given base direction:
// piece K is Text[Starts[K], Starts[K + 1]), and Order gets the pieces' numbers. A piece is
// not split: it stands where its letters and digits stand on average (its characters, when
// it has none), and an empty piece stays after the piece before it.
void VisualPieceOrder(std::u16string_view Text, std::span<const size_t> Starts, bool RightToLeft,
                      std::vector<size_t>& Order);

}  // namespace zirk
