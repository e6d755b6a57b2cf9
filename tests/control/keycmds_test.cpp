/*
 * Tests the editor's key-command layer: the table of command names, the packing and printing of
 * shortcuts, the default keystroke table, key translation with chord memory, the lookups, the
 * duplicate check on shortcut setters, copying between tables and the stream format. Most tests
 * start from ResetDefaults, so the row indices they check (for example 80 for Ctrl+B) depend on
 * that table's order. TKeys carries LastKey and LastShift between presses in the same way a
 * control keeps them, so a sequence of Press calls acts out typing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/zirkkeycmds.h"
#include "errorof.h"
#include "model/base/zirkstream.h"

using namespace zirk;

namespace {

// Short names for shift sets, so table rows and cases read as combinations such as S | C.
constexpr TShiftState S = ssShift, C = ssCtrl, A = ssAlt;

// Translation with the chord memory a control keeps between key presses.
struct TKeys {
  // Each TKeys starts with the default rows; tests may add rows to it or clear it.
  TSynEditKeyStrokes Table;
  uint16_t LastKey = 0;
  TShiftState LastShift = 0;
  TKeys() { Table.ResetDefaults(); }
  TSynEditorCommand Press(uint16_t Code, TShiftState Shift) {
    // TranslateKeyStroke reads and rewrites LastKey and LastShift, which is why they are fields
    // here and outlive a single press.
    return TranslateKeyStroke(Table, LastKey, LastShift, Code, Shift);
  }
};

}  // namespace

TEST(EditorCommandNames, TableLookupsBothWays) {
  std::vector<std::string> Names;
  EnumEditorCommandNames([&](const AnsiString& N) { Names.push_back(N); });
  // Names come in table order, not in numeric order: ecUserFirst (1001) sits at 69, but the last
  // name is ecParaRight, whose value is 712.
  ASSERT_EQ(Names.size(), 97u);
  EXPECT_EQ(Names.front(), "ecNone");
  EXPECT_EQ(Names[51], "ecCopy");  // row 52: copy comes after cut in the table
  EXPECT_EQ(Names[69], "ecUserFirst");
  EXPECT_EQ(Names.back(), "ecParaRight");
  // The set size equals the vector size only when no name appears twice.
  EXPECT_EQ(std::set<std::string>(Names.begin(), Names.end()).size(), 97u);

  // Every name goes to a number and back to the same name.
  for (const std::string& N : Names) {
    TSynEditorCommand Cmd = 9999;
    ASSERT_TRUE(NameToEditorCommand(N, Cmd)) << N;
    EXPECT_EQ(EditorCommandToText(Cmd), N);
  }
  TSynEditorCommand Cmd = 0;
  EXPECT_TRUE(NameToEditorCommand("ecParaCenter", Cmd));
  EXPECT_EQ(Cmd, 711);
  Cmd = 42;
  // Lookup is case-sensitive, and a failed lookup leaves Cmd as it was (42), both for a wrong case
  // and for an empty name.
  EXPECT_FALSE(NameToEditorCommand("ecparacenter", Cmd));
  EXPECT_FALSE(NameToEditorCommand("", Cmd));
  EXPECT_EQ(Cmd, 42);

  AnsiString Name = "kept";
  // 1002 has no name, so the out-parameter keeps its old text; EditorCommandToText then falls back
  // to the decimal number.
  EXPECT_FALSE(EditorCommandToName(1002, Name));
  EXPECT_EQ(Name, "kept");
  EXPECT_EQ(EditorCommandToText(1001), "ecUserFirst");
  EXPECT_EQ(EditorCommandToText(1002), "1002");
  EXPECT_EQ(EditorCommandToText(65535), "65535");
  EXPECT_EQ(EditorCommandToText(ecSelectAll), "ecSelectAll");
}

TEST(ShortCutText, KeysAndModifiers) {
  const std::vector<std::pair<TShortCut, std::string>> Cases = {
      {VK_BACK, "BkSp"},
      {VK_TAB, "Tab"},
      {VK_RETURN, "Enter"},
      {VK_ESCAPE, "Esc"},
      {VK_SPACE, "Space"},
      {VK_PRIOR, "PgUp"},
      {VK_NEXT, "PgDn"},
      {VK_END, "End"},
      {VK_HOME, "Home"},
      {VK_LEFT, "Left"},
      {VK_UP, "Up"},
      {VK_RIGHT, "Right"},
      {VK_DOWN, "Down"},
      {VK_INSERT, "Ins"},
      {VK_DELETE, "Del"},
      {'0', "0"},
      {'9', "9"},
      {'A', "A"},
      {'Z', "Z"},
      {VK_NUMPAD0, "0"},
      {VK_NUMPAD9, "9"},
      {VK_F1, "F1"},
      {VK_F12, "F12"},
      {VK_F24, "F24"},
      {136, ""},
      {VK_CAPITAL, ""},
      {VK_SHIFT, ""},
      {0, ""},
      {scCtrl | 'B', "Ctrl+B"},
      {scShift | scCtrl | VK_F5, "Shift+Ctrl+F5"},
      {scAlt | scCtrl | scShift | VK_F5, "Shift+Ctrl+Alt+F5"},
      {scAlt | VK_BACK, "Alt+BkSp"},
      {scCtrl | VK_CAPITAL, ""},
      {scShift | scCtrl | scAlt, ""},
  };
  // Modifiers always print in the order Shift+Ctrl+Alt, whatever order the bits were combined in.
  // A key with no text empties the whole result, so Ctrl+CapsLock gives "" and not "Ctrl+".
  for (const auto& [SC, Text] : Cases) EXPECT_EQ(ShortCutToText(SC), Text) << SC;
}

TEST(ShortCutText, PackingRoundTrip) {
  // ShortCut ORs the sc flag for each modifier onto the key code, and ShortCutToKey splits that
  // back into key and shift set.
  EXPECT_EQ(ShortCut(VK_F5, S | C), scShift | scCtrl | VK_F5);
  EXPECT_EQ(ShortCut('B', C | A), scCtrl | scAlt | 'B');
  uint16_t Key = 0;
  TShiftState Shift = 0;
  ShortCutToKey(scShift | scAlt | 'Q', Key, Shift);
  EXPECT_EQ(Key, 'Q');
  EXPECT_EQ(Shift, S | A);
  // Mouse buttons have no place in a shortcut.
  EXPECT_EQ(ShortCut('B', C | ssLeft), scCtrl | 'B');
}

TEST(KeyStrokeDefaults, EightySevenRowsInOrder) {
  TSynEditKeyStrokes T;
  T.ResetDefaults();
  // 87 rows; the sample below checks chosen indices, not every row.
  ASSERT_EQ(T.Count(), 87);
  struct Row {
    int Index;
    uint16_t Key;
    TShiftState Shift;
    TSynEditorCommand Command;
  };
  const std::vector<Row> Rows = {
      {0, VK_UP, 0, ecUp},
      {2, VK_UP, C, ecScrollUp},
      {9, VK_LEFT, S | C, ecSelWordLeft},
      {14, VK_NEXT, 0, ecPageDown},
      {17, VK_NEXT, S | C, ecSelPageBottom},
      {21, VK_PRIOR, S | C, ecSelPageTop},
      {29, VK_END, S | C, ecSelEditorBottom},
      {30, VK_INSERT, 0, ecToggleMode},
      {31, VK_INSERT, C, ecCopy},
      {32, VK_DELETE, S, ecCut},
      {33, VK_INSERT, S, ecPaste},
      {34, VK_DELETE, 0, ecDeleteChar},
      {38, VK_BACK, A, ecUndo},
      {39, VK_BACK, S | A, ecRedo},
      {42, VK_TAB, 0, ecTab},
      {44, 'A', C, ecSelectAll},
      {45, 'A', S | C, ecClearAll},
      {56, 'Z', S | C, ecRedo},
      {57, '0', C, ecGotoMarker0},
      {66, '9', C, ecGotoMarker9},
      {67, '0', S | C, ecSetMarker0},
      {76, '9', S | C, ecSetMarker9},
      {79, 'B', S | C, ecMatchBracket},
      {80, 'B', C, ecFontBold},
      {85, 'C', S | C, ecParaCenter},
      {86, 'R', C, ecParaRight},
  };
  for (const Row& R : Rows) {
    const TSynEditKeyStroke& K = T.Items(R.Index);
    EXPECT_EQ(K.Key(), R.Key) << R.Index;
    EXPECT_EQ(K.Shift(), R.Shift) << R.Index;
    EXPECT_EQ(K.Command(), R.Command) << R.Index;
  }
  // No two rows share a key and shift state, and none is a chord.
  std::set<std::pair<uint16_t, TShiftState>> Seen;
  for (int i = 0; i < T.Count(); ++i) {
    EXPECT_TRUE(Seen.insert({T.Items(i).Key(), T.Items(i).Shift()}).second) << i;
    EXPECT_EQ(T.Items(i).Key2(), 0) << i;
    // Index() must equal the row's position in the table.
    EXPECT_EQ(T.Items(i).Index(), i);
  }
  EXPECT_EQ(T.Items(80).DisplayName(), "ecFontBold - Ctrl+B");
  EXPECT_EQ(T.Items(17).DisplayName(), "ecSelPageBottom - Shift+Ctrl+PgDn");
  // ResetDefaults starts from an empty table.
  T.AddKey(ecUserFirst, VK_F1, 0);
  T.ResetDefaults();
  // The custom F1 row is gone after the reset, so the count is back to 87 and not 88.
  EXPECT_EQ(T.Count(), 87);
  EXPECT_EQ(T.FindCommand(ecUserFirst), -1);
}

// The held shift set must equal the row's set exactly. Ctrl+Alt+B finds nothing, even though the
// Ctrl+B row is a subset of it.
TEST(KeyTranslation, WholeSetShiftComparison) {
  TKeys K;
  const std::vector<std::pair<std::pair<uint16_t, TShiftState>, TSynEditorCommand>> Cases = {
      {{'B', C}, ecFontBold},
      {{'B', S | C}, ecMatchBracket},
      {{'B', 0}, ecNone},
      {{'B', C | A}, ecNone},
      {{VK_BACK, 0}, ecDeleteLastChar},
      {{VK_BACK, S}, ecDeleteLastChar},
      {{VK_BACK, A}, ecUndo},
      {{VK_BACK, S | A}, ecRedo},
      {{VK_RIGHT, S}, ecSelRight},
      {{VK_RIGHT, S | C}, ecSelWordRight},
      {{VK_RIGHT, S | C | A}, ecNone},
      {{VK_NEXT, 0}, ecPageDown},
      {{'Z', C}, ecUndo},
      {{'Y', C}, ecDeleteLine},
      {{'V', C}, ecPaste},
      {{'C', C}, ecCopy},
      // A held mouse button takes part like any other member of the set.
      {{'C', C | ssLeft}, ecNone},
  };
  for (const auto& [In, Cmd] : Cases) {
    // Chord memory is cleared before each case, so every case is a single fresh press.
    K.LastKey = 0;
    K.LastShift = 0;
    EXPECT_EQ(K.Press(In.first, In.second), Cmd) << In.first << " " << In.second;
  }
}

TEST(KeyTranslation, ChordMemory) {
  TKeys K;
  // An unbound letter becomes the chord start; a bound key clears it.
  EXPECT_EQ(K.Press('B', 0), ecNone);
  EXPECT_EQ(K.LastKey, 'B');
  EXPECT_EQ(K.Press('B', C), ecFontBold);
  EXPECT_EQ(K.LastKey, 0);
  EXPECT_EQ(K.LastShift, 0u);

  // Without a chord row, Ctrl+Q then Ctrl+B is plain Ctrl+B.
  EXPECT_EQ(K.Press('Q', C), ecNone);
  EXPECT_EQ(K.LastKey, 'Q');
  EXPECT_EQ(K.LastShift, C);
  EXPECT_EQ(K.Press('B', C), ecFontBold);
  EXPECT_EQ(K.LastKey, 0);

  // A chord row wins over the second key's one-key binding.
  TSynEditKeyStroke& Chord = K.Table.Add();
  Chord.SetKey('Q');
  Chord.SetShift(C);
  Chord.SetKey2('B');
  Chord.SetShift2(C);
  Chord.SetCommand(ecUserFirst);
  EXPECT_EQ(Chord.DisplayName(), "ecUserFirst - Ctrl+Q Ctrl+B");
  // Ctrl+Q alone still gives ecNone but is remembered; the next Ctrl+B completes the chord.
  EXPECT_EQ(K.Press('Q', C), ecNone);
  EXPECT_EQ(K.Press('B', C), ecUserFirst);
  EXPECT_EQ(K.LastKey, 0);
  // Only directly after its first key.
  EXPECT_EQ(K.Press('B', C), ecFontBold);
  EXPECT_EQ(K.Press('Q', C), ecNone);
  // Shift is outside the remembered range, so the pending Ctrl+Q is dropped and the next Ctrl+B is
  // no longer a chord.
  EXPECT_EQ(K.Press(VK_SHIFT, S), ecNone);  // outside $30-$92: clears
  EXPECT_EQ(K.LastKey, 0);
  EXPECT_EQ(K.Press('B', C), ecFontBold);

  // The range edges of a remembered key.
  for (auto [Code, Kept] : std::vector<std::pair<uint16_t, bool>>{
           {0x2F, false}, {0x30, true}, {VK_F20, true}, {0x92, true}, {0x93, false}}) {
    K.LastKey = 0;
    // Alt with these codes has no row, so only the range decides whether the code is kept.
    EXPECT_EQ(K.Press(Code, A), ecNone);
    EXPECT_EQ(K.LastKey, Kept ? Code : 0) << Code;
  }
}

TEST(KeyTranslation, EmptyTable) {
  TKeys K;
  K.Table.Clear();
  EXPECT_EQ(K.Table.FindKey(VK_UP, 0), -1);
  EXPECT_EQ(K.Table.FindCommand(ecUp), -1);
  EXPECT_EQ(K.Press(VK_UP, 0), ecNone);
}

TEST(KeyStrokeLookups, FirstMatchingIndex) {
  TSynEditKeyStrokes T;
  T.ResetDefaults();
  // The lookups return the first matching index: ecCopy is bound at 31 (Ctrl+Ins) and again
  // further down (Ctrl+C).
  EXPECT_EQ(T.FindCommand(ecCopy), 31);  // Ctrl+Ins comes before Ctrl+C
  EXPECT_EQ(T.FindCommand(ecLineBreak), 41);
  EXPECT_EQ(T.FindKey(VK_UP, 0), 0);
  EXPECT_EQ(T.FindKey(VK_UP, A), -1);
  EXPECT_EQ(T.FindShortCut(scCtrl | 'B'), 80);
  EXPECT_EQ(T.FindShortCutPair(scCtrl | 'B', 0), 80);
  EXPECT_EQ(T.FindShortCutPair(scCtrl | 'B', scCtrl | 'C'), -1);
  // A second key of 0 matches a one-key row; asking for a real second key fails when no row has
  // one.
  EXPECT_EQ(T.FindChord(VK_UP, 0, 0, 0), 0);
  EXPECT_EQ(T.FindChord(VK_UP, 0, VK_UP, 0), -1);
}

TEST(KeyStrokeShortCuts, DuplicateCheck) {
  TSynEditKeyStrokes T;
  T.ResetDefaults();
  TSynEditKeyStroke& Bold = T.Items(80);
  TSynEditKeyStroke& Italic = T.Items(81);
  // Taken by another item: refused, keys kept.
  EXPECT_EQ(ErrorOf<ESynKeyError>([&] { Italic.SetShortCut(scCtrl | 'B'); }), "Shortcut already exists");
  EXPECT_EQ(Italic.Key(), 'I');
  EXPECT_EQ(Italic.Shift(), C);
  // Its own value is no duplicate.
  EXPECT_EQ(ErrorOf<ESynKeyError>([&] { Bold.SetShortCut(scCtrl | 'B'); }), "");
  // A free value is unpacked into key and shift.
  Italic.SetShortCut(scCtrl | scAlt | 'I');
  EXPECT_EQ(Italic.Key(), 'I');
  EXPECT_EQ(Italic.Shift(), C | A);
  // The same first key with a different second key is another pair.
  Italic.SetShortCut(scCtrl | scAlt | 'K');
  // Italic now holds the pair Ctrl+Alt+K then Ctrl+B.
  Italic.SetShortCut2(scCtrl | 'B');
  EXPECT_EQ(Italic.Key2(), 'B');
  EXPECT_EQ(Italic.Shift2(), C);
  // Bold's second key is still 0, so Ctrl+Alt+K alone does not collide with Italic's pair.
  EXPECT_EQ(ErrorOf<ESynKeyError>([&] { Bold.SetShortCut(scCtrl | scAlt | 'K'); }), "");
  // Adding Ctrl+B as the second key would duplicate Italic's pair, so it is refused and Key2 stays
  // 0.
  EXPECT_EQ(ErrorOf<ESynKeyError>([&] { Bold.SetShortCut2(scCtrl | 'B'); }), "Shortcut already exists");
  EXPECT_EQ(Bold.Key2(), 0);
  // Zero clears without a check.
  Bold.SetShortCut(0);
  EXPECT_EQ(Bold.Key(), 0);
  EXPECT_EQ(Bold.Shift(), 0u);
  // The plain setters never check.
  Bold.SetKey('K');
  Bold.SetShift(C | A);
  Bold.SetKey2('B');
  Bold.SetShift2(C);
  // The plain setters build the same pair as Italic without raising.
  EXPECT_EQ(Bold.ShortCut(), Italic.ShortCut());
}

TEST(KeyStrokeCollection, AssignCopiesEveryField) {
  TSynEditKeyStrokes A1;
  A1.ResetDefaults();
  A1.Items(3).SetKey2('X');
  A1.Items(3).SetShift2(ssRight);
  TSynEditKeyStrokes A2;
  A2.AddKey(ecUserFirst, VK_F1, 0);
  // Assign replaces A2's own F1 row, leaving exactly A1's 87 rows, including the second key set on
  // row 3.
  A2.Assign(A1);
  ASSERT_EQ(A2.Count(), 87);
  for (int i = 0; i < 87; ++i) {
    EXPECT_EQ(A2.Items(i).Key(), A1.Items(i).Key());
    EXPECT_EQ(A2.Items(i).Shift(), A1.Items(i).Shift());
    EXPECT_EQ(A2.Items(i).Key2(), A1.Items(i).Key2());
    EXPECT_EQ(A2.Items(i).Shift2(), A1.Items(i).Shift2());
    EXPECT_EQ(A2.Items(i).Command(), A1.Items(i).Command());
  }
  // Copied items belong to A2, not to A1.
  EXPECT_EQ(A2.Items(5).Collection(), &A2);
  A2.SetItems(0, A1.Items(86));
  EXPECT_EQ(A2.Items(0).Command(), ecParaRight);
  EXPECT_EQ(A2.Count(), 87);
  // Assigning a table to itself must not empty it.
  A2.Assign(A2);
  EXPECT_EQ(A2.Count(), 87);
}

TEST(KeyStrokeStream, DefaultTableIs1222Bytes) {
  TSynEditKeyStrokes T;
  T.ResetDefaults();
  // Unusual values in the last row make the byte order of the second key and second shift visible
  // in the dump.
  T.Items(86).SetShift2(0x12345678);
  T.Items(86).SetKey2(0xABCD);
  TMemoryStream M;
  T.SaveToStream(M);
  // A 4-byte count followed by 14 bytes per row: 4 + 87 × 14 = 1222.
  ASSERT_EQ(M.Size(), 1222);
  const uint8_t* B = M.Memory();
  EXPECT_EQ(B[0], 87);
  EXPECT_EQ(B[1] | B[2] | B[3], 0);
  // First record: VK_UP, no shift, no second key, ecUp.
  const std::vector<uint8_t> First = {38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
  EXPECT_EQ(std::vector<uint8_t>(B + 4, B + 18), First);
  // Last record: Ctrl+R with the second key written above, ecParaRight (712 = $2C8).
  const std::vector<uint8_t> Last = {'R', 0, 4, 0, 0, 0, 0xCD, 0xAB, 0x78, 0x56, 0x34, 0x12, 0xC8, 0x02};
  EXPECT_EQ(std::vector<uint8_t>(B + 4 + 86 * 14, B + 1222), Last);

  // Loading appends to the items already there.
  TSynEditKeyStrokes U;
  U.AddKey(ecUserFirst, VK_F1, 0);
  M.SetPosition(0);
  // The existing F1 row stays at index 0, and the loaded rows follow it at 1 to 87.
  U.LoadFromStream(M);
  ASSERT_EQ(U.Count(), 88);
  EXPECT_EQ(U.Items(0).Command(), ecUserFirst);
  for (int i = 0; i < 87; ++i) {
    EXPECT_EQ(U.Items(i + 1).Key(), T.Items(i).Key());
    EXPECT_EQ(U.Items(i + 1).Shift(), T.Items(i).Shift());
    EXPECT_EQ(U.Items(i + 1).Key2(), T.Items(i).Key2());
    EXPECT_EQ(U.Items(i + 1).Shift2(), T.Items(i).Shift2());
    EXPECT_EQ(U.Items(i + 1).Command(), T.Items(i).Command());
  }
}

TEST(KeyStrokeStream, ShortAndDamagedStreams) {
  auto Load = [](const std::vector<uint8_t>& Bytes) {
    TMemoryStream M;
    if (!Bytes.empty()) M.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    M.SetPosition(0);
    TSynEditKeyStrokes T;
    T.LoadFromStream(M);
    // Each item is flattened to key, shift, second key, second shift and command, so whole tables
    // can be compared at once.
    return std::vector<std::vector<uint32_t>>([&] {
      std::vector<std::vector<uint32_t>> R;
      for (int i = 0; i < T.Count(); ++i) {
        const TSynEditKeyStroke& K = T.Items(i);
        R.push_back({K.Key(), K.Shift(), K.Key2(), K.Shift2(), K.Command()});
      }
      return R;
    }());
  };
  using Rows = std::vector<std::vector<uint32_t>>;
  EXPECT_EQ(Load({}), Rows{});
  // A zero count yields an empty table even though the stream holds four bytes.
  EXPECT_EQ(Load({0, 0, 0, 0}), Rows{});
  EXPECT_EQ(Load({0xFF, 0xFF, 0xFF, 0xFF, 38, 0}), Rows{});  // negative count reads nothing
  // A record cut short keeps 0 in the fields it did not reach.
  EXPECT_EQ(Load({1, 0, 0, 0, 38, 0, 4, 0}), (Rows{{38, 4, 0, 0, 0}}));
  // A count larger than the records there are adds no items past the stream's end.
  EXPECT_EQ(Load({0xFF, 0xFF, 0xFF, 0x7F, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}),
            (Rows{{38, 0, 0, 0, 3}}));
}
