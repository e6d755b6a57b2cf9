/*
 * Maps HTML tag text to tag ids and reads attributes and inline style properties. Tag names are
 * looked up in HtmlTagTable through lists built once on first use, keyed by the name's first byte;
 * a closing tag gets the opening id plus HtmlClosingTagOffset. All attribute readers share one
 * walker, ForEachAttribute, which splits a tag into name and value pieces; PieceOf keeps the first
 * piece whose name matches and ValueOf strips the "=" and quotes. The other functions work on
 * plain text: collapsing blanks, turning ids back into names, and finding properties in the text
 * of a style attribute.
 */
#include "formats/html/htmltags.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "model/base/zirkascii.h"

namespace zirk {

// The order matters: LookupTag keeps it within each first-byte list, and TableName scans it front
// to back.
const std::array<THtmlTag, HtmlTagCount> HtmlTagTable = {{
    {21, "BR"}, {47, "P"}, {31, "B"}, {42, "I"}, {3, "DIV"}, {15, "SPAN"}, {17, "A"}, {23, "HR"},
    {24, "IMG"}, {41, "FONT"}, {1, "BASE"}, {2, "BODY"}, {4, "FRAME"}, {5, "FRAMESET"},
    {6, "HEAD"}, {7, "HTML"}, {8, "IFRAME"}, {9, "LINK"}, {10, "META"}, {11, "NOEMBED"},
    {12, "NOFRAMES"}, {13, "NOSCRIPT"}, {14, "SERVER"}, {16, "TITLE"}, {18, "APPLET"},
    {19, "AREA"}, {20, "BGSOUND"}, {22, "EMBED"}, {25, "MARQUEE"}, {26, "PARAM"}, {27, "SCRIPT"},
    {28, "SOUND"}, {29, "%"}, {30, "!--"}, {32, "BASEFONT"}, {33, "BIG"}, {34, "BLINK"},
    {35, "BLOCKQUOTE"}, {36, "CENTER"}, {37, "CITE"}, {38, "CODE"}, {39, "DFN"}, {40, "EM"},
    {43, "KBD"}, {44, "LISTING"}, {45, "MULTICOL"}, {46, "NOBR"}, {48, "PLAINTEXT"}, {49, "PRE"},
    {50, "S"}, {51, "SAMP"}, {52, "SMALL"}, {53, "SPACER"}, {54, "STRIKE"}, {55, "STRONG"},
    {56, "SUB"}, {57, "SUP"}, {58, "TT"}, {59, "U"}, {60, "XMP"}, {61, "H1"}, {62, "H2"},
    {63, "H3"}, {64, "H4"}, {65, "H5"}, {66, "H6"}, {67, "DD"}, {68, "DIR"}, {69, "DL"},
    {70, "DT"}, {71, "LI"}, {72, "MENU"}, {73, "OL"}, {74, "UL"}, {75, "FORM"}, {76, "INPUT"},
    {77, "LABEL"}, {78, "OPTION"}, {79, "SELECT"}, {80, "TEXTAREA"}, {81, "CAPTION"}, {82, "COL"},
    {83, "COLGROUP"}, {84, "TABLE"}, {85, "TBODY"}, {86, "TD"}, {87, "TFOOT"}, {88, "TH"},
    {89, "THEAD"}, {90, "TR"}, {91, "ACRONYM"}, {92, "ADDRESS"}, {93, "BUTTON"}, {94, "COMMENT"},
    {95, "DEL"}, {96, "FIELDSET"}, {97, "ILAYER"}, {98, "INS"}, {99, "ISINDEX"}, {100, "KEYGEN"},
    {101, "LAYER"}, {102, "LEGEND"}, {103, "MAP"}, {104, "NEXTID"}, {105, "OBJECT"}, {106, "Q"},
    {107, "STYLE"}, {108, "VAR"}, {109, "WBR"}
}};

namespace {

// Every tag of a page is looked up: the names are kept by their first byte, each list in
// the table's order, so the first entry of a name wins and nothing is copied or hashed.
int LookupTag(std::string_view Name) {
  struct TEntry {
    std::string_view Name;
    int Id;
  };
  // Built on the first call: one list per first byte, each in table order.
  static const auto byFirst = [] {
    std::array<std::vector<TEntry>, 128> lists;
    for (const auto& tag : HtmlTagTable)
      lists[static_cast<unsigned char>(tag.Name[0])].push_back({tag.Name, tag.Id});
    return lists;
  }();
  if (Name.empty()) return tagUnknown;
  // Only the first byte is folded to upper case to pick a list; the rest of the name is compared
  // by SameTextAscii after a length check, e.g. "br" picks the "B" list and matches "BR" by length
  // and text.
  const auto first = static_cast<unsigned char>(UpperAsciiChar(Name[0]));
  // A non-ASCII first byte would index past the 128 lists, so it is refused here.
  if (first >= byFirst.size()) return tagUnknown;
  for (const TEntry& tag : byFirst[first])
    if (tag.Name.size() == Name.size() && SameTextAscii(tag.Name, Name)) return tag.Id;
  return tagUnknown;
}

// The name of the first entry with this id, or null.
const char* TableName(int id) {
  for (const auto& t : HtmlTagTable)
    if (t.Id == id) return t.Name;
  return nullptr;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && IsBlankByte(s[i])) ++i;
}

struct Span {
  size_t Start = 0;
  size_t Length = 0;
};

// Walks the attributes one by one, so a name never matches inside another name, the tag
// name or a value. Blanks may surround "=", and a quoted value keeps any ">" it holds.
// Visit(name, piece) is called for each attribute until it returns true.
template <typename Visit>
void ForEachAttribute(std::string_view tag, Visit visit) {
  const size_t n = tag.size();
  size_t i = 0;
  // Leading blanks, then a "<" and the tag name, are skipped so that the tag name is never read as
  // an attribute; text without a "<" is read as attributes from its first word.
  SkipBlanks(tag, i);
  if (i < n && tag[i] == '<') {
    ++i;
    while (i < n && !IsBlankByte(tag[i]) && tag[i] != '>') ++i;
  }
  for (;;) {
    while (i < n && (IsBlankByte(tag[i]) || tag[i] == '/')) ++i;
    if (i >= n || tag[i] == '>') return;
    const size_t nameStart = i;
    ++i;  // the first byte belongs to the name even when it is "="
    while (i < n && !IsBlankByte(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
    const size_t nameEnd = i;
    size_t pieceEnd = nameEnd;
    size_t j = nameEnd;
    SkipBlanks(tag, j);
    // Without an "=" the piece is the name alone, e.g. "checked", and reading goes on from the end
    // of the name.
    if (j < n && tag[j] == '=') {
      ++j;
      SkipBlanks(tag, j);
      if (j < n && IsQuote(tag[j])) {
        // A quoted value ends at the same kind of quote, so the other kind stays inside it, e.g.
        // title='a"b'.
        size_t close = tag.find(tag[j], j + 1);
        if (close != std::string_view::npos) {
          pieceEnd = close + 1;
        } else {
          pieceEnd = n;
          if (pieceEnd > j + 1 && tag[pieceEnd - 1] == '>') --pieceEnd;  // unclosed quote
        }
      } else {
        while (j < n && !IsBlankByte(tag[j]) && tag[j] != '>') ++j;
        pieceEnd = j;
      }
      i = pieceEnd;
    }
    // The piece runs from the name to the end of the value, blanks included: for <a HREF = "x">
    // the name is "HREF" and the piece is HREF = "x".
    if (visit(tag.substr(nameStart, nameEnd - nameStart), Span{nameStart, pieceEnd - nameStart})) return;
  }
}

// The first attribute whose name matches; an empty span when none does.
template <typename Match>
Span LocateAttribute(std::string_view tag, Match nameMatches) {
  // Stays {0, 0} when nothing matches, which PieceOf turns into an empty view.
  Span found;
  ForEachAttribute(tag, [&](std::string_view name, Span piece) {
    if (!nameMatches(name)) return false;
    found = piece;
    return true;
  });
  return found;
}

// The name as written: from the second byte to the first blank, or without the first and
// last bytes when there is no blank.
std::string_view RawTagName(std::string_view TagText) {
  // Example: "<p class=x>" gives "p", "</P>" gives "/P". A blank at the first or second byte gives
  // an empty name.
  size_t blank = 0;
  while (blank < TagText.size() && !IsBlankByte(TagText[blank])) ++blank;
  if (blank < TagText.size()) return blank > 1 ? TagText.substr(1, blank - 1) : std::string_view();
  // Without a blank the last byte is dropped as the ">": "<br>" gives "br".
  return TagText.size() > 2 ? TagText.substr(1, TagText.size() - 2) : std::string_view();
}

// Whether Name (as written) is Wanted once folded to lower case.
bool IsLowerName(std::string_view Name, std::string_view Wanted) {
  // Wanted must already be lower case; only Name is folded.
  if (Name.size() != Wanted.size()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (LowerAsciiChar(Name[i]) != Wanted[i]) return false;
  return true;
}

std::string_view PieceOf(std::string_view TagText, std::string_view Name, bool KeepCase) {
  // An empty Name matches nothing, so no walk is done.
  if (Name.empty()) return {};
  const Span sp = KeepCase ? LocateAttribute(TagText, [&](std::string_view n) { return SameTextAscii(n, Name); })
                           : LocateAttribute(TagText, [&](std::string_view n) { return IsLowerName(n, Name); });
  return TagText.substr(sp.Start, sp.Length);
}

// Example: piece "href = 'a b'" gives "a b", "width=100" gives "100"; a quote left open runs to
// the end of the piece.
std::string_view ValueOf(std::string_view Piece) {
  size_t i = Piece.find('=');
  if (i == std::string_view::npos) return {};
  ++i;
  SkipBlanks(Piece, i);
  if (i < Piece.size() && IsQuote(Piece[i])) {
    const size_t close = Piece.find(Piece[i], i + 1);
    const size_t end = close == std::string_view::npos ? Piece.size() : close;
    return Piece.substr(i + 1, end - i - 1);
  }
  size_t end = i;
  while (end < Piece.size() && !IsBlankByte(Piece[end])) ++end;
  return Piece.substr(i, end - i);
}

}  // namespace

// Name is filled even when the id is unknown. Example: "</P>" gives Name "/p", LookupTag("P")
// returns 47, and the result is 177.
int ParseTagName(std::string_view TagText, AnsiString& Name) {
  const std::string_view raw = RawTagName(TagText);
  Name.resize(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) Name[i] = LowerAsciiChar(raw[i]);
  if (raw.empty()) return tagUnknown;
  if (raw[0] == '/') {
    const int open = LookupTag(raw.substr(1));
    return open != tagUnknown ? open + HtmlClosingTagOffset : tagUnknown;
  }
  return LookupTag(raw);
}

int ParseTag(std::string_view TagText, AnsiString& Attributes, AnsiString& Name) {
  Attributes.clear();
  // Blanks are collapsed first, so Attributes holds single blanks: "<a  href=x>" becomes "<a
  // href=x>", the blank is at 2, and Attributes is "href=x". The name is still read from the
  // uncollapsed TagText.
  const AnsiString s = CollapseBlanks(TagText);
  const size_t blank = s.find(' ');
  // The first and last characters ("<" and ">") are dropped unseen.
  if (blank != AnsiString::npos && blank + 2 <= s.size()) Attributes = s.substr(blank + 1, s.size() - blank - 2);
  return ParseTagName(TagText, Name);
}

AnsiString FindAttribute(std::string_view TagText, std::string_view Name) {
  // The whole piece is lowered, the value included.
  return LowerAscii(PieceOf(TagText, Name, false));
}

AnsiString FindAttributeKeepCase(std::string_view TagText, std::string_view Name) {
  return AnsiString(PieceOf(TagText, Name, true));
}

AnsiString ExtractAttributeValue(std::string_view Piece) { return AnsiString(ValueOf(Piece)); }

AnsiString GetTagAttribute(std::string_view TagText, std::string_view Name) {
  return AnsiString(ValueOf(PieceOf(TagText, Name, true)));
}

AnsiString GetTagAttributeLower(std::string_view TagText, std::string_view Name) {
  return LowerAscii(ValueOf(PieceOf(TagText, Name, false)));
}

void GetTagAttributesLower(std::string_view TagText, std::span<const std::string_view> Names,
                           std::span<AnsiString> Values) {
  // One walk over the attributes for all the names: every tag of a page asks for several.
  const size_t count = std::min({Names.size(), Values.size(), size_t{64}});
  uint64_t left = 0;  // a bit for each name not met yet
  for (size_t k = 0; k < count; ++k) {
    Values[k].clear();
    // An empty name gets no bit, so its value stays cleared.
    if (!Names[k].empty()) left |= uint64_t{1} << k;
  }
  if (left == 0) return;
  ForEachAttribute(TagText, [&](std::string_view name, Span piece) {
    for (size_t k = 0; k < count; ++k)
      if ((left >> k & 1) != 0 && IsLowerName(name, Names[k])) {
        Values[k] = LowerAscii(ValueOf(TagText.substr(piece.Start, piece.Length)));
        left &= ~(uint64_t{1} << k);
      }
    // Returning true ends the walk once every name has a value.
    return left == 0;
  });
}

AnsiString CopyFromPChar(const char* P, int Count) {
  // A null pointer or a count of zero or less gives an empty string.
  if (P == nullptr || Count <= 0) return {};
  return AnsiString(P, static_cast<size_t>(Count));
}

AnsiString CollapseBlanks(std::string_view S) {
  AnsiString r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    if (IsBlankByte(S[i])) {
      r.push_back(' ');
      while (i < S.size() && IsBlankByte(S[i])) ++i;
    } else {
      r.push_back(S[i++]);
    }
  }
  return r;
}

AnsiString TagName(int Id) {
  // An id above the offset is a closing tag. The offset itself, 130, finds no table entry and
  // gives an empty string.
  if (Id > HtmlClosingTagOffset) {
    const char* n = TableName(Id - HtmlClosingTagOffset);
    return n ? AnsiString("/") + n : AnsiString();
  }
  const char* n = TableName(Id);
  return n ? AnsiString(n) : AnsiString();
}

// Leading tabs, blanks and "<" are skipped and the name ends at a blank or ">"; the case and any
// "/" are kept, e.g. "<DIV class=x>" gives "DIV".
AnsiString ExtractTagName(const AnsiString& S) {
  size_t i = 0;
  while (i < S.size() && (S[i] == '\t' || S[i] == ' ' || S[i] == '<')) ++i;
  size_t end = i;
  while (end < S.size() && S[end] != ' ' && S[end] != '>') ++end;
  return S.substr(i, end - i);
}

AnsiString NormalizeBlanks(const AnsiString& S, bool KeepLineBreaks) {
  AnsiString s = S;
  // Tabs, and line breaks unless KeepLineBreaks is set, become blanks before collapsing.
  for (char& c : s)
    if (c == '\t' || (!KeepLineBreaks && (c == '\r' || c == '\n'))) c = ' ';
  AnsiString r;
  r.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 1 < n && s[i] == ' ' && s[i + 1] == ' ') ++i;
    if (KeepLineBreaks)
      while (i + 3 < n && s.compare(i, 4, "\r\n\r\n") == 0) i += 2;
    r.push_back(s[i++]);
  }
  return r;
}

