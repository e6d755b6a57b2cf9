// Maps requested font family names (a CSS family list, say) to one family name to use.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

// The kind of face a family is, as other programs' generic families name it.
enum class TFontKind { Unknown, Sans, Serif, Mono };

// No installed family has a longer name: names read from files are cut to this many bytes,
// so that a name does not cost more than its text wherever it is kept or written.
inline constexpr size_t kMaxFontNameLength = 255;
// Name cut to kMaxFontNameLength bytes at the start of a UTF-8 character.
std::string_view ShortFontName(std::string_view Name);

class TFontFinder {
 public:
  // Reads the installed families once (GetFontList).
  TFontFinder();
  // Uses Families as the installed ones, in the order and spelling GetFontList gives.
  explicit TFontFinder(std::vector<AnsiString> Families);

  // Resolves a list of names split at Separator: an exact match of any name, else an
  // alias of any name, else a partial match of any name, else DefaultFamily.
  AnsiString FindFontFamily(const AnsiString& List, char Separator) const;
  // The same resolution for one name.
  AnsiString FindFont(const AnsiString& Name) const;

  // The three passes; each answers "" when it finds nothing.
  AnsiString FindExact(const AnsiString& Name) const;
  AnsiString FindAlias(const AnsiString& Name) const;
  AnsiString FindPartial(const AnsiString& Name) const;
  AnsiString FindInList(const std::vector<AnsiString>& Names) const;

  // The kind of a family: that of the sans, serif or monospace family the name is or
  // stands for as an alias, else the kind its name's words say ("DejaVu Sans Mono").
  TFontKind FontKind(const AnsiString& Name) const;

  const std::vector<AnsiString>& FamilyList() const { return FamilyList_; }
  const std::vector<AnsiString>& LowerFamilyList() const { return LowerFamilyList_; }
  const std::vector<std::pair<AnsiString, AnsiString>>& Aliases() const { return Aliases_; }
  const AnsiString& SansFamily() const { return SansFamily_; }
  const AnsiString& SerifFamily() const { return SerifFamily_; }
  const AnsiString& MonoFamily() const { return MonoFamily_; }
  const AnsiString& DefaultFamily() const { return DefaultFamily_; }

 private:
  std::vector<AnsiString> LowerFamilyList_;  // line I is line I of FamilyList_ in lower case
  std::vector<AnsiString> FamilyList_;
  std::vector<std::pair<AnsiString, AnsiString>> Aliases_;  // name, family
  // The last list resolved and its answer (the families never change after construction).
  mutable AnsiString LastList_;
  mutable char LastSeparator_ = 0;
  mutable std::optional<AnsiString> LastFound_;
  AnsiString SansFamily_ = "helvetica";
  AnsiString SerifFamily_ = "times";
  AnsiString MonoFamily_ = "courier";
  AnsiString DefaultFamily_;
};

}  // namespace zirk
