// The RTF tokenizer: tokens, the control-word table, the font, colour and style tables
// and the messages it reports.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "formats/rtf/RTFPars.h"
#include "rtftest.h"

namespace zirk::test {
namespace {

struct Tok {
  int32_t Class, Major, Minor, Param;
  std::string Text;
  int32_t Kind;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.Class << "," << t.Major << "," << t.Minor << "," << t.Param << ",\"" << t.Text << "\","
            << t.Kind << "}";
}

std::vector<Tok> Tokens(std::string_view Input) {
  TBytesStream s(Input);
  TRTFParser p(&s);
  std::vector<Tok> out;
  while (p.NextToken() != rtfEOF)
    out.push_back({p.TokClass, p.TokMajor, p.TokMinor, p.TokParam, std::string(p.Text()), p.TokKind});
  return out;
}

constexpr int32_t NP = NoParameter;

TEST(RtfTokenizer, TokenTable) {
  struct Case {
    const char* Input;
    std::vector<Tok> Expected;
  };
  const std::vector<Case> cases = {
      {"\\b0", {{3, 12, 1, 0, "\\b0", 3}}},
      {"\\b", {{3, 12, 1, NP, "\\b", 3}}},
      {"\\li-360 ", {{3, 11, 7, -360, "\\li-360", 3}}},
      {"\\li-x", {{3, 11, 7, NP, "\\li-", 3}, {2, 'x', 0, NP, "x", 0}}},
      {"\\par\\b", {{3, 6, 11, NP, "\\par", 3}, {3, 12, 1, NP, "\\b", 3}}},
      {"\\par x", {{3, 6, 11, NP, "\\par", 3}, {2, 'x', 0, NP, "x", 0}}},
      {"\\'e9\\'E9\xE9", {{2, 233, 0, NP, "\\'e9", 0}, {2, 233, 0, NP, "\\'E9", 0}, {2, 233, 0, NP, "\xE9", 0}}},
      {"a\r\nb", {{2, 'a', 0, NP, "a", 0}, {2, 'b', 0, NP, "b", 0}}},
      {"\\\n", {{3, 6, 11, NP, "\\\n", 3}}},
      {"\\{\\}\\;\\\\", {{2, '{', 0, NP, "\\{", 0}, {2, '}', 0, NP, "\\}", 0}, {2, ';', 0, NP, "\\;", 0},
                          {2, '\\', 0, NP, "\\\\", 0}}},
      {"\\foo12 ", {{0, 0, 0, 12, "\\foo12", 3}}},
      {"\\^", {{0, 0, 0, NP, "\\^", 3}}},
      {"\t\\~\\*", {{3, 6, 13, NP, "\t", 0}, {3, 6, 6, NP, "\\~", 3}, {3, 6, 23, NP, "\\*", 3}}},
      {"{}", {{1, 0, 0, NP, "{", 0}, {1, 1, 0, NP, "}", 0}}},
      {"\\picwGoal5", {{3, 13, 5, 5, "\\picwGoal5", 3}}},
      // Parameters saturate instead of wrapping.
      {"\\fs99999999999", {{3, 12, 10, INT32_MAX, "\\fs99999999999", 3}}},
      {"\\li-99999999999", {{3, 11, 7, INT32_MIN, "\\li-99999999999", 3}}},
      // The raw bytes of \bin are no tokens, braces included.
      {"\\bin3 {}\\x", {{3, 13, 17, 3, "\\bin3", 3}, {2, 'x', 0, NP, "x", 0}}},
      {"\\bin2{}x", {{3, 13, 17, 2, "\\bin2", 3}, {2, 'x', 0, NP, "x", 0}}},
      // A count beyond the end of the file is no count of data: the rest is read as RTF.
      {"\\bin99 ab", {{3, 13, 17, 99, "\\bin99", 3}, {2, 'a', 0, NP, "a", 0}, {2, 'b', 0, NP, "b", 0}}},
      {"\\bin4 abcd", {{3, 13, 17, 4, "\\bin4", 3}}},
      // The end of input inside a word, an escape or after a backslash.
      {"\\'e", {{0, 0, 0, NP, "\\'e", 0}}},
      // A byte that is no hexadecimal digit ends an escape and is read again.
      {"\\'}x", {{0, 0, 0, NP, "\\'", 0}, {1, 1, 0, NP, "}", 0}, {2, 'x', 0, NP, "x", 0}}},
      {"\\'4{", {{0, 0, 0, NP, "\\'4", 0}, {1, 0, 0, NP, "{", 0}}},
      {"\\'\\b", {{0, 0, 0, NP, "\\'", 0}, {3, 12, 1, NP, "\\b", 3}}},
      {"\\", {{0, 0, 0, NP, "\\", 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.Input), c.Expected) << c.Input;

  // The token text keeps 255 bytes; the count goes on.
  const std::string longWord = "\\" + std::string(300, 'q') + "7 x";
  TBytesStream s(longWord);
  TRTFParser p(&s);
  EXPECT_EQ(p.NextToken(), rtfUnknown);
  EXPECT_EQ(p.TokKind, 3);
  EXPECT_EQ(p.TokParam, 7);
  EXPECT_EQ(p.Text().size(), 255u);
  EXPECT_EQ(p.TokTextLen, 302);
  EXPECT_EQ(p.NextToken(), rtfText);
}

TEST(RtfTokenizer, ControlWordTable) {
  ASSERT_EQ(ControlWordCount(), 285);
  int perMajor[18] = {};
  for (int i = 0; i < ControlWordCount(); ++i) {
    const TRTFControlWord& row = ControlWordTable[i];
    ++perMajor[row.Major];
    // Every name reads back as its own row's major and minor.
    const std::string input = std::string("\\") + row.Name + (std::isalpha(row.Name[0]) ? " " : "");
    const auto toks = Tokens(input);
    if (row.Name[0] == '\n' || row.Name[0] == '\r') continue;  // line ends: "\" + LF
    ASSERT_EQ(toks.size(), 1u) << row.Name;
    EXPECT_EQ(toks[0].Class, rtfControl) << row.Name;
    EXPECT_EQ(toks[0].Major, row.Major) << row.Name;
    EXPECT_EQ(toks[0].Minor, row.Minor) << row.Name;
  }
  const int expected[18] = {1, 1, 4, 38, 7, 3, 40, 2, 29, 33, 16, 41, 24, 20, 2, 4, 2, 18};
  for (int m = 0; m < 18; ++m) EXPECT_EQ(perMajor[m], expected[m]) << m;
  EXPECT_STREQ(TRTFParser::FindSpelling(6, 11)->Name, "par");
  EXPECT_STREQ(TRTFParser::FindSpelling(13, 5)->Name, "picwgoal");
  EXPECT_STREQ(TRTFParser::FindSpelling(13, 6)->Name, "pichgoal");
  EXPECT_STREQ(TRTFParser::FindSpelling(0, -1)->Name, "rtf");
  EXPECT_EQ(TRTFParser::FindSpelling(6, 99), nullptr);
  EXPECT_EQ(TRTFParser::FindSpelling(40, 0), nullptr);
  EXPECT_EQ(WordHash("par"), 'p' + 'a' + 'r');
  // Case matters.
  EXPECT_EQ(Tokens("\\PAR")[0].Class, rtfUnknown);
}

// Reads a whole document; collects errors and the groups the class handler saw.
struct ReadResult {
  std::vector<std::string> Errors;
  int Groups = 0;
  std::vector<TRTFFont> Fonts;
  std::vector<TRTFColor> Colors;
  std::vector<TRTFStyle> Styles;
};

ReadResult Read(std::string_view Input) {
  TBytesStream s(Input);
  TRTFParser p(&s);
  ReadResult r;
  p.OnParseError = [&](const std::string& m) { r.Errors.push_back(m); };
  p.SetClassHandler(rtfGroup, [&] { ++r.Groups; });
  p.ReadDocument();
  r.Fonts.assign(p.Fonts.begin(), p.Fonts.end());
  r.Colors.assign(p.Colors.begin(), p.Colors.end());
  r.Styles.assign(p.Styles.begin(), p.Styles.end());
  return r;
}

std::string FontList(const std::vector<TRTFFont>& Fonts) {
  std::string out;
  for (const auto& f : Fonts) out += std::to_string(f.Number) + ":" + std::to_string(f.Family) + ":" + f.Name + ";";
  return out;
}

TEST(RtfTokenizer, FontTables) {
  struct Case {
    const char* Input;
    const char* Fonts;  // newest first
    std::vector<std::string> Errors;
  };
  const std::vector<Case> cases = {
      {"{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times New Roman;}}", "1:1:Times New Roman;0:2:Helvetica;", {}},
      {"{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\froman Times;}", "1:1:Times;0:2:Helvetica;", {}},
      {"{\\fonttbl{\\f3\\fnil\\fcharset0\\fprq2{\\*\\panose 02020603}Caf\\'e9;{\\*\\falt Cafe}}}", "3:0:Caf\xE9;", {}},
      {"{\\fonttbl\r\n{\\f0\\fmodern Courier;}\r\n}", "0:3:Courier;", {}},
      {"{\\fonttbl x{\\f0\\fnil A;}}", "0:0:A;", {"FTErr - Cannot determine format"}},
      // An entry without its "{" is read whole, and the "}" after it ends the table.
      {"{\\fonttbl{\\f0\\fnil A;}\\f1\\fnil B;}x", "1:0:B;0:0:A;", {"FTErr - missing {"}},
      // A missing number or family word leaves the name whole.
      {"{\\fonttbl{\\fswiss X;}}", "-1000000:2:X;", {"FTErr - missing font number"}},
      {"{\\fonttbl{\\f0\\fswiss ;}}", "0:2:;", {"FTErr - missing font name"}},
      {"{\\fonttbl{\\f0 Times New Roman;}}", "0:0:Times New Roman;", {"FTErr - missing font family "}},
      {"{\\fonttbl{\\f0\\fcharset204 Arial;}}", "0:0:Arial;", {"FTErr - missing font family "}},
      // An alternative name inside the name is skipped.
      {"{\\fonttbl{\\f8\\fnil\\fcharset2 OpenSymbol{\\*\\falt Arial Unicode MS};}{\\f9\\fnil B;}}", "9:0:B;8:0:OpenSymbol;", {}},
      {"{\\fonttbl{\\f0\\fswiss Arial;}\\f1}", "1:0:;0:2:Arial;",
       {"FTErr - missing {", "FTErr - missing font family ", "FTErr - missing font name"}},
      // Cut short: reading ends without hanging.
      {"{\\fonttbl{\\f0\\fswiss Hel", "0:2:Hel;", {"FTErr - missing }"}},
      {"{\\fonttbl{\\f0", "0:0:;", {"FTErr - missing font family ", "FTErr - missing font name", "FTErr - missing }"}},
  };
  for (const Case& c : cases) {
    const ReadResult r = Read(c.Input);
    EXPECT_EQ(FontList(r.Fonts), c.Fonts) << c.Input;
    EXPECT_EQ(r.Errors, c.Errors) << c.Input;
  }
  // Character sets and code pages of the entries.
  const ReadResult sets = Read("{\\fonttbl{\\f0\\froman\\fcharset128 A;}{\\f1\\fnil\\cpg1251 B;}}");
  ASSERT_EQ(sets.Fonts.size(), 2u);
  EXPECT_EQ(sets.Fonts[1].Charset, 128);
  EXPECT_EQ(sets.Fonts[1].CodePage, 0);
  EXPECT_EQ(sets.Fonts[0].Charset, -1);
  EXPECT_EQ(sets.Fonts[0].CodePage, 1251);
  // The table's own "{" and "}" reach the group handler; the entries do not.
  EXPECT_EQ(Read("{\\rtf1{\\fonttbl{\\f0\\fswiss A;}{\\f1\\fswiss B;}}x}").Groups, 4);
}

TEST(RtfTokenizer, ColourTables) {
  auto colours = [](const ReadResult& r) {
    std::string out;
    for (const auto& c : r.Colors)
      out += std::to_string(c.Number) + "=" + std::to_string(c.Red) + "," + std::to_string(c.Green) + "," +
             std::to_string(c.Blue) + ";";
    return out;
  };
  ReadResult r = Read("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}");
  EXPECT_EQ(colours(r), "2=0,128,255;1=255,0,0;0=-1,-1,-1;");
  EXPECT_TRUE(r.Errors.empty());
  r = Read("{\\colortbl\\red1\\green2\\blue3;}");
  EXPECT_EQ(colours(r), "0=1,2,3;");
  r = Read("{\\colortbl\\blue9;\\red1 x;}");
  EXPECT_EQ(colours(r), "2=-1,-1,-1;1=1,-1,-1;0=-1,-1,9;");
  EXPECT_EQ(r.Errors, std::vector<std::string>{"CTErr - malformed entry"});
  // A truncated table ends the reading.
  r = Read("{\\colortbl;\\red1\\green2");
  EXPECT_EQ(colours(r), "1=1,2,-1;0=-1,-1,-1;");
  EXPECT_EQ(r.Errors, std::vector<std::string>{"CTErr - malformed entry"});
  // A group inside the table does not end it early.
  r = Read("{\\colortbl;{\\x}\\red5;}");
  EXPECT_EQ(colours(r).substr(0, 9), "2=5,-1,-1");
  EXPECT_EQ(r.Groups, 2);

  TBytesStream s("{\\colortbl;\\red1;\\red2;}");
  TRTFParser p(&s);
  p.ReadDocument();
  EXPECT_EQ(p.ColorByNumber(1)->Red, 1);
  EXPECT_EQ(p.ColorByNumber(-1)->Red, 2);
  EXPECT_EQ(p.ColorByNumber(3), nullptr);
}

TEST(RtfTokenizer, StyleSheets) {
  ReadResult r = Read("{\\stylesheet{\\s1\\sbasedon0\\snext2\\b\\fs28 Heading;}{Normal;}{\\s3\\qc{\\*\\x y} Body;}}");
  ASSERT_EQ(r.Styles.size(), 3u);
  EXPECT_TRUE(r.Errors.empty());
  const TRTFStyle& heading = r.Styles[2];
  EXPECT_EQ(heading.Name, "Heading");
  EXPECT_EQ(heading.Number, 1);
  EXPECT_EQ(heading.BasedOn, 0);
  EXPECT_EQ(heading.NextPar, 2);
  ASSERT_EQ(heading.Tokens.size(), 2u);
  EXPECT_EQ(heading.Tokens[1].Param, 28);
  EXPECT_EQ(r.Styles[1].Name, "Normal");
  EXPECT_EQ(r.Styles[1].Number, 0);
  EXPECT_EQ(r.Styles[1].BasedOn, 222);
  EXPECT_EQ(r.Styles[0].NextPar, 3);

  r = Read("{\\stylesheet{\\b Other;}{\\s2 ;}{\\s4 X;\\b}}");
  EXPECT_EQ(r.Errors, (std::vector<std::string>{"SSErr - missing style number", "SSErr - missing style name",
                                                 "SSErr - missing }"}));
  r = Read("{\\stylesheet \\s1 A;}}");
  EXPECT_EQ(r.Errors.front(), "SSErr - missing {");
  // Cut short.
  r = Read("{\\stylesheet{\\s1 Hea");
  EXPECT_EQ(r.Styles.size(), 1u);
}

TEST(RtfTokenizer, DispatchAndSkipping) {
  // Destinations the tokenizer reads itself; pictures and information never reach the text handler.
  TBytesStream s("{\\info{\\title x}}{\\pict\\bin2 }}ab}c{\\field{x}y}");
  TRTFParser p(&s);
  std::string text;
  int controls = 0;
  p.SetClassHandler(rtfText, [&] { text += static_cast<char>(p.TokMajor); });
  p.SetClassHandler(rtfControl, [&] { ++controls; });
  p.ReadDocument();
  EXPECT_EQ(text, "cxy");
  EXPECT_EQ(controls, 1);  // field has no reader

  std::vector<std::string> errors;
  p.OnParseError = [&](const std::string& m) { errors.push_back(m); };
  p.SetCurrentToken(7, 0, 0, NoParameter, "zz");
  p.Dispatch();
  EXPECT_EQ(errors, std::vector<std::string>{"No such class : zz"});
  p.SetCurrentToken(3, 12, 1, 5, "\\b");
  EXPECT_EQ(p.Text(), "\\b5");
  EXPECT_EQ(p.TokTextLen, 3);

  // Deep nesting is skipped without recursion.
  const std::string deep = "{\\*" + std::string(200000, '{') + std::string(200000, '}') + "}x";
  TBytesStream d(deep);
  TRTFParser q(&d);
  std::string seen;
  q.SetClassHandler(rtfControl, [&] { q.SkipCurrentGroup(); });
  q.SetClassHandler(rtfText, [&] { seen += static_cast<char>(q.TokMajor); });
  q.ReadDocument();
  EXPECT_EQ(seen, "x");
}

}  // namespace
}  // namespace zirk::test
