/*
 * Keeps a self-drawn control's two pixel scroll bars and its caret through the window host, and
 * routes the host's events to overridable handlers. The mode table decides whether each bar is
 * shown, with the automatic modes following the needed flags. Every position change goes through
 * SetPos, which clamps the position, passes the info to the host and invalidates; for the
 * horizontal bar it also calls HorzScrolled. The file also builds the ruler's marker bitmaps from
 * character pictures during static initialisation.
 */
#include "control/zirkscrollingcontrol.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>


namespace zirk {

namespace {

// Shown flags of the horizontal and the vertical bar per mode; automatic modes use the
// needed flags.
enum TBarRule { brHidden, brShown, brNeeded };
// Indexed by the TScrollStyle ordinal, then by bar: 0 horizontal, 1 vertical.
constexpr std::array<std::array<TBarRule, 2>, 7> BarRules = {{
    {brHidden, brHidden},  // ssNone
    {brShown, brHidden},   // ssHorizontal
    {brHidden, brShown},   // ssVertical
    {brShown, brShown},    // ssBoth
    {brNeeded, brHidden},  // ssAutoHorizontal
    {brHidden, brNeeded},  // ssAutoVertical
    {brNeeded, brNeeded},  // ssAutoBoth
}};

TBarRule RuleOf(TScrollStyle Mode, int Bar) {
  // Modes outside the table hide both bars.
  if (Mode < ssNone || Mode > ssAutoBoth) return brHidden;
  return BarRules[static_cast<size_t>(Mode)][static_cast<size_t>(Bar)];
}

bool IsShown(TScrollStyle Mode, int Bar, bool Needed) {
  const TBarRule r = RuleOf(Mode, Bar);
  return r == brShown || (r == brNeeded && Needed);
}

// Pos within [0, maximum - page]; the bound in 64 bits, so a page beyond the range pins 0.
int Clamp(const TScrollInfo& Info, int Pos) {
  // Example: Max 1000 with Page 100 allows 0..900, so 950 becomes 900 and -5 becomes 0; a Page
  // larger than Max makes the bound negative, which pins the position to 0.
  const int64_t bound = int64_t{Info.Max} - int64_t{Info.Page};
  int64_t p = Pos > bound ? bound : Pos;
  return static_cast<int>(std::max<int64_t>(p, 0));
}

}  // namespace

TScrollingControl::TScrollingControl(TControlHost& AHost) : Host(AHost) {
  VertScrollInfo = TScrollInfo{0, 1000, 100, 0, 0};
  HorzScrollInfo = VertScrollInfo;
  Host.SetEvents(this);
}

TScrollingControl::~TScrollingControl() {
  // The caret goes first, then the host is detached so it stops calling into this object.
  RemoveCaret();
  Host.SetEvents(nullptr);
}

void TScrollingControl::ApplyScrollBars(TScrollStyle Mode, bool Force) {
  // Force reapplies an unchanged mode, which happens when the window is created or when a needed
  // flag changes under an automatic mode.
  if (Mode == ScrollBars && !Force) return;
  // A mode outside the table changes no bar, but is stored.
  if (Mode >= ssNone && Mode <= ssAutoBoth) {
    Host.ShowScrollBar(TScrollBarKind::sbHorizontal, IsShown(Mode, 0, HorzBarNeeded));
    Host.ShowScrollBar(TScrollBarKind::sbVertical, IsShown(Mode, 1, VertBarNeeded));
  }
  ScrollBars = Mode;
  // Refreshing re-clamps each shown bar against its current range.
  RefreshHorzBar();
  RefreshVertBar();
}

void TScrollingControl::SetHorzBarNeeded(bool Value) {
  // The bars are reapplied only when the window exists, the flag really changes and the mode is
  // automatic for that bar; the flag is stored first so that ApplyScrollBars sees the new value.
  if (FHandleAllocated && Value != HorzBarNeeded && (ScrollBars == ssAutoHorizontal || ScrollBars == ssAutoBoth)) {
    HorzBarNeeded = Value;
    ApplyScrollBars(ScrollBars, true);
  }
  HorzBarNeeded = Value;
}

void TScrollingControl::SetVertBarNeeded(bool Value) {
  if (FHandleAllocated && Value != VertBarNeeded && (ScrollBars == ssAutoVertical || ScrollBars == ssAutoBoth)) {
    VertBarNeeded = Value;
    ApplyScrollBars(ScrollBars, true);
  }
  VertBarNeeded = Value;
}

bool TScrollingControl::HorzBarShown() const { return IsShown(ScrollBars, 0, HorzBarNeeded); }
bool TScrollingControl::VertBarShown() const { return IsShown(ScrollBars, 1, VertBarNeeded); }

void TScrollingControl::RefreshHorzBar() {
  // A hidden bar keeps its stored position, which is neither clamped nor passed to the host.
  if (HorzBarShown()) SetHorzPos(HorzScrollInfo.Pos);
}

void TScrollingControl::RefreshVertBar() {
  if (VertBarShown()) SetVertPos(VertScrollInfo.Pos);
}

void TScrollingControl::SetPos(TScrollBarKind Bar, TScrollInfo& Info, int Pos) {
  Info.Pos = Clamp(Info, Pos);
  Host.SetScrollInfo(Bar, Info, true);
  Invalidate();
  if (Bar == TScrollBarKind::sbHorizontal) HorzScrolled();
}

void TScrollingControl::SetVertPos(int Pos) { SetPos(TScrollBarKind::sbVertical, VertScrollInfo, Pos); }
void TScrollingControl::SetHorzPos(int Pos) { SetPos(TScrollBarKind::sbHorizontal, HorzScrollInfo, Pos); }

void TScrollingControl::SetVertPosition(int Value) {
  VertScrollInfo.Pos = Value;
  RefreshVertBar();
}

void TScrollingControl::SetHorzPosition(int Value) {
  HorzScrollInfo.Pos = Value;
  RefreshHorzBar();
  // HorzScrolled runs even while the bar is hidden; while the bar is shown, SetPos has already
  // called it once.
  HorzScrolled();
}

void TScrollingControl::PlaceCaret() {
  // Removing first keeps a single caret, and the host gets the caret's size before its position.
  RemoveCaret();
  Host.CreateCaret(CaretWidth, CaretHeight);
  CaretShown = true;
  Host.SetCaretPos(CaretX, CaretY);
  Host.ShowCaret();
}

void TScrollingControl::RemoveCaret() {
  if (CaretShown) Host.DestroyCaret();
  CaretShown = false;
}

void TScrollingControl::CreateWnd() {
  FHandleAllocated = true;
  ApplyScrollBars(ScrollBars, true);
  RefreshHorzBar();
  RefreshVertBar();
}

void TScrollingControl::HandleScroll(TScrollBarKind Bar, TScrollInfo& Info, int Code, int Pos) {
  // Line and page codes move by LineStep and PageStep pixels, and thumb codes take Pos as given.
  // SB_BOTTOM asks for Max, and Clamp reduces that to Max minus the page.
  switch (Code) {
    case SB_LINEUP: SetPos(Bar, Info, Info.Pos - LineStep); break;
    case SB_LINEDOWN: SetPos(Bar, Info, Info.Pos + LineStep); break;
    case SB_PAGEUP: SetPos(Bar, Info, Info.Pos - PageStep); break;
    case SB_PAGEDOWN: SetPos(Bar, Info, Info.Pos + PageStep); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: SetPos(Bar, Info, Pos); break;
    case SB_TOP: SetPos(Bar, Info, 0); break;
    case SB_BOTTOM: SetPos(Bar, Info, Info.Max); break;
    default: break;  // none, end of scrolling and unknown codes
  }
}

void TScrollingControl::HandleVertScroll(int Code, int Pos) {
  HandleScroll(TScrollBarKind::sbVertical, VertScrollInfo, Code, Pos);
}

void TScrollingControl::HandleHorzScroll(int Code, int Pos) {
  HandleScroll(TScrollBarKind::sbHorizontal, HorzScrollInfo, Code, Pos);
}

void TScrollingControl::HostScroll(TScrollBarKind Bar, int Code, int Pos) {
  if (Bar == TScrollBarKind::sbVertical)
    HandleVertScroll(Code, Pos);
  else
    HandleHorzScroll(Code, Pos);
}

bool TScrollingControl::DoMouseWheel(TShiftState, int WheelDelta, TPoint) {
  // The delta is subtracted, so a positive delta scrolls up; the sum is computed in 64 bits and
  // clamped into int before SetPos clamps it to the range.
  SetVertPos(static_cast<int>(std::clamp<int64_t>(int64_t{VertPosition()} - WheelDelta, INT32_MIN, INT32_MAX)));
  return true;
}

void TScrollingControl::DoEnter() { PlaceCaret(); }
void TScrollingControl::DoExit() { RemoveCaret(); }

void TScrollingControl::Repaint() {
  Host.Invalidate();
  Host.Update();
}

void TScrollingControl::Paint(TCanvas&, const TRect&) {}
bool TScrollingControl::KeyDown(uint16_t&, TShiftState) { return false; }
void TScrollingControl::UTF8KeyPress(std::string&) {}
void TScrollingControl::MouseDown(TMouseButton, TShiftState, int, int) {}
void TScrollingControl::MouseMove(TShiftState, int, int) {}
void TScrollingControl::MouseUp(TMouseButton, TShiftState, int, int) {}
void TScrollingControl::DblClick() {}
void TScrollingControl::Resize() {}

void TScrollingControl::HostTextInput(const std::string& Utf8) {
  // One call per character: a character's bytes are its lead byte and the continuation
  // bytes after it.
  size_t i = 0;
  while (i < Utf8.size()) {
    size_t j = i + 1;
    while (j < Utf8.size() && (static_cast<unsigned char>(Utf8[j]) & 0xC0) == 0x80) ++j;
    std::string key = Utf8.substr(i, j - i);
    UTF8KeyPress(key);
    i = j;
  }
}

// ---- marker bitmaps ----

TBitmap RulerLeftMarker;
TBitmap RulerRightMarker;
TBitmap RulerFirstLineMarker;
TBitmap RulerTabMarker;

namespace {

// K black outline, D dark shade, F face, W highlight, B the light grey surround.
uint32_t GreyOf(char C) {
  switch (C) {
    case 'K': return 0;
    case 'D': return 131;
    case 'F': return 196;
    case 'W': return 255;
    // Any other letter gives the light grey surround.
    default: return 233;
  }
}

// The width comes from the first row and pixels are appended row by row as opaque greys, so every
// row has to be as long as the first.
void FillMarker(TBitmap& Bitmap, std::initializer_list<std::string_view> Rows) {
  TRasterImage image;
  image.Height = static_cast<int>(Rows.size());
  image.Width = static_cast<int>(Rows.begin()->size());
  for (std::string_view row : Rows)
    for (char c : row) {
      const uint32_t g = GreyOf(c);
      image.Pixels.push_back(0xFF000000u | g << 16 | g << 8 | g);
    }
  Bitmap.FromRaster(image);
}

struct TMarkerInit {
  // The four bitmaps are defined above MarkerInit in this file, so they are constructed before
  // this constructor fills them at start-up.
  TMarkerInit() {
    FillMarker(RulerLeftMarker, {"BBBKDKBBB", "BBKWFDKBB", "BKWFFFDKB", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK",
                                 "KKKKKKKKK", "KWWWWWWDK", "KWFFFFFDK", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK",
                                 "KKKKKKKKK"});
    FillMarker(RulerRightMarker,
               {"BBBBKBBBB", "BBBKDKBBB", "BKKWFDKBB", "KKWFFFDKB", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK", "KKKKKKKKK"});
    FillMarker(RulerFirstLineMarker,
               {"KKKKKKKKK", "KWWWWWWDK", "KWFFFFFDK", "KWFFFFFDK", "BKWFFFDKB", "BBKWFDKBB", "BBBKDKBBB"});
    FillMarker(RulerTabMarker, {"KKBBBB", "KKBBBB", "KKBBBB", "KKBBBB", "KKKKKK", "KKKKKK"});
  }
} MarkerInit;

}  // namespace

}  // namespace zirk
