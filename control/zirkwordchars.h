// Which characters belong to words, and the words of a text.
#pragma once

#include <string_view>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

// ASCII letters; from U+0080 on, every character the non-letter table does not list
// (so unassigned code points and lone surrogates count as word characters).
bool IsWordChar(WideChar Ch);
// Index of Ch in NonLetterTable, or -1.
int IndexOfNonLetter(WideChar Ch);
bool IsAsciiLetter(char Ch);

// A word: 1-based index of its first character and its number of characters.
struct TWordSpan {
  int Start = 0;
  int Length = 0;
  bool operator==(const TWordSpan&) const = default;
};

// The maximal runs of word characters, in order; LastIndex is their count minus 1.
std::vector<TWordSpan> FindWords(std::u16string_view Text, int& LastIndex);
// Clears List and adds each word of Text in UTF-8.
void SplitWords(std::u16string_view Text, std::vector<AnsiString>& List);

}  // namespace zirk
