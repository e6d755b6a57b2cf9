/*
 * Binds editor commands to keys and resolves key presses into commands. Key codes and shift states
 * are packed into a shortcut value with the key in the low byte and modifier flags above it, and
 * can be turned into text such as "Shift+Ctrl+A". TSynEditKeyStrokes owns the bindings and
 * searches them in insertion order, so the first match wins. Each binding keeps a back-pointer to
 * its collection, which it uses to refuse duplicate shortcuts. TranslateKeyStroke takes a
 * remembered previous key from its caller and tries a two-key chord before a single key.
 */
#include "control/zirkkeycmds.h"

#include <array>
#include <charconv>
#include <string_view>

#include "model/base/zirkstream.h"

namespace zirk {

namespace {

// One row of the command/name table; Name points at a string literal, so rows need no cleanup.
struct TCommandName {
  TSynEditorCommand Code;
  const char* Name;
};

// Conversions search this table in order; its order is also the enumeration order.
constexpr std::array<TCommandName, 97> EditorCommandNames{{
    {ecNone, "ecNone"},
    {ecLeft, "ecLeft"},
    {ecRight, "ecRight"},
    {ecUp, "ecUp"},
    {ecDown, "ecDown"},
    {ecWordLeft, "ecWordLeft"},
    {ecWordRight, "ecWordRight"},
    {ecLineStart, "ecLineStart"},
    {ecLineEnd, "ecLineEnd"},
    {ecPageUp, "ecPageUp"},
    {ecPageDown, "ecPageDown"},
    {ecPageLeft, "ecPageLeft"},
    {ecPageRight, "ecPageRight"},
    {ecPageTop, "ecPageTop"},
    {ecPageBottom, "ecPageBottom"},
    {ecEditorTop, "ecEditorTop"},
    {ecEditorBottom, "ecEditorBottom"},
    {ecGotoXY, "ecGotoXY"},
    {ecSelLeft, "ecSelLeft"},
    {ecSelRight, "ecSelRight"},
    {ecSelUp, "ecSelUp"},
    {ecSelDown, "ecSelDown"},
    {ecSelWordLeft, "ecSelWordLeft"},
    {ecSelWordRight, "ecSelWordRight"},
    {ecSelLineStart, "ecSelLineStart"},
    {ecSelLineEnd, "ecSelLineEnd"},
    {ecSelPageUp, "ecSelPageUp"},
    {ecSelPageDown, "ecSelPageDown"},
    {ecSelPageLeft, "ecSelPageLeft"},
    {ecSelPageRight, "ecSelPageRight"},
    {ecSelPageTop, "ecSelPageTop"},
    {ecSelPageBottom, "ecSelPageBottom"},
    {ecSelEditorTop, "ecSelEditorTop"},
    {ecSelEditorBottom, "ecSelEditorBottom"},
    {ecSelGotoXY, "ecSelGotoXY"},
    {ecSelectAll, "ecSelectAll"},
    {ecDeleteLastChar, "ecDeleteLastChar"},
    {ecDeleteChar, "ecDeleteChar"},
    {ecDeleteWord, "ecDeleteWord"},
    {ecDeleteLastWord, "ecDeleteLastWord"},
    {ecDeleteBOL, "ecDeleteBOL"},
    {ecDeleteEOL, "ecDeleteEOL"},
    {ecDeleteLine, "ecDeleteLine"},
    {ecClearAll, "ecClearAll"},
    {ecLineBreak, "ecLineBreak"},
    {ecInsertPara, "ecInsertPara"},
    {ecChar, "ecChar"},
    {ecImeStr, "ecImeStr"},
    {ecUndo, "ecUndo"},
    {ecRedo, "ecRedo"},
    {ecCut, "ecCut"},
    {ecCopy, "ecCopy"},
    {ecPaste, "ecPaste"},
    {ecScrollUp, "ecScrollUp"},
    {ecScrollDown, "ecScrollDown"},
    {ecScrollLeft, "ecScrollLeft"},
    {ecScrollRight, "ecScrollRight"},
    {ecInsertMode, "ecInsertMode"},
    {ecOverwriteMode, "ecOverwriteMode"},
    {ecToggleMode, "ecToggleMode"},
    {ecBlockIndent, "ecBlockIndent"},
    {ecBlockUnindent, "ecBlockUnindent"},
    {ecTab, "ecTab"},
    {ecShiftTab, "ecShiftTab"},
    {ecMatchBracket, "ecMatchBracket"},
    {ecNormalSelect, "ecNormalSelect"},
    {ecColumnSelect, "ecColumnSelect"},
    {ecLineSelect, "ecLineSelect"},
    {ecAutoCompletion, "ecAutoCompletion"},
    {ecUserFirst, "ecUserFirst"},
    {ecGotoMarker0, "ecGotoMarker0"},
    {ecGotoMarker1, "ecGotoMarker1"},
    {ecGotoMarker2, "ecGotoMarker2"},
    {ecGotoMarker3, "ecGotoMarker3"},
    {ecGotoMarker4, "ecGotoMarker4"},
    {ecGotoMarker5, "ecGotoMarker5"},
    {ecGotoMarker6, "ecGotoMarker6"},
    {ecGotoMarker7, "ecGotoMarker7"},
    {ecGotoMarker8, "ecGotoMarker8"},
    {ecGotoMarker9, "ecGotoMarker9"},
    {ecSetMarker0, "ecSetMarker0"},
    {ecSetMarker1, "ecSetMarker1"},
    {ecSetMarker2, "ecSetMarker2"},
    {ecSetMarker3, "ecSetMarker3"},
    {ecSetMarker4, "ecSetMarker4"},
    {ecSetMarker5, "ecSetMarker5"},
    {ecSetMarker6, "ecSetMarker6"},
    {ecSetMarker7, "ecSetMarker7"},
    {ecSetMarker8, "ecSetMarker8"},
    {ecSetMarker9, "ecSetMarker9"},
    {ecFontBold, "ecFontBold"},
    {ecFontItalic, "ecFontItalic"},
    {ecFontUnderline, "ecFontUnderline"},
    {ecFontStrikeThrough, "ecFontStrikeThrough"},
    {ecParaLeft, "ecParaLeft"},
    {ecParaCenter, "ecParaCenter"},
    {ecParaRight, "ecParaRight"},
}};

// Writes the decimal digits into a local buffer with no terminator and builds the string from the
// written range only; the conversion error code is ignored.
AnsiString DecimalText(unsigned Value) {
  char Buf[16];
  auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value);
  (void)Ec;
  return AnsiString(Buf, End);
}

// Returns an empty string for any key it cannot name, and callers treat that as "no shortcut
// text".
AnsiString KeyText(uint16_t Key) {
  switch (Key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    default: break;
  }
  // Digit and letter virtual-key codes equal their uppercase ASCII characters, so the cast gives
  // the character directly, e.g. VK_A (0x41) becomes "A".
  if ((Key >= VK_0 && Key <= VK_9) || (Key >= VK_A && Key <= VK_Z)) return AnsiString(1, static_cast<char>(Key));
  // Numpad codes start at 0x60, so subtracting 48 lands on the ASCII digits: VK_NUMPAD7 (0x67)
  // becomes '7'.
  if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) return AnsiString(1, static_cast<char>(Key - 48));
  // VK_F1 is 112, so subtracting 111 gives the function key number: VK_F12 (123) yields "F12".
  if (Key >= VK_F1 && Key <= VK_F24) return "F" + DecimalText(Key - 111u);
  return AnsiString();
}

