// The one Pango set-up that measuring and drawing share, so that drawn text lands exactly
// where the measurer said it would: the screen resolution, metrics hinting on, and no
// kerning or ligatures (a string's width is the sum of its characters' widths).
// Draw a line of text with its baseline at the top plus the measurer's Ascent (for
// instance pango_cairo_show_layout_line there): glyphs from a taller fallback font then
// leave the baseline where the layout pass put it.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <mutex>
#include <string_view>

#include "platform/text/zirkfont.h"
#include "platform/text/zirkglibptr.h"

namespace zirk {

class TPangoSetup {
 public:
  static constexpr const char* kFontFeatures = "kern 0, liga 0, clig 0, calt 0";
  // Sizes beyond this many pixels are drawn and measured at this size.
  static constexpr int kMaxPixelSize = 4000;

  // The font's em height in whole pixels at the screen resolution.
  static int PixelHeight(const TFont& Font);
  static FontDescriptionPtr Description(const TFont& Font);

  // Below the font maps, Pango and cairo keep what the whole process shares (cairo's one
  // FreeType face per font file and its glyph caches), and not every version of them guards
  // it against threads: every call that sets up, measures or draws text, and every release
  // of what such a call made, holds this lock.
  [[nodiscard]] static std::unique_lock<std::recursive_mutex> LockText();
  // The font map that measuring shares on every thread, used under LockText: a thread's first
  // document finds the faces loaded and the fallback lists sorted.
  static PangoFontMap* SharedFontMap();

  // A context for drawing on (or measuring against) Cr with the shared options, on Map or
  // else the thread's own font map.
  static GObjectPtr<PangoContext> CreateContext(cairo_t* Cr, PangoFontMap* Map = nullptr);
  // A layout on such a context, already set to Font.
  static GObjectPtr<PangoLayout> CreateLayout(cairo_t* Cr, const TFont& Font, PangoFontMap* Map = nullptr);
  // Switches a layout made by CreateLayout to another font.
  static void SetFont(PangoLayout* Layout, const TFont& Font);
  // Sets the layout's text to Before + Text + After (each valid UTF-8), shaped as one piece,
  // and keeps only Text's glyphs on its first line: the letters of Text take the forms they
  // have beside the others, whose glyphs then draw nothing and take no room. Letters beside
  // Text that are Apart (in another font) are shaped as a piece of their own, as Pango
  // shapes a change of font: they decide only how Text's letters join, and no ligature
  // spans them. Changes the layout's attributes: use a layout of its own. Answers the width
  // of Text's glyphs in Pango units.
  // Base: the direction of the paragraph the text is drawn in (as TTextAround's), which
  // Pango takes for the text's own when the text starts otherwise. Start, when given,
  // receives the byte index at which Text begins in the layout.
  struct TBeside {
    std::string_view Before, After;
    bool BeforeApart = false, AfterApart = false;
    int Base = -1;
  };
  static int SetTextBetween(PangoLayout* Layout, std::string_view Text, const TBeside& Beside, int* Start = nullptr);
  // Whether Text (valid UTF-8) drawn alone would read in a direction other than Base: Pango
  // chooses a layout's direction by its first strong character, so such a text needs
  // SetTextBetween.
  static bool TurnsFrom(std::string_view Text, int Base);
  // Whether drawing Text beside Beside needs SetTextBetween: letters beside, or a direction
  // of its own other than Base.
  static bool NeedsBetween(std::string_view Text, const TBeside& Beside) {
    return !Beside.Before.empty() || !Beside.After.empty() || TurnsFrom(Text, Beside.Base);
  }
};

}  // namespace zirk
