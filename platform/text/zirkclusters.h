// Where a caret may stand in text as people read it: between extended grapheme clusters,
// so that a flag, an emoji with its skin tone or joined sequence and a letter with its
// combining marks are each one step. Offsets are UTF-16 units.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text/zirktextbreaks.h"

namespace zirk {

// A caller that hands over a window of a longer text gives this many units on each side
// of the offset where it has them: the longest character and the code point before it.
constexpr size_t ClusterReach = 2 * (kClusterLimit + 2);

// The first caret stop after I (Text.size() at the end).
size_t NextClusterBoundary(std::u16string_view Text, size_t I);
// The last caret stop before I (0 at the start).
size_t PrevClusterBoundary(std::u16string_view Text, size_t I);
// Where Backspace at I deletes back to: the last stop before I, or only the last code point
// where Pango says that is how the script is typed (a vowel sign of Devanagari, say; never
// for Latin letters, emoji or flags).
size_t BackspaceBoundary(std::u16string_view Text, size_t I);
// A caret may stand at I: never inside a surrogate pair or a cluster.
bool IsClusterBoundary(std::u16string_view Text, size_t I);

}  // namespace zirk
