/*
 * Checks the HTML entity table. It covers the table's contents (count, names and codes rising
 * strictly), decoding of named and numeric references into a new string and in place, encoding of
 * UTF-8 text with its switches for markup and ampersands, and the round trip of every character.
 * It also checks the fixed capacity of Add. Each test gets its own THTMLEntities from the fixture,
 * so the Count changed by one test does not reach the others.
 */
#include <gtest/gtest.h>

#include <set>

#include "formats/html/htmlent.h"
#include "model/base/zirkutf.h"

using namespace zirk;

namespace {

class HtmlEntities : public ::testing::Test {
 protected:
  THTMLEntities table;
};

}  // namespace

TEST_F(HtmlEntities, TableHoldsTheHtml401References) {
  // Codes rise strictly from one entry to the next, so no two names share a code, and 252 distinct
  // names make 252 distinct codes.
  ASSERT_EQ(table.Count, 252);
  std::set<AnsiString> names;
  int latin1 = 0;
  size_t longest = 0;
  for (int i = 0; i < table.Count; ++i) {
    const auto& e = table.Entries[i];
    names.insert(e.EntityName);
    longest = std::max(longest, e.EntityName.size());
    // The range 160..255 holds 96 codes, so 96 hits with strictly rising codes means every one of
    // them has an entry.
    if (e.EntityCode >= 160 && e.EntityCode <= 255) ++latin1;
    if (i > 0) {
      EXPECT_LT(table.Entries[i - 1].EntityCode, e.EntityCode) << e.EntityName;
    }
  }
  EXPECT_EQ(names.size(), 252u);
  EXPECT_EQ(latin1, 96);
  EXPECT_EQ(longest, 8u);
  EXPECT_EQ(table.Entries[0].EntityName, "quot");
  EXPECT_EQ(table.Entries[251].EntityName, "diams");
  EXPECT_EQ(table.Entries[251].EntityCode, 9830);
  // No apos entry exists, which is why "&apos;" decodes to itself in DecodeCases.
  EXPECT_EQ(names.count("apos"), 0u);
  EXPECT_TRUE(names.count("Agrave") && names.count("agrave"));
}

TEST_F(HtmlEntities, EveryEntryDecodesAndEncodes) {
  for (int i = 0; i < table.Count; ++i) {
    const auto& e = table.Entries[i];
    const AnsiString ref = "&" + e.EntityName + ";";
    // Both directions are checked for each entry. Encoding the UTF-8 of a code must write the
    // entry's own name back.
    EXPECT_EQ(table.DecodeEntities(ref), WideString(1, static_cast<WideChar>(e.EntityCode))) << ref;
    EXPECT_EQ(table.EncodeEntities(WideToUtf8(WideString(1, e.EntityCode)), false, false), ref);
  }
}

