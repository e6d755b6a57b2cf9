#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "model/layouttest.h"
#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkfontmeasurer.h"
#include "platform/text/zirkglibptr.h"
#include "platform/text/zirkpangosetup.h"

namespace zirk::test {
namespace {

TRect LineRect(const TTextItem& Run, int Line) { return Run.Wrap.GetLineRect(Line); }

// ---- pages and wrapping

TEST_F(LayoutTest, EmptyDocumentIsOnePage) {
  Layout();
  EXPECT_EQ(Pages, 1);
  EXPECT_EQ(Sheet().ContentHeight, Sheet().ScaledPageHeight);
}

TEST_F(LayoutTest, RunThatFitsToTheLastPixelKeepsOneLine) {
  TZirkFont* font = DejaVu();
  const WideString text = u"The quick brown fox jumps over ";
  const int32_t width = WidthOf(font, u"The quick brown fox jumps over");
  struct Case {
    int32_t Spare;
    size_t Lines;
  };
  for (const Case c : {Case{0, 1}, Case{5, 1}, Case{-1, 2}}) {
    SCOPED_TRACE(c.Spare);
    SetUp();
    SetContentWidth(width + c.Spare);
    TTextItem* run = Run(Para(), text, font);
    Layout();
    EXPECT_EQ(run->Wrap.Wraps.size(), c.Lines);
    // Only a line that is not the run's last drops its trailing blank.
    EXPECT_EQ(LineRect(*run, 0).Width(), c.Lines == 1 ? WidthOf(font, text) : WidthOf(font, u"The quick brown fox jumps"));
  }
}

TEST_F(LayoutTest, EachLineTakesTheWordsThatFitWithAHyphenToSpare) {
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"aaa bbb") + WidthOf(font, u"-"));
  TTextItem* run = Run(Para(), u"aaa bbb ccc ddd", font);
  Layout();
  EXPECT_EQ(LineEnds(*run), (std::vector<int32_t>{8, 15}));
  // The blank that ends a line is not part of its width; lines stack by the line height.
  EXPECT_EQ(LineRect(*run, 0).Width(), WidthOf(font, u"aaa bbb"));
  EXPECT_EQ(LineRect(*run, 1).Top - LineRect(*run, 0).Top, font->CachedFont->LineHeight());
  EXPECT_EQ(LineRect(*run, 1).Left, Sheet().ScaledLeftMargin);
  EXPECT_EQ(run->LineNo, 0);
}

TEST_F(LayoutTest, LineOverflowingByLessThanACharacterBreaksAtTheLastBreakThatFits) {
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"aaa bbbb") - 1);
  TTextItem* run = Run(Para(), u"aaa bbbb", font);
  Layout();
  ASSERT_EQ(LineEnds(*run), (std::vector<int32_t>{4, 8}));
  EXPECT_EQ(run->Wrap.GetLine(0), u"aaa ");
  EXPECT_EQ(LineRect(*run, 0).Top, Sheet().ScaledTopMargin + 1);
}

TEST_F(LayoutTest, WordWiderThanTheLineStandsAloneOnItInWebLayout) {
  // Paged layout breaks such a word at the line's end.
  TZirkFont* font = DejaVu();
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = Sheet().ScaledLeftMargin + WidthOf(font, u"abcdef") + Sheet().ScaledRightMargin;
  SetContentWidth(WidthOf(font, u"abcdef"));
  TTextItem* run = Run(Para(), u"ab abcdefghijklmnop cd", font);
  Layout();
  EXPECT_EQ(LineEnds(*run), (std::vector<int32_t>{3, 20, 22}));
}

TEST_F(LayoutTest, RunWhoseFirstWordDoesNotFitBeginsOnTheNextLine) {
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"aaaa bbbb"));
  TParagraph* p = Para();
  TTextItem* first = Run(p, u"aaaa ", font);
  TTextItem* second = Run(p, u"bbbbbbb cc", font);
  Layout();
  EXPECT_EQ(first->Wrap.Wraps.size(), 1u);
  EXPECT_EQ(LineEnds(*second), (std::vector<int32_t>{8, 10}));
  EXPECT_EQ(second->LineNo, 1);
  EXPECT_EQ(LineRect(*second, 0).Left, Sheet().ScaledLeftMargin);
  EXPECT_GT(LineRect(*second, 0).Top, LineRect(*first, 0).Top);
}

TEST_F(LayoutTest, WordSplitAcrossTwoRunsWrapsAsAWhole) {
  TZirkFont* plain = DejaVu();
  TZirkFont* bold = DejaVu(12, fsBold);
  // "xxx yyy wor" fits, "xxx yyy world" does not.
  SetContentWidth(WidthOf(plain, u"xxx yyy wor") + WidthOf(bold, u"l"));
  TParagraph* p = Para();
  TTextItem* head = Run(p, u"xxx yyy wor", plain);
  TTextItem* tail = Run(p, u"ld zz", bold);
  Layout();
  ASSERT_EQ(LineEnds(*head), (std::vector<int32_t>{8, 11}));
  EXPECT_EQ(LineRect(*head, 1).Left, Sheet().ScaledLeftMargin);
  EXPECT_EQ(tail->GetLineNo(), head->LineNo + 1);
  EXPECT_EQ(LineRect(*tail, 0).Left, LineRect(*head, 1).Right);
}

TEST_F(LayoutTest, BreakCharacterHandOver) {
  struct Case {
    WideString A, B, WantA, WantB;
    int32_t Moved;
  };
  const Case cases[] = {
      {u"abc", u" def", u"abc ", u"def", 1},
      {u"abc", u"-def", u"abc-", u"def", 1},
      {u"abc", u"\\def", u"abc\\", u"def", 1},
      {u"abc", u"--def", u"abc--", u"def", 2},   // all at once: a second pass moves nothing
      {u"abc", u"- def", u"abc- ", u"def", 2},
      {u"abc", u"-", u"abc", u"-", 0},           // the next run is never emptied
      {u"abc ", u"-def", u"abc ", u"-def", 0},   // the run already ends with a blank
      {u"  ", u"-def", u"  ", u"-def", 0},       // nothing visible to join
      {u"abc", u"def", u"abc", u"def", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.B.begin(), c.B.end()));
    SetUp();
    TParagraph* p = Para();
    TTextItem* a = Run(p, c.A);
    TTextItem* b = Run(p, c.B);
    int32_t moved = 0;
    Renderer.OnHandOver = [&](TTextItem& Receiver, TTextItem& Donor, int32_t Count) {
      EXPECT_EQ(&Receiver, a);
      EXPECT_EQ(&Donor, b);
      moved += Count;
    };
    Layout();
    EXPECT_EQ(a->GetText(), c.WantA);
    EXPECT_EQ(b->GetText(), c.WantB);
    EXPECT_EQ(moved, c.Moved);
    Layout();
    EXPECT_EQ(moved, c.Moved) << "a second pass moved more";
  }
}

