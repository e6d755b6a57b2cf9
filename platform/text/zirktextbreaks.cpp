#include "platform/text/zirktextbreaks.h"

#include <algorithm>
#include <array>
#include <string>

#include <pango/pango.h>

#include "platform/text/zirkpangotext.h"

namespace zirk {

namespace {

bool Extends(char32_t C) {
  return g_unichar_ismark(static_cast<gunichar>(C)) || C == 0x200C || C == 0x200D || (C >= 0xFE00 && C <= 0xFE0F) ||
         (C >= 0x1160 && C <= 0x11FF) || (C >= 0xD7B0 && C <= 0xD7FF) || C == 0xFF9E || C == 0xFF9F ||
         (C >= 0x1F1E6 && C <= 0x1F1FF) || (C >= 0x1F3FB && C <= 0x1F3FF) || (C >= 0xE0020 && C <= 0xE007F) ||
         (C >= 0xE0100 && C <= 0xE01EF);
}

// Code points that never join a neighbour into one character (below U+0300 all do not).
bool Alone(char32_t C) {
  if ((C >= 0x1100 && C <= 0x11FF) || (C >= 0xA960 && C <= 0xA97F) || (C >= 0xAC00 && C <= 0xD7FF)) return false;
  if (C >= 0x1F1E6 && C <= 0x1F1FF) return false;
  if (C == 0x0D4E || C == 0x0E33 || C == 0x0EB3 || C == 0xFF9E || C == 0xFF9F) return false;
  if (C >= 0x11000 && C <= 0x11FFF) return false;
  if (Extends(C)) return false;
  switch (g_unichar_type(static_cast<gunichar>(C))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_SYMBOL:
    case G_UNICODE_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

// The basic plane's answers, one bit each.
struct TBmpTable {
  std::array<uint64_t, 1024> Bits{};
  explicit TBmpTable(bool (*Test)(char32_t)) {
    for (char32_t c = 0x300; c < 0x10000; ++c)
      if (Test(c)) Bits[c >> 6] |= uint64_t{1} << (c & 63);
  }
  bool operator[](char32_t C) const { return (Bits[C >> 6] >> (C & 63)) & 1; }
};

}  // namespace

bool ExtendsClusterAbove(char32_t C) {
  if (C < 0x10000) {
    static const TBmpTable table(&Extends);
    return table[C];
  }
  return Extends(C);
}

bool StandsAloneAbove(char32_t C) {
  if (C < 0x10000) {
    static const TBmpTable table(&Alone);
    return table[C];
  }
  return Alone(C);
}

const std::vector<uint8_t>& TextBoundaries(std::u16string_view Text) {
  thread_local std::u16string last;
  thread_local std::vector<uint8_t> flags;
  thread_local bool valid = false;
  if (valid && Text == last) return flags;
  valid = false;
  last.assign(Text);
  std::vector<size_t> starts;
  const std::string utf8 = PangoUtf8(Text, 0, Text.size(), &starts);
  std::vector<PangoLogAttr> attrs(starts.size());
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  flags.assign(Text.size() + 1, 0);
  for (size_t k = 0; k < starts.size(); ++k)
    flags[starts[k]] = static_cast<uint8_t>(
        (attrs[k].is_cursor_position ? kCharacterStart : 0) | (attrs[k].is_line_break ? kLineBreakBefore : 0) |
        (attrs[k].is_cursor_position && attrs[k].backspace_deletes_character ? kBackspaceTakesSign : 0));
  flags[0] |= kCharacterStart;
  flags[Text.size()] |= kCharacterStart;
  valid = true;
  return flags;
}

namespace {

// The first unit of the code point that unit I belongs to.
size_t CodePointStart(std::u16string_view Text, size_t I) { return SplitsPair(Text, I) ? I - 1 : I; }

// The character that the code point starting at At belongs to, [First, End); EndFlags gets
// the flags at End when Pango was asked.
void CharacterOf(std::u16string_view Text, size_t At, size_t& First, size_t& End, uint8_t* EndFlags = nullptr) {
  if (!ClusterAt(Text, At, First, End, EndFlags)) {
    First = At;
    End = At + UnitsAfter(Text, At);
  }
}

}  // namespace

size_t NextClusterBoundary(std::u16string_view Text, size_t I) {
  if (I >= Text.size()) return Text.size();
  size_t first = 0, end = 0;
  CharacterOf(Text, CodePointStart(Text, I), first, end);
  return end;
}

size_t PrevClusterBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  size_t first = 0, end = 0;
  CharacterOf(Text, CodePointStart(Text, I - 1), first, end);
  return first;
}

size_t BackspaceBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  size_t first = 0, end = 0;
  uint8_t endFlags = 0;
  CharacterOf(Text, CodePointStart(Text, I - 1), first, end, &endFlags);
  if (I == end && (endFlags & kBackspaceTakesSign)) return I - UnitsBefore(Text, I);
  return first;
}

bool IsClusterBoundary(std::u16string_view Text, size_t I) {
  if (I == 0 || I >= Text.size()) return true;
  if (SplitsPair(Text, I)) return false;
  size_t first = I, end = I;
  return !ClusterAt(Text, I, first, end) || first == I;
}

namespace {

// Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic; their presentation forms; the
// right-to-left scripts beyond the first plane (by their high surrogates); the marks and
// controls that open right-to-left text.
bool RightToLeftUnit(char16_t C) {
  return (C >= 0x0590 && C < 0x0900) || (C >= 0xFB1D && C < 0xFE00) || (C >= 0xFE70 && C < 0xFF00) ||
         C == 0xD802 || C == 0xD803 || C == 0xD83A || C == 0xD83B || C == 0x200F || C == 0x202B ||
         C == 0x202E || C == 0x2067;
}

// The character at I, and how many units it takes; a lone surrogate is U+FFFD.
gunichar CharAt(std::u16string_view Text, size_t I, size_t& Units) {
  return static_cast<gunichar>(CodePointAt(Text, I, Units));
}

}  // namespace

bool MayHoldRightToLeft(std::u16string_view Text) {
  for (const char16_t c : Text)
    if (c >= 0x0590 && RightToLeftUnit(c)) return true;
  return false;
}

int FirstStrongDirection(std::u16string_view Text) {
  for (size_t i = 0, units = 1; i < Text.size(); i += units) {
    const gunichar c = CharAt(Text, i, units);
    if (c < 0x80) {
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return 0;
      continue;
    }
    // The test Pango makes when it chooses the direction of a layout's text.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const PangoBidiType type = pango_bidi_type_for_unichar(c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (type == PANGO_BIDI_TYPE_L) return 0;
    if (type == PANGO_BIDI_TYPE_R || type == PANGO_BIDI_TYPE_AL) return 1;
  }
  return -1;
}

void VisualPieceOrder(std::u16string_view Text, std::span<const size_t> Starts, bool RightToLeft,
                      std::vector<size_t>& Order) {
  const size_t pieces = Starts.empty() ? 0 : Starts.size() - 1;
  Order.resize(pieces);
  for (size_t k = 0; k < pieces; ++k) Order[k] = k;
  if (Text.empty() || pieces < 2) return;
  const std::string utf8 = PangoUtf8(Text, 0, Text.size());
  PangoDirection base = RightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
  guint8* levels = pango_log2vis_get_embedding_levels(utf8.data(), static_cast<int>(utf8.size()), &base);
  if (!levels) return;
  // The level of each unit, and whether it is a letter or a digit.
  std::vector<guint8> unitLevels(Text.size());
  std::vector<bool> counted(Text.size());
  guint8 highest = 0, lowestOdd = 0xFF;
  for (size_t i = 0, ch = 0, units = 1; i < Text.size(); i += units, ++ch) {
    const gunichar c = CharAt(Text, i, units);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const PangoBidiType type = pango_bidi_type_for_unichar(c);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const bool strong = type == PANGO_BIDI_TYPE_L || type == PANGO_BIDI_TYPE_R || type == PANGO_BIDI_TYPE_AL ||
                        type == PANGO_BIDI_TYPE_EN || type == PANGO_BIDI_TYPE_AN;
    for (size_t k = 0; k < units; ++k) {
      unitLevels[i + k] = levels[ch];
      counted[i + k] = strong;
    }
    highest = std::max(highest, levels[ch]);
    if (levels[ch] % 2 == 1) lowestOdd = std::min(lowestOdd, levels[ch]);
  }
  g_free(levels);
  if (lowestOdd > highest) return;
  // Rule L2 on the units: from the highest level down to the lowest odd one, every stretch
  // at that level or above is reversed.
  std::vector<size_t> visual(Text.size());
  for (size_t i = 0; i < visual.size(); ++i) visual[i] = i;
  for (int level = highest; level >= lowestOdd; --level)
    for (size_t a = 0; a < visual.size();) {
      if (unitLevels[visual[a]] < level) {
        ++a;
        continue;
      }
      size_t b = a;
      while (b + 1 < visual.size() && unitLevels[visual[b + 1]] >= level) ++b;
      std::reverse(visual.begin() + static_cast<std::ptrdiff_t>(a), visual.begin() + static_cast<std::ptrdiff_t>(b) + 1);
      a = b + 1;
    }
  std::vector<size_t> at(Text.size());
  for (size_t v = 0; v < visual.size(); ++v) at[visual[v]] = v;
  // Where each piece stands: the mean place of its letters and digits, else of its units.
  std::vector<double> place(pieces, -1);
  for (size_t k = 0; k < pieces; ++k) {
    double sum = 0, all = 0;
    size_t count = 0;
    const size_t from = std::min(Starts[k], Text.size()), to = std::min(Starts[k + 1], Text.size());
    for (size_t i = from; i < to; ++i) {
      all += static_cast<double>(at[i]);
      if (counted[i]) sum += static_cast<double>(at[i]), ++count;
    }
    if (count > 0)
      place[k] = sum / static_cast<double>(count);
    else if (to > from)
      place[k] = all / static_cast<double>(to - from);
    else
      place[k] = k > 0 ? place[k - 1] : -1;
  }
  std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return place[A] < place[B]; });
}

}  // namespace zirk
