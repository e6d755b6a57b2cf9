/*
 * Lists the font family names installed on the machine in two ways: through the shared Pango font
 * map under the text lock, or by asking fontconfig for the family of every font it knows. Both
 * lists pass through one step that drops repeated names and sorts the rest without regard to ASCII
 * case.
 */
#include "platform/text/zirkfontfamilies.h"

#include <algorithm>
#include <set>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "platform/text/zirkpangosetup.h"

namespace zirk {

namespace {

// Folds only A to Z, so UTF-8 bytes and all other characters compare by their unsigned byte value.
unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool LessIgnoringCase(const AnsiString& a, const AnsiString& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return LowerAscii(static_cast<unsigned char>(x)) < LowerAscii(static_cast<unsigned char>(y));
  });
}

// Keeps the first of each name and sorts.
std::vector<AnsiString> UniqueSorted(std::vector<AnsiString> Names) {
  std::vector<AnsiString> out;
  std::set<AnsiString> seen;
  // The set compares exactly, so names that differ only in case both stay, and the stable sort
  // then keeps them in listing order.
  for (auto& n : Names)
    if (seen.insert(n).second) out.push_back(std::move(n));
  SortFamilyNames(out);
  return out;
}

}  // namespace

void SortFamilyNames(std::vector<AnsiString>& Names) {
  std::stable_sort(Names.begin(), Names.end(), LessIgnoringCase);
}

std::vector<AnsiString> InstalledFontFamilies() {
  PangoFontFamily** families = nullptr;
  int count = 0;
  // The font map is shared by every thread, so listing it holds the text lock.
  const auto lock = TPangoSetup::LockText();
  pango_font_map_list_families(TPangoSetup::SharedFontMap(), &families, &count);
  std::vector<AnsiString> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.emplace_back(pango_font_family_get_name(families[i]));
  // Only the array is freed here; the family objects belong to the font map.
  g_free(families);
  return UniqueSorted(std::move(names));
}

std::vector<AnsiString> ScreenFontNames() {
  std::vector<AnsiString> names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches every font, and fontconfig answers one entry per face, so a family
  // with several styles appears several times until UniqueSorted.
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return UniqueSorted(std::move(names));
}

}  // namespace zirk
