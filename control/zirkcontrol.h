// The visual editor: a scrolling control that owns one document, paints it through an
// offscreen bitmap, turns keys and mouse actions into editor commands, keeps an attached
// toolbar and ruler in step with the caret, and opens and saves files by their extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/zirkkeycmds.h"
#include "control/zirkscrollingcontrol.h"
#include "model/edit/zirkdocument.h"
#include "platform/text/zirkbitmap.h"

namespace zirk {

class TZirkBar;
class TZirkRuler;
class TCustomZirkControl;

using TNotifyEvent = std::function<void(TCustomZirkControl& Sender)>;

// Milliseconds between two synchronisations of the attached tools.
constexpr unsigned SyncInterval = 700;
// Milliseconds after the last key that moved what follows it before the rest is placed:
// keys in a row come to the screen without it.
constexpr unsigned ShiftDelay = 50;
// After a load only what the first view shows is laid out before it is painted; the rest
// is placed afterwards, a piece of this many pixels every PlaceInterval milliseconds, so
// that events still come through. A control not shown yet lays out a tall screen's height.
constexpr unsigned PlaceInterval = 1;
constexpr int PlacePiece = 40000;
constexpr int FirstViewHeight = 1600;

class TCustomZirkControl : public TScrollingControl {
 public:
  // A new, cleared document showing one empty paragraph, the default key table and the
  // running tool timer; the host's window is taken as created.
  explicit TCustomZirkControl(TControlHost& AHost);
  ~TCustomZirkControl() override;

  std::unique_ptr<TZirkDocument> Document;
  std::unique_ptr<TSynEditKeyStrokes> KeyStrokes;
  uint16_t LastKey = 0;
  TShiftState LastShift{};
  std::unique_ptr<TBitmap> OffscreenBitmap;
  TCanvas* OffscreenCanvas = nullptr;  // the bitmap's, while painting
  std::unique_ptr<TPlatformTimer> SyncTimer;
  std::unique_ptr<TPlatformTimer> ShiftTimer;
  std::unique_ptr<TPlatformTimer> PlaceTimer;
  TNotifyEvent OnUpdateGUI;
  TZirkRuler* Ruler = nullptr;  // not owned
  int SyncCaretX = 0;
  int SyncCaretY = 0;
  double Zoom = 1.0;
  TZirkBar* Bar = nullptr;  // not owned
  TRect DirtyRect;          // client rectangle the next paint redraws; empty: the clip
  TRect LastDirtyRect;
  WideString HoverLink;

  bool ShowGlyphs() const { return Document && Document->ShowGlyphs; }
  void SetShowGlyphs(bool Value);
  void SetZoom(double Value);
  void SetRuler(TZirkRuler* ARuler);
  void SetBar(TZirkBar* ABar);
  static void GetFontNames(std::vector<AnsiString>& List);

  // Sets both scroll ranges when content or view changed.
  void UpdateScrollBars();
  // Both ranges are the document's height and page width for the view's size.
  bool ScrollRangeCurrent() const;
  // The control asks the layout for exactly what it reads: a frame and a mouse motion the
  // view (PlaceTo its bottom), anything that reads positions anywhere everything.
  // Places everything left for later, what a key left to shift and what a load has not
  // placed (the view's part is placed when painted), and sets the scroll range to the
  // document's height; ShiftTimer calls it once the keys pause.
  void CatchUpLayout();
  // Places the next piece of what the layout after a load left unplaced; the scroll range
  // follows once everything is placed.
  void PlaceNextPiece();
  void CaretMoved();
  void ScrollCaretIntoView();
  void ScrollToItem(TVisibleItem* Item);

  // By extension, as the document chooses (ChooseFormat): ".zrk" natively, anything else
  // through the registered streamer that handles it; an extension nobody loads changes
  // nothing. Errors of the
  // load reach the caller, and the streamer is detached either way.
  void LoadFromFile(const WideString& FileName, bool Refresh);
  // The same choice; false when no streamer saves this extension (nothing is written).
  [[nodiscard]] bool SaveToFile(const WideString& FileName);
  // After a load: zoom 1, tidy and lay out, caret to the start, scrolled to the top. The
  // screen work only happens while the control is visible.
  void ResetView();

  // Key press to command, with the remembered first key of a chord.
  TSynEditorCommand TranslateKey(uint16_t Code, TShiftState Shift, void* Data);
  void ExecuteCommand(TSynEditorCommand Command, WideChar Ch, void* Data);
  void DropSelection();

  // ---- mouse, links and tool synchronisation (zirkmouse.cpp) ----
  void UpdateHoverLink(TVisibleItem* Item);
  void UpdateGUI();
  void BarAction(uint8_t Action, int32_t Value, const AnsiString& Name);
  void RulerChanged(uint8_t Kind);

  // ---- overrides ----
  void Resize() override;
  bool KeyDown(uint16_t& Key, TShiftState Shift) override;
  void UTF8KeyPress(std::string& UTF8Key) override;
  void Paint(TCanvas& Canvas, const TRect& Clip) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  // The ruler moves sideways with the page.
  void HorzScrolled() override;

 private:
  friend class TControlPainter;
  // The page of web layout and the renderer follow the view's width.
  void FollowViewWidth();
  // The caret geometry from the document, without showing the caret.
  void ComputeCaret();
  // The ruler follows the zoom (tool side).
  void ScaleRuler(double Value);
  // Places the caret at the document point of client (X, Y); SkipNonText for a drag.
  void PlaceCaretAt(int X, int Y, bool SkipNonText);
  // Typing one character (one or two UTF-16 units) over the selection, with the band
  // repaint.
  void TypeText(const WideString& Text);
};

// Text drawn with its top-left at (X, Y) in the canvas's font.
void TextOutWide(TCanvas& Canvas, int X, int Y, const WideString& Text);

// Publishes the control's properties; adds nothing.
class TZirkControl : public TCustomZirkControl {
 public:
  using TCustomZirkControl::TCustomZirkControl;
};

}  // namespace zirk
