// Text as people write it: characters of several code points measured as drawn, lines of
// scripts without blanks wrapped, overlong words broken in paged layout, runs that open with
// a blank, and paragraphs of many line breaks or tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/base/zirkutf.h"
#include "model/layouttest.h"
#include "platform/text/zirkfontmeasurer.h"

namespace zirk::test {
namespace {

TZirkFont* FontNamed(const char* Name, int32_t Size = 12) {
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = Name;
  FontManager->WorkFont->Size = Size;
  return FontManager->GetFont();
}

// What Pango's drawing of the whole text in the font advances by.
int32_t DrawnWidth(TZirkFont* Font, std::u16string_view Text) {
  TFontMeasurer measurer(*Font->GetPaintFont());
  return measurer.TextWidth(WideToUtf8(Text));
}

// Each text measures as drawn, and so does every split of it into two pieces: a character
// counts whole on its first unit.
void ExpectMeasuredAsDrawn(TZirkFont* Font, const std::vector<std::u16string>& Texts) {
  for (const std::u16string& text : Texts) {
    SCOPED_TRACE(WideToUtf8(text));
    const int32_t whole = Font->TextWidth(text, 1, 0);
    EXPECT_EQ(whole, DrawnWidth(Font, text));
    for (size_t k = 1; k < text.size(); ++k)
      EXPECT_EQ(Font->TextWidth(text, 1, int32_t(k)) + Font->TextWidth(text, int32_t(k) + 1, 0), whole) << k;
  }
}

// The invariant the painter relies on: every wrap line is as wide as its text drawn, one
// trailing blank left out on all but the last line.
void ExpectLinesAsWideAsDrawn(TTextItem& Run) {
  for (int line = 0; line < Run.Wrap.GetLineCount(); ++line) {
    WideString text = Run.Wrap.GetLine(line);
    if (line + 1 < Run.Wrap.GetLineCount() && !text.empty() && text.back() == u' ') text.pop_back();
    EXPECT_EQ(Run.Wrap.GetLineRect(line).Width(), WidthOf(Run.Font, text)) << WideToUtf8(text);
  }
}

TEST(ClusterWidth, LettersWithCombiningMarksMeasureAsDrawn) {
  ExpectMeasuredAsDrawn(DejaVu(), {u"e\u0301", u"cafe\u0301 au lait", u"a\u0308\u0304bc", u"x\u20DD y", u"\u0301lone"});
}

TEST(ClusterWidthSystemFonts, ClustersMeasureAsDrawn) {
  ExpectMeasuredAsDrawn(FontNamed("helvetica"),
                        {u"x\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD\U0001F44D\U0001F3FF"
                         u"\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301abc",
                         u"\U0001F1EB\U0001F1F7", u"\U0001F44D\U0001F3FD", u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
                         u"\U0001F1EB\U0001F1F7\U0001F1E9", u"a\u0308\u0304bc", u"plain text"});
}

TEST_F(LayoutTest, ClusterLineIsAsWideAsDrawn) {
  TTextItem* run = Run(Para(), u"cafe\u0301 na\u0308i\u0308ve \U0001F44D\U0001F3FD");
  Layout();
  ASSERT_EQ(run->Wrap.GetLineCount(), 1);
  EXPECT_EQ(run->Wrap.GetLineRect(0).Width(), DrawnWidth(run->Font, run->GetText()));
}

// ---- where lines break

// A Japanese paragraph without blanks, 224 characters.
WideString JapaneseParagraph() {
  WideString text;
  while (text.size() < 224)
    text += u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u306F\u5358\u8A9E\u306E\u9593\u306B\u7A7A\u767D\u3092"
            u"\u7F6E\u304B\u306A\u3044\u3002\u884C\u306F\u6587\u5B57\u306E\u9593\u3067\u6298\u308A\u8FD4\u3059\u3001";
  text.resize(224);
  return text;
}

TEST_F(LayoutTest, JapaneseWrapsBetweenCharactersWithinTheLine) {
  SetContentWidth(300);
  const WideString text = JapaneseParagraph();
  TTextItem* run = Run(Para(), text);
  Layout();
  ASSERT_GT(run->Wrap.GetLineCount(), 3);
  const int32_t right = Sheet().ScaledPageWidth - Sheet().ScaledRightMargin;
  for (int line = 0; line < run->Wrap.GetLineCount(); ++line) {
    const WideString l = run->Wrap.GetLine(line);
    EXPECT_LE(run->Wrap.GetLineRect(line).Right, right) << line;
    // Unicode line breaking keeps the full stop and the comma with the character before.
    EXPECT_NE(l.front(), u'\u3002') << line;
    EXPECT_NE(l.front(), u'\u3001') << line;
    // Lines are filled: the next character would not have fitted.
    if (line + 1 < run->Wrap.GetLineCount()) {
      EXPECT_GT(WidthOf(run->Font, l + run->Wrap.GetLine(line + 1).substr(0, 2)), 300) << line;
    }
  }
  ExpectLinesAsWideAsDrawn(*run);
}

TEST_F(LayoutTest, LatinBreaksOnlyAtBlanksHyphensAndBackslashes) {
  // Unicode would break after the dash and around the quotes; the layout keeps to its
  // break characters in scripts written with blanks.
  SetContentWidth(WidthOf(DejaVu(), u"aaaa\u2014bbbb \u201Ccc\u201D"));
  WideString text;
  for (int i = 0; i < 12; ++i) text += u"aaaa\u2014bbbb \u201Ccc\u201D dd\u20ACee/ff\u00A0gg ";
  TTextItem* run = Run(Para(), text);
  Layout();
  ASSERT_GT(run->Wrap.GetLineCount(), 3);
  for (int line = 0; line + 1 < run->Wrap.GetLineCount(); ++line)
    EXPECT_EQ(run->Wrap.GetLine(line).back(), u' ') << line;
}

TEST_F(LayoutTest, JapaneseRunAfterALatinRunBreaksBetweenThem) {
  // No look-ahead glues the next run's characters to the word before.
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"abc ") + 10 * WidthOf(font, u"\u65E5"));
  TParagraph* p = Para();
  TTextItem* latin = Run(p, u"abc def", font);
  TTextItem* japanese = Run(p, JapaneseParagraph().substr(0, 40), DejaVu(12, fsBold));
  Layout();
  EXPECT_EQ(latin->Wrap.GetLineCount(), 1);
  EXPECT_EQ(japanese->LineNo, latin->LineNo) << "the Japanese run starts on the Latin run's line";
}

