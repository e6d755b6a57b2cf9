// The named character references of HTML 4.01 and the conversion to and from them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

struct THTMLEntity {
  AnsiString EntityName;  // at most 10 characters
  uint16_t EntityCode = 0;
};

class THTMLEntities {
 public:
  static constexpr int Capacity = 253;
  static constexpr int MaxNameLength = 10;

  THTMLEntities();

  // Adds the 252 references of HTML 4.01, by ascending code point.
  void Fill();
  // Raises when the table is full.
  void Add(const AnsiString& Name, uint16_t Code);

  // UTF-8 in, UTF-16 out. Known names and numeric references (decimal or "x" hexadecimal,
  // up to U+10FFFF) become characters; anything else is kept as written.
  WideString DecodeEntities(std::string_view S) const;
  // The same on text already in UTF-16.
  void DecodeEntitiesInPlace(WideString& W) const;
  // UTF-8 in and out; characters with an entry are written as references. KeepMarkup passes
  // tags through untouched, KeepAmpersands passes "&" through.
  AnsiString EncodeEntities(const AnsiString& S, bool KeepMarkup, bool KeepAmpersands);

  int Count = 0;
  std::array<THTMLEntity, Capacity> Entries{};
  bool AmpersandKept = false;  // set by EncodeEntities
  bool MarkupKept = false;     // set by EncodeEntities

 private:
  // The first entry named exactly Name, or -1.
  int FindName(std::u16string_view Name) const;
  // The first entry with this code, or -1.
  int FindCode(WideChar Code) const;
};

}  // namespace zirk
