/*
 * Tests page geometry: the default A4 sheet at 96 pixels per inch, zoom turning margins and page
 * size into the Scaled fields, int saturation at extreme values, and Assign copying every setting
 * and recomputing the scaled values from the source's zoom.
 */
#include <gtest/gtest.h>

#include <climits>

#include "model/base/zirklib.h"
#include "model/tree/zirksheetinfo.h"

using namespace zirk;

namespace {

// The page a new document starts with at 96 pixels per inch.
TSheetInfo DefaultSheet() {
  TSheetInfo s;
  // Paper kind 4 at 96 gives 795 by 1123, as Defaults checks. SetZoom must come after the sizes
  // are set so the scaled fields are filled from them.
  const TPoint a4 = GetPaperSizePx(4, 96);
  s.PageWidth = a4.X;
  s.PageHeight = a4.Y;
  s.Resolution = 96;
  s.SetZoom(1.0);
  return s;
}

}  // namespace

TEST(SheetInfo, Defaults) {
  const TSheetInfo s = DefaultSheet();
  EXPECT_EQ(s.LeftMargin, 60);
  EXPECT_EQ(s.TopMargin, 60);
  EXPECT_EQ(s.PaperKind, 4);
  EXPECT_EQ(s.PageColor, 0xFAFAFA);
  EXPECT_EQ(s.ContentHeight, -1);
  EXPECT_EQ(s.WebLayout, 0);
  EXPECT_EQ(s.PageWidth, 795);
  EXPECT_EQ(s.PageHeight, 1123);
  // The page rect is the page inset by its margins: right 795 - 60 = 735, bottom 1123 - 60 = 1063.
  EXPECT_EQ(s.GetPageRect(), Rect(60, 60, 735, 1063));
}

TEST(SheetInfo, ZoomScalesEveryLength) {
  struct Case { double zoom; int left, right, top, bottom, width, height; };
  // Left and right are set to 61 and 63 so halfway products appear. Those halves round to the even
  // integer.
  const Case cases[] = {
      {1.0, 61, 63, 60, 60, 795, 1123},
      {2.0, 122, 126, 120, 120, 1590, 2246},
      {1.5, 92, 94, 90, 90, 1192, 1684},  // 91.5 -> 92, 94.5 -> 94, 1192.5 -> 1192, 1684.5 -> 1684
      {0.5, 30, 32, 30, 30, 398, 562},    // 30.5 -> 30, 31.5 -> 32, 397.5 -> 398, 561.5 -> 562
  };
  for (const auto& c : cases) {
    TSheetInfo s = DefaultSheet();
    s.LeftMargin = 61;
    s.RightMargin = 63;
    s.SetZoom(c.zoom);
    EXPECT_EQ(s.Zoom, c.zoom);
    EXPECT_EQ(s.ScaledLeftMargin, c.left) << c.zoom;
    EXPECT_EQ(s.ScaledRightMargin, c.right) << c.zoom;
    EXPECT_EQ(s.ScaledTopMargin, c.top) << c.zoom;
    EXPECT_EQ(s.ScaledBottomMargin, c.bottom) << c.zoom;
    EXPECT_EQ(s.ScaledPageWidth, c.width) << c.zoom;
    EXPECT_EQ(s.ScaledPageHeight, c.height) << c.zoom;
    // The rect uses the scaled values. At zoom 2, Rect(122, 120, 1590 - 126 = 1464, 2246 - 120 =
    // 2126).
    EXPECT_EQ(s.GetPageRect(), Rect(c.left, c.top, c.width - c.right, c.height - c.bottom));
  }
}

TEST(SheetInfo, HugeZoomSaturates) {
  TSheetInfo s = DefaultSheet();
  // 795 times 1e12 is beyond int, so the width clamps to INT_MAX rather than wrapping.
  s.SetZoom(1e12);
  EXPECT_EQ(s.ScaledPageWidth, INT_MAX);
  s.PageWidth = INT_MIN;
  s.RightMargin = INT_MAX;
  // INT_MIN - INT_MAX would overflow, so the right edge saturates at INT_MIN.
  s.SetZoom(1.0);
  EXPECT_EQ(s.GetPageRect().Right, INT_MIN);
}

TEST(SheetInfo, AssignCopiesAndRescales) {
  TSheetInfo src = DefaultSheet();
  src.LeftMargin = 10;
  src.RightMargin = 11;
  src.TopMargin = 12;
  src.BottomMargin = 13;
  src.PageColor = 0x123456;
  src.ContentHeight = 5000;
  src.WebLayout = 1;
  src.Resolution = 120;
  src.PaperKind = 2;
  src.SetZoom(2.0);
  TSheetInfo dst = DefaultSheet();
  // dst's zoom of 1 is replaced by src's 2, and its scaled values are recomputed. The left margin
  // becomes 10 * 2 = 20 and the page height 1123 * 2 = 2246.
  dst.Assign(src);
  EXPECT_EQ(dst.LeftMargin, 10);
  EXPECT_EQ(dst.BottomMargin, 13);
  EXPECT_EQ(dst.PageColor, 0x123456);
  EXPECT_EQ(dst.ContentHeight, 5000);
  EXPECT_EQ(dst.WebLayout, 1);
  EXPECT_EQ(dst.Resolution, 120);
  EXPECT_EQ(dst.PaperKind, 2);
  EXPECT_EQ(dst.Zoom, 2.0);
  EXPECT_EQ(dst.ScaledLeftMargin, 20);
  EXPECT_EQ(dst.ScaledPageHeight, 2246);
}
