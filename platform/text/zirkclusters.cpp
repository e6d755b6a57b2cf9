#include "platform/text/zirkclusters.h"

#include <algorithm>
#include <string>
#include <vector>

#include <pango/pango.h>

#include "platform/text/zirkpangotext.h"

namespace zirk {

namespace {

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Units of the code point that starts at I (ends at I).
size_t UnitsAt(std::u16string_view Text, size_t I) {
  return I + 1 < Text.size() && IsHigh(Text[I]) && IsLow(Text[I + 1]) ? 2 : 1;
}
size_t UnitsBefore(std::u16string_view Text, size_t I) {
  return I >= 2 && IsHigh(Text[I - 2]) && IsLow(Text[I - 1]) ? 2 : 1;
}

char32_t CodePointAt(std::u16string_view Text, size_t I) {
  size_t units = 1;
  return zirk::CodePointAt(Text, I, units);
}

// A code point that never joins its neighbour into a cluster: a boundary lies between two
// of them. Everything below the combining marks counts, CR too, so that text of such
// characters steps exactly by code points. Marks, joiners, modifiers, regional indicators,
// Hangul and the few letters that prepend or attach are left to Pango.
bool StandsAlone(char32_t C) {
  if (C < 0x300) return true;
  if ((C >= 0x1100 && C <= 0x11FF) || (C >= 0xA960 && C <= 0xA97F) || (C >= 0xAC00 && C <= 0xD7FF)) return false;
  if (C >= 0x1F1E6 && C <= 0x1F1FF) return false;
  if (C == 0x0D4E || C == 0x0E33 || C == 0x0EB3 || C == 0xFF9E || C == 0xFF9F) return false;
  if (C >= 0x11000 && C <= 0x11FFF) return false;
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

bool SplitsPair(std::u16string_view Text, size_t I) {
  return I > 0 && I < Text.size() && IsHigh(Text[I - 1]) && IsLow(Text[I]);
}

// A boundary that needs no look at the wider text: the text's ends, or two code points
// that stand alone.
bool SureBoundary(std::u16string_view Text, size_t I) {
  if (I == 0 || I >= Text.size()) return true;
  if (SplitsPair(Text, I)) return false;
  return StandsAlone(CodePointAt(Text, I - UnitsBefore(Text, I))) && StandsAlone(CodePointAt(Text, I));
}

// Pango's caret stops between the sure boundaries around I (both included), within reach;
// with Single, also the stops where Backspace takes one code point rather than the cluster.
std::vector<size_t> StopsAround(std::u16string_view Text, size_t I, std::vector<size_t>* Single = nullptr) {
  size_t from = std::min(I, Text.size());
  while (from > 0 && I - from < ClusterReach) {
    from -= UnitsBefore(Text, from);
    if (SureBoundary(Text, from)) break;
  }
  size_t to = std::max(I, from);
  while (to < Text.size() && to - I < ClusterReach) {
    to += UnitsAt(Text, to);
    if (SureBoundary(Text, to)) break;
  }
  std::vector<size_t> starts;  // the offset of each code point, then the end
  const std::string utf8 = PangoUtf8(Text, from, to, &starts);
  std::vector<PangoLogAttr> attrs(starts.size());
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  std::vector<size_t> stops;
  for (size_t k = 0; k < starts.size(); ++k) {
    if (attrs[k].is_cursor_position || k == 0 || k + 1 == starts.size()) stops.push_back(starts[k]);
    if (Single && attrs[k].is_cursor_position && attrs[k].backspace_deletes_character) Single->push_back(starts[k]);
  }
  return stops;
}

}  // namespace

size_t NextClusterBoundary(std::u16string_view Text, size_t I) {
  if (I >= Text.size()) return Text.size();
  const size_t after = I + UnitsAt(Text, I);
  if (SureBoundary(Text, after)) return after;
  const std::vector<size_t> stops = StopsAround(Text, I);
  const auto next = std::upper_bound(stops.begin(), stops.end(), I);
  return next == stops.end() ? Text.size() : *next;
}

size_t PrevClusterBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  const size_t before = I - UnitsBefore(Text, I);
  if (SureBoundary(Text, before)) return before;
  const std::vector<size_t> stops = StopsAround(Text, I);
  const auto next = std::lower_bound(stops.begin(), stops.end(), I);
  return next == stops.begin() ? 0 : *(next - 1);
}

size_t BackspaceBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  const size_t before = I - UnitsBefore(Text, I);
  if (SureBoundary(Text, before)) return before;
  std::vector<size_t> single;
  const std::vector<size_t> stops = StopsAround(Text, I, &single);
  if (std::binary_search(single.begin(), single.end(), I)) return before;
  const auto next = std::lower_bound(stops.begin(), stops.end(), I);
  return next == stops.begin() ? 0 : *(next - 1);
}

bool IsClusterBoundary(std::u16string_view Text, size_t I) {
  if (SureBoundary(Text, I)) return true;
  if (SplitsPair(Text, I)) return false;
  const std::vector<size_t> stops = StopsAround(Text, I);
  return std::binary_search(stops.begin(), stops.end(), I);
}

}  // namespace zirk
