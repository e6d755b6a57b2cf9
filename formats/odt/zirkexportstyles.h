// The paragraph style pool of the OpenDocument export: one entry per distinct set of
// paragraph properties, written as the automatic styles "P1", "P2", ...
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/tree/zirkcontainers.h"

namespace zirk {

class TZirkStylePara {
 public:
  int16_t MarginTop = 0;
  int16_t MarginBottom = 0;
  int16_t MarginLeft = 0;
  int16_t MarginRight = 0;
  int32_t Alignment = paLeft;
  int16_t FirstIndent = 0;
  // Pixels from the page's left edge; empty for a paragraph without a tab-stop list.
  std::vector<int32_t> TabStops;

  // Same tab stops (none when the paragraph has no list), margins, indent and alignment.
  bool Matches(const TParagraph& Paragraph) const;
};

class TZirkExportStyle {
 public:
  // The index of the entry equal to the paragraph's properties; a new entry is appended
  // when none is equal, so indexes follow the order in which paragraphs first show them.
  int IndexOfParaStyle(const TParagraph& Paragraph);

  std::vector<std::unique_ptr<TZirkStylePara>> Styles;
};

}  // namespace zirk
