// The direction a paragraph reads in and the order in which the pieces of one of its lines
// are seen: Pango orders the characters inside one piece (a run's wrap line) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zirk {

class TNode;

// Whether the first strong character of the runs among Parent's children is right to left:
// the base direction of their paragraph.
bool StartsRightToLeft(const TNode& Parent);

// An item of a line: a run with its wrap line, an image (line 0) or a tab (line -1).
struct TLinePiece {
  TNode* Item = nullptr;
  int Line = 0;
};

// Places the pieces of a line in the order they are seen, keeping the working memory from one
// line to the next.
class TDisplayOrder {
 public:
  // Pieces: the items of one line of Parent's children, from its last, placed left to right in
  // logical order. When the line holds right-to-left text they are moved to the order of the
  // bidirectional algorithm over the line's text, with the base direction of Parent (a
  // paragraph's as the pass set it, otherwise that of Parent's first strong character). Each piece goes whole; the line keeps its start and its gaps (tabs), in
  // their places. Pieces is left in any order.
  void Place(std::vector<TLinePiece>& Pieces, const TNode& Parent);
  // Pieces (as Place takes them) of a line of a right-to-left paragraph that tabs part, laid
  // out from Left as if it read left to right, each tab having moved the pieces after it:
  // the line is turned to start at Right and run leftwards. The tabs part it into stretches
  // that stand where their mirror images stand between Left and Right, first stretch at the
  // right, and the pieces of each stretch are in the order they are seen.
  void PlaceFromRight(std::vector<TLinePiece>& Pieces, int64_t Left, int64_t Right);
  // Parents' text may have changed: their directions are found again.
  void Forget() { BaseOf_ = nullptr; }

 private:
  bool BaseRightToLeft(const TNode& Parent);
  // Pieces, which stand left to right in logical order, moved to the order they are seen in
  // a line of the given direction; gaps (tabs) stay where they are.
  void Order(std::span<TLinePiece> Pieces, bool RightToLeft);

  std::u16string Text_;
  std::vector<size_t> Starts_;
  std::vector<int64_t> Gaps_;
  std::vector<size_t> Order_;
  const TNode* BaseOf_ = nullptr;  // whose base direction BaseRtl_ is
  bool BaseRtl_ = false;
};

}  // namespace zirk
