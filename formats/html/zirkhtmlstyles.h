// The style side of the HTML import: style frames, their inheritance, CSS lengths, and
// what a frame asks of the work font and of a paragraph.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/html/css.h"
#include "platform/zirktypes.h"

namespace zirk {

// A style frame: CSS properties (lower-case names, values as written) plus the lines
// "zirk-sele=", "zirk-class=" and "zirk-id=" naming the tag that opened it.
using TStyleFrame = TPropertyList;

// Copies into Frame (empty on entry) the lines of Parent that are inherited, then merges
// Rules over them: a rule replaces the first line of the same name or is appended.
void InheritStyle(const TStyleFrame& Parent, const TStyleFrame& Rules, TStyleFrame& Frame);
// True for a frame line that a child frame inherits.
bool IsInheritedLine(std::string_view Line);

// The style frames of the open tags; owns them. The bottom frame is never popped. Frames
// beyond MaxDepth are not made: such a push is counted and leaves the top frame in force,
// and the matching pop only uncounts it, so deep nesting costs neither time nor memory.
class TStyleStack {
 public:
  static constexpr int MaxDepth = 64;

  TStyleStack() = default;
  TStyleStack(const TStyleStack&) = delete;
  TStyleStack& operator=(const TStyleStack&) = delete;

  // A copy of Rules on an empty stack, else InheritStyle(Top, Rules); returns the top.
  TStyleFrame* PushFrame(const TStyleFrame& Rules);
  void Pop();
  // Null when the stack is empty.
  TStyleFrame* Top() const { return FFrames.empty() ? nullptr : FFrames.back().get(); }
  // From the bottom (0).
  TStyleFrame* Frames(int Index) const { return FFrames.at(static_cast<size_t>(Index)).get(); }
  int Count() const { return static_cast<int>(FFrames.size()); }
  // Pushes beyond MaxDepth that no pop has undone yet.
  int Overflow() const { return FOverflow; }

 private:
  std::vector<std::unique_ptr<TStyleFrame>> FFrames;
  int FOverflow = 0;
};

// A CSS length in screen pixels: cm, mm, in, pt, px, % of Reference; another or no unit
// counts as pixels. A text that does not start with a number gives 0.
double CSSLengthToPixels(std::string_view Text, double Reference);

// Deletes the four margin lines from Frame.
void RemoveBodyMargins(TStyleFrame& Frame);

// The largest font size (points) an imported style can ask for.
constexpr int32_t MaxImportFontSize = 1000;

// Sets the font manager's work font from Frame (the default font for no frame).
void ApplyTextStyle(const TStyleFrame* Frame);

// What a frame asks of a paragraph; an empty field leaves the paragraph's value.
struct TParagraphStyle {
  std::optional<int16_t> MarginTop, MarginBottom, MarginLeft, MarginRight;
  std::optional<int32_t> Alignment;
};
// MarginTop is left out when SkipMarginTop is set (the block before has just closed).
TParagraphStyle ReadParagraphStyle(const TStyleFrame* Frame, bool SkipMarginTop);

// True for the font-weight values that mean bold: bold, bolder and 600 to 900.
bool IsBoldWeight(std::string_view Value);

}  // namespace zirk
