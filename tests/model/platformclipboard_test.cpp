/*
 * Checks the clipboard format registry and the in-memory clipboard. Registering the same name
 * twice yields the same nonzero id, and unknown ids give an empty name. A memory board holds all
 * formats passed to one SetFormats call, and the next SetFormats or Clear drops every one of them.
 * Installing a board with SetClipboard routes Clipboard() to it until another call swaps the
 * previous board back.
 */
#include <gtest/gtest.h>

#include "platform/text/zirkclipboard.h"

using namespace zirk;

namespace {

TEST(ClipboardFormats, SameNameSameIdDistinctNamesDistinctIds) {
  const TClipboardFormat a = RegisterClipboardFormat("application/x-test-a");
  const TClipboardFormat b = RegisterClipboardFormat("application/x-test-b");
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterClipboardFormat("application/x-test-a"), a);
  // Exact comparison: case matters.
  EXPECT_NE(RegisterClipboardFormat("Application/X-Test-A"), a);
  EXPECT_EQ(ClipboardFormatName(a), "application/x-test-a");
  EXPECT_EQ(ClipboardFormatName(0), "");
  EXPECT_EQ(ClipboardFormatName(0xFFFFFFFFu), "");
}

struct MemoryClipboard : ::testing::Test {
  TMemoryClipboard Board;
  const TClipboardFormat Native = RegisterClipboardFormat("application/x-test-native");
  const TClipboardFormat Text = RegisterClipboardFormat("text/x-test-plain");
};

TEST_F(MemoryClipboard, PutsSeveralFormatsAtOnceAndReadsEachBack) {
  EXPECT_FALSE(Board.HasFormat(Native));
  EXPECT_FALSE(Board.GetFormat(Native).has_value());

  // The literal holds a zero byte, so its length of 4 is given explicitly; a length found by
  // scanning for the terminator would stop after two bytes.
  const AnsiString bytes("\x78\x9c\0\xff", 4);
  Board.SetFormats({{Native, bytes}, {Text, "abc"}});
  ASSERT_TRUE(Board.HasFormat(Native));
  ASSERT_TRUE(Board.HasFormat(Text));
  EXPECT_EQ(*Board.GetFormat(Native), bytes);
  EXPECT_EQ(*Board.GetFormat(Text), "abc");
}

TEST_F(MemoryClipboard, NewContentReplacesAllFormats) {
  Board.SetFormats({{Native, "n"}, {Text, "t"}});
  Board.SetFormats({{Text, "u"}});
  EXPECT_FALSE(Board.HasFormat(Native));
  EXPECT_EQ(*Board.GetFormat(Text), "u");
}

TEST_F(MemoryClipboard, EmptyBytesAreStillOffered) {
  // An empty byte string still counts as an offered format, so HasFormat tells "nothing put" apart
  // from "empty data put".
  Board.SetFormats({{Text, ""}});
  ASSERT_TRUE(Board.HasFormat(Text));
  EXPECT_EQ(*Board.GetFormat(Text), "");
  Board.Clear();
  EXPECT_FALSE(Board.HasFormat(Text));
}

TEST_F(MemoryClipboard, InstalledBoardServesTheApplicationUntilRestored) {
  TClipboard* before = SetClipboard(&Board);
  EXPECT_EQ(&Clipboard(), &Board);
  Clipboard().SetFormats({{Text, "x"}});
  EXPECT_EQ(*Board.GetFormat(Text), "x");
  // SetClipboard returns the board it replaces. Passing null brings back the board Clipboard()
  // served before the first call, as the last check shows.
  EXPECT_EQ(SetClipboard(nullptr), &Board);
  EXPECT_NE(&Clipboard(), &Board);
  EXPECT_EQ(&Clipboard(), before);
}

}  // namespace