// Writes Value as sizeof(T) bytes, least significant first, whatever the host byte order; uint16_t
// 0x1234 goes out as 34 12.
template <typename T>
void WriteLE(TStream& Stream, T Value) {
  unsigned char Bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) Bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(Value) >> (8 * i));
  Stream.WriteBuffer(Bytes, sizeof Bytes);
}

// A short read keeps the bytes it did not get as they were.
template <typename T>
void ReadLE(TStream& Stream, T& Value) {
  unsigned char Bytes[sizeof(T)];
  using U = std::make_unsigned_t<T>;
  // The shift is done on an unsigned copy so that a negative value does not shift in sign bits.
  U Old = static_cast<U>(Value);
  for (size_t i = 0; i < sizeof(T); ++i) Bytes[i] = static_cast<unsigned char>(Old >> (8 * i));
  Stream.Read(Bytes, sizeof Bytes);
  U New = 0;
  // Reassembles the bytes little-endian, the inverse of WriteLE; each byte is widened to U before
  // shifting so high bytes are not lost.
  for (size_t i = 0; i < sizeof(T); ++i) New |= static_cast<U>(static_cast<U>(Bytes[i]) << (8 * i));
  Value = static_cast<T>(New);
}

}  // namespace

// Keys above 0xFF do not fit in the low byte and give 0, meaning "no shortcut". Ctrl with 'C'
// (0x43) gives 0x43 | scCtrl.
TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  if (Key > 0xFF) return 0;
  TShortCut Result = Key;
  if (Shift & ssShift) Result |= scShift;
  if (Shift & ssCtrl) Result |= scCtrl;
  if (Shift & ssAlt) Result |= scAlt;
  return Result;
}

