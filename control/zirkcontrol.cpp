#include "control/zirkcontrol.h"

#include <algorithm>

#include "model/base/zirkutf.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"

namespace zirk {

TCustomZirkControl::TCustomZirkControl(TControlHost& AHost) : TScrollingControl(AHost) {
  Zoom = 1.0;
  KeyStrokes = std::make_unique<TSynEditKeyStrokes>();
  KeyStrokes->ResetDefaults();
  OffscreenBitmap = std::make_unique<TBitmap>();
  Document = std::make_unique<TZirkDocument>();
  // A file opened over a long document does not wait for the old tree to be freed: the
  // placing timer frees it once the new one is placed.
  Document->FreeInPieces = true;
  SyncTimer = Host.CreateTimer(SyncInterval, [this] { UpdateGUI(); });
  Document->Clear(true, true);
  CreateWnd();
}

TCustomZirkControl::~TCustomZirkControl() {
  // The timer goes first, so no tick reaches a half-destroyed control.
  SyncTimer.reset();
  ShiftTimer.reset();
  PlaceTimer.reset();
  RemoveCaret();
}

void TCustomZirkControl::SetShowGlyphs(bool Value) {
  Document->ShowGlyphs = Value;
  Repaint();
}

void TCustomZirkControl::SetZoom(double Value) {
  Zoom = Value;
  FontManager->SetZoom(Value);
  ScaleRuler(Value);
  Document->SheetInfo->SetZoom(Value);
  Document->Renderer->ScaleX = Value;
  Document->Renderer->ScaleY = Value;
}

void TCustomZirkControl::GetFontNames(std::vector<AnsiString>& List) {
  std::vector<AnsiString> names = GetFontList();
  List.insert(List.end(), names.begin(), names.end());
}

namespace {

int VertRangeOf(const TSheetInfo& Sheet) {
  return static_cast<int>(std::min<int64_t>(int64_t{Sheet.ContentHeight} + 20, INT32_MAX));
}

}  // namespace

bool TCustomZirkControl::ScrollRangeCurrent() const {
  const TSheetInfo& sheet = *Document->SheetInfo;
  return VertScrollInfo.Max == VertRangeOf(sheet) &&
         VertScrollInfo.Page == static_cast<uint32_t>(std::max(ClientHeight(), 0)) &&
         HorzScrollInfo.Max == sheet.PageWidth && HorzScrollInfo.Page == static_cast<uint32_t>(std::max(ClientWidth(), 0));
}

void TCustomZirkControl::UpdateScrollBars() {
  // The offscreen bitmap is sized by the paint: the bars shown or hidden here change the
  // view's size again before the window is painted.
  const int w = ClientWidth(), h = ClientHeight();
  const TSheetInfo& sheet = *Document->SheetInfo;
  const int vmax = VertRangeOf(sheet);
  if (VertScrollInfo.Max != vmax || VertScrollInfo.Page != static_cast<uint32_t>(std::max(h, 0))) {
    VertScrollInfo.Page = static_cast<uint32_t>(std::max(h, 0));
    VertScrollInfo.Max = vmax;
    SetVertBarNeeded(int64_t{VertScrollInfo.Max} > int64_t{VertScrollInfo.Page});
    RefreshVertBar();
  }
  if (HorzScrollInfo.Max != sheet.PageWidth || HorzScrollInfo.Page != static_cast<uint32_t>(std::max(w, 0))) {
    HorzScrollInfo.Page = static_cast<uint32_t>(std::max(w, 0));
    HorzScrollInfo.Max = sheet.PageWidth;
    SetHorzBarNeeded(int64_t{HorzScrollInfo.Max} > int64_t{HorzScrollInfo.Page});
    RefreshHorzBar();
  }
}

void TCustomZirkControl::CatchUpLayout() {
  if (ShiftTimer) ShiftTimer->SetEnabled(false);
  if (Document->Renderer->LeftForLater()) Document->Renderer->PlaceAll();
  // Also when a paint placed what was left: the range follows the document's height.
  UpdateScrollBars();
}

void TCustomZirkControl::PlaceNextPiece() {
  TCustomRenderer& renderer = *Document->Renderer;
  // The tree a load replaced is freed beside the placing, a piece a tick.
  const bool freeing = Document->FreeDroppedPiece();
  if (renderer.Unplaced()) renderer.PlaceTo(renderer.PlacedTo() + PlacePiece);
  if (renderer.Unplaced()) return;
  if (!freeing && PlaceTimer) PlaceTimer->SetEnabled(false);
  UpdateScrollBars();
}

void TCustomZirkControl::FollowViewWidth() {
  TSheetInfo& sheet = *Document->SheetInfo;
  const int w = ClientWidth();
  if (sheet.WebLayout == 1) {
    // The page grows with the window and never shrinks.
    if (w > sheet.PageWidth) sheet.PageWidth = w;
    sheet.SetZoom(1.0);
  }
  Document->Renderer->ViewWidth = w;
}

void TCustomZirkControl::Resize() {
  VertScrollInfo.Page = 0;
  HorzScrollInfo.Page = 0;
  FollowViewWidth();
  // Only what the window's width changes is laid out again: nothing in page layout, where
  // the page keeps its size; what a key left for later stays so. A document whose rest a
  // load has not placed yet lays out its view again and leaves the rest for later.
  TCustomRenderer& renderer = *Document->Renderer;
  if (Document->LayoutLock == 0 && renderer.NeedsPass()) {
    if (renderer.Unplaced())
      renderer.FormatFirstView(int64_t{VertPosition()} + ClientHeight());
    else
      Document->Relayout();
  }
  UpdateScrollBars();
  Repaint();
}

void TCustomZirkControl::ComputeCaret() {
  TRect r;
  Document->Caret->GetCaretRect(r);
  CaretX = r.Left - HorzPosition();
  CaretY = r.Top - VertPosition();
  CaretHeight = r.Bottom - r.Top;
}

void TCustomZirkControl::CaretMoved() {
  RemoveCaret();
  ComputeCaret();
  if (!Document->ReadOnly) PlaceCaret();
}

void TCustomZirkControl::ScrollCaretIntoView() {
  TRect r;
  Document->Caret->GetItemRect(r);
  const int h = ClientHeight(), w = ClientWidth();
  const int allowance = r.Top == -1 ? r.Bottom - r.Top : 0;
  if (int64_t{VertPosition()} + h < int64_t{r.Bottom} + allowance) SetVertPosition(r.Bottom + allowance - h);
  if (r.Top - allowance - 5 < VertPosition()) SetVertPosition(r.Top - allowance - 5);
  const int x = HorzPosition() + CaretX;
  // The view stays within the page, as the bar's range says (none when the page fits): a
  // caret at the right margin or past the page is not followed into the grey beyond it. A
  // view already where it should be is left alone: setting the position repaints.
  const int64_t most = std::max<int64_t>(int64_t{Document->SheetInfo->PageWidth} - w, 0);
  auto scrollTo = [&](int64_t Pos) {
    const int p = static_cast<int>(std::clamp<int64_t>(Pos, 0, most));
    if (p != HorzPosition()) SetHorzPosition(p);
  };
  // Past the right edge the view moves on by a third of its width, so that typing on
  // scrolls it once in many keys, not at every key.
  if (CaretX + 20 > w) scrollTo(int64_t{x} - w + std::max(20, w / 3));
  const int left = x <= Document->SheetInfo->ScaledLeftMargin ? 0 : std::max(x - 20, 0);
  if (x - 20 < HorzPosition()) scrollTo(left);
}

void TCustomZirkControl::ScrollToItem(TVisibleItem* Item) {
  if (!Item) return;
  CatchUpLayout();
  SetVertPosition(Item->GetRect().Top - 5);
  Invalidate();
}

// ---- files ----

// The document picks the format by the name; a name without a format changes nothing here.
void TCustomZirkControl::LoadFromFile(const WideString& FileName, bool Refresh) {
  const AnsiString name = WideToUtf8(FileName);
  if (!ChooseFormat(name, TFileAccess::Load).Known()) return;
  Document->SetStreamer(nullptr);
  Document->LoadFromFile(name);
  if (Refresh) ResetView();
}

bool TCustomZirkControl::SaveToFile(const WideString& FileName) {
  const AnsiString name = WideToUtf8(FileName);
  if (!ChooseFormat(name, TFileAccess::Save).Known()) return false;
  Document->SetStreamer(nullptr);
  Document->SaveToFile(name);
  if (IsVisible()) SetFocus();
  return true;
}

void TCustomZirkControl::ResetView() {
  // The link under the mouse belonged to the document that was there before.
  HoverLink.clear();
  SetZoom(1.0);
  Document->Normalize();
  // What the first view shows is laid out now, the rest once it has been painted; a web
  // page at the window's width.
  if (IsVisible()) FollowViewWidth();
  if (Document->LayoutLock == 0) Document->Renderer->FormatFirstView(IsVisible() ? ClientHeight() : FirstViewHeight);
  Document->Caret->MoveToDocumentStart();
  SetHorzPosition(0);
  SetVertPosition(0);
  // The rest is screen work, which a hidden control does when it is shown and resized.
  if (!IsVisible()) return;
  if (Document->SheetInfo->WebLayout == 1) Resize();
  CaretMoved();
  UpdateScrollBars();
  Invalidate();
  SetFocus();
}

// ---- keys ----

TSynEditorCommand TCustomZirkControl::TranslateKey(uint16_t Code, TShiftState Shift, void*) {
  return TranslateKeyStroke(*KeyStrokes, LastKey, LastShift, Code, Shift);
}

bool TCustomZirkControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TSynEditorCommand command = TranslateKey(Key, Shift, nullptr);
  if (command == ecNone) return false;
  Key = 0;
  ExecuteCommand(command, WideChar(0), nullptr);
  return true;
}

void TCustomZirkControl::UTF8KeyPress(std::string& UTF8Key) {
  // Byte-wise above the one-character string of code 31: no control character.
  if (std::string_view(UTF8Key) > std::string_view("\x1f", 1)) {
    const WideString w = Utf8ToWide(UTF8Key);
    if (!w.empty()) {
      // A character beyond the Basic Multilingual Plane goes in with both of its units.
      const bool pair = UnitsAfter(w, 0) == 2;
      if (pair && !Document->ReadOnly)
        TypeText(w.substr(0, 2));
      else
        ExecuteCommand(ecChar, w[0], nullptr);
    }
  }
  if (UTF8Key == "\t") ExecuteCommand(ecTab, u'a', nullptr);
}

}  // namespace zirk
