#include "platform/text/zirktextbreaks.h"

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
    flags[starts[k]] = static_cast<uint8_t>((attrs[k].is_cursor_position ? kCharacterStart : 0) |
                                            (attrs[k].is_line_break ? kLineBreakBefore : 0));
  flags[0] |= kCharacterStart;
  flags[Text.size()] |= kCharacterStart;
  valid = true;
  return flags;
}

}  // namespace zirk
