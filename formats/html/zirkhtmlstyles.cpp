/*
 * Turns style frames into what the HTML import needs: inherited frames, work-font sizes, and
 * paragraph margins and alignment. TStyleStack keeps one shared TStyleEntry per distinct set of
 * lines, keyed by a length-prefixed key, in FKept. It also caches the child made from each parent
 * and rules pair in FInherited, so that repeated tags reuse frames; both maps are cleared once
 * they reach MaxKept. A relative font-size is turned into points when its frame is pushed. Each
 * entry works out its font, paragraph style and tag names on first use.
 */
#include "formats/html/zirkhtmlstyles.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "formats/html/htmlcolors.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirkascii.h"
#include "model/base/zirklib.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

// Matched as prefixes of the whole line, so "margin-top=..." and "font-weight=..." are inherited
// while "text-align=..." is not.
constexpr std::string_view InheritedPrefixes[] = {"font", "color", "margin", "display", "align"};

std::optional<int16_t> ReadMargin(const TStyleFrame& Frame, std::string_view Name) {
  const std::string_view value = Frame.ValueView(Name);
  if (value.empty()) return std::nullopt;
  // A percentage is read against a reference of 0 and so gives 0; the rounded pixels are clamped
  // into int16.
  return ClampToInt16(RoundToInt(CSSLengthToPixels(value, 0)));
}

}  // namespace

bool IsInheritedLine(std::string_view Line) {
  for (std::string_view prefix : InheritedPrefixes)
    if (Line.starts_with(prefix)) return true;
  return false;
}

void AppendKeyPart(std::string& Key, std::string_view Part) {
  const size_t size = Part.size();
  // The length goes in as raw size_t bytes, so ("ab","c") and ("a","bc") give different keys; the
  // keys are only compared with each other in memory.
  Key.append(reinterpret_cast<const char*>(&size), sizeof size);
  Key += Part;
}

void InheritStyle(const TStyleFrame& Parent, const TStyleFrame& Rules, TStyleFrame& Frame) {
  Frame.Lines.reserve(Frame.Lines.size() + Parent.Lines.size() + Rules.Lines.size());
  for (const AnsiString& line : Parent.Lines)
    if (IsInheritedLine(line)) Frame.Add(line);
  // Rules are merged after the parent's lines are in, so a rule overrides an inherited line of the
  // same name.
  for (const AnsiString& line : Rules.Lines) Frame.SetLine(line);
}

namespace {

// A key that tells frames apart by their lines.
std::string FrameKey(const TStyleFrame& Frame) {
  std::string key;
  for (const AnsiString& line : Frame.Lines) AppendKeyPart(key, line);
  return key;
}

}  // namespace

size_t TStyleStack::TPairHash::operator()(const std::pair<const void*, const void*>& P) const {
  const std::hash<const void*> h;
  return h(P.first) * 31 + h(P.second);
}

TStyleEntryPtr TStyleStack::Keep(const TStyleFrame& Frame) {
  std::string key = FrameKey(Frame);
  // A hit hands back the same entry, so every frame with these lines shares its cached font and
  // paragraph style.
  if (auto it = FKept.find(key); it != FKept.end()) return it->second;
  if (FKept.size() >= MaxKept) {
    // Frames on the stack stay alive through their own references.
    FKept.clear();
    // FInherited goes too, so no cached child outlives the FKept entry that would find its lines
    // again.
    FInherited.clear();
  }
  auto entry = std::make_shared<TStyleEntry>(Frame);
  FKept.emplace(std::move(key), entry);
  return entry;
}

const TStyleFrame* TStyleStack::PushFrame(const TStyleFrame& Rules) { return PushEntry(Keep(Rules)); }

const TStyleFrame* TStyleStack::PushEntry(const TStyleEntryPtr& Rules) {
  if (FFrames.empty()) {
    TStyleFrame frame = Rules->Frame;
    // The bottom frame has no parent, so a relative font-size resolves against medium; if
    // resolving changes nothing, the given entry itself is pushed.
    ResolveFontSize(frame, nullptr);
    FFrames.push_back(frame == Rules->Frame ? Rules : Keep(frame));
  } else if (Count() >= MaxDepth) {
    // Nothing is pushed, and Top stays the frame in force.
    ++FOverflow;
  } else {
    const TStyleEntryPtr& parent = FFrames.back();
    // Keyed by entry addresses, which stay valid because TInherited holds both entries.
    const std::pair<const void*, const void*> key(parent.get(), Rules.get());
    auto it = FInherited.find(key);
    if (it == FInherited.end()) {
      // Many parents can share one child, so this map is bounded on its own as well.
      if (FInherited.size() >= MaxKept) FInherited.clear();
      TStyleFrame frame;
      InheritStyle(parent->Frame, Rules->Frame, frame);
      ResolveFontSize(frame, &parent->Frame);
      TStyleEntryPtr child = Keep(frame);
      it = FInherited.emplace(key, TInherited{parent, Rules, std::move(child)}).first;
    }
    FFrames.push_back(it->second.Child);
  }
  return Top();
}

