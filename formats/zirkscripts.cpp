/*
 * Sorts code points into script kinds and uses that to cut text by script. ScriptKindOf looks a
 * character up in a sorted table of inclusive ranges. SplitByScript cuts UTF-16 text into pieces
 * of one strong kind, where weak characters join the piece around them, and carries the kind on
 * from one call to the next. The two LastScriptKind overloads scan UTF-8 or UTF-16 text from its
 * end for the last non-weak kind.
 */
#include "formats/zirkscripts.h"

#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

// First and Last are both inclusive.
struct TRange {
  char32_t First, Last;
  TScriptKind Kind;
};

// Sorted, without overlaps; what no range holds is Western.
constexpr TRange Ranges[] = {
    {0x0000, 0x0040, TScriptKind::Weak},      // controls, blanks, digits, ASCII punctuation
    {0x005B, 0x0060, TScriptKind::Weak},
    {0x007B, 0x00A9, TScriptKind::Weak},
    {0x00AB, 0x00B4, TScriptKind::Weak},
    {0x00B6, 0x00B9, TScriptKind::Weak},
    {0x00BB, 0x00BF, TScriptKind::Weak},
    {0x00D7, 0x00D7, TScriptKind::Weak},
    {0x00F7, 0x00F7, TScriptKind::Weak},
    {0x02B9, 0x036F, TScriptKind::Weak},      // modifier letters, combining marks
    {0x0590, 0x08FF, TScriptKind::Complex},   // Hebrew, Arabic, Syriac, Thaana, N'Ko ...
    {0x0900, 0x0DFF, TScriptKind::Complex},   // the Indic scripts, Sinhala
    {0x0E00, 0x0FFF, TScriptKind::Complex},   // Thai, Lao, Tibetan
    {0x1000, 0x109F, TScriptKind::Complex},   // Myanmar
    {0x1100, 0x11FF, TScriptKind::Asian},     // Hangul Jamo
    {0x1780, 0x18AF, TScriptKind::Complex},   // Khmer, Mongolian
    {0x19E0, 0x19FF, TScriptKind::Complex},
    {0x1AB0, 0x1AFF, TScriptKind::Weak},
    {0x1DC0, 0x1DFF, TScriptKind::Weak},
    {0x2000, 0x2BFF, TScriptKind::Weak},      // punctuation, symbols, arrows, shapes
    {0x2E00, 0x2E7F, TScriptKind::Weak},
    {0x2E80, 0x2FDF, TScriptKind::Asian},     // CJK radicals
    {0x2FF0, 0x4DBF, TScriptKind::Asian},     // CJK symbols and punctuation, kana, Ext A
    {0x4DC0, 0x4DFF, TScriptKind::Weak},
    {0x4E00, 0xA4CF, TScriptKind::Asian},     // CJK ideographs, Yi
    {0xA960, 0xA97F, TScriptKind::Asian},
    {0xA980, 0xA9DF, TScriptKind::Complex},   // Javanese
    {0xAC00, 0xD7FF, TScriptKind::Asian},     // Hangul syllables
    {0xF900, 0xFAFF, TScriptKind::Asian},
    {0xFB1D, 0xFDFF, TScriptKind::Complex},   // Hebrew and Arabic presentation forms
    {0xFE00, 0xFE2F, TScriptKind::Weak},      // variation selectors, half marks
    {0xFE30, 0xFE4F, TScriptKind::Asian},
    {0xFE50, 0xFE6F, TScriptKind::Weak},
    {0xFE70, 0xFEFE, TScriptKind::Complex},
    {0xFEFF, 0xFF00, TScriptKind::Weak},
    {0xFF01, 0xFFEF, TScriptKind::Asian},     // full and half width forms
    {0xFFF0, 0xFFFF, TScriptKind::Weak},
    {0x1EE00, 0x1EEFF, TScriptKind::Complex},
    {0x1F000, 0x1FAFF, TScriptKind::Weak},    // emoji and other pictographs
    {0x20000, 0x3FFFF, TScriptKind::Asian},
    {0xE0000, 0xE0FFF, TScriptKind::Weak},
};

}  // namespace

