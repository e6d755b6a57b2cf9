// The caret in lines whose pieces stand in the order they are seen (right-to-left and mixed
// text): clicks beside a line, the arrows and Up and Down go by what is on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "controltest.h"
#include "model/edit/zirkcodes.h"

namespace zirk::test {
namespace {

const std::u16string Hebrew = u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9 "
                              u"\u05D0\u05E8\u05D1\u05E2 \u05D7\u05DE\u05E9 \u05E9\u05E9 \u05E9\u05D1\u05E2 ";
const std::u16string Arabic = u"\u0648\u0627\u062D\u062F \u0627\u062B\u0646\u0627\u0646 \u062B\u0644\u0627\u062B\u0629 "
                              u"\u0623\u0631\u0628\u0639\u0629 \u062E\u0645\u0633\u0629 \u0633\u062A\u0629 ";

std::u16string Times(const std::u16string& S, int N) {
  std::u16string out;
  for (int i = 0; i < N; ++i) out += S;
  return out;
}

// A place of the caret as the tests compare it.
struct TPlace {
  const TNode* Item = nullptr;
  int32_t Offset = 0;
  int32_t LineNo = 0;
  bool operator==(const TPlace&) const = default;
};

std::ostream& operator<<(std::ostream& S, const TPlace& P) {
  return S << "item " << P.Item << " offset " << P.Offset << " line " << P.LineNo;
}

// One line on screen: where its segments stand, how many characters it shows, and a caret
// place inside it.
struct TScreenLine {
  int32_t No = 0;
  int32_t Left = INT32_MAX, Right = INT32_MIN, Top = INT32_MAX, Bottom = INT32_MIN;
  int32_t Characters = 0;
  bool Soft = false;  // wrapped at a break character, which the caret stops before
  TTextItem* Run = nullptr;
  int32_t Inside = 0;
  bool RightToLeft = false;  // its paragraph reads right to left
};

struct BidiCaretTest : ControlFixture {
  void SetUp() override {
    Start();
    doc.SheetInfo->PageColor = clWhite;
  }
  virtual TZirkFont* Font(TFontStyles Style) { return FontOf("DejaVu Sans", 12, clBlack, clNone, Style); }

  // A paragraph of runs, every second one bold.
  TParagraph* Runs(const std::vector<std::u16string>& Texts) {
    TParagraph* p = Para();
    for (size_t i = 0; i < Texts.size(); ++i) p->AddText(Texts[i], Font(i % 2 ? fsBold : 0));
    return p;
  }
  // Wrapped paragraphs: Hebrew and Arabic with English words, Arabic alone, English with
  // Hebrew words, and English alone.
  void WrappedParagraphs() {
    Runs({Times(Hebrew, 3), u"and English words ", Times(Hebrew, 2) + u"\u05E1\u05D5\u05E3."});
    Runs({Times(Arabic, 3), u"English words", u" " + Times(Arabic, 3)});
    Runs({Times(Arabic, 3), Times(Arabic, 2), Times(Arabic, 2)});
    Runs({Times(u"Mixed: abc \u05D0\u05D7\u05EA def ", 6), u"bold \u05D0\u05D1 words ",
          Times(u"Mixed: abc \u05D0\u05D7\u05EA def ", 4)});
    Runs({Times(u"one two three four five six seven eight nine ten ", 3), u"bold words ",
          Times(u"one two three four five six seven eight nine ten ", 2)});
    Finish();
  }