void TStyleStack::Pop() {
  // Overflowed pushes came last, so they are undone first; the bottom frame is never removed.
  if (FOverflow > 0)
    --FOverflow;
  else if (FFrames.size() > 1)
    FFrames.pop_back();
}

void TStyleStack::ReplaceTop(const TStyleFrame& Frame) {
  if (!FFrames.empty()) FFrames.back() = Keep(Frame);
}

void TStyleEntry::ApplyFont() {
  // The first call builds the font through ApplyTextStyle and records it; later calls reset to the
  // default and copy the five recorded fields back.
  if (!FFont) {
    ApplyTextStyle(&Frame);
    const TZirkFont& font = *FontManager->WorkFont;
    FFont = TFontFacts{font.Size, font.Name, font.Style, font.Underline, font.Color};
    return;
  }
  FontManager->ResetDefaultFont();
  TZirkFont& font = *FontManager->WorkFont;
  font.Size = FFont->Size;
  font.Name = FFont->Name;
  font.Style = FFont->Style;
  font.Underline = FFont->Underline;
  font.Color = FFont->Color;
}

const TParagraphStyle& TStyleEntry::ParagraphStyle(bool SkipMarginTop) {
  // One cached style for each value of SkipMarginTop.
  std::optional<TParagraphStyle>& style = FParagraph[SkipMarginTop ? 1 : 0];
  if (!style) style = ReadParagraphStyle(&Frame, SkipMarginTop);
  return *style;
}

const std::array<AnsiString, 3>& TStyleEntry::TagNames() {
  if (!FTagNames) {
    FTagNames.emplace();
    const std::string_view names[3] = {"zirk-sele", "zirk-class", "zirk-id"};
    for (int i = 0; i < 3; ++i) (*FTagNames)[i] = Frame.Value(names[i]);
  }
  return *FTagNames;
}

double CSSLengthToPixels(std::string_view Text, double Reference) {
  AnsiString unit;
  const double n = ParseNumber(Text, unit);
  const double dpi = ScreenDPI();
  // At 96 dpi, "12pt" gives 96*12/72 = 16 pixels and "1in" gives 96.
  if (unit == "cm") return dpi * n / 2.54;
  if (unit == "mm") return dpi * n / 25.4;
  if (unit == "%") return n * Reference / 100;
  if (unit == "in") return dpi * n;
  if (unit == "pt") return dpi * n / 72;
  return n;  // px, and any other unit
}

namespace {

// The work font's default size, which CSS calls medium.
constexpr int32_t MediumFontSize = 12;
// The step between two size keywords, and of smaller and larger, that CSS 2 suggests.
constexpr double FontSizeStep = 1.2;

int32_t ClampFontSize(int64_t Size) { return static_cast<int32_t>(std::clamp<int64_t>(Size, 1, MaxImportFontSize)); }

// The size of an absolute length: its points plus 2.
int32_t AbsoluteFontSize(std::string_view Value) {
  // Example: "10pt" converts to pixels and back to 10 points, which gives 12, the medium size.
  return ClampFontSize(int64_t(RoundToInt(CSSLengthToPixels(Value, 0) * 72 / ScreenDPI())) + 2);
}

}  // namespace

std::optional<double> RelativeFontSize(std::string_view Value, double Inherited) {
  const AnsiString value = LowerAscii(TrimBlanksView(Value));
  static constexpr std::string_view Keywords[] = {"xx-small", "x-small", "small", "medium",
                                                  "large",    "x-large", "xx-large"};
  for (int i = 0; i < 7; ++i)
    if (value == Keywords[i]) return MediumFontSize * std::pow(FontSizeStep, i - 3);
  if (value == "smaller") return Inherited / FontSizeStep;
  if (value == "larger") return Inherited * FontSizeStep;
  if (value == "inherit") return Inherited;
  AnsiString unit;
  const double n = ParseNumber(value, unit);
  // Only the first character is checked: "1.5em" goes on, while "-1em" or "em" gives nothing.
  if (value.empty() || !(value[0] == '.' || (value[0] >= '0' && value[0] <= '9'))) return std::nullopt;
  if (unit == "%") return n * Inherited / 100;
  if (unit == "em") return n * Inherited;
  if (unit == "ex") return n * Inherited / 2;  // CSS's fallback: half an em
  if (unit == "rem") return n * MediumFontSize;
  return std::nullopt;
}