// A blank that opens a run in another font or with another link stays in its run: moving
// it would change its format, and a formatted selection would gain or lose a character.
TEST_F(LayoutTest, NoHandOverBetweenRunsThatLookDifferent) {
  struct Case {
    const char* Name;
    TZirkFont* FontB;
    bool LinkB;
  };
  const Case cases[] = {{"bold", DejaVu(12, fsBold), false}, {"bigger", DejaVu(14), false}, {"linked", DejaVu(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    TParagraph* p = Para();
    TTextItem* a = Run(p, u"Alpha", DejaVu());
    TTextItem* b = Run(p, u" beta", c.FontB);
    if (c.LinkB) b->SetExtension("10", u"http://x");
    Layout();
    EXPECT_EQ(a->GetText(), u"Alpha");
    EXPECT_EQ(b->GetText(), u" beta");
  }
}

TEST_F(LayoutTest, HandOverChainSettlesInOnePass) {
  TParagraph* p = Para();
  TTextItem* a = Run(p, u"abc");
  TTextItem* b = Run(p, u"-");
  TTextItem* c = Run(p, u"-x");
  Layout();
  const WideString after[] = {WideString(a->GetText()), WideString(b->GetText()), WideString(c->GetText())};
  Layout();
  EXPECT_EQ(a->GetText(), after[0]);
  EXPECT_EQ(b->GetText(), after[1]);
  EXPECT_EQ(c->GetText(), after[2]);
  EXPECT_FALSE(b->GetText().empty());
}

// ---- tabs

TEST_F(LayoutTest, TabsWithoutStopsGoToTheNextMultipleOf50) {
  struct Case {
    int32_t X, Want;
  };
  for (const Case c : {Case{100, 150}, Case{146, 200}, Case{60, 100}, Case{145, 150}, Case{96, 150}}) {
    SCOPED_TRACE(c.X);
    SetUp();
    TParagraph* p = Para();
    Image(p, c.X - Sheet().ScaledLeftMargin, 10);
    p->AddTab();
    TImageItem* after = Image(p, 10, 10);
    Layout();
    EXPECT_EQ(after->Rect.Left, c.Want);
  }
}

TEST_F(LayoutTest, TabStopsArePagePositions) {
  TParagraph* p = Para();
  p->MarginLeft = 40;
  p->AddTabStop(200);
  Image(p, 40, 10);  // X 100, at page x 140
  p->AddTab();
  TImageItem* after = Image(p, 10, 10);
  Layout();
  EXPECT_EQ(after->Rect.Left, 200);
}

TEST_F(LayoutTest, TabNeverMovesBackOverPlacedText) {
  TParagraph* p = Para();
  p->MarginLeft = 40;
  p->AddTabStop(120);  // behind the running position once the margin is counted
  TImageItem* before = Image(p, 40, 10);
  p->AddTab();
  TImageItem* after = Image(p, 10, 10);
  Layout();
  EXPECT_GE(after->Rect.Left, before->Rect.Right);
}

TEST_F(LayoutTest, TabPastTheRightMarginStartsANewLine) {
  TParagraph* p = Para();
  Image(p, ContentWidth() - 2, 10);
  p->AddTab();
  TImageItem* after = Image(p, 10, 10);
  Layout();
  EXPECT_EQ(after->Rect.Left, Sheet().ScaledLeftMargin);
  EXPECT_EQ(after->LineNo, 1);
}

// ---- alignment

TEST_F(LayoutTest, RightAlignmentPacksTheLineAgainstTheRightEdge) {
  TZirkFont* font = DejaVu();
  TParagraph* p = Para();
  p->Alignment = paRight;
  p->MarginRight = 30;
  TTextItem* a = Run(p, u"abc ", font);
  TTextItem* b = Run(p, u"def", font);
  Layout();
  EXPECT_EQ(LineRect(*b, 0).Right, Sheet().ScaledPageWidth - Sheet().ScaledRightMargin - 30);
  EXPECT_EQ(LineRect(*a, 0).Right, LineRect(*b, 0).Left);
  EXPECT_EQ(LineRect(*a, 0).Width(), WidthOf(font, u"abc "));
}

TEST_F(LayoutTest, CentringShiftsEveryItemOfTheLineByOneOffset) {
  TZirkFont* font = DejaVu();
  TParagraph* p = Para();
  p->Alignment = paCenter;
  TTextItem* a = Run(p, u"abc ", font);
  TImageItem* img = Image(p, 30, 8);
  TTextItem* b = Run(p, u"def", font);
  Layout();
  const int32_t lineWidth = WidthOf(font, u"abc ") + 30 + WidthOf(font, u"def");
  const int32_t offset = (ContentWidth() - lineWidth) / 2;
  EXPECT_EQ(LineRect(*a, 0).Left, Sheet().ScaledLeftMargin + offset);
  EXPECT_EQ(img->Rect.Left, LineRect(*a, 0).Right);
  EXPECT_EQ(LineRect(*b, 0).Left, img->Rect.Right);
}

// ---- right-to-left lines

TEST_F(LayoutTest, RunsOfALineStandInTheOrderTheBidirectionalAlgorithmGives) {
  // Each case: its runs (a run in brackets is bold), the alignment, and the runs from left
  // to right. The line keeps its extent: its runs touch, from where the first run starts
  // in logical order.
  struct TCase {
    const char* Name;
    std::vector<std::u16string> Runs;
    int32_t Alignment;
    std::vector<int> Order;
  };
  const TCase cases[] = {
      {"hebrew", {u"\u05D0\u05D7\u05EA ", u"[\u05E9\u05EA\u05D9\u05D9\u05DD]", u" \u05E9\u05DC\u05D5\u05E9"}, paLeft, {2, 1, 0}},
      {"arabic", {u"\u0648\u0627\u062D\u062F ", u"[\u0627\u062B\u0646\u0627\u0646]", u" \u062B\u0644\u0627\u062B\u0629"}, paLeft, {2, 1, 0}},
      {"right aligned", {u"\u05D0\u05D7\u05EA ", u"[\u05E9\u05EA\u05D9\u05D9\u05DD]", u" \u05E9\u05DC\u05D5\u05E9"}, paRight, {2, 1, 0}},
      {"centred", {u"\u05D0\u05D7\u05EA ", u"[\u05E9\u05EA\u05D9\u05D9\u05DD]", u" \u05E9\u05DC\u05D5\u05E9"}, paCenter, {2, 1, 0}},
      {"latin", {u"one ", u"[two]", u" three"}, paLeft, {0, 1, 2}},
      // Two Hebrew words inside a left-to-right sentence swap places, the sentence does not.
      {"hebrew in latin", {u"one ", u"\u05D0\u05D7\u05EA ", u"[\u05E9\u05EA\u05D9\u05D9\u05DD]", u" two"}, paLeft, {0, 2, 1, 3}},
      // Latin words inside a Hebrew sentence keep their own order.
      {"latin in hebrew", {u"\u05D0\u05D7\u05EA ", u"[one]", u" two", u" \u05E9\u05DC\u05D5\u05E9"}, paLeft, {3, 1, 2, 0}},
      // The base direction is the paragraph's: numbers in a Hebrew paragraph read right to left.
      {"numbers", {u"\u05D0\u05D7\u05EA", u"[ 12]", u" 34"}, paLeft, {2, 1, 0}},
      {"numbers in latin", {u"one", u"[ 12]", u" 34"}, paLeft, {0, 1, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc->ClearNodes();
    TParagraph* p = Para();
    p->Alignment = c.Alignment;
    std::vector<TTextItem*> runs;
    for (std::u16string text : c.Runs) {
      const bool bold = text.front() == u'[';
      if (bold) text = text.substr(1, text.size() - 2);
      runs.push_back(Run(p, text, DejaVu(12, bold ? fsBold : 0)));
    }
    Layout();
    std::vector<int> order(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return LineRect(*runs[a], 0).Left < LineRect(*runs[b], 0).Left; });
    EXPECT_EQ(order, c.Order);
    int32_t width = 0;
    for (TTextItem* r : runs) {
      ASSERT_EQ(r->Wrap.GetLineCount(), 1);
      EXPECT_EQ(LineRect(*r, 0).Width(), WidthOf(r->Font, WideString(r->GetText())));
      width += LineRect(*r, 0).Width();
    }
    for (size_t i = 1; i < order.size(); ++i)
      EXPECT_EQ(LineRect(*runs[order[i - 1]], 0).Right, LineRect(*runs[order[i]], 0).Left);
    const int32_t left = Sheet().ScaledLeftMargin;
    const int32_t right = Sheet().ScaledPageWidth - Sheet().ScaledRightMargin;
    const int32_t start = c.Alignment == paLeft ? left : c.Alignment == paRight ? right - width : left + (right - left - width) / 2;
    EXPECT_EQ(LineRect(*runs[order.front()], 0).Left, start) << "the alignment is the paragraph's";
  }
}

TEST_F(LayoutTest, AWrappedRightToLeftParagraphOrdersEachLineOnItsOwn) {
  // A long Hebrew paragraph of alternating plain and bold words: on every line, the runs
  // that share it stand right to left in reading order.
  SetContentWidth(300);
  TParagraph* p = Para();
  std::vector<TTextItem*> runs;
  for (int i = 0; i < 24; ++i)
    runs.push_back(Run(p, i % 2 ? u"\u05E9\u05EA\u05D9\u05D9\u05DD " : u"\u05D0\u05D7\u05EA ", DejaVu(12, i % 2 ? fsBold : 0)));
  Layout();
  std::map<int, std::vector<TTextItem*>> lines;
  for (TTextItem* r : runs) {
    ASSERT_EQ(r->Wrap.GetLineCount(), 1);
    lines[r->LineNo].push_back(r);
  }
  ASSERT_GE(lines.size(), 3u);
  for (const auto& [no, onLine] : lines) {
    for (size_t i = 1; i < onLine.size(); ++i)
      EXPECT_EQ(LineRect(*onLine[i], 0).Right, LineRect(*onLine[i - 1], 0).Left) << "line " << no;
    EXPECT_EQ(LineRect(*onLine.back(), 0).Left, Sheet().ScaledLeftMargin) << "line " << no;
  }
}

// The width Pango draws Text with in Font's face, as one piece.
int32_t DrawnWidth(const TZirkFont* Font, std::u16string_view Text) {
  TFontMeasurer m(Font->CachedFont->Font);
  return m.TextWidth(WideToUtf8(Text));
}

// An Arabic line with a bold and an italic word, and the same words in one run: every run
// is as wide as Pango draws it, its letters joined, and no gap opens beside the formatted
// words.
void ExpectArabicRunsMeasuredAsDrawn(LayoutTest& T, const std::function<TZirkFont*(TFontStyles)>& Font) {
  const std::u16string one = u"\u0648\u0627\u062D\u062F ", two = u"\u0627\u062B\u0646\u0627\u0646",
                       three = u" \u062B\u0644\u0627\u062B\u0629 ", four = u"\u0623\u0631\u0628\u0639\u0629";
  TParagraph* formatted = T.Para();
  const std::vector<TTextItem*> runs = {T.Run(formatted, one, Font(0)), T.Run(formatted, two, Font(fsBold)),
                                        T.Run(formatted, three, Font(0)), T.Run(formatted, four, Font(fsItalic))};
  TTextItem* plain = T.Run(T.Para(), one + two + three + four, Font(0));
  T.Layout();
  int32_t left = INT32_MAX, right = INT32_MIN;
  for (TTextItem* r : runs) {
    ASSERT_EQ(r->Wrap.GetLineCount(), 1);
    EXPECT_EQ(LineRect(*r, 0).Width(), DrawnWidth(r->Font, r->GetText())) << WideToUtf8(r->GetText());
    left = std::min(left, LineRect(*r, 0).Left);
    right = std::max(right, LineRect(*r, 0).Right);
  }
  EXPECT_EQ(LineRect(*plain, 0).Width(), DrawnWidth(plain->Font, plain->GetText()));
  int32_t faces = 0;  // what the bold and italic faces add
  for (TTextItem* r : runs) faces += DrawnWidth(r->Font, r->GetText()) - DrawnWidth(plain->Font, r->GetText());
  EXPECT_EQ(right - left, LineRect(*plain, 0).Width() + faces);
}

// A paragraph of Arabic prose wraps where Pango's drawn width of the next word would cross
// the margin, as Hebrew does: each line is the longest that fits.
void ExpectArabicProseFillsLines(LayoutTest& T, TZirkFont* Font) {
  const std::u16string words[] = {u"\u0643\u0627\u0646", u"\u0627\u0644\u0628\u064A\u062A",
                                  u"\u0641\u064A", u"\u0645\u062F\u064A\u0646\u0629",
                                  u"\u0643\u0628\u064A\u0631\u0629", u"\u0628\u064A\u0646\u0647\u0645",
                                  u"\u0634\u062C\u0631\u0629", u"\u062C\u0645\u064A\u0644\u0629"};
  std::u16string text;
  for (int i = 0; i < 90; ++i) text += words[(i * 5) % 8] + u" ";
  T.SetContentWidth(380);
  TTextItem* run = T.Run(T.Para(), text, Font);
  T.Layout();
  const int lines = run->Wrap.GetLineCount();
  ASSERT_GT(lines, 3);
  const int32_t hyphen = DrawnWidth(Font, u"-");
  for (int l = 0; l + 1 < lines; ++l) {
    std::u16string line = run->Wrap.GetLine(l), next = run->Wrap.GetLine(l + 1);
    next = next.substr(0, next.find(u' '));
    while (!line.empty() && line.back() == u' ') line.pop_back();
    EXPECT_LE(DrawnWidth(Font, line), T.ContentWidth()) << l;
    EXPECT_GT(DrawnWidth(Font, line + u" " + next), T.ContentWidth() - hyphen) << l << ": the next word would fit";
  }
}

TEST_F(LayoutTest, ArabicRunsAreMeasuredAsDrawn) {
  ExpectArabicRunsMeasuredAsDrawn(*this, [](TFontStyles S) { return DejaVu(12, S); });
}

TEST_F(LayoutTest, ArabicProseFillsItsLines) { ExpectArabicProseFillsLines(*this, DejaVu()); }

struct LayoutSystemFonts : LayoutTest {
  static TZirkFont* Helvetica(TFontStyles Style) {
    FontManager->ResetDefaultFont();
    FontManager->WorkFont->Style = Style;
    return FontManager->GetFont();
  }
};

TEST_F(LayoutSystemFonts, ArabicRunsAreMeasuredAsDrawn) { ExpectArabicRunsMeasuredAsDrawn(*this, &Helvetica); }

TEST_F(LayoutSystemFonts, ArabicProseFillsItsLines) { ExpectArabicProseFillsLines(*this, Helvetica(0)); }

// Font in another colour, sharing Font's measuring entry.
TZirkFont* Recoloured(const TZirkFont* Font, TColor Color) {
  FontManager->WorkFont->Assign(*Font);
  FontManager->WorkFont->Color = Color;
  return FontManager->GetFont();
}

// Arabic words whose letters join across the unit where they are cut in two.
struct TSplitWord {
  std::u16string Word;
  size_t Cut;
};
const TSplitWord kSplitWords[] = {{u"\u0627\u062B\u0646\u0627\u0646", 2},
                                  {u"\u062B\u0644\u0627\u062B\u0629", 2},
                                  {u"\u0628\u064A\u0646\u0647\u0645", 3},
                                  {u"\u0645\u062F\u064A\u0646\u0629", 1}};

// A word cut into two runs of one font in two colours measures what the word measures in one
// run: the letters beside the cut keep their joined forms.
void ExpectSplitWordMeasuresAsWhole(LayoutTest& T, TZirkFont* Font) {
  for (const TSplitWord& w : kSplitWords) {
    SCOPED_TRACE(WideToUtf8(w.Word));
    T.Doc->ClearNodes();
    TTextItem* whole = T.Run(T.Para(), w.Word, Font);
    TParagraph* split = T.Para();
    TTextItem* first = T.Run(split, w.Word.substr(0, w.Cut), Font);
    TTextItem* second = T.Run(split, w.Word.substr(w.Cut), Recoloured(Font, 0x0000FF));
    T.Layout();
    EXPECT_EQ(LineRect(*first, 0).Width() + LineRect(*second, 0).Width(), LineRect(*whole, 0).Width());
    EXPECT_EQ(LineRect(*whole, 0).Width(), DrawnWidth(Font, w.Word));
  }
}

// Pango's width of Text drawn in Font as one piece, with units Bold .. Text's end in bold.
int32_t WidthBoldFrom(const TZirkFont* Font, std::u16string_view Text, size_t Bold) {
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoPtr cr(cairo_create(surface.get()));
  GObjectPtr<PangoLayout> layout = TPangoSetup::CreateLayout(cr.get(), Font->CachedFont->Font);
  const std::string utf8 = WideToUtf8(Text);
  pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
  AttrListPtr attrs(pango_attr_list_copy(pango_layout_get_attributes(layout.get())));
  PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
  bold->start_index = static_cast<guint>(WideToUtf8(Text.substr(0, Bold)).size());
  pango_attr_list_insert(attrs.get(), bold);
  pango_layout_set_attributes(layout.get(), attrs.get());
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return PANGO_PIXELS(logical.width);
}

// A word whose second half is bold: its runs measure what Pango gives the word drawn as one
// piece with that half bold.
void ExpectHalfBoldWordMeasuresAsPangoDrawsIt(LayoutTest& T, const std::function<TZirkFont*(TFontStyles)>& Font) {
  for (const TSplitWord& w : kSplitWords) {
    SCOPED_TRACE(WideToUtf8(w.Word));
    T.Doc->ClearNodes();
    TParagraph* p = T.Para();
    TTextItem* plain = T.Run(p, w.Word.substr(0, w.Cut), Font(0));
    TTextItem* bold = T.Run(p, w.Word.substr(w.Cut), Font(fsBold));
    T.Layout();
    EXPECT_EQ(LineRect(*plain, 0).Width() + LineRect(*bold, 0).Width(), WidthBoldFrom(Font(0), w.Word, w.Cut));
  }
}

TEST_F(LayoutTest, AWordSplitIntoRunsMeasuresAsAWhole) { ExpectSplitWordMeasuresAsWhole(*this, DejaVu()); }

TEST_F(LayoutSystemFonts, AWordSplitIntoRunsMeasuresAsAWhole) { ExpectSplitWordMeasuresAsWhole(*this, Helvetica(0)); }

TEST_F(LayoutTest, AHalfBoldWordMeasuresAsPangoDrawsIt) {
  ExpectHalfBoldWordMeasuresAsPangoDrawsIt(*this, [](TFontStyles S) { return DejaVu(12, S); });
}

TEST_F(LayoutSystemFonts, AHalfBoldWordMeasuresAsPangoDrawsIt) {
  ExpectHalfBoldWordMeasuresAsPangoDrawsIt(*this, &Helvetica);
}

TEST_F(LayoutTest, RunsShareABaselineAndImagesStandOnTheLineTop) {
  TZirkFont* small = DejaVu(10);
  TZirkFont* big = DejaVu(20);
  TParagraph* p = Para();
  TTextItem* a = Run(p, u"small ", small);
  TTextItem* b = Run(p, u"big", big);
  TImageItem* img = Image(p, 5, 5);
  Layout();
  EXPECT_EQ(LineRect(*a, 0).Top + small->CachedFont->Ascent(), LineRect(*b, 0).Top + big->CachedFont->Ascent());
  EXPECT_EQ(img->Rect.Top, Sheet().ScaledTopMargin + 1);
}

// ---- pages

TEST_F(LayoutTest, PageOverflow) {
  TZirkFont* font = DejaVu();
  const int32_t height = font->CachedFont->LineHeight();
  // The last line start that leaves room for one more line above the bottom margin.
  const int32_t fits = Sheet().ScaledPageHeight - Sheet().ScaledBottomMargin - 2 * height;
  if (height == 20) {
    EXPECT_EQ(fits, 1023);
  }
  for (const int32_t top : {fits, fits + 1}) {
    SCOPED_TRACE(top);
    SetUp();
    TParagraph* p = Para();
    p->MarginTop = static_cast<int16_t>(top - (Sheet().ScaledTopMargin + 1));
    TTextItem* first = Run(p, u"first", font);
    p->AddLineBreak();
    TTextItem* second = Run(p, u"second", font);
    Layout();
    EXPECT_EQ(LineRect(*first, 0).Top, top);
    if (top == fits) {
      EXPECT_EQ(LineRect(*second, 0).Top, top + height);
    } else {
      EXPECT_EQ(LineRect(*second, 0).Top, Sheet().ScaledPageHeight + Sheet().ScaledTopMargin);
      EXPECT_EQ(static_cast<TParagraph*>(Doc->Child(0))->PageNo, 1);
    }
    // The second line is the last of its page either way.
    EXPECT_EQ(Pages, 2);
    EXPECT_EQ(Sheet().ContentHeight, Pages * Sheet().ScaledPageHeight);
  }
}

TEST_F(LayoutTest, EmptyLineEndedByALineBreakIs15High) {
  TParagraph* p = Para();
  p->AddLineBreak();
  TTextItem* run = Run(p, u"x");
  Layout();
  EXPECT_EQ(LineRect(*run, 0).Top, Sheet().ScaledTopMargin + 1 + 15);
}

// ---- numbering

struct NumberedCase {
  const char* Name;
  std::vector<std::pair<int32_t, int16_t>> Paragraphs;  // list style, margin
  std::vector<uint16_t> Numbers;                        // of the numbered ones, in order
};

class NumberingTest : public LayoutTest, public ::testing::WithParamInterface<NumberedCase> {};

std::vector<uint16_t> Numbers(TDocument& Doc) {
  std::vector<uint16_t> out;
  for (int i = 0; i < Doc.ChildCount(); ++i)
    if (auto* p = NodeAs<TParagraph>(Doc.Child(i)); p && p->ListStyle == lsNumbered) out.push_back(p->ListNumber);
  return out;
}

TEST_P(NumberingTest, NumbersAreTheSameEveryPassAndFromEveryStart) {
  const NumberedCase& c = GetParam();
  for (const auto& [style, margin] : c.Paragraphs) {
    TParagraph* p = Para();
    p->ListStyle = style;
    p->MarginLeft = margin;
    Run(p, u"item");
  }
  Layout();
  EXPECT_EQ(Numbers(*Doc), c.Numbers);
  Layout();
  EXPECT_EQ(Numbers(*Doc), c.Numbers) << "second pass";
  for (int i = 0; i < Doc->ChildCount(); ++i) {
    Renderer.FirstDirty = Doc->Child(i);
    Layout();
    EXPECT_EQ(Numbers(*Doc), c.Numbers) << "pass resumed at " << i;
  }
  for (int i = 0; i < Doc->ChildCount(); ++i) {
    const auto* p = static_cast<TParagraph*>(Doc->Child(i));
    if (p->ListStyle == lsNumbered) {
      EXPECT_GT(p->MarkerWidth, 0);
    } else {
      EXPECT_EQ(p->MarkerWidth, p->ListStyle == lsBullets ? 18 : 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NumberingTest,
    ::testing::Values(
        NumberedCase{"Nested", {{3, 0}, {3, 40}, {3, 40}, {3, 0}}, {1, 1, 2, 2}},
        NumberedCase{"PlainRestarts", {{3, 0}, {3, 0}, {0, 0}, {3, 0}}, {1, 2, 1}},
        NumberedCase{"BulletContinues", {{3, 0}, {1, 0}, {3, 0}}, {1, 2}},
        NumberedCase{"AfterPlainText", {{0, 0}, {0, 0}, {3, 0}, {3, 0}, {0, 0}}, {1, 2}},
        NumberedCase{"Deeper", {{3, 0}, {3, 40}, {3, 80}, {3, 80}, {3, 40}, {3, 0}}, {1, 1, 1, 2, 2, 2}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(LayoutTest, NumberedMarkerWidthIsMeasuredInTheFirstRunsFont) {
  TZirkFont* font = DejaVu(16);
  TParagraph* p = Para();
  p->ListStyle = lsNumbered;
  TTextItem* run = Run(p, u"item", font);
  Layout();
  EXPECT_EQ(p->MarkerWidth, WidthOf(font, u"1. "));
  EXPECT_EQ(LineRect(*run, 0).Left, Sheet().ScaledLeftMargin + p->MarkerWidth);
}

// ---- partial passes

TEST_F(LayoutTest, EarlyStopKeepsThePageCountWhenTheLastParagraphSpansPages) {
  TZirkFont* font = DejaVu();
  WideString longText;
  for (int i = 0; i < 600; ++i) longText += u"lorem ipsum dolor ";
  for (int i = 0; i < 30; ++i) Run(Para(), u"paragraph number " + WideString(1, char16_t(u'a' + i % 26)), font);
  Run(Para(), longText, font);
  Layout();
  const int32_t pages = Pages;
  auto* last = static_cast<TParagraph*>(Doc->LastChild());
  ASSERT_LT(last->PageNo, pages) << "the last paragraph must span pages";
  auto* edited = static_cast<TParagraph*>(Doc->Child(10));
  static_cast<TTextItem*>(edited->FirstChild())->SetText(u"paragraph number X");
  Renderer.FirstDirty = edited;
  Layout();
  EXPECT_TRUE(Renderer.Stats.EarlyStop);
  // The edited paragraph only: the next one is found where it lay and stops the pass.
  EXPECT_EQ(Renderer.Stats.BlocksLaidOut, 1);
  EXPECT_EQ(Pages, pages);
  EXPECT_EQ(Renderer.FirstDirty, nullptr);
}

TEST_F(LayoutTest, DirtyBlocksOutsideTheDocumentAreHarmless) {
  for (int i = 0; i < 5; ++i) Run(Para(), u"text");
  Layout();
  const int32_t pages = Pages;
  std::unique_ptr<TNode> gone = Doc->RemoveChild(Doc->Child(2));
  TNode* dangling = gone.get();
  gone.reset();
  Renderer.FirstDirty = dangling;
  Renderer.LastDirty = dangling;
  Layout();
  EXPECT_EQ(Pages, pages);
  EXPECT_EQ(static_cast<TParagraph*>(Doc->Child(3))->StartLine, 3);
  // A nested node as the first dirty block, a range whose end lies before its start.
  Renderer.FirstDirty = Doc->Child(1)->FirstChild();
  Layout();
  Renderer.FirstDirty = Doc->Child(3);
  Renderer.LastDirty = Doc->Child(1);
  Layout();
  EXPECT_EQ(static_cast<TParagraph*>(Doc->Child(3))->StartLine, 3);
}

TEST_F(LayoutTest, LooseChildrenOfTheDocumentAreLaidOut) {
  auto loose = std::make_unique<TTextItem>();
  loose->SetText(u"loose");
  loose->SetFont(DejaVu());
  TTextItem* first = Doc->AppendChild(std::move(loose));
  TTextItem* run = Run(Para(), u"inside");
  auto tab = std::make_unique<TWhiteSpace>();
  tab->Kind = wsTab;
  Doc->AppendChild(std::move(tab));
  Image(Doc.get(), 10, 10);
  Layout();
  EXPECT_EQ(LineRect(*first, 0).Left, Sheet().ScaledLeftMargin);
  EXPECT_EQ(run->LineNo, 1);
  EXPECT_EQ(Pages, 1);
}

TEST_F(LayoutTest, NestedParagraphsAndInlineItemsAfterThem) {
  TParagraph* outer = Para();
  TTextItem* a = Run(outer, u"before");
  TParagraph* inner = Para(outer);
  TTextItem* b = Run(inner, u"inner");
  TTextItem* c = Run(outer, u"after");
  TTextItem* d = Run(Para(), u"next");
  Layout();
  EXPECT_LT(LineRect(*a, 0).Top, LineRect(*b, 0).Top);
  EXPECT_LT(LineRect(*b, 0).Top, LineRect(*c, 0).Top);
  EXPECT_LT(LineRect(*c, 0).Top, LineRect(*d, 0).Top);
}

// ---- web layout

TEST_F(LayoutTest, WebLayoutWidensThePageToTheWidestLineOnce) {
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = 300;
  SetContentWidth(300 - 120);
  Run(Para(), u"some words that wrap in a narrow window and some more words");
  Image(Para(), 500, 20);
  Layout();
  EXPECT_LE(Renderer.Stats.Passes, 2);
  EXPECT_EQ(Sheet().PageWidth, 500 + Sheet().ScaledLeftMargin + Sheet().ScaledRightMargin);
  EXPECT_EQ(Sheet().Zoom, 1.0);
  const int32_t width = Sheet().PageWidth;
  Layout();
  EXPECT_EQ(Renderer.Stats.Passes, 1);
  EXPECT_EQ(Sheet().PageWidth, width);
  EXPECT_EQ(Pages, 1);
}

TEST_F(LayoutTest, WebLayoutFollowsTheWindowAndCountsTheFirstLineIndentOnce) {
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = 400;
  SetContentWidth(400 - 120);
  TParagraph* p = Para();
  p->FirstIndent = 60;
  WideString text;
  for (int i = 0; i < 40; ++i) text += u"word ";
  TTextItem* run = Run(p, text);
  Layout();
  EXPECT_GT(run->Wrap.Wraps.size(), 3u);
  EXPECT_EQ(Sheet().PageWidth, 400);
  EXPECT_EQ(Renderer.Stats.Passes, 1);
  Renderer.ViewWidth = 500;
  Layout();
  EXPECT_EQ(Sheet().PageWidth, 500);
  EXPECT_EQ(Renderer.Stats.Passes, 2) << "lines wrapped at the old width are laid out again";
  EXPECT_LE(LineRect(*run, 1).Right, 500 - Sheet().ScaledRightMargin);
}

// A widened page lets a line grow past it by a run's blank at its end. Passes that find
// the same widest line keep the page, full ones and partial ones (which stop early).
TEST_F(LayoutTest, WebLayoutKeepsThePageWhileTheWidestLineStays) {
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = 300;
  SetContentWidth(300 - 120);
  const WideString filling = u"words that fill the page that the picture widened";
  const int32_t filled = WidthOf(DejaVu(), filling);
  Image(Para(), filled, 20);
  TParagraph* p = Para();
  Run(p, filling + u" ");
  TTextItem* next = Run(p, u"next");
  TTextItem* edited = Run(Para(), u"a paragraph typed in");
  Run(Para(), u"the end");
  Layout();
  const int32_t width = filled + Sheet().ScaledLeftMargin + Sheet().ScaledRightMargin;
  ASSERT_EQ(Sheet().PageWidth, width);
  ASSERT_EQ(next->LineNo, 2) << "the run before fills its line to the last pixel";
  for (int pass = 0; pass < 4; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (pass >= 2) {
      edited->SetText(WideString(edited->GetText()) + u"x");
      Renderer.FirstDirty = edited->Parent();
    }
    Layout();
    EXPECT_EQ(Renderer.Stats.Passes, 1);
    EXPECT_EQ(Sheet().PageWidth, width);
    EXPECT_EQ(Renderer.Stats.EarlyStop, pass >= 2);
  }
  // A line that grows does widen the page.
  edited->SetText(WideString(80, u'w'));
  Renderer.FirstDirty = edited->Parent();
  Layout();
  EXPECT_EQ(Renderer.Stats.Passes, 2);
  EXPECT_GT(Sheet().PageWidth, width);
}

// ---- zoom

TEST_F(LayoutTest, ZoomScalesParagraphLengths) {
  Sheet().SetZoom(2.0);
  Renderer.ScaleX = Renderer.ScaleY = 2.0;
  TParagraph* p = Para();
  p->MarginLeft = 10;
  p->MarginTop = 5;
  TTextItem* run = Run(p, u"x");
  Layout();
  EXPECT_EQ(LineRect(*run, 0).Left, Sheet().ScaledLeftMargin + 20);
  EXPECT_EQ(LineRect(*run, 0).Top, Sheet().ScaledTopMargin + 1 + 10);
}

// A negative indent reaches into the page's margin but never past the page's edge, and a
// line it widens still ends where the page's text ends.
TEST_F(LayoutTest, NegativeIndentsStopAtThePageEdge) {
  const int32_t margin = Sheet().ScaledLeftMargin;
  ASSERT_GT(margin, 40);
  struct TCase {
    int16_t Left, First;
    int32_t FirstLeft, NextLeft;
  };
  const TCase cases[] = {
      {-20, 0, margin - 20, margin - 20},
      {-200, 0, 0, 0},
      {int16_t(-margin), 0, 0, 0},
      {0, -300, 0, margin},
      {-200, 40, 40, 0},
      {-200, -40, 0, 0},
  };
  std::vector<TTextItem*> runs;
  for (const TCase& c : cases) {
    TParagraph* p = Para();
    p->MarginLeft = c.Left;
    p->FirstIndent = c.First;
    runs.push_back(Run(p, WideString(60, u'x') + u" words enough to wrap onto a second line of the page and a third"));
    Run(p, u" tail");
  }
  Layout();
  for (size_t i = 0; i < runs.size(); ++i) {
    const TTextItem& run = *runs[i];
    ASSERT_GE(run.Wrap.GetLineCount(), 2) << i;
    EXPECT_EQ(LineRect(run, 0).Left, cases[i].FirstLeft) << i;
    EXPECT_EQ(LineRect(run, 1).Left, cases[i].NextLeft) << i;
    for (int l = 0; l < run.Wrap.GetLineCount(); ++l)
      EXPECT_LE(LineRect(run, l).Right, Sheet().ScaledPageWidth - Sheet().ScaledRightMargin) << i << " line " << l;
  }
}

// ---- partial passes against full passes after random edits

void DumpLayout(TNode& Root, int32_t Pages, std::ostream& Out) {
  Out << "pages " << Pages << '\n';
  for (TNode* n = Root.NextNode(); n; n = n->NextNode()) {
    Out << n->ClassName() << ' ' << n->NodeLevel();
    if (auto* run = NodeAs<TTextItem>(n)) {
      Out << " '" << std::string(run->GetText().begin(), run->GetText().end()) << "' line " << run->LineNo;
      for (const auto& w : run->Wrap.Wraps)
        Out << " [" << w.EndPos << ' ' << w.Rect.Left << ',' << w.Rect.Top << ',' << w.Rect.Right << ','
            << w.Rect.Bottom << ']';
    } else if (auto* img = NodeAs<TImageItem>(n)) {
      Out << " image " << img->Rect.Left << ',' << img->Rect.Top << " line " << img->LineNo;
    } else if (auto* c = NodeAs<TContainer>(n)) {
      Out << " at " << c->StartY << ' ' << c->StartLine << ' ' << c->PageNo << " margins " << c->MarginLeft << ' '
          << c->MarginRight << " marker " << c->MarkerWidth;
      if (auto* p = NodeAs<TParagraph>(n)) Out << " list " << p->ListStyle << ' ' << p->ListNumber;
      if (auto* cell = NodeAs<TTableCell>(n))
        Out << " cell " << cell->CellRect.Left << ',' << cell->CellRect.Top << ',' << cell->CellRect.Right << ','
            << cell->CellRect.Bottom;
    }
    Out << '\n';
  }
}

class RandomDocument {
 public:
  explicit RandomDocument(unsigned Seed) : Rng(Seed) {}

  bool RightToLeft = false;  // Hebrew, Arabic and numbers among the words

  WideString Words(int Count) {
    static const char16_t* const words[] = {u"lorem", u"ipsum", u"dolor-sit", u"amet", u"a", u"consectetur",
                                            u"adipiscing", u"elit", u"sed\\do", u"-eiusmod", u" tempor", u"x",
                                            u"\u05D0\u05D7\u05EA", u"\u05E9\u05EA\u05D9\u05D9\u05DD",
                                            u"\u0648\u0627\u062D\u062F", u"12"};
    WideString out;
    for (int i = 0; i < Count; ++i) {
      if (i) out += u' ';
      out += words[Pick(RightToLeft ? 16 : 12)];
    }
    return out;
  }
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(Rng); }

  TZirkFont* AnyFont() {
    switch (Pick(3)) {
      case 0: return DejaVu(12);
      case 1: return DejaVu(12, fsBold);
      default: return DejaVu(16);
    }
  }

  void FillParagraph(TParagraph& P) {
    const int runs = 1 + Pick(3);
    for (int r = 0; r < runs; ++r) {
      P.AddText(Words(1 + Pick(30)), AnyFont());
      if (Pick(8) == 0) P.AddTab();
      if (Pick(10) == 0) P.AddLineBreak();
    }
    if (Pick(10) == 0) {
      auto img = std::make_unique<TImageItem>();
      img->Rect = TRect{0, 0, 20 + Pick(60), 10 + Pick(40)};
      P.AppendChild(std::move(img));
      P.AddText(Words(3), AnyFont());
    }
  }

  std::unique_ptr<TNode> Block() {
    if (Pick(12) == 0) {
      auto table = std::make_unique<TTable>();
      for (int r = 0; r < 2; ++r) {
        auto* row = table->AppendChild(std::make_unique<TTableRow>());
        for (int c = 0; c < 2 + Pick(2); ++c) {
          auto* cell = row->AppendChild(std::make_unique<TTableCell>());
          auto* p = cell->AppendChild(std::make_unique<TParagraph>());
          // Short tables fit on a page, so that they can be moved whole.
          if (Pick(2) == 0)
            FillParagraph(*p);
          else
            p->AddText(Words(1 + Pick(4)), AnyFont());
        }
      }
      return table;
    }
    auto p = std::make_unique<TParagraph>();
    p->ListStyle = Pick(3) == 0 ? lsNumbered : (Pick(8) == 0 ? lsBullets : lsNone);
    p->MarginLeft = static_cast<int16_t>(Pick(3) == 0 ? 40 : 0);
    p->Alignment = Pick(6) == 0 ? paRight : (Pick(6) == 0 ? paCenter : paLeft);
    p->FirstIndent = static_cast<int16_t>(Pick(6) == 0 ? 20 : 0);
    FillParagraph(*p);
    return p;
  }

  // A random change inside block Index; FirstDirty-style marking is left to the caller.
  void EditBlock(TNode& Block) {
    std::vector<TTextItem*> runs;
    for (TNode* n = Block.NextNodeWithin(&Block); n; n = n->NextNodeWithin(&Block))
      if (auto* r = NodeAs<TTextItem>(n)) runs.push_back(r);
    auto* p = NodeAs<TParagraph>(&Block);
    if (p && Pick(4) == 0) {
      p->ListStyle = Pick(2) ? lsNumbered : lsNone;
      p->MarginLeft = static_cast<int16_t>(Pick(2) ? 40 : 0);
      return;
    }
    if (runs.empty()) return;
    TTextItem* run = runs[static_cast<size_t>(Pick(static_cast<int>(runs.size())))];
    WideString text(run->GetText());
    if (Pick(2) == 0 && !text.empty()) {
      const size_t at = static_cast<size_t>(Pick(static_cast<int>(text.size())));
      text.erase(at, static_cast<size_t>(1 + Pick(12)));
    } else {
      const size_t at = static_cast<size_t>(Pick(static_cast<int>(text.size()) + 1));
      text.insert(at, Words(1 + Pick(6)) + u" ");
    }
    run->SetText(text);
  }

  std::mt19937 Rng;
};

// A copy of the document taken before a partial pass, laid out from scratch afterwards,
// must come out exactly as the partial pass left the document.
class TFullPassCheck {
 public:
  explicit TFullPassCheck(TLayoutDocument& Doc, int32_t ViewWidth = 0)
      : Copy_(std::make_unique<TLayoutDocument>()), ViewWidth_(ViewWidth) {
    Copy_->Format.Assign(Doc.Format);
    Doc.CopyChildrenTo(Copy_.get(), nullptr);
  }
  ::testing::AssertionResult Matches(TLayoutDocument& Doc, int32_t Pages) {
    int32_t pages = 0;
    TDefaultRenderer fresh;
    fresh.Target = {Copy_.get(), &Copy_->Format, &pages};
    fresh.ViewWidth = ViewWidth_;
    fresh.FormatDocument();
    std::ostringstream partial, full;
    DumpLayout(Doc, Pages, partial);
    DumpLayout(*Copy_, pages, full);
    if (DumpTree(Doc) != DumpTree(*Copy_)) {
      std::istringstream a(DumpTree(Doc)), b(DumpTree(*Copy_));
      std::string la, lb;
      while (std::getline(a, la) && std::getline(b, lb))
        if (la != lb) return ::testing::AssertionFailure() << "the trees differ:\n" << la << "\n" << lb;
      return ::testing::AssertionFailure() << "the trees differ in length";
    }
    if (partial.str() != full.str())
      return ::testing::AssertionFailure() << "partial:\n" << partial.str() << "full:\n" << full.str();
    if (Doc.Format.ContentHeight != Copy_->Format.ContentHeight)
      return ::testing::AssertionFailure() << "content heights differ";
    if (Doc.Format.PageWidth != Copy_->Format.PageWidth)
      return ::testing::AssertionFailure() << "page widths differ: " << Doc.Format.PageWidth << " and "
                                           << Copy_->Format.PageWidth;
    return ::testing::AssertionSuccess();
  }

 private:
  std::unique_ptr<TLayoutDocument> Copy_;
  int32_t ViewWidth_;
};

class RandomEditTest : public LayoutTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void RandomEdits(bool Web, bool RightToLeft = false);
};

TEST_P(RandomEditTest, PartialPassesMatchFullPasses) { RandomEdits(false); }
TEST_P(RandomEditTest, PartialPassesMatchFullPassesInWebLayout) { RandomEdits(true); }
TEST_P(RandomEditTest, PartialPassesMatchFullPassesWithRightToLeftText) { RandomEdits(false, true); }

void RandomEditTest::RandomEdits(bool Web, bool RightToLeft) {
  SetContentWidth(420);
  Sheet().PageHeight = 500;
  Sheet().WebLayout = Web;
  Sheet().SetZoom(1.0);
  Renderer.ViewWidth = Web ? 560 : 0;
  RandomDocument gen(GetParam());
  gen.RightToLeft = RightToLeft;
  for (int i = 0; i < 40; ++i) Doc->AppendChild(gen.Block());
  Run(Para(), u"the end");
  Layout();
  int64_t laidOut = 0, replaced = 0, stops = 0, moved = 0, reflowed = 0;
  for (int step = 0; step < 300; ++step) {
    const int count = Doc->ChildCount() - 1;  // the last paragraph stays
    const int k = gen.Pick(count);
    switch (gen.Pick(6)) {
      case 0: {  // a new block after k
        TNode* added = Doc->InsertBefore(gen.Block(), Doc->Child(k + 1));
        Renderer.FirstDirty = added;
        break;
      }
      case 1:  // a block removed: the one before it is where layout resumes
        if (k > 0 && count > 10) {
          Doc->DeleteChild(Doc->Child(k));
          Renderer.FirstDirty = Doc->Child(k - 1);
        }
        break;
      case 2: {  // a range
        const int k2 = std::min(count - 1, k + 1 + gen.Pick(4));
        gen.EditBlock(*Doc->Child(k));
        gen.EditBlock(*Doc->Child(k2));
        Renderer.FirstDirty = Doc->Child(k);
        Renderer.LastDirty = Doc->Child(k2);
        break;
      }
      default:
        gen.EditBlock(*Doc->Child(k));
        Renderer.FirstDirty = Doc->Child(k);
    }
    std::unique_ptr<TFullPassCheck> check;
    if (step % 5 == 4) check = std::make_unique<TFullPassCheck>(*Doc, Renderer.ViewWidth);
    Layout();
    laidOut += Renderer.Stats.RunsWrapped;
    replaced += Renderer.Stats.RunsReplaced;
    stops += Renderer.Stats.EarlyStop;
    moved += Renderer.Stats.BlocksMoved;
    reflowed += Renderer.Stats.BlocksReflowed;
    if (!check) continue;
    ASSERT_TRUE(check->Matches(*Doc, Pages))
        << "after step " << step << ": " << Renderer.Stats.Passes << " passes, early stop " << Renderer.Stats.EarlyStop
        << ", " << Renderer.Stats.BlocksLaidOut << " blocks laid out, " << Renderer.Stats.BlocksMoved << " moved";
  }
  EXPECT_GT(replaced, 0) << "no run was re-placed without wrapping";
  EXPECT_GT(laidOut, 0);
  EXPECT_GT(stops, 0) << "no pass stopped early";
  EXPECT_GT(moved, 0) << "no unchanged block was moved as a whole";
  if (!Web) {
    EXPECT_GT(reflowed, 0) << "no paragraph met other page ends";
  }
}

// Runs of many lines are wrapped again from the changed line and keep their lines after
// it: edits at the start, in the middle and at the end, of one character (done in place,
// as typing does) or of words, that add or remove lines, must leave what a full pass does.
TEST_P(RandomEditTest, LongParagraphsRewrapFromTheChangedLine) {
  SetContentWidth(300);
  Sheet().PageHeight = 700;
  Sheet().SetZoom(1.0);
  RandomDocument gen(GetParam());
  Run(Para(), u"before");
  std::vector<TTextItem*> runs;
  for (int i = 0; i < 3; ++i) {
    TParagraph* p = Para();
    p->Alignment = i == 1 ? paCenter : paLeft;
    p->FirstIndent = static_cast<int16_t>(i == 2 ? 30 : 0);
    runs.push_back(Run(p, gen.Words(400 + 200 * i), i == 1 ? DejaVu(12, fsBold) : DejaVu(12)));
    if (i == 2) runs.push_back(Run(p, gen.Words(300), DejaVu(16)));  // a word may continue in it
  }
  Run(Para(), u"after");
  Layout();
  ASSERT_GE(runs[0]->Wrap.GetLineCount(), TDefaultRenderer::ReuseLines);
  int64_t rewrapped = 0;
  for (int step = 0; step < 150; ++step) {
    TTextItem* run = runs[static_cast<size_t>(gen.Pick(static_cast<int>(runs.size())))];
    const int size = static_cast<int>(run->GetText().size());
    const int where = gen.Pick(5);
    const size_t at = static_cast<size_t>(where == 0 ? gen.Pick(std::min(size, 20) + 1)
                                          : where == 1 ? size - gen.Pick(std::min(size, 20) + 1)
                                                       : gen.Pick(size + 1));
    switch (gen.Pick(5)) {
      case 0: run->ReplaceText(at, 0, gen.Pick(2) ? u" " : u"w"); break;
      case 1: run->ReplaceText(at, 1, {}); break;
      case 2: run->ReplaceText(at, static_cast<size_t>(1 + gen.Pick(80)), gen.Words(gen.Pick(3))); break;
      case 3: {
        WideString text(run->GetText());
        text.insert(std::min(at, text.size()), gen.Words(1 + gen.Pick(20)) + u" ");
        run->SetText(text);
        if (gen.Pick(3) == 0) run->ReplaceText(at, 2, u"-");  // a second change before the pass
        break;
      }
      default: run->ReplaceText(at, 0, u"x");
    }
    Renderer.FirstDirty = run->Parent();
    TFullPassCheck check(*Doc);
    Layout();
    rewrapped += Renderer.Stats.RunsRewrapped;
    ASSERT_TRUE(check.Matches(*Doc, Pages)) << "after step " << step;
  }
  EXPECT_GT(rewrapped, 100) << "long runs were wrapped whole";
}

// Typing lays the edited paragraph out again each time and leaves its earlier marks
// behind; what the renderer keeps must not grow with the number of keystrokes, and the
// marks kept must still serve the passes after.
TEST_P(RandomEditTest, KeptMarksStayBoundedWhileTyping) {
  SetContentWidth(420);
  Sheet().PageHeight = 500;
  Sheet().SetZoom(1.0);
  RandomDocument gen(GetParam());
  for (int i = 0; i < 30; ++i) Doc->AppendChild(gen.Block());
  Layout();
  const size_t afterFull = Renderer.KeptEntries();
  int64_t replaced = 0;
  for (int step = 0; step < 2500; ++step) {
    const int k = gen.Pick(Doc->ChildCount());
    gen.EditBlock(*Doc->Child(k));
    Renderer.FirstDirty = Doc->Child(k);
    std::unique_ptr<TFullPassCheck> check;
    if (step % 500 == 499) check = std::make_unique<TFullPassCheck>(*Doc);
    Layout();
    replaced += Renderer.Stats.RunsReplaced;
    if (check) {
      ASSERT_TRUE(check->Matches(*Doc, Pages)) << "after step " << step;
    }
  }
  EXPECT_GT(replaced, 0) << "no run was re-placed without wrapping";
  EXPECT_LT(Renderer.KeptEntries(), 3 * afterFull + 8192);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditTest, ::testing::Values(20261214u, 1u, 77u, 4242u));

// In a long web page the page follows the widest line wherever it lies, and a key that
// lays out one block finds the widest line of the others without reading every block (once
// the first pass after a full layout has read them).
TEST_F(LayoutTest, WebLayoutKeysInALongPageReadAFewWidestLines) {
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = 400;
  SetContentWidth(400 - 120);
  constexpr int count = 1500;
  for (int i = 0; i < count; ++i) {
    TParagraph* p = Para();
    Run(p, u"line");
    Image(p, 10, 10);
  }
  Layout();
  const auto image = [&](int Block) { return static_cast<TImageItem*>(Doc->Child(Block)->Child(1)); };
  enum TEdit { Type, Widen, Remove, Insert };
  struct TStep {
    TEdit Edit;
    int Block;
    int32_t Width;  // of the image, for Widen and Insert
  };
  const TStep steps[] = {
      {Widen, 1300, 700}, {Type, 10, 0},     {Type, 1450, 0},    {Widen, 20, 800}, {Type, 700, 0},
      {Widen, 20, 10},    {Type, 1400, 0},   {Remove, 600, 0},   {Type, 5, 0},     {Insert, 300, 900},
      {Type, 1200, 0},    {Widen, 300, 10},  {Widen, 1299, 10},  {Type, 1000, 0},
  };
  for (const TStep& step : steps)
    for (int key = 0; key < (step.Edit == Type ? 2 : 1); ++key) {
      SCOPED_TRACE("an edit of block " + std::to_string(step.Block) + ", key " + std::to_string(key));
      TNode* block = Doc->Child(step.Block);
      switch (step.Edit) {
        case Type: {
          auto* run = static_cast<TTextItem*>(block->Child(0));
          run->SetText(WideString(run->GetText()) + u"x");
          Renderer.FirstDirty = block;
          break;
        }
        case Widen:
          image(step.Block)->SetWidth(step.Width);
          Renderer.FirstDirty = block;
          break;
        case Remove:
          Doc->DeleteChild(block);
          Renderer.FirstDirty = Doc->Child(step.Block - 1);
          break;
        case Insert: {
          auto p = std::make_unique<TParagraph>();
          Run(p.get(), u"new");
          Image(p.get(), step.Width, 10);
          Renderer.FirstDirty = Doc->InsertBefore(std::move(p), block);
          break;
        }
      }
      TFullPassCheck check(*Doc, Renderer.ViewWidth);
      Layout();
      ASSERT_TRUE(check.Matches(*Doc, Pages));
      if (key == 1) {
        EXPECT_EQ(Renderer.Stats.BlocksLaidOut, 1);
        EXPECT_LT(Renderer.Stats.WidestReads, count / 4);
      }
    }
}

// Lines added or removed at the top move every later block: blocks that keep their page
// are moved whole, a table and a picture among them; paragraphs that meet other page ends
// have their lines placed again. Every pass must leave what a pass from scratch leaves.
TEST_F(LayoutTest, UnchangedBlocksAreMovedWhereALayoutWouldPlaceThem) {
  SetContentWidth(420);
  Sheet().PageHeight = 600;
  Sheet().SetZoom(1.0);
  TParagraph* top = Para();
  TTextItem* edited = Run(top, u"top");
  for (int i = 0; i < 12; ++i) {
    TParagraph* p = Para();
    p->ListStyle = i % 4 == 1 ? lsNumbered : lsNone;
    Run(p, u"block " + WideString(1, char16_t(u'a' + i)) + u" with some words to wrap over two lines or so, more or less");
    if (i % 4 == 2) {
      Image(p, 30, 24);
      Run(p, u"after the picture");
    }
    if (i % 4 == 3) {
      auto* table = Doc->AppendChild(std::make_unique<TTable>());
      for (int r = 0; r < 2; ++r) {
        auto* row = table->AppendChild(std::make_unique<TTableRow>());
        for (int c = 0; c < 2; ++c)
          Run(Para(row->AppendChild(std::make_unique<TTableCell>())), u"cell words and more", DejaVu(12 + 4 * c));
      }
    }
  }
  Layout();
  ASSERT_GT(Pages, 1);
  int64_t moved = 0, reflowed = 0;
  for (int lines : {1, 3, 0, 2, 5, 1}) {
    while (top->ChildCount() > 1) top->DeleteChild(top->LastChild());
    for (int i = 0; i < lines; ++i) {
      top->AddLineBreak();
      Run(top, u"more");
    }
    Renderer.FirstDirty = top;
    TFullPassCheck check(*Doc);
    Layout();
    moved += Renderer.Stats.BlocksMoved;
    reflowed += Renderer.Stats.BlocksReflowed;
    ASSERT_TRUE(check.Matches(*Doc, Pages)) << lines << " lines added";
  }
  EXPECT_EQ(edited->GetText(), u"top");
  EXPECT_GT(moved, 20);
  EXPECT_GT(reflowed, 2) << "no paragraph met another page end";
}

// While a TShiftLater lives, a change that only shifts what follows leaves it where it lay.
// Changes in a row, each settled in part or not at all (as painting the view settles), and
// then settled whole, give what a full layout gives: a key that wraps its line anew, lines
// that move every page end after them, a new paragraph, and lines taken away again.
TEST_F(LayoutTest, ShiftsLeftForLaterSettleToAFullLayout) {
  SetContentWidth(420);
  Sheet().PageHeight = 600;
  Sheet().SetZoom(1.0);
  TTextItem* edited = MixedBlocks(60);
  auto* top = static_cast<TParagraph*>(edited->Parent());
  Layout();
  const int32_t pagesBefore = Pages;
  ASSERT_GT(Pages, 4);
  const TCustomRenderer::TShiftLater later(Renderer);
  const auto changed = [&](TNode* Block) {
    Renderer.FirstDirty = Block;
    Layout();
  };
  const auto type = [&](const char16_t* Text) {
    const int lines = edited->Wrap.GetLineCount();
    edited->ReplaceText(edited->Wrap.TextSize(), 0, Text);
    changed(top);
    return edited->Wrap.GetLineCount() != lines;
  };
  const auto addLines = [&](int Count) {
    for (int i = 0; i < Count; ++i) {
      top->AddLineBreak();
      Run(top, u"more");
    }
    changed(top);
  };
  const auto removeLines = [&] {
    while (top->LastChild() != edited) top->DeleteChild(top->LastChild());
    changed(top);
  };
  const auto settled = [&](const char* What) {
    SCOPED_TRACE(What);
    EXPECT_TRUE(Renderer.LeftForLater());
    Renderer.PlaceAll();
    EXPECT_FALSE(Renderer.LeftForLater());
    TFullPassCheck check(*Doc);
    EXPECT_TRUE(check.Matches(*Doc, Pages));
  };

  // Keys until the line wraps anew: that key moves nothing after its paragraph.
  bool rewrapped = false;
  for (int i = 0; i < 80 && !rewrapped; ++i) rewrapped = type(i % 6 == 5 ? u" " : u"w");
  ASSERT_TRUE(rewrapped);
  EXPECT_TRUE(Renderer.Stats.Deferred);
  EXPECT_LE(Renderer.Stats.BlocksMoved, 1);
  type(u"x");  // on the same line: the blocks left stay left
  settled("a key that wraps its line anew");

  addLines(3);
  removeLines();
  EXPECT_FALSE(Renderer.LeftForLater()) << "what follows lies where it lay before";
  TFullPassCheck back(*Doc);
  EXPECT_TRUE(back.Matches(*Doc, Pages));

  addLines(3);
  Renderer.PlaceTo(300);  // the view: the rest stays where it lay
  EXPECT_TRUE(Renderer.LeftForLater());
  addLines(2);
  Renderer.PlaceTo(900);
  addLines(40);
  settled("lines that move the page ends");
  EXPECT_GT(Pages, pagesBefore);
  removeLines();
  settled("lines taken away");
  EXPECT_EQ(Pages, pagesBefore);

  // A new paragraph after the edited one, and a key in it.
  auto* added = Doc->InsertBefore(std::make_unique<TParagraph>(), top->NextSibling());
  TTextItem* run = Run(static_cast<TParagraph*>(added), u"a new paragraph");
  changed(added);
  Renderer.PlaceTo(200);
  run->ReplaceText(0, 0, u"words that make it wrap onto a second line when typed at its start ");
  changed(added);
  settled("a new paragraph");

  // Lines taken away after a partial settle: the blocks placed since move back.
  addLines(4);
  Renderer.PlaceTo(700);
  removeLines();
  if (Renderer.LeftForLater()) Renderer.PlaceAll();
  TFullPassCheck again(*Doc);
  EXPECT_TRUE(again.Matches(*Doc, Pages));
}

}  // namespace

// Right-to-left paragraphs with a tab stop: lines whose first columns differ in width, and a
// numbered item written as a number, a tab and its text. Each line starts at the right edge,
// and the text after a tab ends where the stop lies counted from there, so that the columns
// line up and the tab's gap follows the number.
void ExpectRightToLeftTabsReachTheirStops(LayoutTest& T, TZirkFont* Font) {
  const std::vector<std::pair<std::u16string, std::u16string>> lines = {
      {u"\u0627", u"\u0648\u06CC\u0698\u06AF\u06CC"},
      {u"\u0648\u06CC\u0698\u06AF\u06CC\u200C\u0647\u0627\u06CC \u0633\u0627\u0645\u0627\u0646\u0647", u"\u0645\u0627\u0646\u0646\u062F"},
      {u"1.", u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD"},
      {u"\u05D0\u05D7\u05EA", u"abc"}};
  TParagraph* p = T.Para();
  p->AddTabStop(300);
  std::vector<std::pair<TTextItem*, TTextItem*>> runs;
  for (const auto& [first, second] : lines) {
    if (!runs.empty()) p->AddLineBreak();
    TTextItem* a = p->AddText(first, Font);
    p->AddTab();
    runs.emplace_back(a, p->AddText(second, Font));
  }
  for (const int32_t align : {paLeft, paRight, paCenter}) {
    SCOPED_TRACE(align);
    p->Alignment = align;
    T.Layout();
    const TSheetInfo& s = T.Sheet();
    const int32_t left = s.ScaledLeftMargin, right = s.ScaledPageWidth - s.ScaledRightMargin;
    for (const auto& [a, b] : runs) {
      SCOPED_TRACE(WideToUtf8(a->GetText()));
      EXPECT_EQ(a->GetLineNo(), b->GetLineNo());
      EXPECT_EQ(a->GetRect().Right, right) << "the line starts at the right edge";
      EXPECT_EQ(b->GetRect().Right, left + right - 300) << "the text after the tab ends at the stop";
    }
  }
}

TEST_F(LayoutTest, RightToLeftTabsReachTheirStops) { ExpectRightToLeftTabsReachTheirStops(*this, DejaVu()); }

TEST_F(LayoutSystemFonts, RightToLeftTabsReachTheirStops) {
  ExpectRightToLeftTabsReachTheirStops(*this, Helvetica(0));
}

}  // namespace zirk::test

namespace zirk::test {
namespace {

// Every character is 10 printer pixels wide; printer fonts are twice the screen's height.
class TFakePrinter : public TPrintMeasure {
 public:
  int32_t TextWidth(const TFont&, std::string_view Bytes) override {
    Seen += AnsiString(Bytes);
    return static_cast<int32_t>(10 * Bytes.size());
  }
  int32_t FontHeight(const TFont& Font) override { return 2 * Font.PixelSize + 2 * Font.Size; }
  AnsiString Seen;
};

TEST_F(LayoutTest, PrintingMeasuresOnThePrinter) {
  TZirkFont* font = DejaVu();
  TFakePrinter printer;
  Renderer.PrintMeasure = &printer;
  Renderer.Printing = true;
  TTextItem* run = Run(Para(), u"abc\u00e9", font);
  Layout();
  EXPECT_EQ(LineRect(*run, 0).Width(), 40);
  EXPECT_NE(printer.Seen.find("abc\xe9"), AnsiString::npos) << "each character reduced to its low byte";
  const TZirkCachedFont& entry = *font->CachedFont;
  const double ratio = std::abs(printer.FontHeight(entry.Font)) / double(std::abs(entry.Height()));
  EXPECT_EQ(Renderer.ItemLineHeight(*run), RoundToInt(entry.LineHeight() * ratio));
  EXPECT_EQ(LineRect(*run, 0).Height(), Renderer.ItemLineHeight(*run));
  // Back on screen the run is measured with the font cache again.
  Renderer.Printing = false;
  Layout();
  EXPECT_EQ(LineRect(*run, 0).Width(), WidthOf(font, u"abc\u00e9"));
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

TEST_F(LayoutTest, ZoomChangeLaysOutEverythingWhateverIsMarkedDirty) {
  for (int i = 0; i < 20; ++i) Run(Para(), u"some text that is long enough to wrap once the page is zoomed in");
  Layout();
  Sheet().SetZoom(2.0);
  Renderer.ScaleX = Renderer.ScaleY = 2.0;
  Renderer.FirstDirty = Doc->Child(10);
  Layout();
  EXPECT_FALSE(Renderer.Stats.EarlyStop);
  EXPECT_EQ(Renderer.Stats.BlocksLaidOut, 20);
  std::ostringstream zoomed, fresh;
  DumpLayout(*Doc, Pages, zoomed);
  TDefaultRenderer other;
  other.ScaleX = other.ScaleY = 2.0;
  int32_t pages = 0;
  other.Target = {Doc.get(), &Doc->Format, &pages};
  other.FormatDocument();
  DumpLayout(*Doc, pages, fresh);
  EXPECT_EQ(zoomed.str(), fresh.str());
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

// Odd trees and extreme values: every pass must end without a fault.
TEST_F(LayoutTest, RandomShapesAndExtremeValuesNeverFault) {
  std::mt19937 rng(99);
  const auto pick = [&rng](int N) { return std::uniform_int_distribution<int>(0, N - 1)(rng); };
  const int16_t extremes16[] = {0, 1, -1, 40, 32767, -32768, 1000};
  const auto any16 = [&] { return extremes16[pick(7)]; };
  std::function<void(TNode&, int)> fill = [&](TNode& parent, int depth) {
    const int children = pick(5);
    for (int i = 0; i < children; ++i) {
      std::unique_ptr<TNode> node;
      switch (pick(depth > 3 ? 4 : 8)) {
        case 0: {
          auto run = std::make_unique<TTextItem>();
          static const char16_t* const texts[] = {u"", u" ", u"-", u"word", u"a b-c\\d ", u"   x", u"--", u"\u4e2d\u6587 text"};
          run->SetText(texts[pick(8)]);
          if (pick(4)) run->SetFont(DejaVu(pick(2) ? 12 : 30));
          node = std::move(run);
          break;
        }
        case 1: {
          auto ws = std::make_unique<TWhiteSpace>();
          ws->Kind = pick(5);
          node = std::move(ws);
          break;
        }
        case 2: {
          auto img = std::make_unique<TImageItem>();
          img->Rect = TRect{0, 0, pick(3) ? 30 : 5000, pick(3) ? 20 : 3000};
          node = std::move(img);
          break;
        }
        case 3:
        case 4: {
          auto p = std::make_unique<TParagraph>();
          p->ListStyle = pick(6);
          p->MarginLeft = any16();
          p->MarginRight = any16();
          p->MarginTop = any16();
          p->FirstIndent = any16();
          p->Alignment = pick(4);
          p->WordWrap = pick(4) != 0;
          if (pick(3) == 0) p->AddTabStop(pick(2) ? 100 : -50);
          node = std::move(p);
          break;
        }
        case 5: {
          auto t = std::make_unique<TTable>();
          t->CellPadding = static_cast<uint16_t>(pick(3) ? 2 : 65535);
          t->CellSpacing = static_cast<uint16_t>(pick(3) ? 1 : 65535);
          t->WidthInfo.Kind = pick(3);
          t->WidthInfo.Value = any16();
          if (pick(2)) t->AddColumn(any16(), pick(3));
          node = std::move(t);
          break;
        }
        case 6: node = std::make_unique<TTableRow>(); break;
        default: {
          auto cell = std::make_unique<TTableCell>();
          cell->ColSpan = any16();
          node = std::move(cell);
        }
      }
      if (!parent.CanInsert(*node)) continue;
      TNode* added = parent.AppendChild(std::move(node));
      if (added->HasChildNodes() || NodeAs<TContainer>(added)) fill(*added, depth + 1);
    }
  };
  for (int round = 0; round < 150; ++round) {
    SetUp();
    fill(*Doc, 0);
    const double scales[] = {1.0, 0.5, 2.0, 3.7};
    Renderer.ScaleX = Renderer.ScaleY = scales[pick(4)];
    Sheet().SetZoom(Renderer.ScaleX);
    Sheet().WebLayout = pick(3) == 0;
    Renderer.ViewWidth = pick(3) == 0 ? -1 : 500;
    Layout();
    if (Doc->ChildCount() > 0) Renderer.FirstDirty = Doc->Child(pick(Doc->ChildCount()));
    Layout();
    EXPECT_GE(Pages, 1);
  }
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

TEST(DocumentLayout, RelayoutLaysOutTheDocumentThroughItsRenderer) {
  TZirkDocument doc;
  doc.Clear(false, false);
  for (int i = 0; i < 200; ++i) doc.AddParagraph()->AddText(u"a paragraph of the document", DejaVu());
  doc.Relayout();
  EXPECT_GT(doc.PageCount, 1);
  const auto* last = static_cast<TParagraph*>(doc.LastChild());
  EXPECT_EQ(last->StartLine, 199);
  // The page count may already count the page after a full last page.
  EXPECT_GE(last->PageNo, doc.PageCount - 1);
  EXPECT_LE(last->PageNo, doc.PageCount);
  EXPECT_GE(doc.SheetInfo->ContentHeight, doc.PageCount * doc.SheetInfo->ScaledPageHeight);
  doc.LayoutLock = 1;
  static_cast<TTextItem*>(last->FirstChild())->SetText(u"changed");
  doc.Renderer->FirstDirty = const_cast<TParagraph*>(last);
  doc.Relayout();
  EXPECT_EQ(doc.Renderer->FirstDirty, last) << "nothing is laid out while the layout is locked";
  doc.LayoutLock = 0;
  doc.Relayout();
  EXPECT_EQ(doc.Renderer->FirstDirty, nullptr);
  EXPECT_EQ(static_cast<TTextItem*>(last->FirstChild())->Wrap.GetLineWidth(0), WidthOf(DejaVu(), u"changed"));
}

// FormatFirstView lays out what lies above its limit, exactly as a full layout does, and
// leaves the rest unplaced with the height and pages estimated; PlaceTo a limit places the
// next part, a key typed meanwhile (TShiftLater) leaves the rest unplaced again, a pass that may not
// defer places it, and once everything is placed it lies where a full layout puts it, in
// page and in web layout.
TEST_F(LayoutTest, TopFirstAndTheRestLaterGiveAFullLayout) {
  SetContentWidth(420);
  Sheet().PageHeight = 600;
  Sheet().SetZoom(1.0);
  TTextItem* edited = MixedBlocks(150);
  auto* top = static_cast<TParagraph*>(edited->Parent());
  TFullPassCheck whole(*Doc);
  Layout();
  std::ostringstream full;
  DumpLayout(*Doc, 0, full);
  const int32_t fullHeight = Sheet().ContentHeight;
  const int32_t fullPages = Pages;
  ASSERT_GT(fullPages, 10);
  // The blocks placed lie as the full layout put them.
  const auto placedAsFull = [&]() -> ::testing::AssertionResult {
    const TNode* unplaced = Renderer.Unplaced();
    if (!unplaced) return ::testing::AssertionFailure() << "nothing was left";
    std::ostringstream now;
    DumpLayout(*Doc, 0, now);
    size_t lines = 1;  // the page line
    for (TNode* n = Doc->NextNode(); n && n != unplaced; n = n->NextNode()) ++lines;
    std::istringstream a(now.str()), b(full.str());
    std::string la, lb;
    for (size_t k = 0; k < lines; ++k) {
      std::getline(a, la);
      std::getline(b, lb);
      if (k > 0 && la != lb) return ::testing::AssertionFailure() << "placed: " << la << "\nfull:   " << lb;
    }
    return ::testing::AssertionSuccess();
  };

  Renderer.FormatFirstView(500);
  ASSERT_NE(Renderer.Unplaced(), nullptr);
  EXPECT_TRUE(Renderer.LeftForLater());
  EXPECT_TRUE(Renderer.Stats.Deferred);
  const int first = Doc->Children().IndexOf(Renderer.Unplaced());
  EXPECT_GT(first, 1);
  EXPECT_LT(Renderer.Stats.BlocksLaidOut, 20);
  EXPECT_GT(Renderer.PlacedTo(), 500);
  EXPECT_TRUE(placedAsFull());
  // Estimates of the whole, within a factor of two.
  EXPECT_GT(Sheet().ContentHeight, fullHeight / 2);
  EXPECT_LT(Sheet().ContentHeight, fullHeight * 2);
  EXPECT_GT(Pages, fullPages / 2);
  EXPECT_LT(Pages, fullPages * 2);

  // Placed a part at a time.
  int pieces = 0;
  while (Renderer.Unplaced()) {
    const int64_t at = Renderer.PlacedTo();
    Renderer.PlaceTo(at + 1500);
    ++pieces;
    if (!Renderer.Unplaced()) break;
    EXPECT_GT(Renderer.PlacedTo(), at + 1500);
    EXPECT_TRUE(placedAsFull()) << "piece " << pieces;
  }
  EXPECT_GT(pieces, 3);
  EXPECT_FALSE(Renderer.LeftForLater());
  EXPECT_EQ(Sheet().ContentHeight, fullHeight);
  EXPECT_TRUE(whole.Matches(*Doc, Pages));

  // Keys at the top while the rest is unplaced, until the line wraps anew, then the rest.
  Renderer.FormatFirstView(500);
  std::optional<TCustomRenderer::TShiftLater> keys(Renderer);
  bool rewrapped = false;
  for (int i = 0; i < 80 && !rewrapped; ++i) {
    const int lines = edited->Wrap.GetLineCount();
    edited->ReplaceText(edited->Wrap.TextSize(), 0, i % 6 == 5 ? u" " : u"w");
    Renderer.FirstDirty = top;
    Layout();
    rewrapped = edited->Wrap.GetLineCount() != lines;
    ASSERT_NE(Renderer.Unplaced(), nullptr) << "key " << i;
    EXPECT_LT(Renderer.Stats.BlocksLaidOut + Renderer.Stats.BlocksMoved, 20);
  }
  ASSERT_TRUE(rewrapped);
  Renderer.PlaceTo(800);
  keys.reset();
  TFullPassCheck typed(*Doc);
  Renderer.PlaceAll();
  EXPECT_EQ(Renderer.Unplaced(), nullptr);
  EXPECT_TRUE(typed.Matches(*Doc, Pages));

  // A change in a pass that may not defer places everything.
  Renderer.FormatFirstView(300);
  ASSERT_NE(Renderer.Unplaced(), nullptr);
  edited->ReplaceText(0, 0, u"more words at the start that wrap the line again ");
  Renderer.FirstDirty = top;
  TFullPassCheck changed(*Doc);
  Layout();
  EXPECT_FALSE(Renderer.LeftForLater());
  EXPECT_TRUE(changed.Matches(*Doc, Pages));

  // Web layout: the top first at the window's width, the rest later; once everything is
  // placed the page is fitted to the widest line as a full layout fits it.
  Sheet().WebLayout = 1;
  Renderer.ViewWidth = 500;
  Renderer.FormatFirstView(300);
  EXPECT_NE(Renderer.Unplaced(), nullptr);
  EXPECT_LT(Renderer.Stats.BlocksLaidOut, 20);
  while (Renderer.Unplaced()) Renderer.PlaceTo(Renderer.PlacedTo() + 1500);
  EXPECT_FALSE(Renderer.LeftForLater());
  TFullPassCheck web(*Doc, 500);
  EXPECT_TRUE(web.Matches(*Doc, Pages));
}

}  // namespace
}  // namespace zirk::test
