// Painting checked on pixels: small documents painted into an image surface with the pinned
// fonts and compared with reference pictures in data/. A mismatch writes the painted
// picture into the build folder beside the test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "controltest.h"
#include "model/pangooracle.h"
#include "model/layout/zirkrendering.h"
#include "platform/text/zirksyscolors.h"

using namespace zirk;
using namespace zirk::test;

namespace {

std::filesystem::path ReferenceDir() {
  const char* src = std::getenv("ZIRK_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "tests" / "control" / "data";
}

std::filesystem::path ActualDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::filesystem::path exe = n > 0 ? std::filesystem::path(std::string(buf, size_t(n))) : "./x";
  return exe.parent_path() / "paint_actual";
}

void SavePng(const TBitmap& B, const std::filesystem::path& Path) {
  std::filesystem::create_directories(Path.parent_path());
  const std::vector<uint8_t> png = B.SaveToPNG();
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

struct PaintFixture : ControlFixture {
  void SetUp() override {
    host.SetClientSize(400, 220);
    TSheetInfo& s = *doc.SheetInfo;
    s.PageWidth = 360;
    s.PageHeight = 400;
    s.LeftMargin = s.RightMargin = 30;
    s.TopMargin = s.BottomMargin = 20;
    s.PageColor = clWhite;
    s.SetZoom(1.0);
    // A fixed highlight, whatever the desktop says.
    SetSystemColor(13, 0xD77800);
    SetSystemColor(14, clWhite);
    Start();
  }
  TZirkFont* Sans(TFontStyles Style = 0, int Underline = 0, TColor Color = clBlack, TColor Back = clNone) {
    return FontOf("DejaVu Sans", 11, Color, Back, Style, Underline);
  }
  // Paints the whole view and compares it with data/<Name>.png: at most 0.2 % of the
  // pixels may differ by more than 48 in a channel.
  void Check(const std::string& Name) {
    Finish();
    host.PaintAll();
    TBitmap actual;
    actual.SetSize(host.Width, host.Height);
    {
      cairo_t* cr = actual.Canvas().Handle();
      cairo_set_source_surface(cr, host.Surface, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
    }
    const std::filesystem::path ref = ReferenceDir() / (Name + ".png");
    if (std::getenv("ZIRK_WRITE_REFERENCES")) SavePng(actual, ref);
    TBitmap expected;
    ASSERT_NO_THROW(expected.LoadFromFile(ref.string())) << ref;
    ASSERT_EQ(expected.Width(), actual.Width());
    ASSERT_EQ(expected.Height(), actual.Height());
    int differing = 0;
    for (int y = 0; y < actual.Height(); ++y)
      for (int x = 0; x < actual.Width(); ++x) {
        const TColor a = actual.Pixel(x, y), e = expected.Pixel(x, y);
        for (int shift : {0, 8, 16})
          if (std::abs((a >> shift & 0xFF) - (e >> shift & 0xFF)) > 48) {
            ++differing;
            break;
          }
      }
    const int allowed = actual.Width() * actual.Height() / 500;
    if (differing > allowed) {
      const auto out = ActualDir() / (Name + ".png");
      SavePng(actual, out);
      ADD_FAILURE() << Name << ": " << differing << " pixels differ; painted picture in " << out;
    }
  }
  TColor At(int X, int Y) { return host.Pixel(X, Y); }
  // Lays the document out at page widths from From on, below To, until Holds: whether one
  // was found.
  bool WidthWhere(int From, int To, const std::function<bool()>& Holds) {
    for (int width = From; width < To; ++width) {
      doc.SheetInfo->PageWidth = width;
      doc.SheetInfo->SetZoom(1.0);
      Finish();
      if (Holds()) return true;
    }
    return false;
  }
  // A first paragraph typed into twice after a full paint: the second character leaves
  // its band invalidated and not yet painted.
  void TypeIntoPaintedLine(bool ParagraphBelow) {
    TTextItem* r = Para()->AddText(u"Typing here", Sans());
    if (ParagraphBelow) Para()->AddText(u"Below", Sans());
    Finish();
    doc.Caret->SetPosition(r, 6, -1);
    control->CaretMoved();
    host.PaintAll();
    host.Events->HostTextInput("x");
    host.Update();
    host.Events->HostTextInput("y");
  }
};

const char* const kLorem =
    "The quick brown fox jumps over the lazy dog while the painter draws every line of this paragraph.";

}  // namespace

TEST_F(PaintFixture, SelectionAcrossLines) {
  TParagraph* p = Para();
  TTextItem* r = p->AddText(Utf8ToWide(kLorem), Sans());
  Para()->AddText(u"A second paragraph.", Sans());
  Finish();
  ASSERT_GE(r->Wrap.GetLineCount(), 3);
  doc.Selection->GetFirst().SetPosition(r, 10, -1);
  doc.Selection->GetLast().SetPosition(r, 70, -1);
  doc.Caret->SetPosition(r, 70, -1);
  Check("selection_lines");
}

TEST_F(PaintFixture, HyphenAfterAMidWordBreak) {
  // Lines break after blanks, hyphens and backslashes; a line that does not end in a blank
  // was broken inside a word.
  Para()->AddText(u"Saved in C:\\Users\\Documents\\Letters\\December\\Drafts\\Final\\Copies", Sans());
  Para()->AddText(u"A well-known state-of-the-art-and-beyond-compare method", Sans());
  Para()->AddText(u"Broken at blanks only, so no hyphen shows on these lines at all here.", Sans());
  Check("hyphen");
}

TEST_F(PaintFixture, LineBrokenAtItsOwnHyphenShowsNoSecondOne) {
  // The first line ends in "linux-": the hyphen is the text's own, and nothing may be
  // drawn after it. The second ends inside a path, after a backslash, and gets one.
  TTextItem* r = Para()->AddText(u"Some words before the linux-supercalifragilisticexpialidocious tail", Sans());
  TTextItem* path = Para()->AddText(u"Saved in C:\\Users\\Documents\\Letters\\Drafts\\December", Sans());
  Finish();
  host.PaintAll();
  // Dark pixels in the space that a hyphen after the line's last character takes.
  const auto inkAfter = [&](TTextItem& Run, int Line) {
    Run.CurrentLine = Line;
    const TRect l = Run.GetRect();
    int ink = 0;
    for (int y = l.Top + 2; y < l.Bottom - 2; ++y)
      for (int x = l.Right + 1; x < l.Right + 8; ++x) ink += (At(x, y) & 0xFF) < 128;
    return ink;
  };
  ASSERT_GE(r->Wrap.GetLineCount(), 2);
  r->CurrentLine = 0;
  ASSERT_EQ(r->GetCurrentLineText(), u"Some words before the linux-");
  EXPECT_EQ(inkAfter(*r, 0), 0) << "a second hyphen after \"linux-\"";
  ASSERT_GE(path->Wrap.GetLineCount(), 2);
  path->CurrentLine = 0;
  ASSERT_EQ(path->GetCurrentLineText().back(), u'\\');
  EXPECT_GT(inkAfter(*path, 0), 0) << "no hyphen after a break inside a path";
}

// A paragraph that a negative indent pushes left of the page is drawn from the page's edge.
TEST_F(PaintFixture, NegativeIndentsDrawFromThePageEdge) {
  TParagraph* left = Para();
  left->MarginLeft = -100;
  TTextItem* three = left->AddText(u"three", Sans());
  TParagraph* first = Para();
  first->FirstIndent = -100;
  TTextItem* four = first->AddText(u"four", Sans());
  Finish();
  host.PaintAll();
  for (TTextItem* run : {three, four}) {
    run->CurrentLine = 0;
    const TRect l = run->GetRect();
    EXPECT_EQ(l.Left, 0);
    int ink = 0;
    for (int y = l.Top; y < l.Bottom; ++y)
      for (int x = 0; x < l.Right; ++x) ink += (At(x, y) & 0xFF) < 128;
    EXPECT_GT(ink, 20) << WideToUtf8(run->GetText());
  }
}

TEST_F(PaintFixture, FormattingMarks) {
  TParagraph* p = Para();
  p->AddText(u"Tab", Sans());
  p->AddTab();
  p->AddText(u"then a break", Sans());
  p->AddLineBreak();
  p->AddText(u"and the end", Sans());
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  table->AddColumn(120, vkPixels);
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  auto* cell = row->AppendChild(std::make_unique<TTableCell>());
  cell->AddParagraph()->AddText(u"in a cell", Sans());
  Para()->AddText(u"After", Sans());
  doc.ShowGlyphs = true;
  Check("marks");
}

TEST_F(PaintFixture, ListMarkers) {
  for (int style : {lsBullets, lsBullet, lsNumbered, lsNumbered}) {
    TParagraph* p = Para();
    p->ListStyle = style;
    p->MarginLeft = 20;
    p->AddText(u"List item with some text", Sans(0, 0, style == lsBullet ? 0x0000C0 : clBlack));
  }
  Check("lists");
}

TEST_F(PaintFixture, SelectedImageIsHatched) {
  TParagraph* p = Para();
  p->AddText(u"Picture: ", Sans());
  auto* image = p->AppendChild(std::make_unique<TImageItem>());
  image->Bitmap->SetSize(60, 40);
  image->Bitmap->Canvas().Brush.Color = 0x30A030;
  image->Bitmap->Canvas().FillRect(Rect(0, 0, 60, 40));
  image->Bitmap->Canvas().Brush.Color = 0x2020E0;
  image->Bitmap->Canvas().FillRect(Rect(10, 10, 30, 30));
  image->SetWidth(60);
  image->SetHeight(40);
  image->Border = 2;
  p->AddText(u" after", Sans());
  Finish();
  doc.Selection->GetFirst().SetPosition(image, -1, -1);
  doc.Selection->GetLast().SetPosition(image, -1, -1);
  ASSERT_TRUE(doc.Selection->IsSingleBlock());
  Check("image_selected");
}

TEST_F(PaintFixture, TableBorders) {
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  table->Border = 2;
  for (int c = 0; c < 3; ++c) table->AddColumn(90, vkPixels);
  for (int r = 0; r < 2; ++r) {
    auto* row = table->AppendChild(std::make_unique<TTableRow>());
    for (int c = 0; c < 3; ++c) {
      auto* cell = row->AppendChild(std::make_unique<TTableCell>());
      if (r == 1 && c == 1) cell->BackColor = 0xC0F0FF;
      cell->AddParagraph()->AddText(u"Cell " + Utf8ToWide(std::to_string(r * 3 + c + 1)), Sans());
    }
  }
  Para()->AddText(u"Below the table.", Sans());
  Check("table");
}

TEST_F(PaintFixture, UnderlinesAndStrikeOut) {
  TParagraph* p = Para();
  p->AddText(u"single ", Sans(0, 1));
  p->AddText(u"double ", Sans(0, 2));
  p->AddText(u"dotted ", Sans(0, 3));
  p->AddText(u"struck", Sans(fsStrikeOut));
  TParagraph* q = Para();
  q->AddText(u"Marked ", Sans(0, 0, clBlack, 0x80FFFF));
  q->AddText(u"red bold", Sans(fsBold, 1, 0x0000FF));
  Check("underlines");
}

TEST_F(PaintFixture, PageMovesWithTheHorizontalScroll) {
  // Without bars the position is whatever was stored, so the page's edge can show.
  Para()->AddText(u"Scrolled sideways", Sans());
  Finish();
  control->SetScrollBars(ssNone);
  control->SetHorzPosition(80);
  ASSERT_EQ(control->HorzPosition(), 80);
  host.PaintAll();
  const int edge = 360 + 1 - 80;
  for (int y : {5, 100, 190}) {
    EXPECT_EQ(At(edge - 5, y), clWhite) << y;
    EXPECT_EQ(At(edge, y), clBlack) << y;
    EXPECT_EQ(At(edge + 5, y), 0xC0C0C0) << y;
  }
}

TEST_F(PaintFixture, SelectionFromAboveTheViewStillShows) {
  std::vector<TTextItem*> runs;
  for (int i = 0; i < 200; ++i) runs.push_back(Para()->AddText(u"Paragraph number " + Utf8ToWide(std::to_string(i)), Sans()));
  Finish();
  doc.Selection->GetFirst().SetPosition(runs[3], 2, -1);
  doc.Selection->GetLast().SetPosition(runs[150], 4, -1);
  doc.Caret->SetPosition(runs[150], 4, -1);
  TTextItem* shown = runs[100];
  control->SetVertPosition(shown->GetRect().Top - 50);
  ASSERT_GT(control->VertPosition(), 1000);
  host.PaintAll();
  const TRect r = shown->GetRect();
  const int y = r.Top - control->VertPosition() + 2;
  EXPECT_EQ(At(r.Left + 1, y), ColorToRGB(clHighlight));
  // Beyond the selection's end the text is plain again.
  control->SetVertPosition(runs[160]->GetRect().Top - 50);
  host.PaintAll();
  const TRect r2 = runs[160]->GetRect();
  EXPECT_EQ(At(r2.Left + 1, r2.Top - control->VertPosition() + 2), clWhite);
}

TEST_F(PaintFixture, BandRepaintMatchesAFullPaint) {
  TypeIntoPaintedLine(true);
  ASSERT_FALSE(host.InvalidRects.empty());
  host.Update();
  std::vector<TColor> band;
  for (int y = 0; y < host.Height; ++y)
    for (int x = 0; x < host.Width; ++x) band.push_back(At(x, y));
  host.PaintAll();
  std::vector<TColor> full;
  for (int y = 0; y < host.Height; ++y)
    for (int x = 0; x < host.Width; ++x) full.push_back(At(x, y));
  EXPECT_EQ(band, full);
}

TEST_F(PaintFixture, ExposedPartsBeyondTheBandArePaintedToo) {
  TypeIntoPaintedLine(false);
  ASSERT_EQ(host.InvalidRects.size(), 1u);
  // Spoil the window below the band, then let the window merge that into the next paint.
  cairo_t* cr = cairo_create(host.Surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 150, 400, 70);
  cairo_fill(cr);
  cairo_destroy(cr);
  host.InvalidRects.push_back(TRect{0, 150, 400, 220});
  host.Update();
  EXPECT_EQ(At(100, 200), clWhite);
  EXPECT_EQ(At(390, 200), 0xC0C0C0);
}

TEST_F(PaintFixture, NoMarkForWhiteSpaceRightAfterAnImage) {
  TParagraph* p = Para();
  TTextItem* a = p->AddText(u"A", Sans());
  auto* image = p->AppendChild(std::make_unique<TImageItem>());
  image->Bitmap->SetSize(20, 20);
  image->SetWidth(20);
  image->SetHeight(20);
  p->AddTab();
  TTextItem* b = p->AddText(u"B", Sans());
  Para();  // an empty paragraph draws nothing
  Finish();
  auto snapshot = [&](bool Glyphs) {
    control->SetShowGlyphs(Glyphs);
    host.PaintAll();
    std::vector<TColor> px;
    // A mark for the tab would follow the last run's line, over the picture.
    const TRect line = a->GetRect();
    for (int y = line.Top; y < line.Bottom; ++y)
      for (int x = line.Right; x < b->GetRect().Left; ++x) px.push_back(At(x, y));
    return px;
  };
  const auto plain = snapshot(false);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(snapshot(true), plain);
}

TEST_F(PaintFixture, ScrolledViewMatchesTheSamePartOfATallView) {
  // A view that starts deep in the document begins its walk at a later block; it must
  // show exactly what a view holding the whole document shows there.
  std::vector<TTextItem*> runs;
  for (int i = 0; i < 80; ++i) {
    TParagraph* p = Para();
    p->ListStyle = i % 5 == 0 ? lsNumbered : lsNone;
    runs.push_back(p->AddText(u"Paragraph " + Utf8ToWide(std::to_string(i)) + u" with a few words", Sans()));
    if (i % 3 == 0) {
      p->AddTab();
      p->AddText(u"tabbed", Sans(fsBold));
    }
  }
  doc.ShowGlyphs = true;
  Finish();
  doc.Selection->GetFirst().SetPosition(runs[10], 3, -1);
  doc.Selection->GetLast().SetPosition(runs[60], 5, -1);
  doc.Caret->SetPosition(runs[60], 5, -1);
  const int contentHeight = doc.SheetInfo->ContentHeight + 20;
  ASSERT_GT(contentHeight, 2000);

  fakes::TFakeHost tall(400, contentHeight);
  // The same document painted through a second view: borrow it for one paint.
  TZirkControl tallView(tall);
  tallView.Document.swap(control->Document);
  tallView.SetScrollBars(ssNone);
  tall.PaintAll();
  tallView.Document.swap(control->Document);
  for (int top : {900, 1500, contentHeight - 220}) {
    control->SetScrollBars(ssNone);
    control->SetVertPosition(top);
    host.PaintAll();
    int differing = 0;
    for (int y = 0; y < 220; ++y)
      for (int x = 0; x < 400; ++x) differing += At(x, y) != tall.Pixel(x, y + top);
    EXPECT_EQ(differing, 0) << "view at " << top;
  }
}

// Characters beyond U+FFFF (one the font has, missing ones drawn as boxes, one from a
// fallback font, flags and skin tones) are laid out as wide as they are drawn: a line of
// them ends where the canvas's advance ends, and a right-aligned one reaches the margin.
TEST_F(PaintFixture, LinesBeyondTheBasicPlaneAreAsWideAsDrawn) {
  struct Case {
    const char16_t* Text;
    TFontStyles Style;
  };
  const Case cases[] = {
      {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", 0},
      {u"flag \U0001F1E9\U0001F1EA", fsBold},
      {u"\U0001F44D\U0001F3FD skin", 0},
      {u"\U0001D400\U0001D401 math", 0},
  };
  std::vector<TTextItem*> runs;
  for (const Case& c : cases) {
    TParagraph* p = Para();
    p->Alignment = paRight;
    runs.push_back(p->AddText(c.Text, Sans(c.Style)));
  }
  Finish();
  host.PaintAll();
  const int margin = doc.SheetInfo->ScaledPageWidth - doc.SheetInfo->ScaledRightMargin;
  for (TTextItem* run : runs) {
    const std::string text = WideToUtf8(run->GetText());
    SCOPED_TRACE(text);
    run->CurrentLine = 0;
    ASSERT_EQ(run->Wrap.GetLineCount(), 1);
    const TRect line = run->GetRect();
    TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas().Font = *run->GetFont()->GetPaintFont();
    EXPECT_EQ(line.Width(), scratch.Canvas().TextWidth(text)) << "measured against drawn width";
    EXPECT_EQ(line.Right, margin);
    // The painted ink ends just inside the margin, as a plain line's does.
    int right = -1;
    for (int y = line.Top; y < line.Bottom; ++y)
      for (int x = line.Left - 20; x < doc.SheetInfo->ScaledPageWidth; ++x)
        if (At(x, y) != clWhite) right = std::max(right, x);
    EXPECT_GE(right, margin - 3);
    EXPECT_LT(right, margin);
  }
}

TEST_F(PaintFixture, EachRunIsDrawnInItsOwnFace) {
  // A serif word and a larger word on the line must leave the other runs' glyphs as they
  // are when drawn alone in their own font.
  TZirkFont* h12 = FontOf("helvetica", 12);
  TParagraph* p = Para();
  p->AddText(u"alpha", FontOf("helvetica", 20));
  TTextItem* beta = p->AddText(u" beta ", h12);
  p->AddText(u"gamma", FontOf("DejaVu Serif", 12));
  TTextItem* del = p->AddText(u" del", h12);
  Finish();
  host.PaintAll();
  for (TTextItem* run : {beta, del}) {
    const TRect r = run->GetRect();
    TBitmap alone;
    alone.SetSize(host.Width, host.Height);
    TCanvas& cv = alone.Canvas();
    cv.Brush.Color = clWhite;
    cv.FillRect(TRect{0, 0, host.Width, host.Height});
    cv.Font = *run->Font->GetPaintFont();
    cv.TextOut(r.Left, r.Top, WideToUtf8(run->GetText()));
    int inked = 0, differing = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        inked += alone.Pixel(x, y) != clWhite;
        differing += At(x, y) != alone.Pixel(x, y);
      }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differing, 0) << WideToUtf8(run->GetText());
  }
}

TEST_F(PaintFixture, MarksPastTheClusterLimitAreDrawnAsTheyAreMeasured) {
  // A character takes kClusterLimit marks after its first code point, and each mark past
  // them is a character of its own for the caret and the widths, also in a run that opens
  // with marks: the painter shapes exactly those characters, each where it measures.
  const WideString texts[] = {u"e" + WideString(kClusterLimit + 8, u'\u0301'),
                              WideString(kClusterLimit + 8, u'\u0301')};
  TParagraph* first = Para();  // holds the caret, at the right
  first->Alignment = paRight;
  first->AddText(u"k", Sans());
  std::vector<TTextItem*> runs;
  for (const WideString& text : texts) runs.push_back(Para()->AddText(text, Sans()));
  Finish();
  host.PaintAll();
  for (TTextItem* run : runs) {
    const WideString text(run->GetText());
    SCOPED_TRACE(text.size());
    const TZirkFont* font = run->GetFont();
    const TRect r = run->GetRect();
    ASSERT_EQ(NextClusterBoundary(text, 0), kClusterLimit + 1);
    TBitmap alone;
    alone.SetSize(host.Width, host.Height);
    TCanvas& cv = alone.Canvas();
    cv.Brush.Color = clWhite;
    cv.FillRect(TRect{0, 0, host.Width, host.Height});
    cv.Font = *font->GetPaintFont();
    for (size_t at = 0; at < text.size();) {
      const size_t end = NextClusterBoundary(text, at);
      const int x = r.Left + (at > 0 ? font->TextWidth(text, 1, static_cast<int32_t>(at)) : 0);
      cv.TextOut(x, r.Top, WideToUtf8(text.substr(at, end - at)));
      at = end;
    }
    int inked = 0, differing = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = std::max(r.Left - 40, 0); x < r.Right + 40; ++x) {
        inked += alone.Pixel(x, y) != clWhite;
        differing += At(x, y) != alone.Pixel(x, y);
      }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(PaintFixture, RunsOfAHebrewLineAreDrawnInReadingOrder) {
  // One Hebrew sentence as three runs of three colours, and below it as one black run that
  // Pango orders by itself: the split line is inked exactly where the whole one is, and its
  // first word stands at the right.
  const std::u16string words[] = {u"\u05D0\u05D7\u05EA ", u"\u05E9\u05EA\u05D9\u05D9\u05DD", u" \u05E9\u05DC\u05D5\u05E9"};
  const TColor colours[] = {0x0000E0, 0x00A000, 0xE00000};  // red, green, blue
  TParagraph* split = Para();
  std::vector<TTextItem*> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(split->AddText(words[i], Sans(0, 0, colours[i])));
  TTextItem* whole = Para()->AddText(words[0] + words[1] + words[2], Sans());
  Finish();
  host.PaintAll();
  const TRect line = whole->GetRect();
  const int dy = line.Top - runs[0]->GetRect().Top;
  ASSERT_GT(dy, 0);
  int inked = 0, differing = 0;
  int colourLeft[3] = {1 << 20, 1 << 20, 1 << 20}, colourRight[3] = {-1, -1, -1};
  for (int y = line.Top; y < line.Bottom; ++y)
    for (int x = 0; x < host.Width; ++x) {
      const bool below = At(x, y) != clWhite, above = At(x, y - dy) != clWhite;
      inked += below;
      differing += below != above;
      const TColor c = At(x, y - dy);
      const int channel[3] = {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
      for (int k = 0; k < 3; ++k)
        if (channel[k] > 100 && channel[(k + 1) % 3] < 80 && channel[(k + 2) % 3] < 80) {
          colourLeft[k] = std::min(colourLeft[k], x);
          colourRight[k] = std::max(colourRight[k], x);
        }
    }
  EXPECT_GT(inked, 100);
  EXPECT_LT(differing, inked / 20) << "the split line reads as the whole one";
  EXPECT_GT(colourLeft[0], colourRight[1]) << "the first word stands right of the second";
  EXPECT_GT(colourLeft[1], colourRight[2]) << "the second word stands right of the third";
}

TEST_F(PaintFixture, SelectionInARightToLeftRunCoversItsCharacters) {
  // The second word of a Hebrew run selected: its characters are measured from the run's
  // right edge, where the first word stands.
  const std::u16string first = u"\u05D0\u05D7\u05EA ", second = u"\u05E9\u05EA\u05D9\u05D9\u05DD";
  TTextItem* run = Para()->AddText(first + second + u" \u05E9\u05DC\u05D5\u05E9", Sans());
  Finish();
  doc.Selection->FixedEnd->SetPosition(run, int(first.size()), -1);
  doc.Selection->MovingEnd->SetPosition(run, int(first.size() + second.size()), -1);
  doc.Caret->Assign(*doc.Selection->MovingEnd);
  host.PaintAll();
  const TRect r = run->GetRect();
  int left = 1 << 20, right = -1;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = 0; x < host.Width; ++x)
      if (At(x, y) == 0xD77800) left = std::min(left, x), right = std::max(right, x);
  const int before = run->Font->TextWidth(first, 1, 0);
  const int after = before + run->Font->TextWidth(second, 1, 0);
  EXPECT_EQ(right, r.Right - before - 1);
  EXPECT_EQ(left, r.Right - after);
}

// Columns of the line band [Top, Bottom) holding the highlight colour.
std::vector<int> HighlightedColumns(PaintFixture& T, const TRect& Band) {
  std::vector<int> columns;
  for (int x = 0; x < T.host.Width; ++x)
    for (int y = Band.Top; y < Band.Bottom; ++y)
      if (T.At(x, y) == 0xD77800) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// Part of a word of the other direction selected inside a run: the highlight covers the
// selected characters where Pango draws them, and nothing else.
void ExpectSelectionWherePangoDrawsIt(PaintFixture& T, TZirkFont* Font) {
  struct TCase {
    std::u16string Text;
    int From, To;
  };
  const TCase cases[] = {{u"abc \u05D0\u05D1\u05D2\u05D3 efg", 5, 7}, {u"\u05D0\u05D1\u05D2 abcd \u05D3\u05D4", 5, 7},
                         {u"abc \u05D0\u05D1\u05D2\u05D3 efg", 2, 6}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text) + " " + std::to_string(c.From) + ".." + std::to_string(c.To));
    T.Start();
    TTextItem* run = T.Para()->AddText(c.Text, Font);
    T.Finish();
    T.doc.Selection->FixedEnd->SetPosition(run, c.From, -1);
    T.doc.Selection->MovingEnd->SetPosition(run, c.To, -1);
    T.doc.Caret->Assign(*T.doc.Selection->MovingEnd);
    T.host.PaintAll();
    const TRect r = run->GetRect();
    const TPangoOracle pango(*run->Font->GetPaintFont(), c.Text);
    std::vector<int> expected;
    for (int x = 0; x < r.Width(); ++x)
      for (int k = c.From; k < c.To; ++k)
        if (const auto [a, b] = pango.CharSpan(static_cast<size_t>(k)); a <= x && x < b) {
          expected.push_back(r.Left + x);
          break;
        }
    EXPECT_EQ(HighlightedColumns(T, r), expected);
  }
}

TEST_F(PaintFixture, SelectionInsideAMixedRunIsWherePangoDrawsIt) { ExpectSelectionWherePangoDrawsIt(*this, Sans()); }

// Where the letters of a line are inked: a pixel counts when it stands apart from the
// ground it lies on (the highlight inside Highlight, else white).
std::vector<bool> Ink(PaintFixture& T, const TRect& Line, const std::vector<int>& Highlight) {
  std::vector<bool> ink;
  for (int y = Line.Top; y < Line.Bottom; ++y)
    for (int x = Line.Left; x < Line.Right; ++x) {
      const bool lit = std::binary_search(Highlight.begin(), Highlight.end(), x);
      const TColor c = T.At(x, y), ground = lit ? TColor(0xD77800) : clWhite;
      int far = 0;
      for (int shift = 0; shift < 24; shift += 8)
        far = std::max(far, std::abs(int(c >> shift & 0xFF) - int(ground >> shift & 0xFF)));
      ink.push_back(far > 96);
    }
  return ink;
}

// Letters of an Arabic word selected one by one with Shift+Right keep the forms they have in
// the word: the line is inked where it is inked unselected.
void ExpectSelectedArabicKeepsItsForms(PaintFixture& T, TZirkFont* Font) {
  const std::u16string text = u"\u0648\u0627\u062D\u062F \u0628\u064A\u0646\u0647\u0645 \u062B\u0644\u0627\u062B\u0629";
  TTextItem* run = T.Para()->AddText(text, Font);
  T.Finish();
  T.host.PaintAll();
  const TRect r = run->GetRect();
  const std::vector<bool> plain = Ink(T, r, {});
  const long inked = std::count(plain.begin(), plain.end(), true);
  ASSERT_GT(inked, 50);
  T.Caret(run, 6);
  for (int step = 0; step < 3; ++step) {
    T.Key(VK_RIGHT, ssShift);
    T.host.PaintAll();
    const std::vector<int> lit = HighlightedColumns(T, r);
    ASSERT_FALSE(lit.empty());
    const std::vector<bool> now = Ink(T, r, lit);
    long differing = 0;
    for (size_t i = 0; i < now.size(); ++i) differing += now[i] != plain[i];
    EXPECT_LT(differing, inked / 12) << "after " << step + 1 << " steps";
  }
}

TEST_F(PaintFixture, SelectedArabicLettersKeepTheirForms) { ExpectSelectedArabicKeepsItsForms(*this, Sans()); }

struct PaintSystemFonts : PaintFixture {};
TEST_F(PaintSystemFonts, SelectionInsideAMixedRunIsWherePangoDrawsIt) {
  ExpectSelectionWherePangoDrawsIt(*this, FontOf("helvetica", 12));
}

TEST_F(PaintSystemFonts, SelectedArabicLettersKeepTheirForms) { ExpectSelectedArabicKeepsItsForms(*this, FontOf("helvetica", 12)); }

// Whether each pixel of Band (rows from Top, columns Left .. Right - 1) is inked on white.
std::vector<bool> InkOf(PaintFixture& T, int Top, int Height, int Left, int Right) {
  std::vector<bool> ink;
  for (int y = Top; y < Top + Height; ++y)
    for (int x = Left; x < Right; ++x) {
      const TColor c = T.At(x, y);
      int far = 0;
      for (int shift = 0; shift < 24; shift += 8) far = std::max(far, 255 - int(c >> shift & 0xFF));
      ink.push_back(far > 96);
    }
  return ink;
}

// Arabic words cut in two between letters that join: the unit that starts the second half.
const std::pair<std::u16string, size_t> kSplitWords[] = {{u"\u0627\u062B\u0646\u0627\u0646", 2},
                                                         {u"\u062B\u0644\u0627\u062B\u0629", 2},
                                                         {u"\u0628\u064A\u0646\u0647\u0645", 3},
                                                         {u"\u0645\u062F\u064A\u0646\u0629", 1}};

// A paragraph of Word in one run, then one of Word cut at Cut into two runs of one font in
// two colours, laid out: the runs.
struct TSplitRuns {
  TTextItem *Whole, *First, *Second;
};
TSplitRuns SplitWordParagraphs(PaintFixture& T, const std::u16string& Word, size_t Cut,
                               const std::function<TZirkFont*(TColor)>& Font) {
  T.Start();
  TTextItem* whole = T.Para()->AddText(Word, Font(clBlack));
  TParagraph* split = T.Para();
  TTextItem* first = split->AddText(Word.substr(0, Cut), Font(clBlack));
  TTextItem* second = split->AddText(Word.substr(Cut), Font(0xFF0000));
  T.Finish();
  return {whole, first, second};
}

// Arabic words cut in two between letters that join, as two runs of one font in two colours:
// each is drawn with the letters beside the cut in their joined forms, covering what the word
// drawn as one run covers, and as wide.
void ExpectSplitWordDrawnAsWhole(PaintFixture& T, const std::function<TZirkFont*(TColor)>& Font) {
  for (const auto& [word, cut] : kSplitWords) {
    SCOPED_TRACE(WideToUtf8(word));
    const auto [whole, first, second] = SplitWordParagraphs(T, word, cut, Font);
    T.host.PaintAll();
    const TRect w = whole->GetRect(), a = first->GetRect(), b = second->GetRect();
    EXPECT_EQ(a.Width() + b.Width(), w.Width());
    const int left = std::min({w.Left, a.Left, b.Left}) - 4, right = std::max({w.Right, a.Right, b.Right}) + 4;
    const std::vector<bool> one = InkOf(T, w.Top, w.Height(), left, right);
    const std::vector<bool> two = InkOf(T, a.Top, a.Height(), left, right);
    const long inked = std::count(one.begin(), one.end(), true);
    ASSERT_GT(inked, 20);
    long differing = 0;
    for (size_t i = 0; i < one.size(); ++i) differing += one[i] != two[i];
    EXPECT_LE(differing, inked / 25) << inked << " pixels inked";
  }
}

// The caret inside a word cut into two runs stands where it stands inside the word in one
// run, and a click there puts it back at that offset: the letters keep their joined forms.
void ExpectCaretInSplitWordAsInWhole(PaintFixture& T, const std::function<TZirkFont*(TColor)>& Font) {
  for (const auto& [word, cut] : kSplitWords) {
    SCOPED_TRACE(WideToUtf8(word));
    const auto [whole, first, second] = SplitWordParagraphs(T, word, cut, Font);
    const auto caretX = [&](TTextItem* Run, size_t Offset) {
      T.Caret(Run, static_cast<int>(Offset));
      return Run->GetRect().Left + T.doc.Caret->GetCaretX();
    };
    for (size_t k = 1; k < word.size(); ++k) {
      if (k == cut) continue;
      TTextItem* run = k < cut ? first : second;
      const size_t at = k < cut ? k : k - cut;
      const int32_t x = caretX(whole, k);
      EXPECT_EQ(caretX(run, at), x) << k;
      // A click on the run's edge may belong to the run beside.
      if (x <= run->GetRect().Left || x >= run->GetRect().Right - 1) continue;
      T.doc.Caret->SetPosition(run, 0, -1);
      T.doc.Caret->SetCaretX(x);
      EXPECT_EQ(T.doc.Caret->GetColumn(), static_cast<int32_t>(at)) << k;
    }
  }
}

TEST_F(PaintFixture, CaretInAWordSplitIntoRunsStandsAsInTheWhole) {
  ExpectCaretInSplitWordAsInWhole(*this, [this](TColor C) { return Sans(0, 0, C); });
}

TEST_F(PaintSystemFonts, CaretInAWordSplitIntoRunsStandsAsInTheWhole) {
  ExpectCaretInSplitWordAsInWhole(*this, [](TColor C) { return FontOf("helvetica", 12, C); });
}

TEST_F(PaintFixture, AWordSplitIntoRunsIsDrawnAsAWhole) {
  ExpectSplitWordDrawnAsWhole(*this, [this](TColor C) { return Sans(0, 0, C); });
}

// An Arabic line with a bold and an italic word, formatting marks shown: after a letter is
// typed beside the bold word, or a Latin one opens the paragraph (which then reads left to
// right, its last run inside the line), the paragraph mark is drawn clear of the line's text.
void ExpectParagraphMarkClearOfArabicText(PaintFixture& T, const std::function<TZirkFont*(TFontStyles)>& Font) {
  struct TCase {
    int Run, Offset;  // where the letter is typed
    const char* Letter;
  };
  const TCase cases[] = {{1, 5, "\u0628"}, {2, 0, "\u0628"}, {1, 0, "\u0628"}, {0, 5, "\u0628"}, {1, 5, "x"},
                         {2, 0, "x"},      {1, 0, "x"},      {0, 5, "x"},      {0, 0, "x"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Run) + ":" + std::to_string(c.Offset) + " " + c.Letter);
    T.Start();
    TParagraph* p = T.Para();
    const std::vector<TTextItem*> runs = {p->AddText(u"\u0648\u0627\u062D\u062F ", Font(0)),
                                          p->AddText(u"\u0627\u062B\u0646\u0627\u0646", Font(fsBold)),
                                          p->AddText(u" \u062B\u0644\u0627\u062B\u0629 ", Font(0)),
                                          p->AddText(u"\u0623\u0631\u0628\u0639\u0629", Font(fsItalic))};
    T.Finish();
    T.control->SetShowGlyphs(true);
    T.host.PaintAll();
    T.Caret(runs[static_cast<size_t>(c.Run)], c.Offset);
    T.host.Update();
    T.Type(c.Letter);
    T.host.Update();
    TTextItem* last = NodeAs<TTextItem>(p->LastChild());
    ASSERT_TRUE(last);
    last->CurrentLine = 0;
    const TRect band = last->GetRect();
    const TRect page = T.doc.SheetInfo->GetPageRect();
    const auto pixels = [&](bool Full) {
      if (Full) T.host.PaintAll();
      std::vector<TColor> out;
      for (int y = band.Top; y < band.Bottom; ++y)
        for (int x = 0; x < T.host.Width; ++x) out.push_back(T.At(x, y));
      return out;
    };
    const std::vector<TColor> marked = pixels(false);
    T.control->SetShowGlyphs(false);
    const std::vector<TColor> plain = pixels(true);
    // The text's inked columns, and the mark's: what showing the marks changed, but for the
    // dotted lines of the page's margins.
    int inkLeft = INT32_MAX, inkRight = INT32_MIN, markLeft = INT32_MAX, markRight = INT32_MIN;
    for (size_t i = 0; i < plain.size(); ++i) {
      const int x = static_cast<int>(i % static_cast<size_t>(T.host.Width));
      if (std::abs(x - page.Left) <= 1 || std::abs(x - page.Right) <= 1 || x >= T.doc.SheetInfo->ScaledPageWidth)
        continue;
      if (plain[i] != clWhite && plain[i] != 0xC0C0C0) inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
      if (marked[i] != plain[i]) markLeft = std::min(markLeft, x), markRight = std::max(markRight, x);
    }
    ASSERT_LE(inkLeft, inkRight);
    ASSERT_LE(markLeft, markRight) << "no mark drawn";
    EXPECT_TRUE(markRight < inkLeft || markLeft > inkRight)
        << "mark " << markLeft << ".." << markRight << ", text " << inkLeft << ".." << inkRight;
  }
}