TEST_F(HtmlEntities, DecodeCases) {
  struct Case { AnsiString in; WideString out; };
  const Case cases[] = {
      {"", u""},
      {"plain text", u"plain text"},
      {"&amp;&lt;&gt;&quot;&nbsp;", u"&<>\"\u00A0"},
      {"&thetasym;", u"\u03D1"},
      // Unknown names are kept as written.
      {"&AMP; &LT;", u"&AMP; &LT;"},
      {"a&;b", u"a&;b"},
      {"&apos;", u"&apos;"},
      {"&abcdefghij;", u"&abcdefghij;"},
      // Numeric references.
      {"&#65;&#x42;&#X43;", u"ABC"},
      {"&#x1F600;", u"\U0001F600"},
      {"&#128512;", u"\U0001F600"},
      {"&#x10FFFF;", u"\U0010FFFF"},
      {"&#0;&#xD800;&#x110000;&#99999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#150;&#x80;", u"\u2013\u20AC"},
      {"&#; &#x; &#12a; &#-1; &# 5;", u"&#; &#x; &#12a; &#-1; &# 5;"},
      // No ";" within 11 characters: the text stays, the scan goes on after it.
      {"&abcdefghijkl;&lt;", u"&abcdefghijkl;<"},
      {"&abcdefghijk;", u"&abcdefghijk;"},
      {"&b&lt;", u"&b<"},
      {"a&", u"a&"},
      {"a&am", u"a&am"},
      {"&&&", u"&&&"},
      {"\xC3\xA9&amp;\xE2\x82\xAC", u"\u00E9&\u20AC"},
      {"\xFF&lt;", u"\uFFFD<"},
      {AnsiString("a\0&lt;b", 7), WideString(u"a\0<b", 4)},
      // Results written over the references they come from.
      {"&#x1F600;&#128512;&amp;x", u"\U0001F600\U0001F600&x"},
      {"&lt;&zz;&gt;&lt", u"<&zz;>&lt"},
      {"\xF0\x9F\x98\x80&lt;\xC3\xA9&#233;&", u"\U0001F600<\u00E9\u00E9&"},
  };
  // This buffer is never cleared between cases. After a long case it still holds more text than a
  // shorter one decodes to.
  WideString reused;
  for (const auto& c : cases) {
    EXPECT_EQ(table.DecodeEntities(c.in), c.out) << c.in;
    // In place, in a buffer left long by the text before.
    Utf8ToWideInto(c.in, reused);
    // The in-place form must give the same string as DecodeEntities, length included, for every
    // case above.
    table.DecodeEntitiesInPlace(reused);
    EXPECT_EQ(reused, c.out) << c.in;
  }
}

TEST_F(HtmlEntities, EncodeCases) {
  EXPECT_EQ(table.EncodeEntities("<b>", false, false), "&lt;b&gt;");
  // MarkupKept follows the second argument of the latest call, as AmpersandKept follows the third.
  EXPECT_FALSE(table.MarkupKept);
  EXPECT_EQ(table.EncodeEntities("<b>", true, false), "<b>");
  EXPECT_TRUE(table.MarkupKept);
  // With markup kept, the text inside a tag (here the title value) is left as it stands, while the
  // text between tags is still encoded.
  EXPECT_EQ(table.EncodeEntities("<a title=\"\xC3\xA9&\">\xC3\xA9&</a>", true, false),
            "<a title=\"\xC3\xA9&\">&eacute;&amp;</a>");
  // With ampersands kept, an existing &nbsp; is not encoded again, but the double quote still
  // becomes &quot;.
  EXPECT_EQ(table.EncodeEntities("x&nbsp;\"", false, true), "x&nbsp;&quot;");
  EXPECT_TRUE(table.AmpersandKept);
  EXPECT_FALSE(table.MarkupKept);  // cleared by each call
  EXPECT_EQ(table.EncodeEntities("Az09 \xC2\xA0", false, false), "Az09 &nbsp;");
  // A character with no entry, here outside the BMP, is written as its UTF-8 bytes.
  EXPECT_EQ(table.EncodeEntities("\xF0\x9F\x98\x80", false, false), "\xF0\x9F\x98\x80");
  EXPECT_EQ(table.EncodeEntities("", true, true), "");
}

TEST_F(HtmlEntities, EncodeThenDecodeGivesTheTextBack) {
  WideString all;
  // Every BMP code from 1 up, surrogates left out.
  for (uint32_t c = 1; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<WideChar>(c));
  // A character outside the BMP, and reference text that must be encoded so that it does not
  // decode to "A".
  all += u"\U0001F600&#65;";
  EXPECT_EQ(table.DecodeEntities(table.EncodeEntities(WideToUtf8(all), false, false)), all);
}

TEST_F(HtmlEntities, AddRefusesAFullTable) {
  // One Add beyond the 252 entries works and the next throws, so the table holds at most 253
  // entries.
  table.Add("extra", 1);
  EXPECT_EQ(table.Count, 253);
  EXPECT_THROW(table.Add("more", 2), Exception);
  // With Count back at 0, a name longer than ten characters is stored cut to its first ten.
  table.Count = 0;
  table.Add("abcdefghijklmn", 7);
  EXPECT_EQ(table.Entries[0].EntityName, "abcdefghij");
}
