/*
 * Tests TCanvas drawing on a TBitmap by rendering the bitmap back into rows of letters with Render
 * and comparing them with expected pictures. CanvasTest gives each test an 8 x 6 white bitmap.
 * Table-driven tests clear it between cases by sizing to 0 x 0 and back, since SetSize keeps the
 * top-left pixels. CanvasPictureTest adds a 2 x 2 source picture for Draw, StretchDraw and
 * CopyRect. The CanvasContext tests wrap a caller's cairo context in a TCanvas, checking that its
 * state survives and that all operations work on a PDF surface.
 */
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"
#include "platform/text/zirksyscolors.h"

using namespace zirk;

namespace {

// TColor keeps red in the low byte and blue in bits 16 to 23, the reverse of 0xRRGGBB.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x00FF00;

using Picture = std::vector<std::string>;

// One character per pixel: K black, R red, G green, B blue, . white, ? anything else.
Picture Render(const TBitmap& b) {
  Picture rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int x = 0; x < b.Width(); ++x) {
      // Only exact colours get letters, so any blended or antialiased pixel shows as '?'.
      switch (b.Pixel(x, y)) {
        case clBlack: row += 'K'; break;
        case kRed: row += 'R'; break;
        case kGreen: row += 'G'; break;
        case kBlue: row += 'B'; break;
        case clWhite: row += '.'; break;
        default: row += '?';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Show(const Picture& p) {
  std::string s = "\n";
  for (const auto& row : p) s += row + "\n";
  return s;
}

class CanvasTest : public ::testing::Test {
 protected:
  // A newly sized bitmap starts white, which Render shows as '.'.
  void SetUp() override { bitmap.SetSize(8, 6); }
  TCanvas& C() { return bitmap.Canvas(); }
  void ExpectPicture(const Picture& expected) {
    const Picture got = Render(bitmap);
    EXPECT_EQ(got, expected) << "got:" << Show(got) << "expected:" << Show(expected);
  }
  TBitmap bitmap;
};

TEST_F(CanvasTest, FillRectCoversLeftTopButNotRightBottom) {
  struct Case { TRect r; Picture expected; };
  // Case three is clipped to the picture, while a zero-width rectangle and a reversed one draw
  // nothing.
  const Case cases[] = {
      {{1, 1, 4, 3}, {"........", ".RRR....", ".RRR....", "........", "........", "........"}},
      {{0, 0, 1, 1}, {"R.......", "........", "........", "........", "........", "........"}},
      {{6, 4, 20, 20}, {"........", "........", "........", "........", "......RR", "......RR"}},
      {{3, 3, 3, 5}, {"........", "........", "........", "........", "........", "........"}},
      {{4, 4, 2, 2}, {"........", "........", "........", "........", "........", "........"}},
  };
  for (const auto& c : cases) {
    bitmap.SetSize(0, 0);
    bitmap.SetSize(8, 6);
    C().Brush.Color = kRed;
    C().FillRect(c.r);
    ExpectPicture(c.expected);
  }
}

TEST_F(CanvasTest, RectangleOutlinesWithPenAndFillsWithBrush) {
  struct Case { TPen pen; TBrush brush; Picture expected; };
  const TPen solid{clBlack, 1, TPenStyle::psSolid};
  // For the box {1, 1, 6, 5}, the outline covers columns 1 to 5 and rows 1 to 4, so its right and
  // bottom edges are exclusive like FillRect's. The 3-wide pen spreads one pixel each side of the
  // outline, covering columns 0 to 6 and rows 0 to 5.
  const Case cases[] = {
      {solid, {kRed, TBrushStyle::bsSolid},
       {"........", ".KKKKK..", ".KRRRK..", ".KRRRK..", ".KKKKK..", "........"}},
      {solid, {kRed, TBrushStyle::bsClear},
       {"........", ".KKKKK..", ".K...K..", ".K...K..", ".KKKKK..", "........"}},
      {{clBlack, 1, TPenStyle::psClear}, {kRed, TBrushStyle::bsSolid},
       {"........", ".RRRRR..", ".RRRRR..", ".RRRRR..", ".RRRRR..", "........"}},
      {{clNone, 1, TPenStyle::psSolid}, {clNone, TBrushStyle::bsSolid},
       {"........", "........", "........", "........", "........", "........"}},
      {{kBlue, 3, TPenStyle::psSolid}, {kRed, TBrushStyle::bsSolid},
       {"BBBBBBB.", "BBBBBBB.", "BBBBBBB.", "BBBBBBB.", "BBBBBBB.", "BBBBBBB."}},
  };
  for (const auto& c : cases) {
    bitmap.SetSize(0, 0);
    bitmap.SetSize(8, 6);
    C().Pen = c.pen;
    C().Brush = c.brush;
    C().Rectangle({1, 1, 6, 5});
    ExpectPicture(c.expected);
  }
}

TEST_F(CanvasTest, LinesCoverTheStartPixelButNotTheEnd) {
  struct Case { TPoint from, to; int width; TPenStyle style; Picture expected; };
  const auto solid = TPenStyle::psSolid;
  // Whatever the direction, the start pixel is drawn and the end pixel is not: 1 to 5 covers
  // columns 1 to 4, while 5 to 1 covers 5 down to 2. The dotted line alternates pixels from its
  // start.
  const Case cases[] = {
      {{1, 2}, {5, 2}, 1, solid, {"........", "........", ".KKKK...", "........", "........", "........"}},
      {{5, 2}, {1, 2}, 1, solid, {"........", "........", "..KKKK..", "........", "........", "........"}},
      {{3, 0}, {3, 4}, 1, solid, {"...K....", "...K....", "...K....", "...K....", "........", "........"}},
      {{3, 4}, {3, 0}, 1, solid, {"........", "...K....", "...K....", "...K....", "...K....", "........"}},
      {{0, 0}, {4, 4}, 1, solid, {"K.......", ".K......", "..K.....", "...K....", "........", "........"}},
      {{0, 3}, {8, 3}, 1, TPenStyle::psDot,
       {"........", "........", "........", "K.K.K.K.", "........", "........"}},
      // Wide pens end round, half their width past both ends.
      {{2, 2}, {5, 2}, 3, solid, {"........", ".KKKKKK.", ".KKKKKK.", ".KKKKKK.", "........", "........"}},
  };
  for (const auto& c : cases) {
    bitmap.SetSize(0, 0);
    bitmap.SetSize(8, 6);
    C().Pen = {clBlack, c.width, c.style};
    C().MoveTo(c.from.X, c.from.Y);
    C().LineTo(c.to.X, c.to.Y);
    // After LineTo the pen rests at the end point, whether or not anything was drawn.
    EXPECT_EQ(C().PenPos, c.to);
    ExpectPicture(c.expected);
  }
}

TEST_F(CanvasTest, LineWithClearPenOnlyMovesThePen) {
  C().Pen.Style = TPenStyle::psClear;
  C().MoveTo(0, 0);
  C().LineTo(7, 0);
  EXPECT_EQ(C().PenPos, (TPoint{7, 0}));
  ExpectPicture({"........", "........", "........", "........", "........", "........"});
}

TEST_F(CanvasTest, EllipseStaysInsideItsBox) {
  bitmap.SetSize(12, 12);
  C().Pen.Color = clBlack;
  C().Brush.Color = kRed;
  C().Ellipse({1, 2, 11, 10});
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      if (x < 1 || x >= 11 || y < 2 || y >= 10) {
        EXPECT_EQ(bitmap.Pixel(x, y), clWhite) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(bitmap.Pixel(1, 2), clWhite);    // corners of the box are outside the curve
  EXPECT_EQ(bitmap.Pixel(10, 9), clWhite);
  EXPECT_EQ(bitmap.Pixel(1, 5), clBlack);    // the outline touches every side
  EXPECT_EQ(bitmap.Pixel(10, 5), clBlack);
  EXPECT_EQ(bitmap.Pixel(5, 2), clBlack);
  EXPECT_EQ(bitmap.Pixel(5, 9), clBlack);
  EXPECT_EQ(bitmap.Pixel(5, 5), kRed);
}

TEST_F(CanvasTest, SmallBulletEllipseIsFilled) {
  C().Pen.Color = kBlue;
  C().Brush.Color = kBlue;
  // The middle row must fill all five columns of the box, while the box corner (1, 0) stays white.
  C().Ellipse({1, 0, 6, 5});
  const Picture got = Render(bitmap);
  EXPECT_EQ(got[2], ".BBBBB..") << Show(got);
  EXPECT_EQ(got[0][1], '.') << Show(got);
  EXPECT_EQ(got[5], "........") << Show(got);
}

TEST_F(CanvasTest, PolygonFillsAndOutlines) {
  C().Pen.Color = clBlack;
  C().Brush.Color = kRed;
  const TPoint square[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  // The polygon's corners are pixel positions, so its outline includes column 5 and row 4. It
  // matches the rectangle picture drawn with the exclusive box {1, 1, 6, 5}.
  C().Polygon(square);
  ExpectPicture({"........", ".KKKKK..", ".KRRRK..", ".KRRRK..", ".KKKKK..", "........"});
}

TEST_F(CanvasTest, DiagonalCrossHatchLeavesTheGround) {
  bitmap.SetSize(10, 8);
  // Only the hatch lines take the brush colour; the pixels between them keep what was there, here
  // white.
  C().Brush = {kBlue, TBrushStyle::bsDiagCross};
  C().FillRect({0, 0, 10, 8});
  ExpectPicture({"B......BB.", ".B....B..B", "..B..B....", "...BB.....", "...BB.....", "..B..B....",
                 ".B....B..B", "B......BB."});
}

TEST_F(CanvasTest, HatchOverAPictureKeepsThePicture) {
  C().Brush.Color = kGreen;
  C().FillRect({0, 0, 8, 6});
  C().Brush = {kBlue, TBrushStyle::bsDiagCross};
  C().Rectangle({0, 0, 8, 6});
  EXPECT_EQ(bitmap.Pixel(1, 1), kBlue);
  // The hatch colours only its lines, so the green fill shows between them.
  EXPECT_EQ(bitmap.Pixel(2, 1), kGreen);
}

TEST_F(CanvasTest, SystemColoursResolveThroughTheScheme) {
  C().Brush.Color = clHighlight;
  C().FillRect({0, 0, 2, 2});
  EXPECT_EQ(bitmap.Pixel(0, 0), ColorToRGB(clHighlight));
  const TColor saved = ColorToRGB(clHighlight);
  // After the scheme slot that clHighlight reads is changed, the same brush colour fills green, so
  // system colours resolve at draw time.
  SetSystemColor(13, kGreen);
  C().FillRect({0, 0, 2, 2});
  EXPECT_EQ(bitmap.Pixel(1, 1), kGreen);
  // The original colour is restored for the tests that follow.
  SetSystemColor(13, saved);
  // A plain colour keeps its low 24 bits, and an index beyond the scheme resolves to black.
  EXPECT_EQ(ColorToRGB(0x12345678 & 0x7FFFFFFF), 0x345678);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200), clBlack);
}

class CanvasPictureTest : public CanvasTest {
 protected:
  // 2 x 2: red, green / blue, black.
  void SetUp() override {
    CanvasTest::SetUp();
    // The raster is ARGB, with red and green in the top row and blue and black in the bottom row.
    source.FromRaster({2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}});
  }
  TBitmap source;
};

TEST_F(CanvasPictureTest, DrawPlacesThePictureAtItsOrigin) {
  C().Draw(3, 1, source);
  ExpectPicture({"........", "...RG...", "...BK...", "........", "........", "........"});
}

TEST_F(CanvasPictureTest, StretchDrawEnlargesPixelsIntoBlocks) {
  // The 6 x 4 box turns each source pixel into a 3 x 2 block.
  C().StretchDraw({1, 0, 7, 4}, source);
  ExpectPicture({".RRRGGG.", ".RRRGGG.", ".BBBKKK.", ".BBBKKK.", "........", "........"});
}

TEST_F(CanvasPictureTest, StretchDrawShrinksUniformPictures) {
  TBitmap red;
  red.FromRaster({4, 4, std::vector<uint32_t>(16, 0xFFFF0000)});
  C().StretchDraw({0, 0, 2, 2}, red);
  ExpectPicture({"RR......", "RR......", "........", "........", "........", "........"});
}

TEST_F(CanvasPictureTest, DrawingNothingChangesNothing) {
  TBitmap empty;
  C().Draw(0, 0, empty);
  C().StretchDraw({0, 0, 8, 6}, empty);
  // A box with zero width draws nothing.
  C().StretchDraw({4, 4, 4, 6}, source);
  ExpectPicture({"........", "........", "........", "........", "........", "........"});
}

TEST_F(CanvasPictureTest, DrawBlendsTranslucentPictures) {
  TBitmap half;
  half.FromRaster({1, 1, {0x80FF0000}});
  C().Draw(0, 0, half);
  const TColor c = bitmap.Pixel(0, 0);
  EXPECT_EQ(c & 0xFF, 0xFF);
  // Half-alpha red over white keeps red at 255, while green and blue fall to about 255 * 127 / 255
  // = 127.
  EXPECT_NEAR(c >> 8 & 0xFF, 127, 1);
  EXPECT_NEAR(c >> 16 & 0xFF, 127, 1);
}

TEST_F(CanvasPictureTest, CopyRectCopiesAndScales) {
  struct Case { TRect dest, src; Picture expected; };
  const Case cases[] = {
      {{0, 0, 2, 2}, {0, 0, 2, 2}, {"RG......", "BK......", "........", "........", "........", "........"}},
      {{5, 3, 6, 5}, {1, 0, 2, 2}, {"........", "........", "........", ".....G..", ".....K..", "........"}},
      {{0, 0, 4, 4}, {0, 0, 2, 2}, {"RRGG....", "RRGG....", "BBKK....", "BBKK....", "........", "........"}},
  };
  for (const auto& c : cases) {
    bitmap.SetSize(0, 0);
    bitmap.SetSize(8, 6);
    C().CopyRect(c.dest, source.Canvas(), c.src);
    ExpectPicture(c.expected);
  }
}

TEST_F(CanvasPictureTest, CopyRectTakesOnlyPixelsTheSourceHas) {
  // The source box reaches past the 2 x 2 source. Only pixel (1, 1), black, exists there and lands
  // at (4, 2); the rest of the destination stays white.
  C().CopyRect({4, 2, 8, 6}, source.Canvas(), {1, 1, 5, 5});
  ExpectPicture({"........", "........", "....K...", "........", "........", "........"});
}

TEST_F(CanvasPictureTest, FarCoordinatesDoNotBreakTheCanvas) {
  const int lo = INT32_MIN, hi = INT32_MAX;
  C().Brush.Color = kRed;
  C().FillRect({lo, lo, hi, 3});
  C().Pen.Color = kBlue;
  C().Rectangle({lo, lo, hi, hi});
  C().Ellipse({lo, lo, hi, hi});
  C().MoveTo(lo, 5);
  C().LineTo(hi, 5);
  const TPoint far[] = {{lo, lo}, {hi, lo}, {hi, hi}};
  C().Polygon(far);
  C().Pen.Width = INT32_MAX;
  C().LineTo(0, 0);
  C().Pen.Width = INT32_MIN;
  C().LineTo(5, 5);
  C().Draw(hi, hi, source);
  C().StretchDraw({lo, lo, hi, hi}, source);
  C().CopyRect({lo, lo, hi, hi}, source.Canvas(), {lo, lo, hi, hi});
  C().CopyRect({0, 0, 2, 2}, C(), {lo, lo, hi, hi});
  // A cairo context in an error state ignores further drawing, so the status is checked and a fill
  // must still land afterwards.
  EXPECT_EQ(cairo_status(C().Handle()), CAIRO_STATUS_SUCCESS);
  C().Brush.Color = kGreen;
  C().FillRect({0, 0, 1, 1});
  EXPECT_EQ(bitmap.Pixel(0, 0), kGreen);
}

TEST_F(CanvasPictureTest, CopyRectReplacesRatherThanBlends) {
  TBitmap clear;
  clear.FromRaster({1, 1, {0x00000000}});
  C().CopyRect({0, 0, 1, 1}, clear.Canvas(), {0, 0, 1, 1});
  // Zero alpha shows the transparent pixel replaced the white one; blending would have left it
  // opaque.
  EXPECT_EQ(cairo_image_surface_get_data(bitmap.Surface())[3], 0);  // alpha of (0, 0)
}

TEST_F(CanvasPictureTest, CopyRectWithinOneCanvasHandlesOverlap) {
  C().Draw(0, 0, source);
  // The correct result, RRG, needs the source read before it is overwritten. Copying column by
  // column in place would give RRR.
  C().CopyRect({1, 0, 3, 2}, C(), {0, 0, 2, 2});
  ExpectPicture({"RRG.....", "BBK.....", "........", "........", "........", "........"});
}

TEST(CanvasContext, LeavesTheCallersStateAlone) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, 2, 3);  // as a window's context may arrive
  cairo_set_line_width(cr, 7);
  {
    TCanvas canvas(cr);
    canvas.Brush.Color = kRed;
    canvas.FillRect({0, 0, 1, 1});
    canvas.Pen.Color = kBlue;
    canvas.MoveTo(0, 5);
    canvas.LineTo(3, 5);
    // The caller's translation by (2, 3) applies, so the fill lands at (2, 3). The line from 0 to
    // 3 at y = 5 covers x 2 to 4 at y = 8, and x 5, its end, stays uncovered.
    EXPECT_EQ(SurfacePixel(s, 2, 3), kRed);
    EXPECT_EQ(SurfacePixel(s, 4, 8), kBlue);
    EXPECT_NE(SurfacePixel(s, 5, 8), kBlue);
  }
  // After the canvas is gone, the line width is back to 7 and no current point remains.
  EXPECT_EQ(cairo_get_line_width(cr), 7);
  EXPECT_FALSE(cairo_has_current_point(cr));
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  // Appends each chunk the PDF surface writes into the string passed as closure.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

TEST(CanvasContext, DrawsEverythingOntoAPdfPage) {
  std::string pdf;
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(Collect, &pdf, 200, 200);
  cairo_t* cr = cairo_create(s);
  TBitmap picture;
  picture.FromRaster({2, 1, {0xFFFF0000, 0x8000FF00}});
  TBitmap other;
  other.SetSize(4, 4);
  {
    TCanvas canvas(cr);
    canvas.Brush = {kBlue, TBrushStyle::bsDiagCross};
    canvas.FillRect({0, 0, 50, 50});
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Pen = {clBlack, 2, TPenStyle::psDot};
    canvas.Rectangle({10, 10, 40, 40});
    canvas.Ellipse({50, 50, 60, 58});
    const TPoint triangle[] = {{0, 100}, {20, 80}, {40, 100}};
    canvas.Polygon(triangle);
    canvas.MoveTo(0, 120);
    canvas.LineTo(100, 130);
    canvas.Draw(100, 100, picture);
    canvas.StretchDraw({120, 120, 160, 140}, picture);
    canvas.CopyRect({0, 150, 8, 158}, other.Canvas(), {0, 0, 4, 4});
    // A PDF surface has no readable pixels, so Pixel returns clNone.
    EXPECT_EQ(canvas.Pixel(0, 0), clNone);
  }
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  // Finishing the surface writes the rest of the PDF into the string before its start is checked.
  cairo_surface_finish(s);
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
}

}  // namespace