TEST_F(LayoutTest, WordWiderThanTheLineIsBrokenAtTheLineEndInPagedLayout) {
  // After the last character that fits with a hyphen to spare.
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"abcdef") + WidthOf(font, u"-"));
  TTextItem* run = Run(Para(), u"ab abcdefghijklmnop cd", font);
  Layout();
  EXPECT_EQ(LineEnds(*run), (std::vector<int32_t>{3, 9, 15, 20, 22}));
  ExpectLinesAsWideAsDrawn(*run);
}

// ---- runs that open with a blank

TEST_F(LayoutTest, RunOpeningWithABlankAfterAFullLineIsDrawnWithoutIt) {
  // The line fills up to the second run; the third, in another font, opens with a blank
  // that fits there. The next line starts with "event", measured as drawn.
  TZirkFont* text = DejaVu();
  TZirkFont* code = FontNamed("DejaVu Sans Mono");
  SetContentWidth(WidthOf(text, u"an ") + WidthOf(code, u"XChangeDeviceNotify") + WidthOf(text, u"-"));
  TParagraph* p = Para();
  TTextItem* an = Run(p, u"an ", text);
  TTextItem* first = Run(p, u"XChangeDeviceNotify", code);
  TTextItem* gap = Run(p, u" event and a ", text);
  TTextItem* second = Run(p, u"Map", code);
  Run(p, u" event.", text);
  Layout();
  ASSERT_EQ(first->GetLineNo(), an->GetLineNo());
  const int last = gap->Wrap.GetLineCount() - 1;
  gap->CurrentLine = last;
  ASSERT_EQ(gap->GetLineNo(), first->GetLineNo() + 1);
  EXPECT_EQ(gap->GetCurrentLineText(), u"event and a ");
  EXPECT_EQ(gap->GetRect().Left, Sheet().ScaledLeftMargin);
  second->CurrentLine = 0;
  EXPECT_EQ(second->GetRect().Left, gap->GetRect().Left + WidthOf(text, u"event and a "));
  for (TTextItem* run : {an, first, gap, second}) ExpectLinesAsWideAsDrawn(*run);
}

// ---- many line ends in a row

TEST_F(LayoutTest, LineBreaksAndTabsInARowAreLaidOutInLinearSteps) {
  // Each line's end looks back over the items of its own line only.
  for (const bool tabs : {false, true}) {
    SCOPED_TRACE(tabs ? "tabs" : "line breaks");
    SetUp();
    TParagraph* p = Para();
    p->Alignment = paRight;
    Run(p, u"first");
    constexpr int kCount = 4000;
    for (int i = 0; i < kCount; ++i) tabs ? (void)p->AddTab() : (void)p->AddLineBreak();
    TTextItem* last = Run(p, u"last");
    Layout();
    EXPECT_LT(Renderer.Stats.LineEndSteps, 4 * kCount);
    last->CurrentLine = 0;
    EXPECT_EQ(last->GetRect().Right, Sheet().ScaledPageWidth - Sheet().ScaledRightMargin);
    EXPECT_GT(last->GetLineNo(), tabs ? kCount / 20 : kCount - 1);
  }
}

}  // namespace
}  // namespace zirk::test
