/*
 * Draws the toolbar's 16 x 16 button pictures with cairo and builds the bar on a tool strip, then
 * turns each click or list close-up into one OnAction call. MakeBarImage draws the pictures, which
 * BuildBar stores in ImageList before AddButton hands each button its picture and records the pair
 * in Images_. Every widget's callback leads to ButtonClick, which matches the sender against the
 * stored widget pointers. The colour swatches keep their colour in their own pictures, so
 * GetButtonColor reads it back from a pixel and SetColorGlyph redraws the picture.
 */
#include "control/zirkbar.h"

#include <cairo.h>

#include <charconv>
#include <cmath>

#include "control/zirkcontrol.h"
#include "platform/text/zirkcanvas.h"

namespace zirk {

namespace {

constexpr int kImageSize = 16;

// Components are given on a 0 to 255 scale and divided down to the 0 to 1 range cairo takes.
void SetRGB(cairo_t* cr, double r, double g, double b) { cairo_set_source_rgb(cr, r / 255, g / 255, b / 255); }

// Centres Text across the picture by its ink extents: with a width of 10 and an x bearing of 1 the
// pen starts at (16 - 10) / 2 - 1 = 2. Baseline fixes only the vertical position.
void Letter(cairo_t* cr, const char* Text, cairo_font_slant_t Slant, cairo_font_weight_t Weight, double Size,
            double Baseline) {
  cairo_select_font_face(cr, "DejaVu Sans", Slant, Weight);
  cairo_set_font_size(cr, Size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, Text, &ext);
  cairo_move_to(cr, (kImageSize - ext.width) / 2 - ext.x_bearing, Baseline);
  cairo_show_text(cr, Text);
}

// A filled rectangle one pixel tall whose top edge is at Y, from X1 to X2.
void HLine(cairo_t* cr, double X1, double X2, double Y) {
  cairo_rectangle(cr, X1, Y, X2 - X1, 1);
  cairo_fill(cr);
}

// Lines of text on a page, aligned by Align (0 left, 1 centre, 2 right).
void AlignedLines(cairo_t* cr, int Align) {
  // Five lines, three pixels apart (y = 2, 5, 8, 11, 14), in alternating widths so that the
  // alignment shows.
  const double widths[] = {12, 8, 12, 6, 10};
  SetRGB(cr, 40, 40, 40);
  for (int i = 0; i < 5; ++i) {
    const double w = widths[i];
    // Left lines start at 2, right lines end at 14, and centred ones sit mid-picture: the 8-wide
    // line starts at (16 - 8) / 2 = 4.
    const double x = Align == 0 ? 2 : Align == 1 ? (kImageSize - w) / 2 : 14 - w;
    HLine(cr, x, x + w, 2 + i * 3);
  }
}

// Three rows at y = 3, 8 and 13, each with a blue marker (the digits 1 to 3 or a disc) and a grey
// text line from x = 6 to 15.
void ListLines(cairo_t* cr, bool Numbered) {
  for (int i = 0; i < 3; ++i) {
    const double y = 3 + i * 5;
    if (Numbered) {
      SetRGB(cr, 0, 0, 160);
      const char digit[2] = {char('1' + i), 0};
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      cairo_set_font_size(cr, 6);
      cairo_move_to(cr, 0.5, y + 2.5);
      cairo_show_text(cr, digit);
    } else {
      SetRGB(cr, 0, 0, 160);
      cairo_arc(cr, 2.5, y + 0.5, 1.6, 0, 2 * M_PI);
      cairo_fill(cr);
    }
    SetRGB(cr, 40, 40, 40);
    HLine(cr, 6, 15, y);
  }
}

// Two curves between (1, 8) and (15, 8) outline the almond shape, with a blue iris and a black
// pupil filled over its centre.
void Eye(cairo_t* cr) {
  cairo_set_line_width(cr, 1.2);
  SetRGB(cr, 30, 30, 30);
  cairo_move_to(cr, 1, 8);
  cairo_curve_to(cr, 4, 2.5, 12, 2.5, 15, 8);
  cairo_curve_to(cr, 12, 13.5, 4, 13.5, 1, 8);
  cairo_close_path(cr);
  cairo_stroke(cr);
  SetRGB(cr, 40, 90, 170);
  cairo_arc(cr, 8, 8, 3, 0, 2 * M_PI);
  cairo_fill(cr);
  SetRGB(cr, 0, 0, 0);
  cairo_arc(cr, 8, 8, 1.4, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

// Indexes 10 and 11 are filled with Swatch through the canvas and return early. Every other index
// is drawn with cairo, and an index with no case stays fully transparent.
std::unique_ptr<TBitmap> MakeBarImage(int Index, TColor Swatch) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetSize(kImageSize, kImageSize);
  if (Index == 10 || Index == 11) {
    TCanvas& c = bmp->Canvas();
    c.Brush.Color = Swatch;
    c.Brush.Style = TBrushStyle::bsSolid;
    c.FillRect(Rect(0, 0, kImageSize, kImageSize));
    // A grey edge keeps a white swatch visible on a light toolbar; (1, 1) keeps the colour.
    c.Brush.Style = TBrushStyle::bsClear;
    c.Pen = {0x808080, 1, TPenStyle::psSolid};
    c.Rectangle(Rect(0, 0, kImageSize, kImageSize));
    return bmp;
  }
  cairo_surface_t* s = bmp->Surface();
  cairo_t* cr = cairo_create(s);
  // Clearing first makes the ground transparent, and switching back to OVER lets the later strokes
  // blend onto it.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  SetRGB(cr, 0, 0, 0);
  switch (Index) {
    case 0: Letter(cr, "B", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD, 14, 13); break;
    case 1: Letter(cr, "I", CAIRO_FONT_SLANT_ITALIC, CAIRO_FONT_WEIGHT_NORMAL, 14, 13); break;
    case 2:
      Letter(cr, "U", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL, 13, 12);
      HLine(cr, 3, 13, 14);
      break;
    case 3:
      Letter(cr, "S", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL, 14, 13);
      SetRGB(cr, 0, 0, 0);
      HLine(cr, 1, 15, 8);
      break;
    case 4: case 5: case 6: AlignedLines(cr, Index == 4 ? 0 : Index == 5 ? 1 : 2); break;
    case 7: Letter(cr, "\xC2\xB6", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL, 14, 13); break;
    case 8: ListLines(cr, false); break;
    case 9: ListLines(cr, true); break;
    case 12: Eye(cr); break;
    default: break;
  }
  cairo_destroy(cr);
  // Tells cairo that the surface's pixels have changed now that drawing is done.
  cairo_surface_mark_dirty(s);
  return bmp;
}

// The colours are set before BuildBar, which draws the two swatches from them.
TZirkBar::TZirkBar(TToolStripWidget& Strip, TToolDialogs& Dialogs) : Strip_(Strip), Dialogs_(Dialogs) {
  FontColor = clBlack;
  BackColor = clWhite;
  BuildBar();
}

// The picture must already be in ImageList. The pair stored in Images_ is what ImageOf searches,
// and the click reports the button's own address as Sender.
TToolButtonWidget& TZirkBar::AddButton(int Image, bool Check, const char* Hint) {
  TToolButtonWidget& b = Strip_.AddButton(Check);
  b.SetImage(*ImageList[static_cast<size_t>(Image)]);
  b.SetHint(Hint);
  Images_.emplace_back(&b, Image);
  b.OnClick = [this, p = &b] { ButtonClick(p); };
  return b;
}

// The order of the Add calls sets the order of widgets on the strip.
void TZirkBar::BuildBar() {
  // Only picture 10 is drawn with FontColor and only 11 with BackColor; the others ignore the
  // swatch argument.
  for (int i = 0; i < 13; ++i) ImageList.push_back(MakeBarImage(i, i == 10 ? FontColor : BackColor));

  FontNameCombo = &Strip_.AddCombo(150);
  FontNameCombo->OnCloseUp = [this] { ButtonClick(FontNameCombo); };
  FontSizeCombo = &Strip_.AddCombo(60);
  std::vector<std::string> sizes;
  for (int s : FontSizeTable) sizes.push_back(std::to_string(s));
  FontSizeCombo->SetItems(sizes);
  FontSizeCombo->OnCloseUp = [this] { ButtonClick(FontSizeCombo); };
  Strip_.AddSeparator(5);
  FontColorButton = &AddButton(10, false, "Font colour");
  BackColorButton = &AddButton(11, false, "Background colour");
  BoldButton = &AddButton(0, false, "Bold");
  ItalicButton = &AddButton(1, false, "Italic");
  UnderlineButton = &AddButton(2, false, "Underline");
  StrikeOutButton = &AddButton(3, false, "Strike out");
  Strip_.AddSeparator(5);
  AlignLeftButton = &AddButton(4, false, "Align left");
  AlignCenterButton = &AddButton(5, false, "Centre");
  AlignRightButton = &AddButton(6, false, "Align right");
  BulletsButton = &AddButton(8, false, "Bullets");
  NumberingButton = &AddButton(9, false, "Numbering");
  Strip_.AddSeparator(5);
  GlyphsButton = &AddButton(7, true, "Formatting marks");
  ViewModeButton = &AddButton(12, true, "View mode");
  Strip_.SetHeight(FontNameCombo->Height() + 3);
  // While the constructor runs Control is still null, so the font list is filled later by Attach.
  if (Control && FontNameCombo->ItemCount() == 0) FillFontNames();
}

void TZirkBar::FillFontNames() {
  std::vector<AnsiString> names;
  Control->GetFontNames(names);
  FontNameCombo->SetItems(names);
}

void TZirkBar::Attach(TCustomZirkControl* AControl) {
  if (!AControl) return;
  Control = AControl;
  if (FontNameCombo) FillFontNames();
}

int TZirkBar::ImageOf(const TToolButtonWidget* Button) const {
  for (const auto& [b, image] : Images_)
    if (b == Button) return image;
  return -1;
}

// Without a control or a handler nothing happens, not even the formatting-marks switch. Each
// branch compares Sender with a stored widget pointer, so a sender matching none does nothing.
void TZirkBar::ButtonClick(const void* Sender) {
  if (!Control || !OnAction) return;
  // The buttons whose action carries no value, each with the code it reports. GlyphsButton is
  // handled apart, below.
  const std::pair<const TToolButtonWidget*, uint8_t> plain[] = {
      {BoldButton, baBold},           {ItalicButton, baItalic},       {UnderlineButton, baUnderline},
      {StrikeOutButton, baStrikeOut}, {AlignLeftButton, baAlignLeft}, {AlignRightButton, baAlignRight},
      {AlignCenterButton, baAlignCenter}, {BulletsButton, baBullets}, {NumberingButton, baNumbering},
      {ViewModeButton, baViewMode}};
  for (const auto& [button, code] : plain)
    if (Sender == button) OnAction(Sender, code, 0, AnsiString());
  if (Sender == FontColorButton || Sender == BackColorButton) {
    auto* button = static_cast<TToolButtonWidget*>(const_cast<void*>(Sender));
    // The dialog starts from the colour the swatch shows and changes it in place. Only when the
    // pick is accepted is the swatch redrawn and the colour reported as Value.
    TColor color = GetButtonColor(button);
    if (Dialogs_.ChooseColor(color)) {
      SetColorGlyph(button, color);
      OnAction(Sender, Sender == FontColorButton ? baFontColor : baBackColor, color, AnsiString());
    }
  }
  if (Sender == FontSizeCombo && FontSizeCombo->ItemIndex() >= 0 && Strip_.Visible()) {
    const std::string text = FontSizeCombo->Item(FontSizeCombo->ItemIndex());
    int32_t size = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    // A text that is not a whole integer is reported as size 12. Entries built from FontSizeTable
    // always parse.
    if (ec != std::errc() || end != text.data() + text.size()) size = 12;
    OnAction(Sender, baFontSize, size, AnsiString());
  }
  if (Sender == FontNameCombo && FontNameCombo->ItemIndex() >= 0 && Strip_.Visible())
    OnAction(Sender, baFontName, 0, FontNameCombo->Item(FontNameCombo->ItemIndex()));
  if (Sender == GlyphsButton) Control->SetShowGlyphs(GlyphsButton->Down());
  // The handler may have detached the bar.
  if (Control) Control->SetFocus();
}

// The colour the button shows is kept in FontColor or BackColor. An unchanged colour returns
// early, so the picture is not drawn again.
void TZirkBar::SetColorGlyph(TToolButtonWidget* Button, TColor Color) {
  TColor* shown = Button == FontColorButton ? &FontColor : Button == BackColorButton ? &BackColor : nullptr;
  if (!Button || !shown || *shown == Color) return;
  const int image = Button == FontColorButton ? 10 : 11;
  ImageList[static_cast<size_t>(image)] = MakeBarImage(image, Color);
  Button->SetImage(*ImageList[static_cast<size_t>(image)]);
  *shown = Color;
}

TColor TZirkBar::GetButtonColor(const TToolButtonWidget* Button) const {
  const int image = ImageOf(Button);
  if (image < 0) return clNone;
  // Pixel (1, 1) lies just inside the grey one-pixel edge, so it holds the swatch colour itself.
  return ImageList[static_cast<size_t>(image)]->Pixel(1, 1);
}

}  // namespace zirk
