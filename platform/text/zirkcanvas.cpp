/*
 * Draws pens, brushes, text and bitmaps onto whatever surface the held cairo context targets, in
 * whole-pixel raster terms. Each shape call opens a TOperation (save, fresh path, no
 * antialiasing), builds a path from clamped TBox coordinates placed on pixel centres, then fills
 * it with the brush and strokes it with the pen. Text goes through a per-canvas TTextCache of
 * Pango layouts keyed by font; it is made lazily for the current context and dropped on Attach or
 * destruction, all under TPangoSetup's text lock. Bitmap draws and CopyRect share DrawSurface,
 * which clips, scales and picks a filter; a copy within one surface goes through a snapshot first.
 */
#include "platform/text/zirkcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <pango/pangocairo.h>

#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkglibptr.h"
#include "platform/text/zirkpangosetup.h"
#include "platform/text/zirksyscolors.h"

namespace zirk {

namespace {

// ColorToRGB puts red in the low byte, green in the next and blue in the third; for example
// 0x0000FF gives red 1.0, green 0, blue 0. The source is always opaque.
void SetColor(cairo_t* cr, TColor color) {
  const TColor rgb = ColorToRGB(color);
  cairo_set_source_rgb(cr, (rgb & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb >> 16 & 0xFF) / 255.0);
}

// The usual 8 x 8 diagonal cross, anchored at the origin so neighbouring fills line up.
cairo_pattern_t* NewDiagCrossMask() {
  // Each lit pixel lies on a diagonal, x == y or x == 7 - y: row 0 lights columns 0 and 7, row 3
  // lights columns 3 and 4. The flush comes before writing the data and the mark_dirty after it,
  // so cairo sees the direct writes; a null data pointer skips the loop.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < 8 && data; ++y)
    for (int x = 0; x < 8; ++x) data[y * stride + x] = (x == y || x == 7 - y) ? 255 : 0;
  cairo_surface_mark_dirty(s);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  return p;
}

// Surfaces that record drawing operations rather than hold pixels; CopyRect blends on these
// instead of replacing.
bool IsVectorSurface(cairo_surface_t* s) {
  switch (cairo_surface_get_type(s)) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
    case CAIRO_SURFACE_TYPE_RECORDING:
    case CAIRO_SURFACE_TYPE_SCRIPT:
      return true;
    default:
      return false;
  }
}

// Caps pen widths at 65536 so width arithmetic stays small.
constexpr int kWidestPen = 1 << 16;

// A zero or negative extent is empty; for example Left 5 and Right 5 covers no pixel.
bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// Cairo keeps coordinates in 24.8 fixed point; anything farther out is off every page anyway.
double Coord(double v) {
  // 1 << 22 is 4,194,304, so any clamped edge pair differs by at most twice that.
  constexpr double kFar = 1 << 22;
  return std::clamp(v, -kFar, kFar);
}

// A rectangle in drawing coordinates, safe from integer overflow.
struct TBox {
  // Doubles, so Right - Left cannot overflow the way int subtraction on extreme TRect values
  // could.
  double Left, Top, Right, Bottom;
  explicit TBox(const TRect& r)
      : Left(Coord(r.Left)), Top(Coord(r.Top)), Right(Coord(r.Right)), Bottom(Coord(r.Bottom)) {}
  TBox(double x, double y, double width, double height)
      : Left(Coord(x)), Top(Coord(y)), Right(Coord(x + width)), Bottom(Coord(y + height)) {}
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

// Saves the context around one drawing operation and leaves no path behind.
class TOperation {
 public:
  // The fresh path keeps a caller's leftover path out of this fill. Turning antialiasing off keeps
  // edges on whole pixels; restore brings back the caller's setting.
  explicit TOperation(cairo_t* cr) : cr_(cr) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }
  // cairo_save does not keep the path, so it is cleared before the restore.
  ~TOperation() {
    cairo_new_path(cr_);
    cairo_restore(cr_);
  }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

