// Key strokes to editor commands: the command numbers and their names, the virtual key
// codes and shift states a key press arrives with, and the table of one-key bindings and
// two-key chords the editing control looks key presses up in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

class TStream;

// Virtual key codes; letters and digits are their capital letter's and digit's code.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_CLEAR = 12;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;  // Alt
constexpr uint16_t VK_PAUSE = 19;
constexpr uint16_t VK_CAPITAL = 20;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;  // Page Up
constexpr uint16_t VK_NEXT = 34;   // Page Down
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_SNAPSHOT = 44;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_0 = 48;  // VK_0 + n for digit n
constexpr uint16_t VK_9 = 57;
constexpr uint16_t VK_A = 65;  // VK_A + n for the n-th letter
constexpr uint16_t VK_Z = 90;
constexpr uint16_t VK_LWIN = 91;
constexpr uint16_t VK_RWIN = 92;
constexpr uint16_t VK_APPS = 93;
constexpr uint16_t VK_NUMPAD0 = 96;  // VK_NUMPAD0 + n for keypad digit n
constexpr uint16_t VK_NUMPAD9 = 105;
constexpr uint16_t VK_MULTIPLY = 106;
constexpr uint16_t VK_ADD = 107;
constexpr uint16_t VK_SEPARATOR = 108;
constexpr uint16_t VK_SUBTRACT = 109;
constexpr uint16_t VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111;
constexpr uint16_t VK_F1 = 112;  // VK_F1 + n - 1 for Fn, up to F24
constexpr uint16_t VK_F2 = 113;
constexpr uint16_t VK_F3 = 114;
constexpr uint16_t VK_F4 = 115;
constexpr uint16_t VK_F5 = 116;
constexpr uint16_t VK_F6 = 117;
constexpr uint16_t VK_F7 = 118;
constexpr uint16_t VK_F8 = 119;
constexpr uint16_t VK_F9 = 120;
constexpr uint16_t VK_F10 = 121;
constexpr uint16_t VK_F11 = 122;
constexpr uint16_t VK_F12 = 123;
constexpr uint16_t VK_F20 = 131;
constexpr uint16_t VK_F24 = 135;
constexpr uint16_t VK_NUMLOCK = 144;
constexpr uint16_t VK_SCROLL = 145;
constexpr uint16_t VK_OEM_1 = 186;       // ;:
constexpr uint16_t VK_OEM_PLUS = 187;    // =+
constexpr uint16_t VK_OEM_COMMA = 188;   // ,<
constexpr uint16_t VK_OEM_MINUS = 189;   // -_
constexpr uint16_t VK_OEM_PERIOD = 190;  // .>
constexpr uint16_t VK_OEM_2 = 191;       // /?
constexpr uint16_t VK_OEM_3 = 192;       // `~
constexpr uint16_t VK_OEM_4 = 219;       // [{
constexpr uint16_t VK_OEM_5 = 220;       // \|
constexpr uint16_t VK_OEM_6 = 221;       // ]}
constexpr uint16_t VK_OEM_7 = 222;       // '"

// The modifier keys and mouse buttons held, as a set of bits. Comparisons take the whole
// set: Ctrl+Alt+B is not Ctrl+B.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

// A key and its modifiers packed: key code in the low byte, $2000 Shift, $4000 Ctrl,
// $8000 Alt.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

TShortCut ShortCut(uint16_t Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, uint16_t& Key, TShiftState& Shift);
// "Shift+Ctrl+Alt+F5" style; empty when the key has no name.
AnsiString ShortCutToText(TShortCut ShortCut);

// Editor command numbers. Numbers with no meaning are valid and do nothing.
using TSynEditorCommand = uint16_t;

constexpr TSynEditorCommand ecNone = 0;
constexpr TSynEditorCommand ecLeft = 1;
constexpr TSynEditorCommand ecRight = 2;
constexpr TSynEditorCommand ecUp = 3;
constexpr TSynEditorCommand ecDown = 4;
constexpr TSynEditorCommand ecWordLeft = 5;
constexpr TSynEditorCommand ecWordRight = 6;
constexpr TSynEditorCommand ecLineStart = 7;
constexpr TSynEditorCommand ecLineEnd = 8;
constexpr TSynEditorCommand ecPageUp = 9;
constexpr TSynEditorCommand ecPageDown = 10;
constexpr TSynEditorCommand ecPageLeft = 11;
constexpr TSynEditorCommand ecPageRight = 12;
constexpr TSynEditorCommand ecPageTop = 13;
constexpr TSynEditorCommand ecPageBottom = 14;
constexpr TSynEditorCommand ecEditorTop = 15;
constexpr TSynEditorCommand ecEditorBottom = 16;
constexpr TSynEditorCommand ecGotoXY = 17;

