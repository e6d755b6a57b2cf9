/*
 * Checks conversion between UTF-8 bytes and UTF-16 strings both ways. Decoding replaces each
 * ill-formed piece with U+FFFD, and a round trip over boundary code points built with
 * AppendCodePoint must return the same string.
 */
#include <gtest/gtest.h>

#include "model/base/zirkutf.h"

using namespace zirk;

TEST(Utf, DecodesWellFormedAndReplacesIllFormed) {
  struct Case { std::string in; std::u16string out; };
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},                 // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82" "a", u"\uFFFD" "a"},     // truncated before ASCII
      {"\xF5\x80", u"\uFFFD\uFFFD"},       // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(Utf, EncodesPairsAndLoneSurrogates) {
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A lone high surrogate has no partner to pair with, so it is encoded as the three bytes of
  // U+FFFD.
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
  std::u16string all;
  for (uint32_t cp : {0x41u, 0x7FFu, 0xFFFFu, 0x10000u, 0x10FFFFu}) AppendCodePoint(all, cp);
  EXPECT_EQ(Utf8ToWide(WideToUtf8(all)), all);
}