TEST_F(PaintFixture, ParagraphMarkStaysClearOfArabicTextAfterTyping) {
  ExpectParagraphMarkClearOfArabicText(*this, [this](TFontStyles S) { return Sans(S); });
}

TEST_F(PaintSystemFonts, ParagraphMarkStaysClearOfArabicTextAfterTyping) {
  ExpectParagraphMarkClearOfArabicText(*this, [](TFontStyles S) { return FontOf("helvetica", 12, clBlack, clNone, S); });
}

TEST_F(PaintSystemFonts, AWordSplitIntoRunsIsDrawnAsAWhole) {
  ExpectSplitWordDrawnAsWhole(*this, [](TColor C) { return FontOf("helvetica", 12, C); });
}


TEST_F(PaintSystemFonts, WrappedLineOfSeveralRunsIsDrawnWhereMeasured) {
  // A line break right after a code run, before a run in the text font that opens with a
  // blank: the next line must show "event and a MappingNotify", neither a blank before
  // "event" nor "aMappingNotify".
  TZirkFont* text = FontOf("helvetica", 12);
  TZirkFont* code = FontOf("courier", 12);
  TParagraph* p = Para();
  p->AddText(u"These functions change the X keyboard or X pointer device and generate an ", text);
  TTextItem* first = p->AddText(u"XChangeDeviceNotify", code);
  TTextItem* gap = p->AddText(u" event and a ", text);
  TTextItem* second = p->AddText(u"MappingNotify", code);
  p->AddText(u" event.", text);
  TSheetInfo& s = *doc.SheetInfo;
  bool found = false;
  for (int width = 200; width < 700 && !found; ++width) {
    s.PageWidth = width;
    s.SetZoom(1.0);
    Finish();
    const int lines = gap->Wrap.GetLineCount();
    gap->CurrentLine = lines - 1;
    first->CurrentLine = first->Wrap.GetLineCount() - 1;
    second->CurrentLine = 0;
    found = gap->GetLineNo() == first->GetLineNo() + 1 && HasVisibleText(gap->GetCurrentLineText()) &&
            (lines == 1 || !HasVisibleText(gap->Wrap.GetLine(0))) && second->GetLineNo() == gap->GetLineNo();
  }
  ASSERT_TRUE(found) << "no width breaks the line after the code run";
  host.PaintAll();
  const TRect line = gap->GetRect();
  second->CurrentLine = 0;
  const int codeLeft = second->GetRect().Left;
  ASSERT_LT(codeLeft, host.Width);
  const auto inked = [&](int X) {
    for (int y = line.Top; y < line.Bottom; ++y)
      if ((At(X, y) & 0xFF) < 128) return true;
    return false;
  };
  int leftmost = line.Left - 10;
  while (leftmost < codeLeft && !inked(leftmost)) ++leftmost;
  EXPECT_LE(leftmost, line.Left + 2) << "the line starts with a blank";
  for (int x = codeLeft - 3; x < codeLeft; ++x) EXPECT_FALSE(inked(x)) << "no blank before the code run at " << x;
}

