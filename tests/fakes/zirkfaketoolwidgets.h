// Tool widgets without a screen: they keep what is set on them and let a test play the
// user; the recording canvas keeps every drawing call.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/zirkbitmap.h"
#include "platform/ui/zirktoolwidgets.h"

namespace zirk::test {

// Canvas that draws nothing and appends one TOp per drawing call. SetFont only stores the font, so
// each Write op takes the font colour in effect at the moment of its TextOut.
class TRecordingCanvas : public TToolCanvas {
 public:
  struct TOp {
    enum TKind { Fill, Frame, Line, Write, Draw } Kind;
    TRect R;      // Fill, Frame; Line: from (Left, Top) to (Right, Bottom); Draw: at and size
    TColor Color = clNone;
    std::string Text;
  };
  std::vector<TOp> Ops;
  TFont Font;
  int CharWidth = 5;  // every character is this wide

  void FillRect(const TRect& R, TColor Color) override { Ops.push_back({TOp::Fill, R, Color, {}}); }
  void FrameRect(const TRect& R, TColor Color) override { Ops.push_back({TOp::Frame, R, Color, {}}); }
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override {
    Ops.push_back({TOp::Line, Rect(X1, Y1, X2, Y2), Color, {}});
  }
  void SetFont(const TFont& F) override { Font = F; }
  void TextOut(int X, int Y, const std::string& Text) override {
    // A Write op spans the text's measured width at zero height. With CharWidth 5, TextOut(10, 4,
    // "abc") records Rect(10, 4, 25, 4) in the current font colour.
    Ops.push_back({TOp::Write, Rect(X, Y, X + TextWidth(Text), Y), Font.Color, Text});
  }
  // Width counts bytes of the std::string, so a multibyte UTF-8 character counts as several
  // characters.
  int TextWidth(const std::string& Text) override { return CharWidth * static_cast<int>(Text.size()); }
  void Draw(int X, int Y, const TBitmap& B) override {
    // Only the bitmap's position and size are kept, and its colour is recorded as clNone.
    Ops.push_back({TOp::Draw, Rect(X, Y, X + B.Width(), Y + B.Height()), clNone, {}});
  }

  // Returns copies of the ops of one kind, in the order they were recorded.
  std::vector<TOp> Of(TOp::TKind Kind) const {
    std::vector<TOp> r;
    for (const TOp& op : Ops)
      if (op.Kind == Kind) r.push_back(op);
    return r;
  }
};

class TFakeButton : public TToolButtonWidget {
 public:
  explicit TFakeButton(bool Check) : Check(Check) {}
  void SetDown(bool D) override { Down_ = D; }
  bool Down() const override { return Down_; }
  void SetImage(const TBitmap& Image) override {
    ++ImageSets;
    // Only pixel (1,1) of the image is sampled, so a test tells which image was set by its colour.
    // ImageSets counts every call.
    ImageColor = Image.Pixel(1, 1);
  }
  void SetHint(const std::string& H) override { Hint = H; }
  // A user's click: a check button toggles first.
  void Click() {
    // A check button flips Down before OnClick runs, so the handler sees the new state. A plain
    // button's Down stays as it was.
    if (Check) Down_ = !Down_;
    if (OnClick) OnClick();
  }
  bool Check;
  int ImageSets = 0;
  TColor ImageColor = clNone;
  std::string Hint;