// A movement command plus ecSelection extends the selection.
constexpr TSynEditorCommand ecSelection = 100;
constexpr TSynEditorCommand ecSelLeft = 101;
constexpr TSynEditorCommand ecSelRight = 102;
constexpr TSynEditorCommand ecSelUp = 103;
constexpr TSynEditorCommand ecSelDown = 104;
constexpr TSynEditorCommand ecSelWordLeft = 105;
constexpr TSynEditorCommand ecSelWordRight = 106;
constexpr TSynEditorCommand ecSelLineStart = 107;
constexpr TSynEditorCommand ecSelLineEnd = 108;
constexpr TSynEditorCommand ecSelPageUp = 109;
constexpr TSynEditorCommand ecSelPageDown = 110;
constexpr TSynEditorCommand ecSelPageLeft = 111;
constexpr TSynEditorCommand ecSelPageRight = 112;
constexpr TSynEditorCommand ecSelPageTop = 113;
constexpr TSynEditorCommand ecSelPageBottom = 114;
constexpr TSynEditorCommand ecSelEditorTop = 115;
constexpr TSynEditorCommand ecSelEditorBottom = 116;
constexpr TSynEditorCommand ecSelGotoXY = 117;
constexpr TSynEditorCommand ecSelectAll = 199;

constexpr TSynEditorCommand ecCopy = 201;
constexpr TSynEditorCommand ecScrollUp = 211;
constexpr TSynEditorCommand ecScrollDown = 212;
constexpr TSynEditorCommand ecScrollLeft = 213;
constexpr TSynEditorCommand ecScrollRight = 214;
constexpr TSynEditorCommand ecInsertMode = 221;
constexpr TSynEditorCommand ecOverwriteMode = 222;
constexpr TSynEditorCommand ecToggleMode = 223;
constexpr TSynEditorCommand ecNormalSelect = 231;
constexpr TSynEditorCommand ecColumnSelect = 232;
constexpr TSynEditorCommand ecLineSelect = 233;
constexpr TSynEditorCommand ecMatchBracket = 250;

constexpr TSynEditorCommand ecGotoMarker0 = 301;  // ecGotoMarker0 + n for marker n
constexpr TSynEditorCommand ecGotoMarker1 = 302;
constexpr TSynEditorCommand ecGotoMarker2 = 303;
constexpr TSynEditorCommand ecGotoMarker3 = 304;
constexpr TSynEditorCommand ecGotoMarker4 = 305;
constexpr TSynEditorCommand ecGotoMarker5 = 306;
constexpr TSynEditorCommand ecGotoMarker6 = 307;
constexpr TSynEditorCommand ecGotoMarker7 = 308;
constexpr TSynEditorCommand ecGotoMarker8 = 309;
constexpr TSynEditorCommand ecGotoMarker9 = 310;
constexpr TSynEditorCommand ecSetMarker0 = 351;  // ecSetMarker0 + n for marker n
constexpr TSynEditorCommand ecSetMarker1 = 352;
constexpr TSynEditorCommand ecSetMarker2 = 353;
constexpr TSynEditorCommand ecSetMarker3 = 354;
constexpr TSynEditorCommand ecSetMarker4 = 355;
constexpr TSynEditorCommand ecSetMarker5 = 356;
constexpr TSynEditorCommand ecSetMarker6 = 357;
constexpr TSynEditorCommand ecSetMarker7 = 358;
constexpr TSynEditorCommand ecSetMarker8 = 359;
constexpr TSynEditorCommand ecSetMarker9 = 360;

constexpr TSynEditorCommand ecDeleteLastChar = 501;
constexpr TSynEditorCommand ecDeleteChar = 502;
constexpr TSynEditorCommand ecDeleteWord = 503;
constexpr TSynEditorCommand ecDeleteLastWord = 504;
constexpr TSynEditorCommand ecDeleteBOL = 505;
constexpr TSynEditorCommand ecDeleteEOL = 506;
constexpr TSynEditorCommand ecDeleteLine = 507;
constexpr TSynEditorCommand ecClearAll = 508;
constexpr TSynEditorCommand ecLineBreak = 509;
constexpr TSynEditorCommand ecInsertPara = 510;
constexpr TSynEditorCommand ecChar = 511;
constexpr TSynEditorCommand ecImeStr = 550;

constexpr TSynEditorCommand ecUndo = 601;
constexpr TSynEditorCommand ecRedo = 602;
constexpr TSynEditorCommand ecCut = 603;
constexpr TSynEditorCommand ecPaste = 604;
constexpr TSynEditorCommand ecBlockIndent = 610;
constexpr TSynEditorCommand ecBlockUnindent = 611;
constexpr TSynEditorCommand ecTab = 612;
constexpr TSynEditorCommand ecShiftTab = 613;
constexpr TSynEditorCommand ecAutoCompletion = 650;

