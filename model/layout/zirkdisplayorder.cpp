/*
 * Reorders the pieces of one laid-out line (run wrap lines, images and tabs) into the order the
 * bidirectional algorithm shows them, moving their rectangles. Place and PlaceFromRight receive
 * the pieces last first, reverse them into logical order, and hand stretches to Order, which joins
 * their text, asks VisualPieceOrder for the visual sequence and re-lays the rectangles. A
 * non-paragraph parent's base direction is cached until Forget.
 */
#include "model/layout/zirkdisplayorder.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "model/base/zirklib.h"
#include "model/tree/zirkcontainers.h"
#include "model/tree/zirkitems.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

// Precondition: P is an image, or a run whose P.Line names one of its wrap lines; tabs (Line -1)
// never come here.
TRect& RectOf(const TLinePiece& P) {
  if (auto* image = NodeAs<TImageItem>(P.Item)) return image->Rect;
  return static_cast<TTextItem*>(P.Item)->Wrap.Wraps[static_cast<size_t>(P.Line)].Rect;
}

// A stretch of a line's text, read where the text lies: a gap being typed into stays where it is.
std::pair<std::u16string_view, std::u16string_view> TextOf(const TLinePiece& P) {
  const auto* text = NodeAs<TTextItem>(P.Item);
  if (!text || P.Line < 0) return {};
  const TWrapLines& wraps = text->Wrap.Wraps;
  const auto endOf = [&](size_t Line) { return static_cast<size_t>(std::max(wraps[Line].EndPos, 0)); };
  const size_t line = static_cast<size_t>(P.Line);
  return text->Wrap.Reader().Pieces(line > 0 ? endOf(line - 1) : 0, endOf(line));
}

}  // namespace

// The first run holding a strong character decides the result: a negative direction means that
// piece has none, and 1 means right to left. With no strong character at all, the result is left
// to right.
bool StartsRightToLeft(const TNode& Parent) {
  for (int i = 0; i < Parent.ChildCount(); ++i)
    if (const auto* text = NodeAs<TTextItem>(Parent.Child(i))) {
      // Read where the text lies: a gap being typed into stays where it is.
      const auto [a, b] = text->Wrap.Reader().Pieces(0, text->Wrap.TextSize());
      int direction = FirstStrongDirection(a);
      if (direction < 0) direction = FirstStrongDirection(b);
      if (direction >= 0) return direction == 1;
    }
  return false;
}

bool TDisplayOrder::BaseRightToLeft(const TNode& Parent) {
  if (const auto* paragraph = NodeAs<TParagraph>(&Parent)) return paragraph->RightToLeft;
  // Only the last parent asked is cached, so alternating parents rescan their text.
  if (BaseOf_ != &Parent) {
    BaseOf_ = &Parent;
    BaseRtl_ = StartsRightToLeft(Parent);
  }
  return BaseRtl_;
}

void TDisplayOrder::Place(std::vector<TLinePiece>& Pieces, const TNode& Parent) {
  // Tabs count only between pieces that are drawn.
  while (!Pieces.empty() && Pieces.back().Line < 0) Pieces.pop_back();
  while (!Pieces.empty() && Pieces.front().Line < 0) Pieces.erase(Pieces.begin());
  if (Pieces.size() < 2) return;
  const bool rtl = BaseRightToLeft(Parent);
  // A left-to-right line where no piece may hold right-to-left text keeps its pieces as they are.
  if (!rtl && std::none_of(Pieces.begin(), Pieces.end(), [&](const TLinePiece& P) {
        const auto [a, b] = TextOf(P);
        return MayHoldRightToLeft(a) || MayHoldRightToLeft(b);
      }))
    return;
  // The pieces came last first, so reversing them gives the logical order that Order expects.
  std::reverse(Pieces.begin(), Pieces.end());
  Order(Pieces, rtl);
}

void TDisplayOrder::PlaceFromRight(std::vector<TLinePiece>& Pieces, int64_t Left, int64_t Right) {
  std::reverse(Pieces.begin(), Pieces.end());
  for (size_t from = 0; from < Pieces.size();) {
    size_t to = from;
    while (to < Pieces.size() && Pieces[to].Line >= 0) ++to;
    if (to > from) {
      const std::span<TLinePiece> stretch(Pieces.data() + from, to - from);
      if (stretch.size() > 1) Order(stretch, true);
      int64_t low = INT64_MAX, high = INT64_MIN;
      for (const TLinePiece& piece : stretch) {
        low = std::min<int64_t>(low, RectOf(piece).Left);
        high = std::max<int64_t>(high, RectOf(piece).Right);
      }
      // Mirrors the stretch between Left and Right: with Left 0, Right 100 and a stretch spanning
      // 10..30, the shift is 60 and the stretch lands at 70..90.
      const int64_t shift = Left + Right - low - high;
      for (const TLinePiece& piece : stretch) {
        TRect& r = RectOf(piece);
        r.Left = ClampToInt(r.Left + shift);
        r.Right = ClampToInt(r.Right + shift);
      }
    }
    // Steps over the tab that ended the stretch.
    from = to + 1;
  }
}

void TDisplayOrder::Order(std::span<TLinePiece> Pieces, bool RightToLeft) {
  const size_t n = Pieces.size();
  Text_.clear();
  // Starts_ has one entry per piece plus a closing one, so each piece is one span of Text_.
  Starts_.assign(n + 1, 0);
  for (size_t k = 0; k < n; ++k) {
    Starts_[k] = Text_.size();
    if (Pieces[k].Line < 0) {
      Text_ += u'\t';
    } else if (NodeAs<TImageItem>(Pieces[k].Item)) {
      Text_ += u'\uFFFC';
    } else {
      const auto [a, b] = TextOf(Pieces[k]);
      Text_.append(a).append(b);
    }
  }
  Starts_[n] = Text_.size();
  VisualPieceOrder(Text_, Starts_, RightToLeft, Order_);
  // Tabs only part the text: the gaps they left stay where they are.
  std::erase_if(Order_, [&](size_t K) { return Pieces[K].Line < 0; });
  // Already in logical order, so nothing moves.
  if (std::is_sorted(Order_.begin(), Order_.end())) return;
  Gaps_.clear();
  const TLinePiece* before = nullptr;
  for (const TLinePiece& piece : Pieces) {
    if (piece.Line < 0) continue;
    if (before) Gaps_.push_back(int64_t{RectOf(piece).Left} - RectOf(*before).Right);
    before = &piece;
  }
  // The pieces stood left to right in logical order.
  int64_t x = RectOf(Pieces.front()).Left;
  // Rebuilds the line from its left edge in visual order, each piece keeping its width; the
  // logical gap v follows visual slot v. Example: A at 0..10 and B at 15..25, seen as B then A,
  // become B at 0..10 and A at 15..25.
  for (size_t v = 0; v < Order_.size(); ++v) {
    TRect& r = RectOf(Pieces[Order_[v]]);
    const int64_t width = int64_t{r.Right} - r.Left;
    r.Left = ClampToInt(x);
    r.Right = ClampToInt(x + width);
    x += width + (v < Gaps_.size() ? Gaps_[v] : 0);
  }
}

}  // namespace zirk