// Binary search for the first range whose Last is not below C. If that range also starts at or
// before C, its kind applies, otherwise Western. For example, U+00AA passes {0x007B,0x00A9} and
// lands on {0x00AB,0x00B4}, whose First is above it, so it is Western.
TScriptKind ScriptKindOf(char32_t C) {
  // Without this check a surrogate would fall between the Hangul range and 0xF900 and count as
  // Western.
  if (IsSurrogate(C)) return TScriptKind::Weak;  // a lone surrogate
  size_t lo = 0, hi = std::size(Ranges);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Ranges[mid].Last < C) lo = mid + 1;
    else hi = mid;
  }
  return lo < std::size(Ranges) && Ranges[lo].First <= C ? Ranges[lo].Kind : TScriptKind::Western;
}

// Carry is the strong kind of the text before this call.
std::vector<TScriptPiece> SplitByScript(std::u16string_view Text, TScriptKind& Carry) {
  std::vector<TScriptPiece> pieces;
  TScriptKind current = Carry;
  size_t start = 0;
  for (size_t i = 0; i < Text.size();) {
    const char32_t c = CodePointOf(Text, i);
    const size_t n = UnitsAfter(Text, i);
    const TScriptKind kind = ScriptKindOf(c);
    if (kind != TScriptKind::Weak && kind != current) {
      // The piece takes the new kind instead of being closed if it held only weak text so far. It
      // does the same if it is still empty, which happens when Carry's kind differs from the first
      // strong character, so no empty piece is pushed.
      if (current == TScriptKind::Weak || i == start) {
        current = kind;  // the weak text before it joins it
      } else {
        pieces.push_back({start, i - start, current});
        start = i;
        current = kind;
      }
    }
    i += n;
  }
  // Empty text still yields one empty piece. A piece that stayed weak is reported as Western.
  if (start < Text.size() || pieces.empty())
    pieces.push_back({start, Text.size() - start, current == TScriptKind::Weak ? TScriptKind::Western : current});
  // Weak-only text leaves Carry as it was.
  if (current != TScriptKind::Weak) Carry = current;
  return pieces;
}

// Walks back from the end one sequence at a time. For "a\xE2\x80\x94" the dash U+2014 is weak, so
// 'a' decides and the result is Western.
TScriptKind LastScriptKind(std::string_view Utf8) {
  size_t end = Utf8.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(Utf8[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const auto lead = static_cast<unsigned char>(Utf8[start]);
    char32_t c = lead;
    const size_t n = end - start;
    if (n == 2 && (lead & 0xE0) == 0xC0) c = lead & 0x1F;
    else if (n == 3 && (lead & 0xF0) == 0xE0) c = lead & 0x0F;
    else if (n == 4 && (lead & 0xF8) == 0xF0) c = lead & 0x07;
    else if (n != 1 || lead >= 0x80) c = 0xFFFD;
    if (n > 1 && c != 0xFFFD)
      for (size_t k = start + 1; k < end; ++k) c = (c << 6) | (static_cast<unsigned char>(Utf8[k]) & 0x3F);
    const TScriptKind kind = ScriptKindOf(c);
    if (kind != TScriptKind::Weak) return kind;
    end = start;
  }
  return TScriptKind::Weak;
}

// UnitsBefore steps back over a surrogate pair as one character. Empty or all-weak text gives
// Weak.
TScriptKind LastScriptKind(std::u16string_view Text) {
  for (size_t end = Text.size(); end > 0;) {
    const size_t start = end - UnitsBefore(Text, end);
    if (const TScriptKind kind = ScriptKindOf(CodePointOf(Text, start)); kind != TScriptKind::Weak) return kind;
    end = start;
  }
  return TScriptKind::Weak;
}

}  // namespace zirk