constexpr TSynEditorCommand ecFontBold = 702;
constexpr TSynEditorCommand ecFontItalic = 703;
constexpr TSynEditorCommand ecFontUnderline = 704;
constexpr TSynEditorCommand ecFontStrikeThrough = 705;
constexpr TSynEditorCommand ecParaLeft = 710;
constexpr TSynEditorCommand ecParaCenter = 711;
constexpr TSynEditorCommand ecParaRight = 712;

constexpr TSynEditorCommand ecUserFirst = 1001;

// Number and name conversions over the table of named commands (first matching row).
bool NameToEditorCommand(const AnsiString& Name, TSynEditorCommand& Command);
bool EditorCommandToName(TSynEditorCommand Command, AnsiString& Name);
// The name, or the decimal number when the command has none.
AnsiString EditorCommandToText(TSynEditorCommand Command);
// Every name, in table order.
void EnumEditorCommandNames(const std::function<void(const AnsiString&)>& Proc);

// Raised when a shortcut change would give two items the same keys.
class ESynKeyError : public Exception {
 public:
  using Exception::Exception;
};

class TSynEditKeyStrokes;

// One binding: a key (or a two-key chord) with its modifiers and the command it gives.
class TSynEditKeyStroke {
 public:
  void Assign(const TSynEditKeyStroke& Source);
  // "ecFontBold - Ctrl+B", the second key's text appended after a blank for a chord.
  AnsiString DisplayName() const;

  uint16_t Key() const { return FKey; }
  TShiftState Shift() const { return FShift; }
  uint16_t Key2() const { return FKey2; }
  TShiftState Shift2() const { return FShift2; }
  TSynEditorCommand Command() const { return FCommand; }
  void SetKey(uint16_t Value);
  void SetShift(TShiftState Value);
  void SetKey2(uint16_t Value);
  void SetShift2(TShiftState Value);
  void SetCommand(TSynEditorCommand Value);

  TShortCut ShortCut() const;
  TShortCut ShortCut2() const;
  // Raise ESynKeyError when another item of the collection already has the keys.
  void SetShortCut(TShortCut Value);
  void SetShortCut2(TShortCut Value);

  // The 14-byte record: Key, Shift, Key2, Shift2, Command, little-endian.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

  // Position in the collection; -1 when the item belongs to none.
  int Index() const;
  TSynEditKeyStrokes* Collection() const { return FCollection; }

 private:
  friend class TSynEditKeyStrokes;
  explicit TSynEditKeyStroke(TSynEditKeyStrokes* Collection) : FCollection(Collection) {}

  TSynEditKeyStrokes* FCollection = nullptr;
  uint16_t FKey = 0;
  TShiftState FShift = 0;
  uint16_t FKey2 = 0;
  TShiftState FShift2 = 0;
  TSynEditorCommand FCommand = ecNone;
};

// The bindings, searched from the first: the first match wins.
class TSynEditKeyStrokes {
 public:
  // Owner is what the collection reports as its owner; the editing control gives none.
  explicit TSynEditKeyStrokes(void* Owner = nullptr) : FOwner(Owner) {}
  TSynEditKeyStrokes(const TSynEditKeyStrokes&) = delete;
  TSynEditKeyStrokes& operator=(const TSynEditKeyStrokes&) = delete;

  void* Owner() const { return FOwner; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TSynEditKeyStroke& Items(int Index);
  const TSynEditKeyStroke& Items(int Index) const;
  // Assigns Value into the existing item at Index.
  void SetItems(int Index, const TSynEditKeyStroke& Value);
  TSynEditKeyStroke& Add();
  void Clear();
  void Delete(int Index);
  void Assign(const TSynEditKeyStrokes& Source);

  // Each returns the first matching index, -1 when none.
  int FindCommand(TSynEditorCommand Command) const;
  int FindKey(uint16_t Code, TShiftState SS) const;
  int FindChord(uint16_t Code1, TShiftState SS1, uint16_t Code2, TShiftState SS2) const;
  int FindShortCut(TShortCut SC) const;
  int FindShortCutPair(TShortCut SC, TShortCut SC2) const;

  // The 87 default one-key bindings, after clearing.
  void ResetDefaults();
  void AddKey(TSynEditorCommand Command, uint16_t Key, TShiftState Shift);

  // The count, then each item's record. Loading appends to the items there are.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);

 private:
  friend class TSynEditKeyStroke;
  void* FOwner;
  std::vector<std::unique_ptr<TSynEditKeyStroke>> FItems;
};

// The command for a key press: a chord of the remembered key (LastKey, LastShift) and this
// one first, then a one-key binding. An unbound key in $30-$92 is remembered as a possible
// chord start; anything else clears the memory.
TSynEditorCommand TranslateKeyStroke(const TSynEditKeyStrokes& KeyStrokes, uint16_t& LastKey,
                                     TShiftState& LastShift, uint16_t Code, TShiftState Shift);

}  // namespace zirk