 private:
  bool Down_ = false;
};

class TFakeCombo : public TToolComboWidget {
 public:
  explicit TFakeCombo(int W) : Width(W) {}
  void SetItems(const std::vector<std::string>& I) override { Items = I; }
  int ItemCount() const override { return static_cast<int>(Items.size()); }
  int ItemIndex() const override { return Index; }
  std::string Item(int I) const override { return Items.at(static_cast<size_t>(I)); }
  void SetText(const std::string& T) override {
    Text_ = T;
    Index = -1;
    // The loop does not stop at the first match, so Index ends on the last equal item. With items
    // {"a","b","a"}, SetText("a") gives Index 2. With no match, Index is -1.
    for (size_t i = 0; i < Items.size(); ++i)
      if (Items[i] == T) Index = static_cast<int>(i);
  }
  std::string Text() const override { return Text_; }
  int Height() const override { return 25; }
  // The user picks entry I from the list (-1: closes it without a choice).
  void Pick(int I) {
    // Pick(-1) leaves Text and Index unchanged but still calls OnCloseUp. An index outside Items
    // throws from at.
    if (I >= 0) {
      Index = I;
      Text_ = Items.at(static_cast<size_t>(I));
    }
    if (OnCloseUp) OnCloseUp();
  }
  // The user types into the edit field.
  void Type(const std::string& T) {
    // Unlike SetText, typing calls no handler and sets Index to -1 even when the text equals an
    // item.
    Text_ = T;
    Index = -1;
  }
  int Width;
  std::vector<std::string> Items;
  int Index = -1;

 private:
  std::string Text_;
};

class TFakeStrip : public TToolStripWidget {
 public:
  // The vectors own the widgets through unique_ptr, so a returned reference stays valid when the
  // vector grows.
  TToolButtonWidget& AddButton(bool Check) override {
    Buttons.push_back(std::make_unique<TFakeButton>(Check));
    // Order records every add, separators included, as "button", "combo <width>" or "separator
    // <width>".
    Order.push_back("button");
    return *Buttons.back();
  }
  TToolComboWidget& AddCombo(int Width) override {
    Combos.push_back(std::make_unique<TFakeCombo>(Width));
    Order.push_back("combo " + std::to_string(Width));
    return *Combos.back();
  }
  void AddSeparator(int Width) override { Order.push_back("separator " + std::to_string(Width)); }
  void SetHeight(int H) override { Height = H; }
  bool Visible() const override { return Shown; }
  std::vector<std::unique_ptr<TFakeButton>> Buttons;
  std::vector<std::unique_ptr<TFakeCombo>> Combos;
  std::vector<std::string> Order;
  int Height = 0;
  bool Shown = true;
};

class TFakePanel : public TToolPanelWidget {
 public:
  void Invalidate() override { ++Invalidations; }
  void SetEnabled(bool E) override { Enabled_ = E; }
  bool Enabled() const override { return Enabled_; }
  void SetHeight(int H) override { Height = H; }
  int Width() const override { return 900; }
  void SetMenu(const std::vector<std::string>& Items) override { Menu = Items; }
  // The user's mouse.
  void Press(int X, int Y, TShiftState Shift = ssLeft, TMouseButton B = TMouseButton::mbLeft) {
    // When no handler is set, each simulated user action does nothing.
    if (OnMouseDown) OnMouseDown(B, Shift, X, Y);
  }
  void Move(int X, int Y, TShiftState Shift = ssLeft) {
    if (OnMouseMove) OnMouseMove(Shift, X, Y);
  }
  void Release(int X, int Y, TShiftState Shift = ssLeft, TMouseButton B = TMouseButton::mbLeft) {
    if (OnMouseUp) OnMouseUp(B, Shift, X, Y);
  }
  void ChooseMenu(int I) {
    if (OnMenu) OnMenu(I);
  }
  // Each call runs OnPaint on a fresh canvas and returns it, so ops from earlier paints never
  // carry over.
  TRecordingCanvas Paint() {
    TRecordingCanvas c;
    if (OnPaint) OnPaint(c);
    return c;
  }
  int Invalidations = 0;
  int Height = 0;
  std::vector<std::string> Menu;

 private:
  bool Enabled_ = true;
};

class TFakeToolDialogs : public TToolDialogs {
 public:
  // Colours the user will pick, in order; clNone cancels.
  std::deque<TColor> Colors;
  TColor Preset = clNone;
  bool ChooseColor(TColor& Color) override {
    // Preset records the colour passed in, even when the dialog is cancelled.
    Preset = Color;
    if (Colors.empty()) return false;
    const TColor c = Colors.front();
    Colors.pop_front();
    // An empty queue or a clNone entry returns false and leaves Color unchanged. Any other entry
    // is removed from the queue and written to Color.
    if (c == clNone) return false;
    Color = c;
    return true;
  }
};

}  // namespace zirk::test
