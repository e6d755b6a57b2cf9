// Which of a document's three font slots a character is drawn in: Western text, Asian
// (CJK) text, or complex-script text (right-to-left and shaped scripts). Word processors
// give each slot its own font, size, weight and style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zirk {

enum class TScriptKind : uint8_t {
  Weak,     // blanks, digits, punctuation, symbols, marks: the script of the text around
  Western,
  Asian,
  Complex,
};

TScriptKind ScriptKindOf(char32_t C);

struct TScriptPiece {
  size_t Start = 0;   // UTF-16 units
  size_t Length = 0;
  TScriptKind Kind = TScriptKind::Western;  // never Weak
};

// Text cut where its script changes. A weak character goes with the text before it (Carry:
// the kind the paragraph's text so far ended in, Weak at its start); weak characters at
// the start of a paragraph go with the first script after them, or Western when none
// follows. Carry ends as the kind of the last non-weak character (unchanged when none).
std::vector<TScriptPiece> SplitByScript(std::u16string_view Text, TScriptKind& Carry);

// The kind of the last non-weak character of UTF-8 Text, or Weak when it has none.
TScriptKind LastScriptKind(std::string_view Utf8);
TScriptKind LastScriptKind(std::u16string_view Text);

}  // namespace zirk