// Inverse of ShortCut: Shift is overwritten rather than merged, and only the three modifier flags
// are recognised.
void ShortCutToKey(TShortCut Value, uint16_t& Key, TShiftState& Shift) {
  Key = Value & 0xFF;
  Shift = 0;
  if (Value & scShift) Shift |= ssShift;
  if (Value & scCtrl) Shift |= ssCtrl;
  if (Value & scAlt) Shift |= ssAlt;
}

// Modifiers are always listed in the order Shift, Ctrl, Alt. Ctrl+Shift with 'A' gives
// "Shift+Ctrl+A", and a key KeyText cannot name gives "" even when modifiers are set.
AnsiString ShortCutToText(TShortCut Value) {
  AnsiString Name = KeyText(Value & 0xFF);
  if (Name.empty()) return Name;
  AnsiString Result;
  if (Value & scShift) Result += "Shift+";
  if (Value & scCtrl) Result += "Ctrl+";
  if (Value & scAlt) Result += "Alt+";
  return Result + Name;
}

// Linear search of the table; Command is left untouched when the name is not found.
bool NameToEditorCommand(const AnsiString& Name, TSynEditorCommand& Command) {
  for (const TCommandName& Row : EditorCommandNames)
    if (Name == Row.Name) {
      Command = Row.Code;
      return true;
    }
  return false;
}

bool EditorCommandToName(TSynEditorCommand Command, AnsiString& Name) {
  for (const TCommandName& Row : EditorCommandNames)
    if (Row.Code == Command) {
      Name = Row.Name;
      return true;
    }
  return false;
}

// Falls back to the decimal value for commands missing from the table, so a value of 300 that has
// no row gives "300".
AnsiString EditorCommandToText(TSynEditorCommand Command) {
  AnsiString Name;
  if (!EditorCommandToName(Command, Name)) Name = DecimalText(Command);
  return Name;
}

// Calls Proc once per table row, in table order.
void EnumEditorCommandNames(const std::function<void(const AnsiString&)>& Proc) {
  for (const TCommandName& Row : EditorCommandNames) Proc(Row.Name);
}

// --- TSynEditKeyStroke ---

void TSynEditKeyStroke::Assign(const TSynEditKeyStroke& Source) {
  // Copies through the setters; FCollection is not copied, so the item stays in its own
  // collection.
  SetCommand(Source.FCommand);
  SetKey(Source.FKey);
  SetKey2(Source.FKey2);
  SetShift(Source.FShift);
  SetShift2(Source.FShift2);
}

AnsiString TSynEditKeyStroke::DisplayName() const {
  // For example, "ecCopy - Ctrl+C". A second shortcut is appended after a space only when it is
  // nonzero.
  AnsiString Result = EditorCommandToText(FCommand) + " - " + ShortCutToText(ShortCut());
  if (ShortCut2() != 0) Result += " " + ShortCutToText(ShortCut2());
  return Result;
}

void TSynEditKeyStroke::SetKey(uint16_t Value) {
  if (FKey != Value) FKey = Value;
}
void TSynEditKeyStroke::SetShift(TShiftState Value) {
  if (FShift != Value) FShift = Value;
}
void TSynEditKeyStroke::SetKey2(uint16_t Value) {
  if (FKey2 != Value) FKey2 = Value;
}
void TSynEditKeyStroke::SetShift2(TShiftState Value) {
  if (FShift2 != Value) FShift2 = Value;
}
void TSynEditKeyStroke::SetCommand(TSynEditorCommand Value) {
  if (FCommand != Value) FCommand = Value;
}

// Because ShortCut() drops keys above 0xFF, such a binding reports 0 here even though FKey holds
// the key.
TShortCut TSynEditKeyStroke::ShortCut() const { return zirk::ShortCut(FKey, FShift); }
TShortCut TSynEditKeyStroke::ShortCut2() const { return zirk::ShortCut(FKey2, FShift2); }

