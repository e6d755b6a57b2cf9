/*
 * A small CSS reader that builds a tree of styles and answers lookups from it. Parse splits the
 * text into selectors and declaration blocks, skipping comments. AddSelector turns each selector
 * into a chain of styles through FindOrAddStyle and collects the chain's end in Selected, and
 * ParseDeclarations then writes the block into every selected style and clears Selected. GetStyle
 * merges the matching styles' lines into a TPropertyList, whose entries are "name=value" lines
 * with names matched regardless of ASCII case.
 */
#include "formats/html/css.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "model/base/zirkascii.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirklib.h"

namespace zirk {

// Indexed by a style's StyleKind in Dump and DumpStyle.
const std::array<const char*, 5> CSSStyleKindNames = {"Selector", "ID", "Class", "Pseudo", "SubSelector"};

// UnitIndex returns a position in this list, or its size, 21, when no unit matches.
const std::array<const char*, 21> CSSUnitNames = {"in", "cm", "mm", "pt", "pc", "px", "rem",
                                                  "em", "%", "ex", "gd", "vw", "vh", "vm",
                                                  "deg", "grad", "rad", "ms", "s", "khz", "hz"};

namespace {

constexpr size_t npos = std::string_view::npos;

// Cuts Text into tokens: a maximal run of CharSet bytes, or one byte outside it (Single).
template <typename F>
void ForEachToken(std::string_view text, std::string_view charSet, F&& f) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i + 1;
    const bool single = charSet.find(text[i]) == npos;
    if (!single)
      while (j < text.size() && charSet.find(text[j]) != npos) ++j;
    f(text.substr(i, j - i), single);
    i = j;
  }
}

const TCSSStyle* FindStyle(const TCSS* parent, int32_t kind, std::string_view name) {
  return parent == nullptr ? nullptr : parent->FindChild(kind, name);
}

void MergeProperties(const TPropertyList& source, TPropertyList& props) {
  // Each source line replaces a same-named line in props or is appended.
  for (const AnsiString& line : source.Lines) props.SetLine(line);
}

// "normal" is the default of the shorthand's parts, so it removes the property instead.
void SetShorthandPart(TPropertyList& props, std::string_view name, const AnsiString& value) {
  if (value == "normal")
    props.DeleteName(name);
  else
    props.SetValue(name, value);
}

void DumpStyle(std::ostream& out, const TCSSStyle& s, int depth) {
  // Each level indents two spaces; the kind's name and the depth follow the style name.
  const AnsiString indent(static_cast<size_t>(depth) * 2, ' ');
  out << indent << s.StyleName << ' ' << CSSStyleKindNames[s.StyleKind] << " L:" << depth << '\n';
  for (const AnsiString& line : s.Properties.Lines) out << indent << "  " << line << '\n';
  for (const auto& child : s.Styles) DumpStyle(out, *child, depth + 1);
}

}  // namespace

AnsiString TPropertyList::Name(int Index) const {
  const AnsiString& line = Lines[Index];
  const size_t eq = line.find('=');
  // A line without "=" has an empty name and an empty value; Index must be in range.
  return eq == npos ? AnsiString() : line.substr(0, eq);
}

AnsiString TPropertyList::ValueFromIndex(int Index) const {
  const AnsiString& line = Lines[Index];
  const size_t eq = line.find('=');
  return eq == npos ? AnsiString() : line.substr(eq + 1);
}