  // The lines of the document (of paragraph Of only, when given), by number.
  std::map<int32_t, TScreenLine> Lines(const TNode* Of = nullptr) {
    std::map<int32_t, TScreenLine> lines;
    for (TNode* n = (Of ? Of : &doc)->FirstChild(); n; n = n->NextNode()) {
      auto* run = NodeAs<TTextItem>(n);
      if (!run || (Of && run->Parent() != Of)) continue;
      const int32_t count = run->Wrap.GetLineCount();
      int32_t start = 0;
      for (int32_t k = 0; k < count; ++k) {
        run->CurrentLine = k;
        const TRect r = run->GetRect();
        const int32_t length = static_cast<int32_t>(run->Wrap.GetLine(k).size());
        TScreenLine& l = lines[run->GetLineNo()];
        l.No = run->GetLineNo();
        l.Left = std::min(l.Left, r.Left), l.Right = std::max(l.Right, r.Right);
        l.Top = std::min(l.Top, r.Top), l.Bottom = std::max(l.Bottom, r.Bottom);
        l.Characters += length;
        l.Soft = k < count - 1;
        if (!l.Run) l.Run = run, l.Inside = start + length / 2;
        l.RightToLeft = InRightToLeftParagraph(*run);
        start += length;
      }
      run->CurrentLine = 0;
    }
    return lines;
  }