 private:
  cairo_t* cr_;
};

// Paints the source box of a surface scaled into the destination box.
void DrawSurface(cairo_t* cr, const TBox& dest, cairo_surface_t* surface, const TBox& source,
                 cairo_operator_t op) {
  // A degenerate box would give a zero or infinite scale factor below.
  if (dest.Width() <= 0 || dest.Height() <= 0 || source.Width() <= 0 || source.Height() <= 0) return;
  TOperation guard(cr);
  cairo_rectangle(cr, dest.Left, dest.Top, dest.Width(), dest.Height());
  cairo_clip(cr);
  // For example, a 10 x 10 source into a 20 x 40 destination gives sx 2 and sy 4.
  const double sx = dest.Width() / source.Width();
  const double sy = dest.Height() / source.Height();
  // Applied in this order, the point (source.Left, source.Top) lands on (dest.Left, dest.Top).
  cairo_translate(cr, dest.Left, dest.Top);
  cairo_scale(cr, sx, sy);
  cairo_translate(cr, -source.Left, -source.Top);
  // Only pixels the source has are copied; the rest of the destination stays as it was.
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    // This clip is in source coordinates, the surface's own extent.
    cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_clip(cr);
  }
  cairo_set_source_surface(cr, surface, 0, 0);
  // Enlarging repeats pixels as a raster blit would; shrinking averages them.
  const bool shrinking = sx < 1 || sy < 1;
  cairo_pattern_set_filter(cairo_get_source(cr), shrinking ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  // Padding repeats the edge pixels, so averaging near an edge does not pull in transparency from
  // outside the surface.
  if (shrinking) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
}

}  // namespace

// Layouts of the fonts drawn last, so that switching between a few fonts (text, marks,
// selection) does not set a font up again each time.
struct TCanvas::TTextCache {
  // Ascent is in whole pixels; LastUse is the Clock value of the entry's latest use, for eviction.
  struct TEntry {
    TFont Font;
    GObjectPtr<PangoLayout> Layout;
    int Ascent = 0;
    unsigned LastUse = 0;
  };
  static constexpr size_t kEntries = 8;
  GObjectPtr<PangoContext> Context;
  std::vector<TEntry> Entries;
  unsigned Clock = 0;

  // Entries match on Name, Size, PixelSize and Style only, so fonts differing just in Color or
  // CharSet share one entry. On a miss, a new entry is added until there are 8; after that the
  // entry with the smallest LastUse is reused.
  TEntry& For(const TFont& Font) {
    ++Clock;
    for (TEntry& e : Entries)
      if (e.Font.Name == Font.Name && e.Font.Size == Font.Size && e.Font.PixelSize == Font.PixelSize &&
          e.Font.Style == Font.Style) {
        e.LastUse = Clock;
        return e;
      }
    TEntry* slot;
    if (Entries.size() < kEntries) {
      slot = &Entries.emplace_back();
      // Only a new slot gets a layout; a reused slot keeps its layout and gets the new font set on
      // it.
      slot->Layout.reset(pango_layout_new(Context.get()));
    } else {
      slot = &*std::min_element(Entries.begin(), Entries.end(),
                                [](const TEntry& a, const TEntry& b) { return a.LastUse < b.LastUse; });
    }
    slot->Font = Font;
    slot->LastUse = Clock;
    TPangoSetup::SetFont(slot->Layout.get(), Font);
    FontDescriptionPtr desc = TPangoSetup::Description(Font);
    GObjectPtr<PangoFont> font(pango_context_load_font(Context.get(), desc.get()));
    // Reset first, so a failed font load leaves 0 rather than the evicted font's ascent.
    slot->Ascent = 0;
    if (font) {
      FontMetricsPtr metrics(pango_font_get_metrics(font.get(), nullptr));
      slot->Ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()));
    }
    return *slot;
  }
};

// The canvas holds its own reference, which the destructor or Attach releases.
TCanvas::TCanvas(cairo_t* cr) : cr_(cairo_reference(cr)) {}

TCanvas::~TCanvas() {
  // The text cache's Pango objects are released under the same lock as every text call.
  const auto lock = TPangoSetup::LockText();
  text_.reset();
  cairo_destroy(cr_);
}

