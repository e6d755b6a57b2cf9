// A small CSS reader: style sheets into a tree of styles, and the merged properties of an
// element with a class, an id, a pseudo-class and an enclosing element.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

// Lines of "name=value". Names are looked up without regard to ASCII case; the first line
// with a name wins.
class TPropertyList {
 public:
  int Count() const { return static_cast<int>(Lines.size()); }
  bool Empty() const { return Lines.empty(); }
  const AnsiString& operator[](int Index) const { return Lines[Index]; }
  // The text before the first "=" (empty when the line has none).
  AnsiString Name(int Index) const;
  AnsiString ValueFromIndex(int Index) const;
  int IndexOfName(std::string_view Name) const;
  // Empty when there is no such line.
  AnsiString Value(std::string_view Name) const;
  // The same without a copy; valid until the list changes.
  std::string_view ValueView(std::string_view Name) const;
  // Replaces the first line with this name in place, or appends one.
  void SetValue(std::string_view Name, std::string_view Value);
  // Replaces the first line with the same name as Line, or appends Line.
  void SetLine(const AnsiString& Line);
  void Add(const AnsiString& Line) { Lines.push_back(Line); }
  void Delete(int Index) { Lines.erase(Lines.begin() + Index); }
  void DeleteName(std::string_view Name);
  void Clear() { Lines.clear(); }
  bool operator==(const TPropertyList&) const = default;

  std::vector<AnsiString> Lines;
};

enum TCSSStyleKind : int32_t {
  skSelector = 0,     // an element name, at the top level
  skID = 1,           // "#id": at the top level, or below an element
  skClass = 2,        // ".class": at the top level, or below an element
  skPseudo = 3,       // ":pseudo", below an element, class or id
  skSubSelector = 4,  // the descendant of "a b", below the style of "a"
};

extern const std::array<const char*, 5> CSSStyleKindNames;
extern const std::array<const char*, 21> CSSUnitNames;

class TCSSStyle;

class TCSS {
 public:
  virtual ~TCSS() = default;
  // The child of this kind and name; null when there is none.
  TCSSStyle* FindChild(int32_t Kind, std::string_view Name) const;
  // Appends a child of a kind and name that no child has yet.
  TCSSStyle* AddChild(int32_t Kind, const AnsiString& Name);

  // Owned children, in the order they were made (AddChild adds them).
  std::vector<std::unique_ptr<TCSSStyle>> Styles;

 private:
  // The children by kind and name (a view of the child's own name): a sheet may hold tens
  // of thousands of rules.
  struct TKey {
    int32_t Kind;
    std::string_view Name;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& Key) const {
      return std::hash<std::string_view>()(Key.Name) ^ static_cast<size_t>(Key.Kind);
    }
  };
  std::unordered_map<TKey, TCSSStyle*, TKeyHash> Index_;
};

class TCSSStyle : public TCSS {
 public:
  TCSSStyle(int32_t Kind, const AnsiString& Name, TCSS* Parent)
      : StyleKind(Kind), StyleName(Name), ParentCSS(Parent) {}

  int32_t StyleKind;
  AnsiString StyleName;   // lower case
  TPropertyList Properties;  // lower-case names, trimmed values, one line per name
  TCSS* ParentCSS;        // the parser itself for a top-level style
};

struct TFontShorthand {
  AnsiString FontStyle;
  AnsiString FontVariant;
  AnsiString FontWeight;
  AnsiString FontSize;
  AnsiString FontLineHeight;
  AnsiString FontFamily;
};

class TCSSParser : public TCSS {
 public:
  // Adds the rules of a style sheet to the tree; each selector read is written to standard
  // output as one line. Selectors of a block left open stay selected for the next block.
  void Parse(std::string_view Text);
  // Fills Props with the properties that apply; an empty list when none do.
  void GetStyle(TPropertyList& Props, std::string_view Element, std::string_view ClassName,
                std::string_view Id, std::string_view Pseudo, std::string_view Context,
                bool ClearFirst = true) const;
  // Whether some descendant rule ("a b") is written for Element; without one, a lookup
  // with Element as its Context finds nothing.
  bool HasContext(std::string_view Element) const;
  // The tree, for diagnosis.
  void Dump(std::ostream& Out) const;
  void Dump() const;

  TCSSStyle* Current = nullptr;      // the style last found or made for a selector
  std::vector<TCSSStyle*> Selected;  // styles the next declaration block applies to; may hold nullptr

 private:
  void AddSelector(std::string_view Selector);
  void AddStyle(const AnsiString& Element, const AnsiString& ClassName, const AnsiString& Id,
                const AnsiString& Pseudo, const AnsiString& Context);
  void FindOrAddStyle(TCSS* Parent, const AnsiString& Name, int32_t Kind);
  void ParseDeclarations(std::string_view Text);

  std::unordered_set<AnsiString> ContextNames_;  // of every descendant rule made, lower case
};

// Splits the CSS font shorthand into its parts; FontFamily, FontSize and FontLineHeight keep
// their values when the shorthand does not give them.
void ParseFontShorthand(std::string_view Value, TFontShorthand& Rec);
// The index in CSSUnitNames of the unit that ends Value, or 21 when there is none.
int UnitIndex(std::string_view Value);

}  // namespace zirk