int32_t FontSizeFromCSS(std::string_view Value, int32_t Inherited) {
  if (const auto relative = RelativeFontSize(Value, Inherited))
    return ClampFontSize(std::max<int64_t>(RoundToInt(std::min<double>(*relative, MaxImportFontSize)), 2));
  return AbsoluteFontSize(Value);
}

void ResolveFontSize(TStyleFrame& Frame, const TStyleFrame* Parent) {
  const std::string_view value = Frame.ValueView("font-size");
  // Only relative values are rewritten. Medium is used here just to ask whether the value is
  // relative, and an absolute or unreadable value stays as written.
  if (value.empty() || !RelativeFontSize(value, MediumFontSize)) return;
  int32_t inherited = MediumFontSize;
  if (Parent != nullptr)
    if (const std::string_view p = Parent->ValueView("font-size"); !p.empty())
      inherited = FontSizeFromCSS(p, MediumFontSize);
  // Written as the length that gives this size back: children inherit the size, not the factor.
  Frame.SetValue("font-size", std::to_string(FontSizeFromCSS(value, inherited) - 2) + "pt");
}

void RemoveBodyMargins(TStyleFrame& Frame) {
  for (std::string_view name : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
    Frame.DeleteName(name);
}

bool IsBoldWeight(std::string_view Value) {
  if (Value == "bold" || Value == "bolder") return true;
  int weight = 0;
  // Only a plain run of digits counts, so "+600", "600 " and "normal" all read as not bold.
  const auto [ptr, ec] = std::from_chars(Value.data(), Value.data() + Value.size(), weight);
  return ec == std::errc() && ptr == Value.data() + Value.size() && weight >= 600;
}

void ApplyTextStyle(const TStyleFrame* Frame) {
  FontManager->ResetDefaultFont();
  if (Frame == nullptr) return;
  TZirkFont& font = *FontManager->WorkFont;

  const std::string_view size = Frame->ValueView("font-size");
  if (!size.empty()) font.Size = FontSizeFromCSS(size, MediumFontSize);
  const std::string_view family = Frame->ValueView("font-family");
  // The family list is cut to 255 bytes before the lookup, which splits it at commas.
  if (!family.empty()) font.Name = FontManager->FontFinder->FindFontFamily(AnsiString(family.substr(0, 255)), ',');

  // The bit is set or cleared either way, so a default font's italic or bold does not survive a
  // frame that does not ask for it.
  if (Frame->ValueView("font-style") == "italic")
    font.Style |= fsItalic;
  else
    font.Style &= ~fsItalic;
  if (IsBoldWeight(Frame->ValueView("font-weight")))
    font.Style |= fsBold;
  else
    font.Style &= ~fsBold;
  font.Underline = Frame->ValueView("text-decoration") == "underline" ? 1 : 0;

  const std::string_view color = Frame->ValueView("color");
  if (!color.empty()) {
    const TColor c = HTMLToColor(color);
    // A color that cannot be read keeps the default font's color.
    if (c != NoHTMLColor) font.Color = c;
  }
}

TParagraphStyle ReadParagraphStyle(const TStyleFrame* Frame, bool SkipMarginTop) {
  TParagraphStyle style;
  if (Frame == nullptr) return style;
  if (!SkipMarginTop) style.MarginTop = ReadMargin(*Frame, "margin-top");
  style.MarginBottom = ReadMargin(*Frame, "margin-bottom");
  style.MarginLeft = ReadMargin(*Frame, "margin-left");
  style.MarginRight = ReadMargin(*Frame, "margin-right");
  const std::string_view align = Frame->ValueView("text-align");
  // Alignment codes are 0 for left, 1 for right and 2 for center; any other value leaves Alignment
  // empty.
  if (align == "right")
    style.Alignment = 1;
  else if (align == "center")
    style.Alignment = 2;
  else if (align == "left")
    style.Alignment = 0;
  return style;
}

}  // namespace zirk