void TSynEditKeyStroke::SetShortCut(TShortCut Value) {
  // The check pairs the new first shortcut with the current second one, because bindings are
  // unique as (first, second) pairs. A zero value, or an item outside any collection, skips the
  // check.
  if (Value != 0 && FCollection) {
    int Dup = FCollection->FindShortCutPair(Value, ShortCut2());
    // Matching its own index is allowed, so re-setting the current value does not throw. The throw
    // happens before any field changes, so the item is left as it was.
    if (Dup >= 0 && Dup != Index()) throw ESynKeyError("Shortcut already exists");
  }
  uint16_t NewKey;
  TShiftState NewShift;
  ShortCutToKey(Value, NewKey, NewShift);
  if (NewKey != FKey || NewShift != FShift) {
    FKey = NewKey;
    FShift = NewShift;
  }
}

void TSynEditKeyStroke::SetShortCut2(TShortCut Value) {
  // Mirror of SetShortCut: the current first shortcut is paired with the new second one for the
  // duplicate check.
  if (Value != 0 && FCollection) {
    int Dup = FCollection->FindShortCutPair(ShortCut(), Value);
    if (Dup >= 0 && Dup != Index()) throw ESynKeyError("Shortcut already exists");
  }
  uint16_t NewKey;
  TShiftState NewShift;
  ShortCutToKey(Value, NewKey, NewShift);
  if (NewKey != FKey2 || NewShift != FShift2) {
    FKey2 = NewKey;
    FShift2 = NewShift;
  }
}

// Writes a fixed 14-byte record, 2+4+2+4+2 bytes in this field order. LoadFromStream reads the
// fields in the same order, so a change to one must be mirrored in the other.
void TSynEditKeyStroke::SaveToStream(TStream& Stream) const {
  WriteLE<uint16_t>(Stream, FKey);
  WriteLE<uint32_t>(Stream, FShift);
  WriteLE<uint16_t>(Stream, FKey2);
  WriteLE<uint32_t>(Stream, FShift2);
  WriteLE<uint16_t>(Stream, FCommand);
}

void TSynEditKeyStroke::LoadFromStream(TStream& Stream) {
  ReadLE(Stream, FKey);
  ReadLE(Stream, FShift);
  ReadLE(Stream, FKey2);
  ReadLE(Stream, FShift2);
  ReadLE(Stream, FCommand);
}

// Finds the item by pointer identity, a linear scan. It returns -1 when the item has no collection
// or is not in it.
int TSynEditKeyStroke::Index() const {
  if (!FCollection) return -1;
  for (int i = 0; i < FCollection->Count(); ++i)
    if (FCollection->FItems[i].get() == this) return i;
  return -1;
}

// --- TSynEditKeyStrokes ---

TSynEditKeyStroke& TSynEditKeyStrokes::Items(int Index) {
  // Throws rather than returning a default, so every caller that goes through Items gets a range
  // check.
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds");
  return *FItems[Index];
}

const TSynEditKeyStroke& TSynEditKeyStrokes::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds");
  return *FItems[Index];
}

void TSynEditKeyStrokes::SetItems(int Index, const TSynEditKeyStroke& Value) { Items(Index).Assign(Value); }

TSynEditKeyStroke& TSynEditKeyStrokes::Add() {
  // Items are held by unique_ptr, so a binding's address, and the references Add returns, stay
  // valid when the vector reallocates. They become invalid only when the item is erased or the
  // list is cleared.
  FItems.push_back(std::unique_ptr<TSynEditKeyStroke>(new TSynEditKeyStroke(this)));
  return *FItems.back();
}

void TSynEditKeyStrokes::Clear() { FItems.clear(); }

void TSynEditKeyStrokes::Delete(int Index) {
  // Without this throw, erase would be given an iterator past the end, which is undefined
  // behaviour.
  Items(Index);  // range check
  FItems.erase(FItems.begin() + Index);
}

void TSynEditKeyStrokes::Assign(const TSynEditKeyStrokes& Source) {
  // The guard is needed because Clear would destroy the source's items before they could be
  // copied.
  if (&Source == this) return;
  Clear();
  for (const auto& Item : Source.FItems) Add().Assign(*Item);
}

int TSynEditKeyStrokes::FindCommand(TSynEditorCommand Command) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->FCommand == Command) return i;
  return -1;
}

