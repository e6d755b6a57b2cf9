// Caret stops between the characters a reader sees: a flag, an emoji with a skin tone or
// joined to others, and a letter with combining marks are one step each; text of single
// code points steps exactly by code points.
#include <gtest/gtest.h>

#include <vector>

#include "model/base/zirkutf.h"
#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk::test {
namespace {

std::vector<size_t> Stops(std::u16string_view Text) {
  std::vector<size_t> stops;
  for (size_t i = 0; i <= Text.size(); ++i)
    if (IsClusterBoundary(Text, i)) stops.push_back(i);
  return stops;
}

TEST(Clusters, CharactersOfSeveralCodePointsAreOneStep) {
  struct TCase {
    const char* Name;
    const char* Utf8;
    std::vector<size_t> Stops;
  };
  const TCase cases[] = {
      {"two flags", "a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAb", {0, 1, 5, 9, 10}},
      {"three regional indicators pair from the left", "\U0001F1EB\U0001F1F7\U0001F1E9", {0, 4, 6}},
      {"a skin tone", "a\U0001F44D\U0001F3FDb", {0, 1, 5, 6}},
      {"a family joined by ZWJ", "x\U0001F468\u200D\U0001F469\u200D\U0001F467y", {0, 1, 9, 10}},
      {"a letter with two combining marks", "xe\u0301\u0323y", {0, 1, 4, 5}},
      {"an emoji with a variation selector", "a\u2764\uFE0Fb", {0, 1, 3, 4}},
      {"a keycap", "1\uFE0F\u20E3x", {0, 3, 4}},
      {"a Hangul syllable of jamo", "a\u1100\u1161\u11A8b", {0, 1, 4, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const WideString text = Utf8ToWide(c.Utf8);
    EXPECT_EQ(Stops(text), c.Stops);
    // The steps walk the same stops both ways.
    std::vector<size_t> forward{0};
    while (forward.back() < text.size()) forward.push_back(NextClusterBoundary(text, forward.back()));
    EXPECT_EQ(forward, c.Stops);
    std::vector<size_t> backward{text.size()};
    while (backward.front() > 0) backward.insert(backward.begin(), PrevClusterBoundary(text, backward.front()));
    EXPECT_EQ(backward, c.Stops);
  }
}

// Backspace takes the whole character, except in scripts typed sign by sign.
TEST(Clusters, BackspaceTakesTheClusterOrTheLastSign) {
  struct TCase {
    const char* Name;
    const char* Utf8;
    size_t At;
    size_t Back;
  };
  const TCase cases[] = {
      {"a Latin letter with marks goes whole", "xe\u0301\u0323y", 4, 1},
      {"an emoji with a skin tone goes whole", "a\U0001F44D\U0001F3FDb", 5, 1},
      {"a flag goes whole", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 8, 4},
      {"a Devanagari vowel sign goes alone", "x\u0915\u093Fy", 3, 2},
      {"a plain letter", "abc", 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BackspaceBoundary(Utf8ToWide(c.Utf8), c.At), c.Back);
  }
}

TEST(Clusters, SingleCodePointsStepAsBefore) {
  // Latin, Cyrillic, Greek, CJK, emoji without modifiers, CR LF and lone surrogates.
  const WideString text = Utf8ToWide("ab\xC3\xA9 \xD0\xB6\xCE\xBB\xE6\x97\xA5\xE6\x9C\xAC\U0001F600\U0001F44D\r\n.") +
                          u"\xD83Dz\xDE00!";
  for (size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(NextClusterBoundary(text, i), i + UnitsAfter(text, i));
    if (i > 0) { EXPECT_EQ(BackspaceBoundary(text, i), i - UnitsBefore(text, i)); }
    EXPECT_EQ(IsClusterBoundary(text, i), !SplitsPair(text, i));
    if (i > 0) { EXPECT_EQ(PrevClusterBoundary(text, i), i - UnitsBefore(text, i)); }
  }
}

TEST(Clusters, AnEndlessClusterIsCutWithinReach) {
  // One letter under 200,000 combining marks: each step looks at a bounded window.
  const WideString text = u"e" + WideString(200'000, u'\u0301') + u"x";
  const size_t next = NextClusterBoundary(text, 0);
  const size_t prev = PrevClusterBoundary(text, text.size() - 1);
  EXPECT_GT(next, 0u);
  EXPECT_LE(next, 2 * ClusterReach + 2);
  EXPECT_LT(prev, text.size() - 1);
  EXPECT_GE(prev, text.size() - 1 - 2 * ClusterReach - 2);
}


// The caret's stops and the characters the widths are measured by are the same: a character
// starts at unit I for both, in scripts whose signs attach or prepend too.
TEST(Clusters, CaretStopsAndMeasuredCharactersAgree) {
  const char* const texts[] = {
      "a\u0E01\u0E33b",                           // Thai SARA AM
      "\u0600\u0661\u0662 x",                     // an Arabic number sign before digits
      "x\u0D4E\u0D15y",                           // a Malayalam prepended letter
      "a\u1100\u1161\u11A8\uAC00\u11A8b",       // Hangul jamo and a syllable with a final
      "a\U0001F1EB\U0001F1F7\U0001F1E9b",         // regional indicators
      "x\U0001F468\u200D\U0001F469\u200D\U0001F467y",
      "1\uFE0F\u20E3\u0915\u093F\u0301",
      "\u0628\u0651\u064E\u0627 \u05E9\u05C1\u05B8",
  };
  for (const char* utf8 : texts) {
    const WideString text = Utf8ToWide(utf8);
    SCOPED_TRACE(utf8);
    for (size_t i = 0; i < text.size(); ++i) {
      size_t first = i, end = i;
      const bool measured = !SplitsPair(text, i) && (!ClusterAt(text, i, first, end) || first == i);
      EXPECT_EQ(IsClusterBoundary(text, i), measured) << i;
    }
  }
}

// A character holds at most kClusterLimit code points after its first: in a letter under
// hundreds of marks and in a joined emoji of hundreds of parts, the caret stops after the
// limit and then at every code point, and the widths count the same characters.
TEST(Clusters, ACharacterEndsAtTheClusterLimit) {
  WideString joined = u"\U0001F468";
  for (int i = 0; i < 150; ++i) joined += u"\u200D\U0001F469";
  const WideString texts[] = {u"xe" + WideString(300, u'\u0301') + u"y", u"x" + joined + u"y"};
  for (const WideString& text : texts) {
    std::vector<size_t> expected{0, 1};
    size_t at = 1, points = 0;
    for (size_t units = 1; at + 1 < text.size() && points <= kClusterLimit; at += units, ++points) units = UnitsAfter(text, at);
    for (expected.push_back(at); at + 1 < text.size(); expected.push_back(at)) at += UnitsAfter(text, at);
    expected.push_back(text.size());
    EXPECT_EQ(Stops(text), expected);
    for (const size_t stop : expected) {
      size_t first = stop, end = stop;
      if (stop < text.size() && ClusterAt(text, stop, first, end)) { EXPECT_EQ(first, stop); }
    }
  }
}

}  // namespace
}  // namespace zirk::test