// Paragraphs with a line that starts in the other direction than the paragraph: a Hebrew
// paragraph with a line of Latin words, after a line break or wrapped, and an English one
// with a line that opens with Hebrew words. Every line reads in its paragraph's direction:
// it is inked, and the caret stands at each offset, where Pango puts them in a line laid out
// in that direction.
void ExpectLinesReadInTheirParagraphsDirection(PaintFixture& T, TZirkFont* Font) {
  const std::u16string hebrew = u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9 ";
  struct TCase {
    std::u16string First, Second;  // the text before the line and the line's
    bool Break;                    // a line break between them, else one run that wraps
    int Base;
  };
  const TCase cases[] = {{hebrew, u"abc def.", true, 1},
                         {hebrew + hebrew + hebrew, u"Zirk abc def.", false, 1},
                         {u"One two ", u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD def.", true, 0},
                         {u"One two three four five six ", u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD def.", false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.First + c.Second));
    T.Start();
    TParagraph* p = T.Para();
    TTextItem* run = nullptr;
    int line = 0;
    if (c.Break) {
      p->AddText(c.First, Font);
      p->AddLineBreak();
      run = p->AddText(c.Second, Font);
      T.Finish();
    } else {
      // A page width at which the second part opens the run's second line.
      run = p->AddText(c.First + c.Second, Font);
      ASSERT_TRUE(T.WidthWhere(150, 800, [&] {
        return run->Wrap.GetLineCount() == 2 && run->Wrap.Wraps[0].EndPos == static_cast<int>(c.First.size());
      })) << "no width breaks the line before the second part";
      line = 1;
    }
    run->CurrentLine = line;
    const TRect r = run->GetRect();
    const std::u16string text(run->GetCurrentLineText());
    ASSERT_EQ(text, c.Second);
    const TPangoOracle pango(*Font->GetPaintFont(), text, c.Base);
    const int start = line == 0 ? 0 : static_cast<int>(c.First.size());
    for (int k = 1; k < static_cast<int>(text.size()); ++k) {
      T.Caret(run, start + k);
      TRect caret;
      T.doc.Caret->GetCaretRect(caret);
      EXPECT_EQ(caret.Left, r.Left + pango.CursorX(static_cast<size_t>(k))) << "caret at " << k;
    }
    T.doc.Caret->SetPosition(run, 0, -1);
    T.host.PaintAll();
    TBitmap expected;
    expected.SetSize(T.host.Width, T.host.Height);
    expected.Canvas().Brush.Color = clWhite;
    expected.Canvas().FillRect({0, 0, T.host.Width, T.host.Height});
    pango.Draw(expected.Canvas().Handle(), r.Left, r.Top);
    const auto dark = [](TColor C) { return (C & 0xFF) < 128; };
    int inked = 0, differing = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left - 20; x < r.Right + 20; ++x) {
        inked += dark(T.At(x, y));
        differing += dark(T.At(x, y)) != dark(expected.Pixel(x, y));
      }
    EXPECT_GT(inked, 50);
    EXPECT_LT(differing, inked / 20) << "the line reads in its paragraph's direction";
  }
}

TEST_F(PaintFixture, LinesReadInTheirParagraphsDirection) { ExpectLinesReadInTheirParagraphsDirection(*this, Sans()); }

TEST_F(PaintSystemFonts, LinesReadInTheirParagraphsDirection) {
  ExpectLinesReadInTheirParagraphsDirection(*this, FontOf("helvetica", 12));
}

// A wrapped Persian paragraph with a coloured word: the blank after the word, which opens the
// next run, stays between it and the next word, whose line goes on to the next line. Pango
// draws the blank that ends that line at its left, where the layout left it out of the
// line's width.
void ExpectBlankAfterAColouredWordInAWrappedParagraph(PaintFixture& T, const std::function<TZirkFont*(TColor)>& Font) {
  const std::u16string words = u"\u0627\u06CC\u0646 \u0646\u0648\u0634\u062A\u0647 \u062F\u0631\u0628\u0627\u0631\u0647 ";
  TParagraph* p = T.Para();
  p->AddText(words + u"\u0648\u06CC\u0698\u06AF\u06CC\u200C\u0647\u0627\u06CC ", Font(clBlack));
  TTextItem* coloured = p->AddText(u"\u0633\u0627\u0645\u0627\u0646\u0647", Font(0x0000E0));
  TTextItem* after = p->AddText(u" \u0645\u0627\u0646\u0646\u062F " + words + words + words, Font(clBlack));
  ASSERT_TRUE(T.WidthWhere(200, 700, [&] {
    after->CurrentLine = 0;
    return after->Wrap.GetLineCount() > 1 && after->GetLineNo() == coloured->GetLineNo() &&
           HasVisibleText(after->GetCurrentLineText()) && after->GetRect().Right == coloured->GetRect().Left;
  })) << "no width puts the coloured word beside a line that wraps";
  T.host.PaintAll();
  after->CurrentLine = 0;
  const TRect line = after->GetRect();
  const TRect word = coloured->GetRect();
  int redLeft = INT32_MAX, blackRight = INT32_MIN;
  for (int y = line.Top; y < line.Bottom; ++y)
    for (int x = line.Left; x < word.Right; ++x) {
      const TColor c = T.At(x, y);
      const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
      if (r > 120 && g < 100 && b < 100) redLeft = std::min(redLeft, x);
      if (r < 100 && g < 100 && b < 100) blackRight = std::max(blackRight, x);
    }
  ASSERT_NE(redLeft, INT32_MAX);
  EXPECT_LT(blackRight, line.Right) << "the next word's letters stand inside its line";
  EXPECT_GE(redLeft - blackRight, 3) << "a blank's room between the words";
}

TEST_F(PaintFixture, BlankAfterAColouredWordInAWrappedParagraph) {
  ExpectBlankAfterAColouredWordInAWrappedParagraph(*this, [this](TColor C) { return Sans(0, 0, C); });
}

TEST_F(PaintSystemFonts, BlankAfterAColouredWordInAWrappedParagraph) {
  ExpectBlankAfterAColouredWordInAWrappedParagraph(*this, [](TColor C) { return FontOf("helvetica", 12, C); });
}
