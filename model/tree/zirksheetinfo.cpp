/*
 * Keeps a page format's zoomed lengths in step with its unscaled pixel lengths. SetZoom derives
 * every Scaled* field from its unscaled length, and GetPageRect reads only those scaled fields.
 * Assign copies the unscaled fields first and then calls SetZoom, so the copy's scaled lengths
 * come from its own values.
 */
#include "model/tree/zirksheetinfo.h"

#include "model/base/zirklib.h"

namespace zirk {

void TSheetInfo::SetZoom(double AZoom) {
  Zoom = AZoom;
  // At zoom 1.0 each length is kept exactly; otherwise it is multiplied and rounded, e.g. a
  // 60-pixel margin at zoom 1.25 becomes 75.
  const auto scale = [this](int32_t v) { return Zoom == 1.0 ? v : RoundToInt(v * Zoom); };
  ScaledLeftMargin = scale(LeftMargin);
  ScaledRightMargin = scale(RightMargin);
  ScaledTopMargin = scale(TopMargin);
  ScaledBottomMargin = scale(BottomMargin);
  ScaledPageWidth = scale(PageWidth);
  ScaledPageHeight = scale(PageHeight);
}

TRect TSheetInfo::GetPageRect() const {
  return Rect(ScaledLeftMargin, ScaledTopMargin,
              ClampToInt(static_cast<int64_t>(ScaledPageWidth) - ScaledRightMargin),
              ClampToInt(static_cast<int64_t>(ScaledPageHeight) - ScaledBottomMargin));
}

void TSheetInfo::Assign(const TSheetInfo& Source) {
  LeftMargin = Source.LeftMargin;
  RightMargin = Source.RightMargin;
  TopMargin = Source.TopMargin;
  BottomMargin = Source.BottomMargin;
  PageColor = Source.PageColor;
  ContentHeight = Source.ContentHeight;
  PageWidth = Source.PageWidth;
  WebFit = Source.WebFit;
  WebLayout = Source.WebLayout;
  PageHeight = Source.PageHeight;
  Resolution = Source.Resolution;
  PaperKind = Source.PaperKind;
  SetZoom(Source.Zoom);
}

}  // namespace zirk
