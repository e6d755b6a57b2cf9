#include "platform/text/zirkclusters.h"

#include <algorithm>
#include <string>
#include <vector>

#include <pango/pango.h>

#include "platform/text/zirkpangotext.h"
#include "platform/text/zirktextbreaks.h"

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

// The character that the code point starting at At belongs to, [First, End): Pango's
// answer over the stretch of code points that may join, from where the stretch starts and
// at most kClusterLimit code points more; a code point farther than that is one of its own.
// Single, when given, receives the caret stops of the stretch where Backspace takes one code
// point rather than the character.
struct TCluster {
  size_t First = 0, End = 0;
};
TCluster ClusterOf(std::u16string_view Text, size_t At, std::vector<size_t>* Single = nullptr) {
  const size_t own = At + UnitsAt(Text, At);
  if (SureBoundary(Text, At) && SureBoundary(Text, own)) return {At, own};
  size_t from = At;
  for (size_t k = 0; k < kClusterLimit && !SureBoundary(Text, from); ++k) from -= UnitsBefore(Text, from);
  if (!SureBoundary(Text, from)) return {At, own};  // past the limit
  size_t to = from + UnitsAt(Text, from);
  for (size_t k = 0; k < kClusterLimit && !SureBoundary(Text, to); ++k) to += UnitsAt(Text, to);
  if (At >= to) return {At, own};
  std::vector<size_t> starts;  // the offset of each code point, then the end
  const std::string utf8 = PangoUtf8(Text, from, to, &starts);
  std::vector<PangoLogAttr> attrs(starts.size());
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  TCluster c{from, to};
  for (size_t k = 0; k < starts.size(); ++k) {
    const bool stop = attrs[k].is_cursor_position || k == 0 || k + 1 == starts.size();
    if (stop && starts[k] <= At) c.First = starts[k];
    if (stop && starts[k] > At && c.End == to) c.End = starts[k];
    if (Single && attrs[k].is_cursor_position && attrs[k].backspace_deletes_character) Single->push_back(starts[k]);
  }
  return c;
}

// The first unit of the code point that unit I belongs to.
size_t CodePointStart(std::u16string_view Text, size_t I) { return SplitsPair(Text, I) ? I - 1 : I; }

}  // namespace

size_t NextClusterBoundary(std::u16string_view Text, size_t I) {
  if (I >= Text.size()) return Text.size();
  return ClusterOf(Text, CodePointStart(Text, I)).End;
}

size_t PrevClusterBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  return ClusterOf(Text, CodePointStart(Text, I - 1)).First;
}

size_t BackspaceBoundary(std::u16string_view Text, size_t I) {
  if (I == 0) return 0;
  I = std::min(I, Text.size());
  const size_t before = I - UnitsBefore(Text, I);
  std::vector<size_t> single;
  const TCluster c = ClusterOf(Text, CodePointStart(Text, I - 1), &single);
  if (I == c.End && std::binary_search(single.begin(), single.end(), I)) return before;
  return c.First;
}

bool IsClusterBoundary(std::u16string_view Text, size_t I) {
  if (SureBoundary(Text, I)) return true;
  if (SplitsPair(Text, I)) return false;
  return ClusterOf(Text, I).First == I;
}

}  // namespace zirk
