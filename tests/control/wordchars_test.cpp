/*
 * Checks the sorted table of non-letter code units and the word helpers that use it: IsWordChar,
 * IndexOfNonLetter, IsAsciiLetter, FindWords and SplitWords. The table is pinned by its size, its
 * strictly ascending order and the runs of consecutive values it collapses into. The lookup tests
 * expect a hit to return the table position and a miss to return -1. FindWords reports 1-based
 * start and length pairs, and returns the index of the last word through an out parameter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/zirknonletters.h"
#include "control/zirkwordchars.h"

using namespace zirk;

// Walks the table once, checking that it ascends strictly and merging consecutive values into
// runs. For example, 0x0000..0x0040 collapses into the single pair {0x0000, 0x0040}.
TEST(NonLetterTable, ShapeAndRuns) {
  ASSERT_EQ(NonLetterTable.size(), 5732u);
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < NonLetterTable.size(); ++i) {
    if (i > 0) {
      ASSERT_LT(NonLetterTable[i - 1], NonLetterTable[i]) << i;
    }
    // A value extends the current run only when it is exactly the previous end plus one. Any gap
    // starts a new single-value run, so {0x00D7, 0x00D7} is a run of one.
    if (!runs.empty() && runs.back().second + 1 == NonLetterTable[i]) runs.back().second = NonLetterTable[i];
    else runs.emplace_back(NonLetterTable[i], NonLetterTable[i]);
  }
  EXPECT_EQ(runs.size(), 300u);
  const std::vector<std::pair<int, int>> first = {
      {0x0000, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9},
      {0x00BB, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x02C2, 0x02C5}, {0x02D2, 0x02DF},
      {0x02E5, 0x02EB}, {0x02ED, 0x02ED}, {0x02EF, 0x036F}, {0x0375, 0x0375}};
  const std::vector<std::pair<int, int>> last = {
      {0xFEFF, 0xFEFF}, {0xFF01, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65},
      {0xFFE0, 0xFFE6}, {0xFFE8, 0xFFEE}, {0xFFF9, 0xFFFD}};
  // Only the first 14 and the last 7 runs are compared, which pins both ends of the table without
  // listing all 300 runs.
  EXPECT_EQ(std::vector(runs.begin(), runs.begin() + 14), first);
  EXPECT_EQ(std::vector(runs.end() - 7, runs.end()), last);
}

// Some ranges are stored only by their two end values. Lookup finds those ends, but a value
// strictly inside the range gives -1; for example, 0xD801 lies between 0xD800 and 0xDB7F.
TEST(NonLetterTable, RangeEndsOnly) {
  for (int cp : {0xD800, 0xDB7F, 0xDB80, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xF8FF})
    EXPECT_GE(IndexOfNonLetter(static_cast<WideChar>(cp)), 0) << std::hex << cp;
  for (int cp : {0xD801, 0xDB7E, 0xDC01, 0xE001, 0xF8FE}) EXPECT_EQ(IndexOfNonLetter(static_cast<WideChar>(cp)), -1);
}

// The cases expect a word char wherever lookup misses, including units strictly inside the
// end-stored ranges such as 0xD801 and 0xE123, while the range ends themselves are non-word.
// Digits, '_' and 0xFFFD are non-word, and 0xFFFE and 0xFFFF, past the table's last value, are
// word chars.
TEST(WordChars, IsWordChar) {
  struct Case { char16_t ch; bool word; };
  const Case cases[] = {
      {u'a', true}, {u'Z', true}, {u'\u00E9', true},
      {u'5', false}, {u'_', false}, {u' ', false}, {u'\u00D7', false}, {u'\u0301', false},
      {u'\u00AA', true}, {u'\u00B5', true}, {u'\u0378', true},
      {u'\0', false}, {u'@', false}, {u'[', false}, {u'`', false}, {u'{', false}, {u'\x7F', false},
      {u'\u00A0', false},   // no-break space
      {u'\u0660', false},   // Arabic-Indic digit zero
      {u'\u4E00', true},    // CJK ideograph
      {u'\u0CF1', false},   // a sign in 5.1, a letter only later
      {u'\u19B0', false},   // likewise a vowel sign in 5.1
      {u'\u1885', true},    // a letter in 5.1, a mark only later
      {u'\u0BF9', false},   // currency sign
      {char16_t(0xD801), true}, {u'\uE123', true},  // inside the surrogate and private-use ranges
      {char16_t(0xD800), false}, {u'\uF8FF', false},
      {u'\uFFFD', false}, {u'\uFFFE', true}, {u'\uFFFF', true},
  };
  // The unit's hex value is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(IsWordChar(c.ch), c.word) << std::hex << int(c.ch);
}

// Hits return the zero-based table position: 0 and 1 are the first two entries, and 0xFFFD is the
// last (5731 = 5732 - 1). The loop samples every 97th entry rather than all of them.
TEST(WordChars, IndexOfNonLetter) {
  EXPECT_EQ(IndexOfNonLetter(0), 0);
  EXPECT_EQ(IndexOfNonLetter(1), 1);
  EXPECT_EQ(IndexOfNonLetter(0xFFFD), 5731);
  EXPECT_EQ(IndexOfNonLetter(u'a'), -1);
  for (size_t i = 0; i < NonLetterTable.size(); i += 97)
    EXPECT_EQ(IndexOfNonLetter(NonLetterTable[i]), static_cast<int>(i));
}

TEST(WordChars, IsAsciiLetter) {
  int letters = 0;
  // Exactly 52 of the 256 byte values count, A-Z and a-z; a byte above 0x7F such as 0xE9 does not.
  for (int b = 0; b < 256; ++b) letters += IsAsciiLetter(static_cast<char>(b));
  EXPECT_EQ(letters, 52);
  EXPECT_TRUE(IsAsciiLetter('q'));
  EXPECT_FALSE(IsAsciiLetter('\xE9'));
}

TEST(WordChars, FindWords) {
  struct Case { std::u16string text; std::vector<TWordSpan> words; };
  const Case cases[] = {
      {u"Hello, world", {{1, 5}, {8, 5}}},
      {u".,; !?", {}},
      {u"", {}},
      {u"word", {{1, 4}}},
      {u" a b ", {{2, 1}, {4, 1}}},
      {u"caf\u00E9\u00A0na\u0301ive", {{1, 4}, {6, 2}, {9, 3}}},
  };
  for (const auto& c : cases) {
    // last starts at 99 to prove that FindWords overwrites it; with no words it must become -1.
    int last = 99;
    EXPECT_EQ(FindWords(c.text, last), c.words);
    EXPECT_EQ(last, static_cast<int>(c.words.size()) - 1);
  }
}

// 120 chunks of "ab " put the last word at zero-based offset 357, reported 1-based as 358 with
// length 2.
TEST(WordChars, FindWordsGrowsPastFiftyWords) {
  std::u16string text;
  for (int i = 0; i < 120; ++i) text += u"ab ";
  int last = 0;
  const auto words = FindWords(text, last);
  ASSERT_EQ(words.size(), 120u);
  EXPECT_EQ(last, 119);
  EXPECT_EQ(words[119], (TWordSpan{358, 2}));
}

// The list starts with a stale entry to show that SplitWords replaces its contents. "12" is
// dropped because digits are non-word, and the kept words come back as UTF-8 bytes (U+00DF as C3
// 9F, U+00FC as C3 BC).
TEST(WordChars, SplitWords) {
  std::vector<AnsiString> list{"stale"};
  SplitWords(u"Stra\u00DFe, 12 Br\u00FCcken", list);
  EXPECT_EQ(list, (std::vector<AnsiString>{"Stra\xC3\x9F" "e", "Br\xC3\xBC" "cken"}));
}