  TPlace Place() {
    const TItemInfo& c = *doc.Caret;
    return {c.Item, c.Offset, doc.Caret->GetLineNo()};
  }
  int32_t CaretX() {
    TRect r;
    doc.Caret->GetCaretRect(r);
    return r.Left;
  }
  void ClickAt(int32_t X, int32_t Y) {
    const int x = X - control->HorzPosition(), y = Y - control->VertPosition();
    host.Events->HostMouseDown(TMouseButton::mbLeft, ssLeft, x, y);
    host.Events->HostMouseUp(TMouseButton::mbLeft, ssLeft, x, y);
  }
  // Home and End from inside the line.
  std::pair<TPlace, TPlace> StartAndEnd(const TScreenLine& L) {
    Caret(L.Run, L.Inside);
    Key(VK_HOME);
    const TPlace start = Place();
    Caret(L.Run, L.Inside);
    Key(VK_END);
    return {start, Place()};
  }
  // A click beside the line, left or right of it.
  void ClickBeside(const TScreenLine& L, bool ToLeft) {
    const TSheetInfo& sheet = *doc.SheetInfo;
    ClickAt(ToLeft ? sheet.ScaledLeftMargin / 2 : (L.Right + sheet.ScaledPageWidth) / 2, L.Top + 3);
  }
};

struct BidiCaretSystemFonts : BidiCaretTest {
  TZirkFont* Font(TFontStyles Style) override { return FontOf("helvetica", 12, clBlack, clNone, Style); }
};

// A click beside a line puts the caret in that line: at the line's start on the side the
// line starts (the right in a paragraph that reads right to left), at its end on the other.
void ExpectClicksBesideLinesAtTheirStartOrEnd(BidiCaretTest& T) {
  T.WrappedParagraphs();
  const std::map<int32_t, TScreenLine> lines = T.Lines();
  ASSERT_GE(lines.size(), 12u);
  for (const auto& [no, line] : lines) {
    SCOPED_TRACE(testing::Message() << "line " << no);
    const auto [start, end] = T.StartAndEnd(line);
    for (const bool toLeft : {true, false}) {
      T.ClickBeside(line, toLeft);
      EXPECT_EQ(T.Place(), toLeft != line.RightToLeft ? start : end) << (toLeft ? "left" : "right");
      TRect caret;
      T.doc.Caret->GetCaretRect(caret);
      EXPECT_TRUE(caret.Top >= line.Top && caret.Top < line.Bottom) << "drawn on the line";
    }
  }
}

TEST_F(BidiCaretTest, ClicksBesideLinesGoToTheirStartOrEnd) { ExpectClicksBesideLinesAtTheirStartOrEnd(*this); }
TEST_F(BidiCaretSystemFonts, ClicksBesideLinesGoToTheirStartOrEnd) {
  ExpectClicksBesideLinesAtTheirStartOrEnd(*this);
}

// Right walks a line from its left end to its right end one character at a time on screen,
// Left walks it back the same way, and Shift with Right selects what the caret passed; off the
// line's end the caret goes on to the line that follows on that side: the next in a paragraph
// that reads left to right, the one before in one that reads right to left.
void ExpectArrowsWalkLinesOnScreen(BidiCaretTest& T) {
  T.WrappedParagraphs();
  const std::map<int32_t, TScreenLine> lines = T.Lines();
  const int32_t first = lines.begin()->first, last = lines.rbegin()->first;
  const auto expectOff = [&](int32_t From, bool Forward, const char* Side) {
    const int32_t next = Forward ? From + 1 : From - 1;
    if (next >= first && next <= last) {
      EXPECT_EQ(T.Place().LineNo, next) << Side;
    }
  };
  for (const auto& [no, line] : lines) {
    SCOPED_TRACE(testing::Message() << "line " << no);
    T.ClickBeside(line, true);
    const TPlace leftEnd = T.Place();
    std::vector<int32_t> xs{T.CaretX()};
    TPlace rightEnd = leftEnd;
    for (int i = 0; i < 1000; ++i) {
      T.Key(VK_RIGHT);
      if (T.Place() == rightEnd) break;  // the document's first or last line
      if (T.Place().LineNo != no) {
        expectOff(no, !line.RightToLeft, "off the right end");
        break;
      }
      ASSERT_GT(T.CaretX(), xs.back()) << "step " << i;
      xs.push_back(T.CaretX());
      rightEnd = T.Place();
    }
    // A step a character; a wrapped line ends before its break character.
    EXPECT_EQ(static_cast<int32_t>(xs.size()) - 1, line.Characters - (line.Soft ? 1 : 0)) << "one step a character";
    // And back.
    T.Caret(const_cast<TNode*>(rightEnd.Item), rightEnd.Offset);
    std::vector<int32_t> back{T.CaretX()};
    for (size_t i = 1; i < xs.size(); ++i) {
      T.Key(VK_LEFT);
      back.push_back(T.CaretX());
    }
    std::reverse(back.begin(), back.end());
    // The end of a run and the start of the next are one place, which each run may measure a
    // pixel apart: the caret stops at the one it meets first.
    ASSERT_EQ(back.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(back[i], xs[i], 1) << i;
    EXPECT_EQ(T.Place(), leftEnd);
    T.Key(VK_LEFT);
    if (T.Place() != leftEnd) expectOff(no, line.RightToLeft, "off the left end");
    // With Shift the selection holds what the caret passed.
    T.ClickBeside(line, true);
    for (size_t i = 1; i < xs.size(); ++i) T.Key(VK_RIGHT, ssShift);
    EXPECT_EQ(T.CaretX(), xs.back());
    TSelection& s = *T.doc.Selection;
    EXPECT_EQ((TPlace{s.GetFirst().Item, s.GetFirst().Offset, s.GetFirst().GetLineNo()}), leftEnd);
    EXPECT_EQ((TPlace{s.GetLast().Item, s.GetLast().Offset, s.GetLast().GetLineNo()}), rightEnd);
  }
}

TEST_F(BidiCaretTest, ArrowsWalkLinesOnScreen) { ExpectArrowsWalkLinesOnScreen(*this); }
TEST_F(BidiCaretSystemFonts, ArrowsWalkLinesOnScreen) { ExpectArrowsWalkLinesOnScreen(*this); }

// The arrows in a line of Hebrew with an English word and a bold run, from after the first
// word: Right moves the caret right, Left left, across the runs and directions.
TEST_F(BidiCaretTest, ArrowsCrossRunsAndDirections) {
  Runs({u"Hello \u05E2\u05D5\u05DC\u05DD ", u"bold", u" world"});
  Finish();
  auto* run = static_cast<TTextItem*>(doc.FindNextOfClass(TTextItem::StaticClass()));
  Caret(run, 6);
  int32_t x = CaretX();
  for (int i = 0; i < 10; ++i) {
    Key(VK_RIGHT);
    EXPECT_GT(CaretX(), x) << "step " << i;
    x = CaretX();
  }
  for (int i = 0; i < 10; ++i) {
    Key(VK_LEFT);
    EXPECT_LT(CaretX(), x) << "step " << i;
    x = CaretX();
  }
  EXPECT_EQ(Place(), (TPlace{run, 6, 0}));
}

// Up and Down keep the caret's x: in lines of different lengths of either direction the caret
// goes to the nearest place of the next line.
void ExpectUpAndDownKeepTheX(BidiCaretTest& T) {
  const std::u16string arabic = u"\u0648\u0627\u062D\u062F \u0627\u062B\u0646\u0627\u0646 \u062B\u0644\u0627\u062B\u0629 ";
  const std::u16string hebrew = u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD ";
  const std::u16string mixed = u"abc \u05D0\u05D7\u05EA ";
  for (const int n : {5, 2, 4, 1, 5, 3}) T.Runs({Times(arabic, n)});
  for (const int n : {6, 2, 5, 1, 6, 3}) T.Runs({Times(hebrew, n), u"bold"});
  for (const int n : {8, 3, 6, 2, 8, 4}) T.Runs({Times(mixed, n)});
  T.Finish();
  const std::map<int32_t, TScreenLine> lines = T.Lines();
  ASSERT_EQ(lines.size(), 18u) << "a line wrapped";
  const auto expectNear = [&](int32_t From, const TScreenLine& L) {
    const int32_t x = T.CaretX();
    ASSERT_EQ(T.Place().LineNo, L.No);
    if (From >= L.Right) EXPECT_EQ(x, L.Right) << "from " << From;
    else if (From <= L.Left) EXPECT_EQ(x, L.Left) << "from " << From;
    else EXPECT_LE(std::abs(x - From), 8) << "from " << From;
  };
  for (const bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    const TScreenLine& from = down ? lines.begin()->second : lines.rbegin()->second;
    T.ClickBeside(from, false);
    for (size_t i = 1; i < lines.size(); ++i) {
      const int32_t x = T.CaretX();
      T.Key(down ? VK_DOWN : VK_UP);
      auto at = lines.find(from.No + (down ? 1 : -1) * static_cast<int32_t>(i));
      ASSERT_NE(at, lines.end());
      SCOPED_TRACE(testing::Message() << "line " << at->first);
      expectNear(x, at->second);
    }
  }
  // From the middle of a long line.
  const TScreenLine& longest = lines.begin()->second;
  T.ClickAt((longest.Left + longest.Right) / 2, longest.Top + 3);
  const int32_t x = T.CaretX();
  T.Key(VK_DOWN);
  expectNear(x, lines.at(longest.No + 1));
}

TEST_F(BidiCaretTest, UpAndDownKeepTheCaretsX) { ExpectUpAndDownKeepTheX(*this); }
TEST_F(BidiCaretSystemFonts, UpAndDownKeepTheCaretsX) { ExpectUpAndDownKeepTheX(*this); }

// Far down a long document, past line 65,535, a click beside a mixed line of three runs puts
// the caret at the line's end, as on the tenth line.
TEST_F(BidiCaretTest, ClickBesideALinePastLine65535) {
  const std::vector<std::u16string> mixed = {u"abc \u05D0\u05D1\u05D2 ", u"\u05D3\u05D4", u" efg"};
  for (int i = 0; i < 10; ++i) Para()->AddText(u"x", Font(0));
  const TParagraph* near = Runs(mixed);
  for (int i = 0; i < 70000; ++i) Para()->AddText(u"x", Font(0));
  const TParagraph* far = Runs(mixed);
  Finish();
  std::vector<int32_t> ends;
  for (const TParagraph* p : {near, far}) {
    const std::map<int32_t, TScreenLine> lines = Lines(p);
    ASSERT_EQ(lines.size(), 1u);
    const TScreenLine& line = lines.begin()->second;
    SCOPED_TRACE(testing::Message() << "line " << line.No);
    const TPlace end = StartAndEnd(line).second;
    ClickBeside(line, false);
    EXPECT_EQ(Place(), end);
    EXPECT_EQ(CaretX(), line.Right);
    ends.push_back(CaretX());
  }
  EXPECT_GT(doc.Caret->GetLineNo(), 70000);
  EXPECT_EQ(ends[0], ends[1]);
}

}  // namespace
}  // namespace zirk::test
