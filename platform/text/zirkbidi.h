// Bidirectional text: the embedding levels of the Unicode bidirectional algorithm, through
// Pango (FriBidi underneath), for placing the runs of a line in the order they are seen.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zirk {

// Whether Text may hold a right-to-left character (Hebrew, Arabic and their neighbours, or
// a right-to-left mark): a quick test of the code units that reads no table. False means
// that Text is left to right or neutral throughout.
bool MayHoldRightToLeft(std::u16string_view Text);

// The direction of Text's first strong character: 1 right to left, 0 left to right, -1
// when it has none. Pango draws a piece of text in this direction.
int FirstStrongDirection(std::u16string_view Text);

// The order in which the pieces of a line are seen from left to right under the Unicode
// bidirectional algorithm, the line taken as one paragraph of the given base direction:
// piece K is Text[Starts[K], Starts[K + 1]), and Order gets the pieces' numbers. A piece is
// not split: it stands where its letters and digits stand on average (its characters, when
// it has none), and an empty piece stays after the piece before it.
void VisualPieceOrder(std::u16string_view Text, std::span<const size_t> Starts, bool RightToLeft,
                      std::vector<size_t>& Order);

}  // namespace zirk