int TSynEditKeyStrokes::FindKey(uint16_t Code, TShiftState SS) const {
  for (int i = 0; i < Count(); ++i) {
    const TSynEditKeyStroke& K = *FItems[i];
    // A single-key lookup matches only bindings without a second key, so the first key of a chord
    // never fires on its own.
    if (K.FKey == Code && K.FShift == SS && K.FKey2 == 0) return i;
  }
  return -1;
}

int TSynEditKeyStrokes::FindChord(uint16_t Code1, TShiftState SS1, uint16_t Code2, TShiftState SS2) const {
  for (int i = 0; i < Count(); ++i) {
    const TSynEditKeyStroke& K = *FItems[i];
    if (K.FKey == Code1 && K.FShift == SS1 && K.FKey2 == Code2 && K.FShift2 == SS2) return i;
  }
  return -1;
}

int TSynEditKeyStrokes::FindShortCut(TShortCut SC) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->ShortCut() == SC) return i;
  return -1;
}

// Both halves must match. Asking for (Ctrl+K, 0) finds only a single-key binding of Ctrl+K, not a
// chord that starts with Ctrl+K.
int TSynEditKeyStrokes::FindShortCutPair(TShortCut SC, TShortCut SC2) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->ShortCut() == SC && FItems[i]->ShortCut2() == SC2) return i;
  return -1;
}

// Sets the fields through SetKey and SetShift rather than SetShortCut, so no duplicate check runs
// and no exception is thrown.
void TSynEditKeyStrokes::AddKey(TSynEditorCommand Command, uint16_t Key, TShiftState Shift) {
  TSynEditKeyStroke& Item = Add();
  Item.SetKey(Key);
  Item.SetShift(Shift);
  Item.SetCommand(Command);
}

void TSynEditKeyStrokes::ResetDefaults() {
  // Clears first, so the defaults replace all existing bindings rather than adding to them.
  Clear();
  constexpr TShiftState S = ssShift, C = ssCtrl, A = ssAlt, SC = ssShift | ssCtrl;
  AddKey(ecUp, VK_UP, 0);
  AddKey(ecSelUp, VK_UP, S);
  AddKey(ecScrollUp, VK_UP, C);
  AddKey(ecDown, VK_DOWN, 0);
  AddKey(ecSelDown, VK_DOWN, S);
  AddKey(ecScrollDown, VK_DOWN, C);
  AddKey(ecLeft, VK_LEFT, 0);
  AddKey(ecSelLeft, VK_LEFT, S);
  AddKey(ecWordLeft, VK_LEFT, C);
  AddKey(ecSelWordLeft, VK_LEFT, SC);
  AddKey(ecRight, VK_RIGHT, 0);
  AddKey(ecSelRight, VK_RIGHT, S);
  AddKey(ecWordRight, VK_RIGHT, C);
  AddKey(ecSelWordRight, VK_RIGHT, SC);
  AddKey(ecPageDown, VK_NEXT, 0);
  AddKey(ecSelPageDown, VK_NEXT, S);
  AddKey(ecPageBottom, VK_NEXT, C);
  AddKey(ecSelPageBottom, VK_NEXT, SC);
  AddKey(ecPageUp, VK_PRIOR, 0);
  AddKey(ecSelPageUp, VK_PRIOR, S);
  AddKey(ecPageTop, VK_PRIOR, C);
  AddKey(ecSelPageTop, VK_PRIOR, SC);
  AddKey(ecLineStart, VK_HOME, 0);
  AddKey(ecSelLineStart, VK_HOME, S);
  AddKey(ecEditorTop, VK_HOME, C);
  AddKey(ecSelEditorTop, VK_HOME, SC);
  AddKey(ecLineEnd, VK_END, 0);
  AddKey(ecSelLineEnd, VK_END, S);
  AddKey(ecEditorBottom, VK_END, C);
  AddKey(ecSelEditorBottom, VK_END, SC);
  AddKey(ecToggleMode, VK_INSERT, 0);
  AddKey(ecCopy, VK_INSERT, C);
  AddKey(ecCut, VK_DELETE, S);
  AddKey(ecPaste, VK_INSERT, S);
  AddKey(ecDeleteChar, VK_DELETE, 0);
  AddKey(ecDeleteLastChar, VK_BACK, 0);
  AddKey(ecDeleteLastChar, VK_BACK, S);
  AddKey(ecDeleteLastWord, VK_BACK, C);
  AddKey(ecUndo, VK_BACK, A);
  AddKey(ecRedo, VK_BACK, S | A);
  AddKey(ecInsertPara, VK_RETURN, 0);
  AddKey(ecLineBreak, VK_RETURN, S);
  AddKey(ecTab, VK_TAB, 0);
  AddKey(ecShiftTab, VK_TAB, S);
  AddKey(ecSelectAll, 'A', C);
  AddKey(ecClearAll, 'A', SC);
  AddKey(ecCopy, 'C', C);
  AddKey(ecPaste, 'V', C);
  AddKey(ecCut, 'X', C);
  AddKey(ecBlockIndent, 'I', SC);
  AddKey(ecBlockUnindent, 'U', SC);
  AddKey(ecLineBreak, 'M', C);
  AddKey(ecDeleteWord, 'T', C);
  AddKey(ecDeleteLine, 'Y', C);
  AddKey(ecDeleteEOL, 'Y', SC);
  AddKey(ecUndo, 'Z', C);
  AddKey(ecRedo, 'Z', SC);
  // Ctrl+0 to Ctrl+9 go to markers and Ctrl+Shift+0 to Ctrl+Shift+9 set them. The cast expects the
  // ten marker commands to follow ecGotoMarker0 and ecSetMarker0 as consecutive values.
  for (int n = 0; n <= 9; ++n) AddKey(static_cast<TSynEditorCommand>(ecGotoMarker0 + n), static_cast<uint16_t>(VK_0 + n), C);
  for (int n = 0; n <= 9; ++n) AddKey(static_cast<TSynEditorCommand>(ecSetMarker0 + n), static_cast<uint16_t>(VK_0 + n), SC);
  AddKey(ecNormalSelect, 'N', SC);
  AddKey(ecLineSelect, 'L', SC);
  AddKey(ecMatchBracket, 'B', SC);
  AddKey(ecFontBold, 'B', C);
  AddKey(ecFontItalic, 'I', C);
  AddKey(ecFontUnderline, 'U', C);
  AddKey(ecFontStrikeThrough, 'S', C);
  AddKey(ecParaLeft, 'L', C);
  AddKey(ecParaCenter, 'C', SC);
  AddKey(ecParaRight, 'R', C);
}