AnsiString GetStyleProperty(const AnsiString& StyleText, const AnsiString& Name) {
  // An empty or all-blank style gives an empty result without any search.
  if (Name.empty() || TrimBlanksView(StyleText).empty()) return {};
  const AnsiString l = LowerAscii(NormalizeBlanks(StyleText, true));
  // Only a whole property name counts: "color" must not match inside "background-color".
  for (size_t at = l.find(Name); at != AnsiString::npos; at = l.find(Name, at + 1)) {
    // A match counts only at the start or after a blank, ";" or "{".
    if (at > 0 && !IsBlankByte(l[at - 1]) && l[at - 1] != ';' && l[at - 1] != '{') continue;
    size_t colon = at + Name.size();
    SkipBlanks(l, colon);
    // Blanks may come between the name and ":"; "colorx:" fails here because no ":" follows the
    // name.
    if (colon >= l.size() || l[colon] != ':') continue;
    // A declaration counts only with its closing ";".
    const size_t semi = l.find(';', colon + 1);
    // The first whole-name match without a ";" ends the search with an empty result: "color: red"
    // gives nothing, and no later match is tried.
    if (semi == AnsiString::npos) return {};
    // The text was lowered, so "Color: Red;" gives "red" for the name "color".
    return TrimBlanks(std::string_view(l).substr(colon + 1, semi - colon - 1));
  }
  return {};
}

AnsiString GetStyleLength(const AnsiString& StyleText, const AnsiString& Name, AnsiString& UnitText) {
  AnsiString v = GetStyleProperty(StyleText, Name);
  // Only values longer than two characters lose a unit, so "px" alone is kept whole; UnitText is
  // left unchanged when no unit is split off.
  if (v.size() > 2) {
    for (const char* unit : {"px", "pt"}) {
      // The unit is split off only when its first occurrence ends the value: "12px" gives "12"
      // with UnitText "px".
      if (v.find(unit) == v.size() - 2) {
        v.resize(v.size() - 2);
        UnitText = unit;
        break;
      }
    }
  }
  return v;
}

}  // namespace zirk
