// The formatting toolbar: font name and size lists, colour swatches, style, alignment and
// list buttons, the formatting-marks switch and the view-mode switch. It keeps no document
// state: each use is reported through OnAction, and the editing control sets its buttons
// from the caret.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/zirkbitmap.h"
#include "platform/ui/zirktoolwidgets.h"
#include "platform/zirktypes.h"

namespace zirk {

// Action codes of OnAction.
enum TBarActionCode : uint8_t {
  baBold = 0,
  baItalic = 1,
  baUnderline = 2,
  baStrikeOut = 3,
  baFontName = 4,
  baFontSize = 5,
  baFontColor = 6,
  baBackColor = 7,
  baAlignLeft = 8,
  baAlignRight = 9,
  baAlignCenter = 10,
  baBullets = 11,
  baNumbering = 12,
  baViewMode = 13,
};

// The sizes the size list offers.
inline constexpr std::array<int, 17> FontSizeTable = {8, 9, 10, 11, 12, 13, 14, 16, 18,
                                                      20, 22, 24, 26, 28, 36, 48, 72};

class TCustomZirkControl;

class TZirkBar {
 public:
  // Sender is the widget used.
  using TActionEvent = std::function<void(const void* Sender, uint8_t Action, int32_t Value, const AnsiString& Name)>;

  // Builds the bar on Strip; Dialogs answers the colour picks. Neither is owned.
  TZirkBar(TToolStripWidget& Strip, TToolDialogs& Dialogs);
  TZirkBar(const TZirkBar&) = delete;
  TZirkBar& operator=(const TZirkBar&) = delete;

  TToolButtonWidget* BackColorButton = nullptr;
  TToolButtonWidget* FontColorButton = nullptr;
  TToolComboWidget* FontNameCombo = nullptr;
  TToolButtonWidget* GlyphsButton = nullptr;
  TToolButtonWidget* ViewModeButton = nullptr;
  TToolButtonWidget* AlignCenterButton = nullptr;
  TToolButtonWidget* AlignLeftButton = nullptr;
  TToolButtonWidget* AlignRightButton = nullptr;
  TActionEvent OnAction;
  TToolComboWidget* FontSizeCombo = nullptr;
  TToolButtonWidget* StrikeOutButton = nullptr;
  TCustomZirkControl* Control = nullptr;  // not owned
  std::vector<std::unique_ptr<TBitmap>> ImageList;  // the 13 button pictures, 16 x 16
  TToolButtonWidget* BoldButton = nullptr;
  TToolButtonWidget* ItalicButton = nullptr;
  TToolButtonWidget* UnderlineButton = nullptr;
  TToolButtonWidget* BulletsButton = nullptr;
  TToolButtonWidget* NumberingButton = nullptr;
  TColor FontColor = clBlack;
  TColor BackColor = clWhite;

  // A null control is ignored.
  void Attach(TCustomZirkControl* AControl);
  void ButtonClick(const void* Sender);
  // Redraws a swatch when Color differs from the one it shows; any other button is left alone.
  void SetColorGlyph(TToolButtonWidget* Button, TColor Color);
  // The colour of the pixel at (1, 1) of the button's picture; clNone for an unknown button.
  TColor GetButtonColor(const TToolButtonWidget* Button) const;

 private:
  void BuildBar();
  TToolButtonWidget& AddButton(int Image, bool Check, const char* Hint);
  void FillFontNames();
  int ImageOf(const TToolButtonWidget* Button) const;

  TToolStripWidget& Strip_;
  TToolDialogs& Dialogs_;
  std::vector<std::pair<const TToolButtonWidget*, int>> Images_;  // button and its picture
};

// The pictures of the toolbar's buttons (index 10 and 11 are the swatches), drawn on a
// transparent ground.
std::unique_ptr<TBitmap> MakeBarImage(int Index, TColor Swatch = clBlack);

}  // namespace zirk