void TSynEditKeyStrokes::SaveToStream(TStream& Stream) const {
  // The stream layout is an int32 count followed by one 14-byte record per item.
  WriteLE<int32_t>(Stream, static_cast<int32_t>(Count()));
  for (const auto& Item : FItems) Item->SaveToStream(Stream);
}

void TSynEditKeyStrokes::LoadFromStream(TStream& Stream) {
  int32_t Num = 0;
  // Num starts at 0 and ReadLE keeps old bytes on a short read, so a stream too short to supply
  // the count loads nothing. A negative count also loads nothing.
  ReadLE(Stream, Num);
  // Items whose record lies wholly past the stream's end are not added: a damaged count
  // must not add up to 2^31 blank bindings. A record cut short keeps its unread fields 0.
  for (int32_t i = 0; i < Num && Stream.Position() < Stream.Size(); ++i) Add().LoadFromStream(Stream);
}

// LastKey and LastShift carry the first half of a possible chord between calls. The caller must
// keep them and pass them back unchanged on the next key press.
TSynEditorCommand TranslateKeyStroke(const TSynEditKeyStrokes& KeyStrokes, uint16_t& LastKey,
                                     TShiftState& LastShift, uint16_t Code, TShiftState Shift) {
  TSynEditorCommand Result = ecNone;
  // The chord is tried first, so a binding of (previous key, this key) takes priority over a
  // single-key binding of this key.
  int i = KeyStrokes.FindChord(LastKey, LastShift, Code, Shift);
  if (i >= 0) {
    Result = KeyStrokes.Items(i).Command();
  } else {
    i = KeyStrokes.FindKey(Code, Shift);
    if (i >= 0) Result = KeyStrokes.Items(i).Command();
  }
  // Only a key that matched nothing and lies in 0x30..0x92 inclusive is remembered as a chord
  // prefix. A match, or any other key, clears the state. If Ctrl+K matches nothing and Ctrl+K,B is
  // bound, the next call finds the chord.
  if (Result == ecNone && Code >= 0x30 && Code <= 0x92) {
    LastKey = Code;
    LastShift = Shift;
  } else {
    LastKey = 0;
    LastShift = 0;
  }
  return Result;
}

}  // namespace zirk
