// The style side of the HTML import: style frames, their inheritance, CSS lengths, and
// what a frame asks of the work font and of a paragraph.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/html/css.h"
#include "platform/text/zirkfont.h"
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

// Appends Part to Key so that keys of different parts never read alike: its length first.
void AppendKeyPart(std::string& Key, std::string_view Part);

// What a frame asks of a paragraph; an empty field leaves the paragraph's value.
struct TParagraphStyle {
  std::optional<int16_t> MarginTop, MarginBottom, MarginLeft, MarginRight;
  std::optional<int32_t> Alignment;
};

// A frame that the stack keeps once for all tags that make the same one, with what the
// import reads from it worked out on first use: a page repeats a few frames many times.
class TStyleEntry {
 public:
  explicit TStyleEntry(TStyleFrame AFrame) : Frame(std::move(AFrame)) {}
  TStyleEntry(const TStyleEntry&) = delete;
  TStyleEntry& operator=(const TStyleEntry&) = delete;

  // Sets the font manager's work font as ApplyTextStyle(&Frame) does.
  void ApplyFont();
  // ReadParagraphStyle(&Frame, SkipMarginTop).
  const TParagraphStyle& ParagraphStyle(bool SkipMarginTop);
  // The values of the first "zirk-sele", "zirk-class" and "zirk-id" lines (empty when absent).
  const std::array<AnsiString, 3>& TagNames();

  const TStyleFrame Frame;
  // Descendant rules found for tag names below this frame, valid while the style sheets
  // stay as they were at generation ContextGeneration; an empty list when none apply.
  uint64_t ContextGeneration = 0;
  std::vector<std::pair<AnsiString, std::shared_ptr<const TStyleFrame>>> ContextRules;

 private:
  struct TFontFacts {
    int32_t Size = 0;
    AnsiString Name;
    TFontStyles Style = 0;
    int32_t Underline = 0;
    TColor Color = 0;
  };
  std::optional<TFontFacts> FFont;
  std::optional<TParagraphStyle> FParagraph[2];
  std::optional<std::array<AnsiString, 3>> FTagNames;
};
using TStyleEntryPtr = std::shared_ptr<TStyleEntry>;

// The style frames of the open tags. The bottom frame is never popped. Frames beyond
// MaxDepth are not made: such a push is counted and leaves the top frame in force, and the
// matching pop only uncounts it, so deep nesting costs neither time nor memory. Frames are
// kept by their lines and a push of the same rules onto the same frame finds its frame
// again without building it; what is kept is forgotten beyond MaxKept frames.
class TStyleStack {
 public:
  static constexpr int MaxDepth = 64;
  static constexpr size_t MaxKept = 4096;

  TStyleStack() = default;
  TStyleStack(const TStyleStack&) = delete;
  TStyleStack& operator=(const TStyleStack&) = delete;

  // A copy of Rules on an empty stack, else InheritStyle(Top, Rules); returns the top.
  const TStyleFrame* PushFrame(const TStyleFrame& Rules);
  // The same for rules the stack has kept (Keep).
  const TStyleFrame* PushEntry(const TStyleEntryPtr& Rules);
  // The kept entry with Frame's lines.
  TStyleEntryPtr Keep(const TStyleFrame& Frame);
  void Pop();
  // Null when the stack is empty.
  const TStyleFrame* Top() const { return FFrames.empty() ? nullptr : &FFrames.back()->Frame; }
  TStyleEntry* TopEntry() const { return FFrames.empty() ? nullptr : FFrames.back().get(); }
  // From the bottom (0).
  const TStyleFrame* Frames(int Index) const { return &Entry(Index)->Frame; }
  TStyleEntry* Entry(int Index) const { return FFrames.at(static_cast<size_t>(Index)).get(); }
  // The top frame's lines replaced by Frame's (nothing on an empty stack).
  void ReplaceTop(const TStyleFrame& Frame);
  int Count() const { return static_cast<int>(FFrames.size()); }
  // Pushes beyond MaxDepth that no pop has undone yet.
  int Overflow() const { return FOverflow; }

 private:
  struct TPairHash {
    size_t operator()(const std::pair<const void*, const void*>& P) const;
  };
  // A child frame made from its parent and rules; holding all three keeps the addresses
  // that key it from being reused.
  struct TInherited {
    TStyleEntryPtr Parent, Rules, Child;
  };

  std::vector<TStyleEntryPtr> FFrames;
  int FOverflow = 0;
  std::unordered_map<std::string, TStyleEntryPtr> FKept;
  std::unordered_map<std::pair<const void*, const void*>, TInherited, TPairHash> FInherited;
};

// A CSS length in screen pixels: cm, mm, in, pt, px, % of Reference; another or no unit
// counts as pixels. A text that does not start with a number gives 0.
double CSSLengthToPixels(std::string_view Text, double Reference);

// The size (unrounded) a relative font-size value asks for: the keywords xx-small to
// xx-large against medium (12), smaller, larger and inherit, and %, em, ex and rem; nothing
// for an absolute length or another value.
std::optional<double> RelativeFontSize(std::string_view Value, double Inherited);
// The work font's size for a font-size value: a relative one of Inherited, any other the
// length in points plus 2; within 1 to MaxImportFontSize.
int32_t FontSizeFromCSS(std::string_view Value, int32_t Inherited);
// Makes a relative font-size of Frame the absolute length of its size taken of Parent's
// (medium when there is no Parent or it sets none).
void ResolveFontSize(TStyleFrame& Frame, const TStyleFrame* Parent);

// Deletes the four margin lines from Frame.
void RemoveBodyMargins(TStyleFrame& Frame);

// The largest font size (points) an imported style can ask for.
constexpr int32_t MaxImportFontSize = 1000;

// Sets the font manager's work font from Frame (the default font for no frame).
void ApplyTextStyle(const TStyleFrame* Frame);

// MarginTop is left out when SkipMarginTop is set (the block before has just closed).
TParagraphStyle ReadParagraphStyle(const TStyleFrame* Frame, bool SkipMarginTop);

// True for the font-weight values that mean bold: bold, bolder and 600 to 900.
bool IsBoldWeight(std::string_view Value);

}  // namespace zirk
