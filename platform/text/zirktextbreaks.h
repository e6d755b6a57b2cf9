// Where characters as a reader sees them (grapheme clusters: a flag, an emoji with its
// skin tone or joined by ZWJ, a letter with its combining marks) begin in a text, and
// where a line may break in it, as Pango draws and breaks the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zirk {

bool ExtendsClusterAbove(char32_t C);
// Whether C may continue the character before it: a combining mark, a joiner, a
// variation selector, a skin tone, a regional indicator, a Hangul vowel or final jamo, a
// tag. Nothing below U+0300 does, so plain text is answered without a lookup.
inline bool ExtendsCluster(char32_t C) { return C >= 0x300 && ExtendsClusterAbove(C); }

bool StandsAloneAbove(char32_t C);
// The one rule of where characters (grapheme clusters) may begin: a character certainly
// ends between two code points that both stand alone, which never join a neighbour into
// one character. Everything below the combining marks stands alone, CR included, so text of
// such characters steps by code points without asking Pango; marks, joiners, modifiers,
// regional indicators, Hangul and the letters that prepend or attach are left to Pango.
inline bool StandsAlone(char32_t C) { return C < 0x300 || StandsAloneAbove(C); }

// The one limit: a character holds at most this many code points after its first. Past it
// (hundreds of marks on one letter, a joined emoji of thousands of parts) each code point
// is a character of its own for the caret, measuring and drawing, so that such text costs
// what ordinary text costs.
inline constexpr size_t kClusterLimit = 32;

// Whether C belongs to a script written without blanks between its words (Han, kana,
// Thai, Lao, Khmer, Myanmar, Yi, their punctuation and full-width forms): lines break
// between its letters.
inline bool BreaksWithinWords(char32_t C) {
  return (C >= 0x0E00 && C <= 0x0EFF) || (C >= 0x1000 && C <= 0x109F) || (C >= 0x1780 && C <= 0x17FF) ||
         (C >= 0x2E80 && C <= 0xA4CF && !(C >= 0x3130 && C <= 0x318F)) || (C >= 0xF900 && C <= 0xFAFF) ||
         (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFFEF) || (C >= 0x20000 && C <= 0x3FFFF);
}

// Whether C belongs to a script whose letters take their forms from their neighbours
// (Arabic, Syriac, N'Ko, Mandaic and their presentation forms): a word of them is shaped,
// and so measured, as a whole.
inline bool JoinsNeighbours(char32_t C) {
  return (C >= 0x0600 && C <= 0x08FF) || (C >= 0xFB50 && C <= 0xFDFF) || (C >= 0xFE70 && C <= 0xFEFE);
}

// Flags for each offset 0 .. Text.size() of a text.
enum : uint8_t {
  kCharacterStart = 1,  // a character (grapheme cluster) begins here, or the text ends
  kLineBreakBefore = 2,  // a line may break here
};
// The flags of Text, computed once for the text last asked about on this thread: a caller
// that walks a text unit by unit asks for the same text again and again. A lone surrogate
// counts as a character of its own. Valid until the next call on this thread.
const std::vector<uint8_t>& TextBoundaries(std::u16string_view Text);

}  // namespace zirk
