/*
 * Splits UTF-16 text into words, each a run of characters that are ASCII letters or non-ASCII
 * characters absent from NonLetterTable. FindWords returns 1-based start and length pairs, and
 * SplitWords converts each span to UTF-8.
 */
#include "control/zirkwordchars.h"

#include <algorithm>

#include "control/zirknonletters.h"
#include "model/base/zirkutf.h"

namespace zirk {

// Checks the table's ends at compile time; lower_bound below also relies on the table being sorted
// ascending.
static_assert(NonLetterTable.front() == 0x0000 && NonLetterTable.back() == 0xFFFD);

int IndexOfNonLetter(WideChar Ch) {
  const auto it = std::lower_bound(NonLetterTable.begin(), NonLetterTable.end(), Ch);
  return it != NonLetterTable.end() && *it == Ch ? static_cast<int>(it - NonLetterTable.begin()) : -1;
}

bool IsAsciiLetter(char Ch) { return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z'); }

bool IsWordChar(WideChar Ch) {
  // In ASCII, digits, the underscore and the apostrophe all end a word.
  if (Ch < 128) return IsAsciiLetter(static_cast<char>(Ch));
  return IndexOfNonLetter(Ch) < 0;
}

std::vector<TWordSpan> FindWords(std::u16string_view Text, int& LastIndex) {
  std::vector<TWordSpan> words;
  words.reserve(50);
  size_t start = 0;  // 0-based here, 1-based in the result
  for (size_t i = 0; i < Text.size(); ++i) {
    if (IsWordChar(Text[i])) continue;
    // Example: "ab, cd" gives the spans (1,2) and (5,2) with LastIndex 1; text with no word gives
    // LastIndex -1.
    if (i > start) words.push_back({static_cast<int>(start + 1), static_cast<int>(i - start)});
    start = i + 1;
  }
  if (start < Text.size())
    words.push_back({static_cast<int>(start + 1), static_cast<int>(Text.size() - start)});
  LastIndex = static_cast<int>(words.size()) - 1;
  return words;
}

void SplitWords(std::u16string_view Text, std::vector<AnsiString>& List) {
  List.clear();
  int last = 0;
  for (const TWordSpan& w : FindWords(Text, last))
    List.push_back(WideToUtf8(Text.substr(static_cast<size_t>(w.Start - 1), static_cast<size_t>(w.Length))));
}

}  // namespace zirk
