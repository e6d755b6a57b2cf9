// The page format of a document.
#pragma once

#include <cstdint>

#include "platform/zirktypes.h"

namespace zirk {

// Page lengths and margins read from a file are cut to this many pixels.
constexpr int32_t MaxSheetLength = 65535;

// Lengths are pixels at Resolution. The Scaled* copies are the lengths at Zoom; whoever
// changes a length or the zoom calls SetZoom so that they follow. The document fills
// PageWidth, PageHeight and Resolution from the screen when it creates the format.
class TSheetInfo {
 public:
  int32_t LeftMargin = 60;
  int32_t PaperKind = 4;
  int32_t PageHeight = 0;
  int32_t Resolution = 0;
  int32_t RightMargin = 60;
  int32_t ScaledBottomMargin = 60;
  int32_t ScaledLeftMargin = 60;
  int32_t ScaledPageHeight = 0;
  int32_t ScaledRightMargin = 60;
  int32_t ScaledTopMargin = 60;
  int32_t ScaledPageWidth = 0;
  double Zoom = 1.0;
  int32_t TopMargin = 60;
  int32_t BottomMargin = 60;
  TColor PageColor = 0xFAFAFA;
  // Height of the laid-out document in zoomed pixels; -1 before the first layout.
  int32_t ContentHeight = -1;
  int32_t PageWidth = 0;
  // 1: the page width follows the window and there are no page breaks.
  int32_t WebLayout = 0;
  // Web layout: the last pass laid the page out Page wide (-1: none) for a window View
  // wide, and its widest line was Widest.
  struct TWebFit {
    int32_t Page = -1;
    int32_t View = 0;
    int64_t Widest = -1;
  };
  TWebFit WebFit;

  // Stores Zoom and recomputes the scaled copies (rounded half to even).
  void SetZoom(double AZoom);
  // The area inside the margins of the first page at the current zoom.
  TRect GetPageRect() const;
  // Copies the unscaled fields, then takes Source's zoom.
  void Assign(const TSheetInfo& Source);
};

}  // namespace zirk
