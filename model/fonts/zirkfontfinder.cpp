/*
 * Resolves requested family names to one installed family name. The constructor keeps the
 * installed names alongside lower-cased copies at the same indices; each lookup normalises the
 * request (cut to 255 bytes, trimmed, lower-cased), compares it with the copies, and answers with
 * the installed spelling. FindInList runs the exact, alias and partial passes in that order, and
 * FindFontFamily and FindFont fall back to DefaultFamily_. FindFontFamily remembers its last list,
 * separator and answer in mutable members, so its const calls write shared state.
 */
#include "model/fonts/zirkfontfinder.h"

#include <algorithm>

#include "model/base/zirkascii.h"
#include "model/base/zirklib.h"

#include "model/fonts/zirkfontmanager.h"

namespace zirk {

namespace {

// Names and answers are short strings.
constexpr size_t kShortStringMax = 255;

AnsiString ShortString(const AnsiString& S) { return S.substr(0, kShortStringMax); }

AnsiString Normalise(const AnsiString& Name) { return LowerAscii(TrimBlanksView(ShortString(Name))); }

}  // namespace

// Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut starts a character: for a 300-byte
// name with a two-byte character at bytes 254 and 255, byte 255 is a continuation, so end becomes
// 254 and 254 bytes are kept.
std::string_view ShortFontName(std::string_view Name) {
  if (Name.size() <= kMaxFontNameLength) return Name;
  size_t end = kMaxFontNameLength;
  while (end > 0 && (static_cast<unsigned char>(Name[end]) & 0xC0) == 0x80) --end;
  return Name.substr(0, end);
}

TFontFinder::TFontFinder() : TFontFinder(GetFontList()) {}

TFontFinder::TFontFinder(std::vector<AnsiString> Families) : FamilyList_(std::move(Families)) {
  LowerFamilyList_.reserve(FamilyList_.size());
  for (const auto& family : FamilyList_) LowerFamilyList_.push_back(LowerAscii(family));
  // Alias targets are copied from the member families as they stand here, so "arial" answers
  // "helvetica".
  Aliases_ = {
      {"arial", SansFamily_},      {"times new roman", SerifFamily_}, {"courier new", MonoFamily_},
      {"sans-serif", SansFamily_}, {"serif", SerifFamily_},           {"monospace", MonoFamily_},
  };
  DefaultFamily_ = SerifFamily_;
}

AnsiString TFontFinder::FindExact(const AnsiString& Name) const {
  AnsiString name = Normalise(Name);
  for (size_t i = 0; i < LowerFamilyList_.size(); ++i)
    if (LowerFamilyList_[i] == name) return ShortString(FamilyList_[i]);
  return {};
}

AnsiString TFontFinder::FindAlias(const AnsiString& Name) const {
  AnsiString name = Normalise(Name);
  for (const auto& [alias, family] : Aliases_)
    if (alias == name) return family;
  return {};
}

AnsiString TFontFinder::FindPartial(const AnsiString& Name) const {
  AnsiString word = Normalise(Name);
  // Only the first word is matched, as a substring of any installed name, with the first in list
  // order winning: "dejavu sans" matches the first family containing "dejavu".
  word = word.substr(0, word.find(' '));
  // A blank or empty request matches nothing here.
  if (word.empty()) return {};
  for (size_t i = 0; i < LowerFamilyList_.size(); ++i)
    if (LowerFamilyList_[i].find(word) != AnsiString::npos) return ShortString(FamilyList_[i]);
  return {};
}

AnsiString TFontFinder::FindInList(const std::vector<AnsiString>& Names) const {
  // Each pass runs over the whole list before the next: an exact match of a later
  // name beats an alias of an earlier one.
  for (auto pass : {&TFontFinder::FindExact, &TFontFinder::FindAlias, &TFontFinder::FindPartial})
    for (const auto& name : Names) {
      AnsiString found = (this->*pass)(name);
      if (!found.empty()) return found;
    }
  return {};
}

TFontKind TFontFinder::FontKind(const AnsiString& Name) const {
  const AnsiString name = Normalise(Name);
  AnsiString family = FindAlias(name);
  // A name that is no alias is compared as given, so "courier" itself counts as Mono.
  if (family.empty()) family = name;
  if (family == LowerAscii(MonoFamily_)) return TFontKind::Mono;
  if (family == LowerAscii(SansFamily_)) return TFontKind::Sans;
  if (family == LowerAscii(SerifFamily_)) return TFontKind::Serif;
  // Words of a family's name, most telling first: a "Sans Mono" is monospaced.
  std::vector<AnsiString> words;
  SplitToStrings(name, ' ', words);
  const auto has = [&](std::string_view Word) { return std::find(words.begin(), words.end(), Word) != words.end(); };
  if (has("mono") || has("monospace") || has("courier")) return TFontKind::Mono;
  if (has("sans")) return TFontKind::Sans;
  if (has("serif") || has("roman") || has("times")) return TFontKind::Serif;
  return TFontKind::Unknown;
}

AnsiString TFontFinder::FindFontFamily(const AnsiString& List, char Separator) const {
  // An imported page asks for the same list at nearly every tag.
  if (LastFound_ && Separator == LastSeparator_ && List == LastList_) return *LastFound_;
  std::vector<AnsiString> names;
  SplitToStrings(ShortString(List), Separator, names);
  AnsiString found = FindInList(names);
  // Nothing in any pass gives the serif family, and that answer is cached too.
  if (found.empty()) found = DefaultFamily_;
  LastList_ = List;
  LastSeparator_ = Separator;
  LastFound_ = found;
  return found;
}

AnsiString TFontFinder::FindFont(const AnsiString& Name) const {
  AnsiString found = FindInList({Name});
  return found.empty() ? DefaultFamily_ : found;
}

}  // namespace zirk
