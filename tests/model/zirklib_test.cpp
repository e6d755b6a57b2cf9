/*
 * Exercises the zirklib helpers: text splitting, trimming and parsing, rounding arithmetic, stream
 * copying, colour conversion, Latin-1 and Mac Roman charsets, paper sizes and three stack
 * containers. Most tests run a table of cases through one function and report the failing input.
 * Several preset the output variable to a stale value to prove that the function overwrites it.
 * The stack tests use Tracked entries, which record their id when destroyed, to see which entries
 * each operation frees and in what order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "model/base/zirklib.h"
#include "platform/text/zirkscreen.h"

using namespace zirk;

// Every run of bytes of value 32 or less, control characters included, becomes one space, while
// bytes from 0x7F up pass through.
TEST(ZirkLibText, CollapseWhitespace) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"", ""},
      {" a\t\r\n b ", " a b "},
      {"abc", "abc"},
      {"\x01\x1F", " "},
      {"a  b", "a b"},
      {"a\x7F\x80" "b", "a\x7F\x80" "b"},  // bytes above 32, UTF-8 included, are kept
      {"\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseWhitespace(c.in), c.out) << c.in;
}

// Each piece is trimmed, and a final piece that is empty after trimming is dropped, so "a, ,b,"
// gives three pieces. The stale entry shows that the list is replaced rather than appended to.
TEST(ZirkLibText, SplitToStrings) {
  struct Case { std::string in; std::vector<std::string> out; };
  const Case cases[] = {
      {"a, ,b,", {"a", "", "b"}},
      {"", {}},
      {",", {""}},
      {",,", {"", ""}},
      {"  x  ", {"x"}},
      {"a,\t", {"a"}},                 // last piece empty after trimming
      {" a , b c ,d", {"a", "b c", "d"}},
  };
  std::vector<AnsiString> list{"stale"};
  for (const auto& c : cases) {
    SplitToStrings(c.in, ',', list);
    EXPECT_EQ(list, c.out) << c.in;
  }
}

// A leading number with at most one dot is read and the text after it becomes the unit. A second
// dot gives 0, and a sign or an exponent stays in the unit.
TEST(ZirkLibText, ParseNumber) {
  struct Case { std::string in; double value; std::string unit; };
  const Case cases[] = {
      {"12.5pt", 12.5, "pt"},
      {"px", 0, "px"},
      {"10px 20px", 10, "px 20px"},
      {"1.2.3em", 0, "em"},
      {"-5px", 0, "-5px"},
      {"", 0, ""},
      {"42", 42, ""},
      {".5em", 0.5, "em"},
      {"3.", 3, ""},
      {".", 0, ""},
      {"1e5", 1, "e5"},
  };
  for (const auto& c : cases) {
    AnsiString unit = "stale";
    EXPECT_DOUBLE_EQ(ParseNumber(c.in, unit), c.value) << c.in;
    EXPECT_EQ(unit, c.unit) << c.in;
  }
}

// The head is the first n code units and rest is the remainder; n past the end gives the whole
// string, and n of zero or less gives an empty head.
TEST(ZirkLibText, SplitWideAt) {
  struct Case { std::u16string s; int n; std::u16string head, rest; };
  const Case cases[] = {
      {u"abcdef", 2, u"ab", u"cdef"},
      {u"abc", 5, u"abc", u""},
      {u"abc", 0, u"", u"abc"},
      {u"abc", -3, u"", u"abc"},
      {u"", 2, u"", u""},
  };
  for (const auto& c : cases) {
    WideString rest = u"stale";
    EXPECT_EQ(SplitWideAt(c.s, c.n, rest), c.head);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ZirkLibText, SmallHelpers) {
  // Only one trailing space is removed, and a tab does not count as a space.
  EXPECT_EQ(TrimTrailingSpace(u"ab  "), u"ab ");
  EXPECT_EQ(TrimTrailingSpace(u"ab\t"), u"ab\t");
  EXPECT_EQ(TrimTrailingSpace(u""), u"");
  EXPECT_EQ(MarginsToText(Rect(1, -2, 300, 4)), "L:1 T:-2 R:300 B:4");
  EXPECT_EQ(ReplaceChar("a.b.c", '.', '/'), "a/b/c");
  // The surrogate pair of U+1F600 keeps its inner order, so the reversed string stays well formed.
  EXPECT_EQ(ReverseWide(u"ab\U0001F600c"), u"c\U0001F600ba");
  const char16_t src[] = {u'A', u'\u00E9', u'\u20AC'};
  char dest[3];
  // Each code unit is cut to its low byte, so U+20AC becomes 0xAC; dest is read with an explicit
  // length of three.
  NarrowWideBuffer(src, 3, dest);
  EXPECT_EQ(std::string(dest, 3), "A\xE9\xAC");
}

// index picks a space-separated word and is clamped into range, so -4 gives the first word and 7
// the last. When there is no word, the result is empty and index becomes -1.
TEST(ZirkLibText, GetWord) {
  struct Case { std::u16string s; int index; std::u16string word; int indexAfter; };
  const Case cases[] = {
      {u"one two three", 1, u"two", 1},
      {u"one two three", -4, u"one", 0},
      {u"one two three", 7, u"three", 2},
      {u"  one   two ", 1, u"two", 1},
      {u"", 0, u"", -1},
      {u"   ", 2, u"", -1},
  };
  for (const auto& c : cases) {
    int index = c.index;
    EXPECT_EQ(GetWord(c.s, index), c.word);
    EXPECT_EQ(index, c.indexAfter);
  }
}

// a*b is computed without 32-bit overflow, divided by c, rounded half to even and clamped to int:
// 100000*100000/3 is about 3.3e9 and saturates to INT_MAX.
TEST(ZirkLibNumbers, MulDivRoundRoundsHalfToEvenAndSaturates) {
  struct Case { int a, b, c, out; };
  const Case cases[] = {
      {60, 96, 96, 60},
      {5, 3, 2, 8},      // 7.5
      {9, 1, 2, 4},      // 4.5
      {-5, 3, 2, -8},    // -7.5
      {7, 0, 3, 0},
      {100000, 100000, 3, 2147483647},   // product beyond 32 bits, result saturated
      {100000, 100000, 100000, 100000},  // no 32-bit overflow in the product
      {-100000, 100000, 1, INT_MIN},
      {12, 96, 0, 12},                   // unknown old resolution: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
}

// Halves round to the even neighbour, huge values saturate at the int limits, and NaN gives 0.
TEST(ZirkLibNumbers, RoundToInt) {
  EXPECT_EQ(RoundToInt(2.5), 2);
  EXPECT_EQ(RoundToInt(3.5), 4);
  EXPECT_EQ(RoundToInt(-0.5), 0);
  EXPECT_EQ(RoundToInt(1e300), INT_MAX);
  EXPECT_EQ(RoundToInt(-1e300), INT_MIN);
  EXPECT_EQ(RoundToInt(std::nan("")), 0);
}

// StringToStream replaces earlier content, keeps embedded NUL bytes and rewinds to 0.
// StreamToString reads the whole stream even from position 2.
TEST(ZirkLibStreams, StringToStreamAndBack) {
  TMemoryStream s;
  StringToStream("much longer content", &s);
  StringToStream(std::string("a\0b", 3), &s);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 0);
  s.SetPosition(2);
  EXPECT_EQ(StreamToString(s), std::string("a\0b", 3));
  StringToStream("x", nullptr);  // nothing happens
}

// TColor holds red in its low byte, but the hex text is written red first, so 0x00FF8000 becomes
// "0080FF".
TEST(ZirkLibColours, HexRoundTrip) {
  EXPECT_EQ(ColorToHex(0x00FF8000), "0080FF");
  EXPECT_EQ(ColorToHex(0x0000FF), "FF0000");
  EXPECT_EQ(ColorToHex(clNone), "FFFFFF");  // top byte ignored
  EXPECT_EQ(ColorToHex(-1), "FFFFFF");
  EXPECT_EQ(HexToColor("#0080FF"), 0x00FF8000);
  // Text after the six digits is ignored, and lowercase digits are accepted.
  EXPECT_EQ(HexToColor("#a0b0c0 trailing"), 0xC0B0A0);
  for (TColor c : {0x000000, 0x123456, 0xFEDCBA, 0xFFFFFF}) EXPECT_EQ(HexToColor("#" + ColorToHex(c)), c);
}

// A leading '#' and six hex digits are required. Short forms, a missing or indented '#', signs and
// non-hex characters all throw EConvertError.
TEST(ZirkLibColours, HexToColorRejectsBadText) {
  for (const char* bad : {"", "#", "#FFF", "#12345", "#12G456", "#1234-6", "123456", " #123456", "#+12345"})
    EXPECT_THROW(HexToColor(bad), EConvertError) << bad;
}

TEST(ZirkLibColours, LuminanceAndContrast) {
  EXPECT_DOUBLE_EQ(Luminance(0xFFFFFF), 255.0);
  EXPECT_DOUBLE_EQ(Luminance(0), 0.0);
  // In the low byte, red is weighted 0.299; blue, in the third byte, is weighted 0.114.
  EXPECT_DOUBLE_EQ(Luminance(0x0000FF), 0.299 * 255);
  EXPECT_DOUBLE_EQ(Luminance(0x7F000000 | 0xFF0000), 0.114 * 255);  // top byte ignored
  const auto grey = [](int v) { return v + v * 256 + v * 65536; };
  // White and black map to the base grey. Other greys move 50 from the base, down when above it
  // and up when at or below it, clamped to 0..255: grey(230) with base 230 gives 280, so 255.
  struct Case { TColor color; int base; TColor out; };
  const Case cases[] = {
      {0xFFFFFF, 96, grey(96)},
      {0x000000, 96, grey(96)},
      {grey(100), 96, grey(46)},
      {grey(96), 96, grey(146)},
      {grey(230), 230, grey(255)},  // clamped
      {grey(20), 20, grey(70)},
      {grey(30), 10, grey(0)},      // 10 - 50 clamped
  };
  for (const auto& c : cases) EXPECT_EQ(ContrastColor(c.color, static_cast<uint8_t>(c.base)), c.out) << c.color;
}

// Each byte maps to the code unit of equal value and back; code units above U+00FF keep only their
// low byte, so U+0141 becomes 0x41.
TEST(ZirkLibCharsets, Latin1AndWide) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const WideString wide = Latin1ToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0xE9], u'\u00E9');
  EXPECT_EQ(wide[0xFF], u'\u00FF');
  EXPECT_EQ(WideToLatin1(wide), all);
  EXPECT_EQ(WideToLatin1(u"\u0141\u20AC"), "\x41\xAC");
  EXPECT_EQ(WideToLatin1(u""), "");
}

TEST(ZirkLibCharsets, MacRoman) {
  EXPECT_EQ(MacRomanToLatin1("\x8E\xCA\xF2"), "\xE9\x20\xF2");
  struct Case { unsigned char mac, latin; };
  const Case cases[] = {{0x80, 0xC4}, {0xAA, 0x99}, {0xA0, 0xDD}, {0xDC, 0xD0}, {0xDD, 0xF0},
                        {0xDF, 0xFE}, {0xE0, 0xFD}, {0xEF, 0xD4}, {0xD8, 0xFF}, {0xF1, 0xF1},
                        {0xFF, 0xFF}, {0x41, 0x41}, {0xA2, 0xA2}};
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<unsigned char>(MacRomanToLatin1(std::string(1, static_cast<char>(c.mac)))[0]), c.latin)
        << std::hex << int(c.mac);
  // Bytes below 0x80 and from 0xF0 up must pass unchanged, and exactly 76 bytes must change.
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string out = MacRomanToLatin1(one);
    if (out != one) ++changed;
    if (b < 0x80 || b >= 0xF0) {
      EXPECT_EQ(out, one) << b;
    }
  }
  EXPECT_EQ(changed, 76);
}

// The size in points, equal to the size at 72 ppi, is scaled by ppi/72 and rounded: 596 by 842 at
// 96 ppi is 794.7 by 1122.7, so 795 by 1123. Kinds out of range clamp to the nearest valid kind.
TEST(ZirkLibPaper, SizesInPixels) {
  struct Case { int kind, ppi; TPoint px; };
  const Case cases[] = {
      {4, 96, {795, 1123}},
      {4, 72, {596, 842}},
      {4, 120, {993, 1403}},
      {0, 72, {2384, 3371}},
      {7, 144, {298, 842}},
      {-1, 72, {2384, 3371}},   // clamped to the first kind
      {8, 72, {149, 421}},      // clamped to the last kind
      {INT_MAX, 72, {149, 421}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPaperSizePx(c.kind, c.ppi), c.px) << c.kind << "@" << c.ppi;
  EXPECT_EQ(GetPaperSizePt(4), (TPoint{596, 842}));
  EXPECT_EQ(GetPaperSizePt(100), (TPoint{149, 421}));
  // Without a ppi argument, ScreenDPI supplies the resolution.
  EXPECT_EQ(GetPaperSizePx(4), GetPaperSizePx(4, ScreenDPI()));
}

namespace {

// Counts live instances so that the tests see which entries were destroyed.
struct Tracked {
  // Destroyed must outlive the object, because the destructor appends Id to it.
  explicit Tracked(int id, std::vector<int>* destroyed) : Id(id), Destroyed(destroyed) {}
  ~Tracked() { Destroyed->push_back(Id); }
  int Id;
  std::vector<int>* Destroyed;
};

}  // namespace

// The 201st Push evicts the bottom entry and hands it to the caller, so it is destroyed only on
// reset. At counts from the bottom and returns nullptr when out of range.
TEST(ZirkLibStacks, SizedStackDropsTheOldest) {
  std::vector<int> destroyed;
  TSizedStack<Tracked> stack;
  EXPECT_EQ(stack.MaxSize, 200);
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(stack.Push(std::make_unique<Tracked>(i, &destroyed)), nullptr);
  auto dropped = stack.Push(std::make_unique<Tracked>(201, &destroyed));
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->Id, 1);
  dropped.reset();
  EXPECT_EQ(destroyed, std::vector<int>{1});
  EXPECT_EQ(stack.Count(), 200);
  EXPECT_EQ(stack.At(0)->Id, 2);
  EXPECT_EQ(stack.Peek()->Id, 201);
  EXPECT_EQ(stack.At(200), nullptr);
  EXPECT_EQ(stack.At(-1), nullptr);

  auto top = stack.Pop();
  EXPECT_EQ(top->Id, 201);
  EXPECT_EQ(stack.Count(), 199);

  destroyed.clear();
  // Clear destroys the remaining entries from the bottom up.
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  ASSERT_EQ(destroyed.size(), 199u);
  EXPECT_EQ(destroyed.front(), 2);  // bottom up
  EXPECT_EQ(destroyed.back(), 200);
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Peek(), nullptr);
}

TEST(ZirkLibStacks, SizedStackWithSmallLimit) {
  std::vector<int> destroyed;
  TSizedStack<Tracked> stack;
  stack.MaxSize = 0;  // still keeps the newest entry
  // Push's return value is discarded here, so each evicted entry is destroyed at once.
  stack.Push(std::make_unique<Tracked>(1, &destroyed));
  stack.Push(std::make_unique<Tracked>(2, &destroyed));
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_EQ(stack.Peek()->Id, 2);
  EXPECT_EQ(destroyed, std::vector<int>{1});
}

// An empty stack returns 0 from IncTop, Pop and Peek without changing its count. IncTop adds one
// to the top in place and stays at INT_MAX instead of overflowing.
TEST(ZirkLibStacks, IntStack) {
  TIntStack s;
  EXPECT_EQ(s.IncTop(), 0);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Pop(), 0);
  EXPECT_EQ(s.Peek(), 0);
  s.Push(1);
  s.Push(3);
  EXPECT_EQ(s.IncTop(), 4);
  EXPECT_EQ(s.Pop(), 4);
  EXPECT_EQ(s.Pop(), 1);
  s.Push(INT_MAX);
  EXPECT_EQ(s.IncTop(), INT_MAX);
}

namespace {
// Node is polymorphic, and Table and Cell are distinct subclasses for FindOfClass to find.
struct Node { virtual ~Node() = default; };
struct Table : Node {};
struct Cell : Node {};
}  // namespace

// The pushed objects are locals, so the stack must not delete them. FindOfClass searches from the
// top, so asking for Node returns cell. PopKeepRoot throws EListError on an empty stack and never
// removes the last entry, returning the root again instead.
TEST(ZirkLibStacks, RootStack) {
  Node doc;
  Table table;
  Cell cell;
  TRootStack<Node> s;
  EXPECT_EQ(s.Pop(), nullptr);
  EXPECT_EQ(s.Peek(), nullptr);
  EXPECT_THROW(s.PopKeepRoot(), EListError);
  s.Push(&doc);
  s.Push(&table);
  s.Push(&cell);
  EXPECT_EQ(s.FindOfClass<Table>(), &table);
  EXPECT_EQ(s.FindOfClass<Node>(), &cell);
  EXPECT_EQ(s.PopKeepRoot(), &cell);
  EXPECT_EQ(s.FindOfClass<Cell>(), nullptr);
  EXPECT_EQ(s.PopKeepRoot(), &table);
  EXPECT_EQ(s.PopKeepRoot(), &doc);
  EXPECT_EQ(s.PopKeepRoot(), &doc);
  EXPECT_EQ(s.Count(), 1);
}