void TCanvas::Attach(cairo_t* cr) {
  const auto lock = TPangoSetup::LockText();
  // Taking the new reference before dropping the old one keeps Attach(Handle()) from freeing the
  // context it is given.
  cairo_reference(cr);
  cairo_destroy(cr_);
  cr_ = cr;
  // The cached Pango context was made for the old context, so text starts over.
  text_.reset();
}

TCanvas::TTextCache& TCanvas::Text() {
  if (!text_) {
    text_ = std::make_unique<TTextCache>();
    text_->Context = TPangoSetup::CreateContext(cr_);
  }
  return *text_;
}

namespace {

// Pango wants valid UTF-8 without NULs; the text ends at its first NUL like a C string.
std::string ValidText(std::string_view utf8) {
  // find gives npos when there is no NUL; the 1 << 30 cap keeps the length within gssize and int.
  // For example "ab\0c" becomes "ab".
  utf8 = utf8.substr(0, std::min(utf8.find('\0'), size_t(1) << 30));
  if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return std::string(utf8);
  // Invalid sequences are replaced with U+FFFD; glib's copy is freed once it is in the
  // std::string.
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

void TCanvas::TextOut(int x, int y, std::string_view utf8) {
  if (utf8.empty() || Font.Color == clNone) return;
  const auto lock = TPangoSetup::LockText();
  // Computed in 64 bits and clamped, since y near INT32_MAX plus the ascent would overflow int.
  const int64_t baseline = int64_t{y} + Text().For(Font).Ascent;
  TextOutOnBaseline(x, static_cast<int>(std::clamp<int64_t>(baseline, INT32_MIN, INT32_MAX)), utf8);
}

void TCanvas::TextOutOnBaseline(int x, int baseline, std::string_view utf8) {
  if (utf8.empty() || Font.Color == clNone) return;
  const auto lock = TPangoSetup::LockText();
  TTextCache::TEntry& e = Text().For(Font);
  const std::string text = ValidText(utf8);
  // The cached layout's text is overwritten on each call, which is why the lock is held
  // throughout.
  pango_layout_set_text(e.Layout.get(), text.data(), static_cast<int>(text.size()));
  ShowFirstLine(e.Layout.get(), x, baseline);
}

GObjectPtr<PangoLayout> TCanvas::LayoutBetween(std::string_view utf8, const TPangoSetup::TBeside& beside, int& Width) {
  // A separate layout, so attributes SetTextBetween sets never stay on a cached one; every caller
  // already holds the text lock.
  GObjectPtr<PangoLayout> layout(pango_layout_new(Text().Context.get()));
  TPangoSetup::SetFont(layout.get(), Font);
  const std::string before = ValidText(beside.Before), after = ValidText(beside.After);
  Width = TPangoSetup::SetTextBetween(layout.get(), ValidText(utf8),
                                      {before, after, beside.BeforeApart, beside.AfterApart, beside.Base});
  return layout;
}

void TCanvas::TextOutBetween(int x, int y, std::string_view utf8, const TPangoSetup::TBeside& beside) {
  if (utf8.empty() || Font.Color == clNone) return;
  const auto lock = TPangoSetup::LockText();
  // With nothing beside it that needs joining, the text is drawn as plain TextOut.
  if (!TPangoSetup::NeedsBetween(utf8, beside)) return TextOut(x, y, utf8);
  const int64_t baseline = int64_t{y} + Text().For(Font).Ascent;
  TextOutBetweenOnBaseline(x, static_cast<int>(std::clamp<int64_t>(baseline, INT32_MIN, INT32_MAX)), utf8, beside);
}

void TCanvas::TextOutBetweenOnBaseline(int x, int baseline, std::string_view utf8, const TPangoSetup::TBeside& beside) {
  if (utf8.empty() || Font.Color == clNone) return;
  const auto lock = TPangoSetup::LockText();
  if (!TPangoSetup::NeedsBetween(utf8, beside)) return TextOutOnBaseline(x, baseline, utf8);
  int width = 0;
  const GObjectPtr<PangoLayout> layout = LayoutBetween(utf8, beside, width);
  ShowFirstLine(layout.get(), x, baseline);
}

int TCanvas::TextWidthBetween(std::string_view utf8, const TPangoSetup::TBeside& beside) {
  const auto lock = TPangoSetup::LockText();
  if (!TPangoSetup::NeedsBetween(utf8, beside)) return TextWidth(utf8);
  int width = 0;
  // The layout is thrown away; only its width in Pango units is used, converted to pixels.
  LayoutBetween(utf8, beside, width);
  return PANGO_PIXELS(width);
}

void TCanvas::ShowFirstLine(PangoLayout* layout, int x, int baseline) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (!line) return;
  // Save and restore keep the font colour from becoming the pen or brush source.
  cairo_save(cr_);
  SetColor(cr_, Font.Color);
  cairo_move_to(cr_, Coord(x), Coord(baseline));
  pango_cairo_show_layout_line(cr_, line);
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

int TCanvas::TextWidth(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto lock = TPangoSetup::LockText();
  TTextCache::TEntry& e = Text().For(Font);
  const std::string text = ValidText(utf8);
  pango_layout_set_text(e.Layout.get(), text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(e.Layout.get(), nullptr, &logical);
  // The logical extents give the advance, in Pango units rounded to pixels.
  return PANGO_PIXELS(logical.width);
}

bool TCanvas::SetPenSource() {
  // False tells callers to skip the stroke entirely.
  if (Pen.Style == TPenStyle::psClear || Pen.Color == clNone) return false;
  // A width below 1 counts as 1, and anything above kWidestPen as kWidestPen.
  const int w = std::clamp(Pen.Width, 1, kWidestPen);
  SetColor(cr_, Pen.Color);
  cairo_set_line_width(cr_, w);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  // A 1-pixel line ends where its last pixel ends; wider pens get round ends.
  cairo_set_line_cap(cr_, w == 1 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
  if (Pen.Style == TPenStyle::psDot) {
    // One dash length gives equal on and off runs of w; width 1 lights every other pixel. Butt
    // caps keep round ends from filling the gaps.
    const double dash = w;
    cairo_set_dash(cr_, &dash, 1, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  }
  return true;
}

bool TCanvas::HasBrush() const { return Brush.Style != TBrushStyle::bsClear && Brush.Color != clNone; }

void TCanvas::FillWithBrush() {
  if (!HasBrush()) return;
  SetColor(cr_, Brush.Color);
  if (Brush.Style == TBrushStyle::bsSolid) {
    // The path is preserved so that StrokeWithPen can outline the same shape.
    cairo_fill_preserve(cr_);
    return;
  }
  cairo_save(cr_);
  // For a hatch, the colour goes through the cross mask inside the shape; restore drops the clip
  // but leaves the path.
  cairo_clip_preserve(cr_);
  cairo_pattern_t* mask = NewDiagCrossMask();
  cairo_mask(cr_, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr_);
}

void TCanvas::StrokeWithPen() {
  if (SetPenSource()) cairo_stroke_preserve(cr_);
}

void TCanvas::FillRect(const TRect& r) {
  if (IsEmpty(r)) return;
  TOperation op(cr_);
  const TBox b(r);
  cairo_rectangle(cr_, b.Left, b.Top, b.Width(), b.Height());
  FillWithBrush();
}

void TCanvas::Rectangle(const TRect& r) {
  if (IsEmpty(r)) return;
  // The fill runs first under its own TOperation, so the outline is drawn over it.
  FillRect(r);
  TOperation op(cr_);
  const TBox b(r);
  // The outline runs through the centres of the outermost pixels.
  cairo_rectangle(cr_, b.Left + 0.5, b.Top + 0.5, b.Width() - 1, b.Height() - 1);
  StrokeWithPen();
}

void TCanvas::Ellipse(const TRect& bounds) {
  if (IsEmpty(bounds)) return;
  TOperation op(cr_);
  // Curves instead of a scaled arc: a flat box would make a singular matrix.
  constexpr double k = 0.5522847498;
  const TBox b(bounds);
  const double cx = (b.Left + b.Right) / 2;
  const double cy = (b.Top + b.Bottom) / 2;
  // Subtracting 1 keeps the outline's centre on pixel centres: box 0..10 gives cx 5 and rx 4.5,
  // spanning 0.5 to 9.5.
  const double rx = (b.Width() - 1) / 2;
  const double ry = (b.Height() - 1) / 2;
  cairo_move_to(cr_, cx + rx, cy);
  cairo_curve_to(cr_, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  cairo_curve_to(cr_, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  cairo_curve_to(cr_, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  cairo_curve_to(cr_, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  cairo_close_path(cr_);
  FillWithBrush();
  StrokeWithPen();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  // Fewer than two points draws nothing. With the even-odd rule, overlapping parts of a
  // self-crossing polygon alternate between filled and empty.
  if (points.size() < 2) return;
  TOperation op(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  for (const TPoint& p : points) cairo_line_to(cr_, Coord(p.X) + 0.5, Coord(p.Y) + 0.5);
  cairo_close_path(cr_);
  FillWithBrush();
  StrokeWithPen();
}

void TCanvas::MoveTo(int x, int y) { PenPos = {x, y}; }

// PenPos moves even when nothing is drawn, whether the line has zero length or the pen is clear.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = PenPos;
  PenPos = {x, y};
  if (from == PenPos) return;
  TOperation op(cr_);
  if (!SetPenSource()) return;
  double x0 = Coord(from.X) + 0.5, y0 = Coord(from.Y) + 0.5, x1 = Coord(x) + 0.5, y1 = Coord(y) + 0.5;
  const double dx = x1 - x0, dy = y1 - y0;
  if (Pen.Width <= 1) {
    // Moving the line back half a pixel puts the start pixel's centre inside it and the
    // end pixel's outside, whatever the direction.
    const double back = 0.5 / std::max(std::abs(dx), std::abs(dy));
    x0 -= dx * back, x1 -= dx * back, y0 -= dy * back, y1 -= dy * back;
  } else if (std::min(Pen.Width, kWidestPen) % 2 == 0) {
    x0 -= 0.5, y0 -= 0.5, x1 -= 0.5, y1 -= 0.5;
  }
  cairo_move_to(cr_, x0, y0);
  cairo_line_to(cr_, x1, y1);
  cairo_stroke(cr_);
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  // Drawn at natural size, the scale is 1, so pixels are copied with the nearest filter.
  const TBox whole(0, 0, bitmap.Width(), bitmap.Height());
  DrawSurface(cr_, TBox(x, y, bitmap.Width(), bitmap.Height()), bitmap.Surface(), whole, CAIRO_OPERATOR_OVER);
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap) {
  const TBox whole(0, 0, bitmap.Width(), bitmap.Height());
  DrawSurface(cr_, TBox(dest), bitmap.Surface(), whole, CAIRO_OPERATOR_OVER);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  if (IsEmpty(dest) || IsEmpty(sourceRect)) return;
  cairo_surface_t* target = cairo_get_target(cr_);
  cairo_surface_t* from = cairo_get_target(source.cr_);
  // A vector target has no pixels to replace; blending gives the same picture there.
  const cairo_operator_t op = IsVectorSurface(target) ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE;
  const TBox src(sourceRect);
  if (from != target) {
    DrawSurface(cr_, TBox(dest), from, src, op);
    return;
  }
  // Copying within one surface goes through a snapshot so overlapping areas stay intact.
  if (!PictureSizeAllowed(int64_t(src.Width()), int64_t(src.Height()))) return;
  const int w = int(src.Width()), h = int(src.Height());
  cairo_surface_t* snapshot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(snapshot);
  // Snapshot pixel (0,0) takes source pixel (src.Left, src.Top).
  cairo_set_source_surface(cr, from, -src.Left, -src.Top);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  DrawSurface(cr_, TBox(dest), snapshot, TBox(0, 0, w, h), op);
  cairo_surface_destroy(snapshot);
}

TColor TCanvas::Pixel(int x, int y) const { return SurfacePixel(cairo_get_target(cr_), x, y); }

}  // namespace zirk