int TPropertyList::IndexOfName(std::string_view Name) const {
  // A line's name ends at its first "=", so a name holding one matches no line; else a line
  // matches when "=" follows a prefix equal to Name, and no search for the "=" is needed.
  if (Name.find('=') != npos) return -1;
  const size_t n = Name.size();
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string_view line = Lines[i];
    // "color" matches "COLOR=red" because case is ignored, but not "colors=red", because line[5]
    // must be "=".
    if (line.size() > n && line[n] == '=' && SameTextAscii(line.substr(0, n), Name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string_view TPropertyList::ValueView(std::string_view Name) const {
  const int i = IndexOfName(Name);
  // The view points into the stored line and stays valid only until Lines changes; an absent name
  // gives an empty view.
  return i < 0 ? std::string_view() : std::string_view(Lines[i]).substr(Name.size() + 1);
}

AnsiString TPropertyList::Value(std::string_view Name) const { return AnsiString(ValueView(Name)); }

void TPropertyList::SetValue(std::string_view Name, std::string_view Value) {
  AnsiString line(Name);
  line += '=';
  line += Value;
  const int i = IndexOfName(Name);
  // An existing name keeps its position, but the line takes the new spelling of the name.
  if (i >= 0)
    Lines[i] = std::move(line);
  else
    Lines.push_back(std::move(line));
}

void TPropertyList::SetLine(const AnsiString& Line) {
  const size_t eq = Line.find('=');
  // A line without "=" is never matched; it is always appended.
  const int i = eq == npos ? -1 : IndexOfName(std::string_view(Line).substr(0, eq));
  if (i >= 0)
    Lines[i] = Line;
  else
    Lines.push_back(Line);
}

void TPropertyList::DeleteName(std::string_view Name) {
  const int i = IndexOfName(Name);
  if (i >= 0) Delete(i);
}

void TCSSParser::Parse(std::string_view Text) {
  AnsiString selector, declarations;
  bool inComment = false, inBlock = false;
  ForEachToken(Text, "*/{}", [&](std::string_view tok, bool single) {
    AnsiString& current = inBlock ? declarations : selector;
    if (single) {
      if (!inComment) current += tok;
      return;
    }
    switch (tok[0]) {
      case '*':
        if (!inComment)
          current += tok;
        else if (tok == "*/")
          inComment = false;
        break;
      case '/':
        if (tok == "/*")
          inComment = true;
        else if (!inComment)
          current += tok;
        break;
      case '{':
        // Braces count even inside a comment.
        inBlock = true;
        // "h1, P.x" adds "h1" and "p.x" as separate selectors, each trimmed and lower-cased; both
        // land in Selected, so the one block fills each.
        if (selector.find(',') != npos) {
          std::vector<AnsiString> pieces;
          SplitToStrings(TrimBlanksView(selector), ',', pieces);
          for (const AnsiString& piece : pieces) AddSelector(LowerAscii(TrimBlanksView(piece)));
        } else {
          AddSelector(LowerAscii(TrimBlanksView(selector)));
        }
        selector.clear();
        break;
      case '}':
        inBlock = false;
        // The block's declarations go to every style collected since its "{", even though the
        // selector text has already been cleared.
        ParseDeclarations(TrimBlanksView(declarations));
        declarations.clear();
        break;
    }
  });
}

void TCSSParser::AddSelector(std::string_view Selector) {
  // Line breaks and tabs inside a selector separate its parts like blanks do.
  AnsiString sel(Selector);
  for (char& c : sel)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  DiagLine(sel);
  if (sel.empty()) return;
  // The mark makes the final name pass through the "=" case, which also adds the style: "ul li"
  // gives element "ul" at the blank and context "li" at the mark, so AddStyle("ul", "", "", "",
  // "li"); "a:hover" gives element "a" and pseudo "hover".
  if (sel.back() != '=') sel += '=';  // end mark

  enum { stElement, stClass, stId, stDescendant, stPseudo } state = stElement;
  AnsiString word, element, className, id, pseudo, context;
  ForEachToken(sel, " #.:=", [&](std::string_view tok, bool single) {
    if (single) {
      word += tok;
      return;
    }
    const auto storeName = [&] {
      if (state == stElement) element = word;
      else if (state == stClass) className = word;
      else if (state == stId) id = word;
    };
    switch (tok[0]) {
      case ' ':
        storeName();
        state = stDescendant;
        break;
      case '#':
        if (state == stElement) element = word;
        state = stId;
        break;
      case '.':
        if (state == stElement) element = word;
        state = stClass;
        break;
      case ':':
        storeName();
        state = stPseudo;
        break;
      case '=':
        storeName();
        if (state == stDescendant) context = word;
        else if (state == stPseudo) pseudo = word;
        state = stElement;
        AddStyle(element, className, id, pseudo, context);
        break;
    }
    word.clear();
  });
}

void TCSSParser::AddStyle(const AnsiString& Element, const AnsiString& ClassName, const AnsiString& Id,
                          const AnsiString& Pseudo, const AnsiString& Context) {
  // A selector with no element, class or id leaves Current null, and that null goes into Selected;
  // ParseDeclarations skips null entries.
  Current = nullptr;
  bool found = true;
  // "p.x" makes a top-level "p" with class "x" beneath it, while a bare ".x" or "#y" is a
  // top-level class or id; pseudo and context then hang beneath whichever style was reached last.
  if (!TrimBlanksView(Element).empty()) {
    FindOrAddStyle(nullptr, Element, skSelector);
    if (!ClassName.empty())
      FindOrAddStyle(Current, ClassName, skClass);
    else if (!Id.empty())
      FindOrAddStyle(Current, Id, skID);
  } else if (!TrimBlanksView(ClassName).empty()) {
    FindOrAddStyle(nullptr, ClassName, skClass);
  } else if (!TrimBlanksView(Id).empty()) {
    FindOrAddStyle(nullptr, Id, skID);
  } else {
    found = false;  // only a pseudo-class or a context: selects nothing
  }
  if (found) {
    if (!Pseudo.empty()) FindOrAddStyle(Current, Pseudo, skPseudo);
    if (!Context.empty()) FindOrAddStyle(Current, Context, skSubSelector);
  }
  Selected.push_back(Current);
}

TCSSStyle* TCSS::FindChild(int32_t Kind, std::string_view Name) const {
  const auto it = Index_.find(TKey{Kind, Name});
  return it == Index_.end() ? nullptr : it->second;
}

TCSSStyle* TCSS::AddChild(int32_t Kind, const AnsiString& Name) {
  // The index key takes its name from the stored style, not from the argument.
  auto* style = Styles.emplace_back(std::make_unique<TCSSStyle>(Kind, Name, this)).get();
  Index_.emplace(TKey{Kind, style->StyleName}, style);
  return style;
}

void TCSSParser::FindOrAddStyle(TCSS* Parent, const AnsiString& Name, int32_t Kind) {
  // A null Parent means the top level, the parser itself.
  TCSS* parent = Parent ? Parent : this;
  Current = parent->FindChild(Kind, Name);
  if (Current) return;
  Current = parent->AddChild(Kind, Name);
  // Context names are also kept lower-cased in a flat set, so HasContext can answer without
  // walking the tree.
  if (Kind == skSubSelector) ContextNames_.insert(LowerAscii(Name));
}

bool TCSSParser::HasContext(std::string_view Element) const {
  return !ContextNames_.empty() && ContextNames_.contains(LowerAscii(Element));
}

void TCSSParser::ParseDeclarations(std::string_view Text) {
  // An empty block still consumes Selected, so its styles get no properties and the next block
  // starts empty.
  if (Text.empty()) {
    Selected.clear();
    return;
  }
  AnsiString text(Text);
  // The closing ";" makes the last declaration store: "color: red" becomes "color: red;".
  if (text.back() != ';') text += ';';
  // Name and value last across the passes and declarations of the block, so a declaration
  // without ":" takes the value read last.
  AnsiString name, value;
  TFontShorthand font;
  // The whole block is parsed again for each selected style, so every style receives the same
  // lines.
  for (TCSSStyle* style : Selected) {
    bool inValue = false;
    ForEachToken(text, ":;", [&](std::string_view tok, bool single) {
      if (single) {
        (inValue ? value : name) += tok;
      } else if (tok[0] == ':') {
        inValue = true;
        value.clear();
      } else {
        if (style) {
          const AnsiString n = TrimBlanks(LowerAscii(name));
          const AnsiString v = TrimBlanks(value);
          TPropertyList& props = style->Properties;
          // "font: italic bold 12px/14px Arial" sets font-style italic, font-weight bold,
          // font-size 12px, line-height 14px and font-family Arial, and removes any font-variant
          // line, since that part is "normal".
          if (n == "font") {
            ParseFontShorthand(v, font);
            SetShorthandPart(props, "font-style", font.FontStyle);
            SetShorthandPart(props, "font-variant", font.FontVariant);
            SetShorthandPart(props, "font-weight", font.FontWeight);
            SetShorthandPart(props, "font-size", font.FontSize);
            if (!font.FontLineHeight.empty()) SetShorthandPart(props, "line-height", font.FontLineHeight);
            SetShorthandPart(props, "font-family", font.FontFamily);
          } else {
            // The name is lower-cased and both sides trimmed; a repeated property overwrites its
            // earlier line in place.
            props.SetValue(n, v);
          }
        }
        inValue = false;
        name.clear();
      }
    });
  }
  Selected.clear();
}

void TCSSParser::GetStyle(TPropertyList& Props, std::string_view Element, std::string_view ClassName,
                          std::string_view Id, std::string_view Pseudo, std::string_view Context,
                          bool ClearFirst) const {
  // Without ClearFirst, the found lines are merged over what Props already holds.
  if (ClearFirst) Props.Clear();
  const AnsiString element = LowerAscii(Element), className = LowerAscii(ClassName), id = LowerAscii(Id),
                   pseudo = LowerAscii(Pseudo), context = LowerAscii(Context);
  // The pseudo and context lookups at the end search beneath whatever the last lookup found, which
  // may be a class, the element or nothing.
  const TCSSStyle* cursor = nullptr;  // what the last lookup found
  const auto lookup = [&](const TCSS* parent, int32_t kind, const AnsiString& name) {
    cursor = FindStyle(parent, kind, name);
    return cursor;
  };
  // A context that has no rule of its own empties everything merged before it.
  const auto mergeContext = [&] {
    if (const TCSSStyle* s = lookup(cursor, skSubSelector, context))
      MergeProperties(s->Properties, Props);
    else
      Props.Clear();
  };

  // With element "p" and class "x", the lines of ".x" merge first, then those of "p" unless a
  // context is given, then those of "p.x"; each later merge overrides same-named earlier lines.
  if (!element.empty()) {
    if (!className.empty()) {
      if (const TCSSStyle* s = lookup(this, skClass, className)) {
        MergeProperties(s->Properties, Props);
        if (!context.empty()) mergeContext();
      }
    }
    const TCSSStyle* elementStyle = lookup(this, skSelector, element);
    if (elementStyle && context.empty()) MergeProperties(elementStyle->Properties, Props);
    if (!className.empty() && elementStyle)
      if (const TCSSStyle* s = lookup(elementStyle, skClass, className)) MergeProperties(s->Properties, Props);
  } else if (!className.empty()) {
    // Without an element, a class or id style replaces Props outright instead of merging.
    if (const TCSSStyle* s = lookup(this, skClass, className)) Props = s->Properties;
  } else if (!id.empty()) {
    if (const TCSSStyle* s = lookup(this, skID, id)) Props = s->Properties;
  }
  if (!pseudo.empty() && cursor)
    if (const TCSSStyle* s = lookup(cursor, skPseudo, pseudo)) MergeProperties(s->Properties, Props);
  if (!context.empty() && cursor) mergeContext();
}

void TCSSParser::Dump(std::ostream& Out) const {
  // Top-level names come first, then each top-level tree with its children indented.
  Out << "\tTOP LEVEL\n";
  for (const auto& s : Styles) Out << s->StyleName << ' ' << CSSStyleKindNames[s->StyleKind] << '\n';
  Out << "\n/TOP LEVEL\n";
  for (const auto& s : Styles) {
    Out << "----------------------------------------\n";
    DumpStyle(Out, *s, 0);
  }
}

void TCSSParser::Dump() const {
  std::ostringstream out;
  Dump(out);
  // The text goes to the diagnostic sink line by line.
  DiagLines(out.str());
}

void ParseFontShorthand(std::string_view Value, TFontShorthand& Rec) {
  AnsiString value = TrimBlanks(Value);
  // The trailing ";" flushes the last word.
  if (value.empty() || value.back() != ';') value += ';';

  std::vector<AnsiString> words;
  AnsiString word;
  bool inQuote = false;
  ForEachToken(value, " \";", [&](std::string_view tok, bool single) {
    if (single) {
      word += tok;
    } else if (tok[0] == '"') {
      inQuote = !inQuote;
      // A quote run holding ";" ends a quoted last word: "12px \"Times New Roman\"" gives the
      // words "12px" and "Times New Roman", without the quotes.
      if (tok.find(';') != npos) words.push_back(word);
    } else {
      if (inQuote) {
        word += tok;
      } else {
        words.push_back(word);
        word.clear();
      }
      if (tok.find('"') != npos) inQuote = !inQuote;
    }
  });

  // Each of the three keeps the first keyword of its kind found among the leading words.
  Rec.FontStyle = Rec.FontVariant = Rec.FontWeight = "normal";
  // With a single word, FontFamily and FontSize are not set and keep what Rec already held.
  if (words.size() > 1) {
    Rec.FontFamily = words.back();
    words.pop_back();
    Rec.FontSize = words.back();
    words.pop_back();
  }
  const auto isOneOf = [](const AnsiString& w, std::initializer_list<const char*> list) {
    for (const char* e : list)
      if (w == e) return true;
    return false;
  };
  for (const AnsiString& raw : words) {
    const AnsiString w = TrimBlanks(LowerAscii(raw));
    if (Rec.FontStyle == "normal" && isOneOf(w, {"italic", "oblique"})) Rec.FontStyle = w;
    if (Rec.FontVariant == "normal" && isOneOf(w, {"small-caps"})) Rec.FontVariant = w;
    if (Rec.FontWeight == "normal" &&
        isOneOf(w, {"bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"}))
      Rec.FontWeight = w;
  }
  const size_t slash = Rec.FontSize.find('/');
  if (slash != npos) {
    // The line height is the text after "/", at most 255 characters, and the size keeps the text
    // before it.
    Rec.FontLineHeight = Rec.FontSize.substr(slash + 1, 255);
    Rec.FontSize.resize(slash);
  }
}

int UnitIndex(std::string_view Value) {
  const AnsiString v = LowerAscii(Value);
  size_t start = v.size();
  // Letters, blanks and "%" are taken from the end, at most 10: "12PX" gives "px", index 5; "50%"
  // gives "%", index 8; "12" gives no unit, so 21.
  while (start > 0 && v.size() - start < 10) {
    const char c = v[start - 1];
    if (c != ' ' && c != '%' && !(c >= 'a' && c <= 'z')) break;
    --start;
  }
  const std::string_view unit = TrimBlanksView(std::string_view(v).substr(start));
  for (size_t i = 0; i < CSSUnitNames.size(); ++i)
    if (unit == CSSUnitNames[i]) return static_cast<int>(i);
  return static_cast<int>(CSSUnitNames.size());
}

}  // namespace zirk
