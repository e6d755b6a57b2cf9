// The widgets the formatting toolbar and the ruler are built from, without any toolkit
// type: the GTK ones live in platform/gtk, fakes for tests in tests/fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/zirkcontrolhost.h"
#include "platform/zirktypes.h"
#include "platform/text/zirkfont.h"

namespace zirk {

class TBitmap;

// Drawing for a self-drawn tool. Coordinates are whole pixels; a rectangle covers Left..Right-1
// and Top..Bottom-1, a line its start pixel but not its end pixel.
class TToolCanvas {
 public:
  virtual ~TToolCanvas() = default;
  virtual void FillRect(const TRect& R, TColor Color) = 0;
  // A one-pixel outline inside R.
  virtual void FrameRect(const TRect& R, TColor Color) = 0;
  virtual void Line(int X1, int Y1, int X2, int Y2, TColor Color) = 0;
  virtual void SetFont(const TFont& Font) = 0;
  // UTF-8 text with its top-left at (X, Y), no background.
  virtual void TextOut(int X, int Y, const std::string& Text) = 0;
  virtual int TextWidth(const std::string& Text) = 0;
  virtual void Draw(int X, int Y, const TBitmap& Bitmap) = 0;
};

// A tool button with a 16 x 16 picture; a check button stays down until clicked again.
// Setting Down from code never fires OnClick.
class TToolButtonWidget {
 public:
  virtual ~TToolButtonWidget() = default;
  virtual void SetDown(bool Down) = 0;
  virtual bool Down() const = 0;
  virtual void SetImage(const TBitmap& Image) = 0;
  virtual void SetHint(const std::string& Hint) = 0;
  std::function<void()> OnClick;
};

// A drop-down list with an edit field. OnCloseUp fires when the list closes on a choice,
// not while the edit field is typed into; setting the text from code fires nothing.
class TToolComboWidget {
 public:
  virtual ~TToolComboWidget() = default;
  virtual void SetItems(const std::vector<std::string>& Items) = 0;
  virtual int ItemCount() const = 0;
  // -1 when the edit field's text is not an entry that was picked.
  virtual int ItemIndex() const = 0;
  virtual std::string Item(int Index) const = 0;
  virtual void SetText(const std::string& Text) = 0;
  virtual std::string Text() const = 0;
  virtual int Height() const = 0;
  std::function<void()> OnCloseUp;
};

// A self-drawn panel with mouse events and a menu that the right button opens. Mouse shift
// states include the button pressed or released, on a move the buttons held.
class TToolPanelWidget {
 public:
  virtual ~TToolPanelWidget() = default;
  virtual void Invalidate() = 0;
  virtual void SetEnabled(bool Enabled) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetHeight(int Height) = 0;
  virtual int Width() const = 0;
  // Items of the right-button menu; choosing one calls OnMenu with its index.
  virtual void SetMenu(const std::vector<std::string>& Items) = 0;
  std::function<void(TToolCanvas&)> OnPaint;
  std::function<void(TMouseButton, TShiftState, int, int)> OnMouseDown;
  std::function<void(TShiftState, int, int)> OnMouseMove;
  std::function<void(TMouseButton, TShiftState, int, int)> OnMouseUp;
  std::function<void(int)> OnMenu;
};

// The strip a toolbar is built on; it owns the widgets it makes, which live as long as it.
class TToolStripWidget {
 public:
  virtual ~TToolStripWidget() = default;
  virtual TToolButtonWidget& AddButton(bool Check) = 0;
  virtual TToolComboWidget& AddCombo(int Width) = 0;
  virtual void AddSeparator(int Width) = 0;
  virtual void SetHeight(int Height) = 0;
  virtual bool Visible() const = 0;
};

// The colour dialog the toolbar's swatches open.
class TToolDialogs {
 public:
  virtual ~TToolDialogs() = default;
  // False when the user cancels; Color is then unchanged.
  virtual bool ChooseColor(TColor& Color) = 0;
};

}  // namespace zirk
