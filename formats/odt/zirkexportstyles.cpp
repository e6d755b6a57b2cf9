/*
 * Keeps one style entry per distinct set of paragraph properties: IndexOfParaStyle tries each
 * entry in turn with Matches and appends a copy of the paragraph's values only when none matches.
 */
#include "formats/odt/zirkexportstyles.h"

namespace zirk {

bool TZirkStylePara::Matches(const TParagraph& P) const {
  // A paragraph without a tab-stop list matches only an entry whose list is empty.
  const bool sameTabs = P.TabStops ? *P.TabStops == TabStops : TabStops.empty();
  return sameTabs && MarginBottom == P.MarginBottom && MarginTop == P.MarginTop &&
         MarginLeft == P.DocumentMarginLeft() && MarginRight == P.DocumentMarginRight() &&
         FirstIndent == P.FirstIndent && Alignment == P.Alignment;
}

int TZirkExportStyle::IndexOfParaStyle(const TParagraph& Paragraph) {
  for (size_t i = 0; i < Styles.size(); ++i)
    if (Styles[i]->Matches(Paragraph)) return static_cast<int>(i);
  // The copied fields are exactly those Matches compares, so this paragraph matches the new entry
  // next time.
  auto entry = std::make_unique<TZirkStylePara>();
  entry->MarginTop = Paragraph.MarginTop;
  entry->MarginBottom = Paragraph.MarginBottom;
  entry->MarginLeft = Paragraph.DocumentMarginLeft();
  entry->MarginRight = Paragraph.DocumentMarginRight();
  entry->Alignment = Paragraph.Alignment;
  entry->FirstIndent = Paragraph.FirstIndent;
  if (Paragraph.TabStops) entry->TabStops = *Paragraph.TabStops;
  Styles.push_back(std::move(entry));
  return static_cast<int>(Styles.size()) - 1;
}

}  // namespace zirk
