// Editing as a user does it, through keys and typed text on a fake host: characters beyond
// U+FFFF, typing after a paste, formatting a keyboard selection, and the scroll range and
// hover link that follow the document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "controltest.h"
#include "formats/zirkstreamers.h"
#include "model/docfixture.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkclipboard.h"

using namespace zirk;
using namespace zirk::test;

namespace {

struct SessionFixture : ControlFixture {
  TMemoryClipboard board;
  TClipboard* former = nullptr;
  void SetUp() override {
    former = SetClipboard(&board);
    Reset();
  }
  // One empty paragraph with the caret in it.
  void Reset() {
    Start();
    Para()->AddText(u"", FontOf("helvetica", 12));
    Finish();
    Caret(doc.FirstChild()->FirstChild(), 0);
  }
  void TearDown() override { SetClipboard(former == &board ? nullptr : former); }
  std::string Plain() { return WideToUtf8(Text()); }
  int32_t CaretOffset() { return doc.Caret->GetOffset(); }
  // The runs of the caret's paragraph as "text" or "*text" (bold) or "_text" (underlined).
  std::vector<std::string> Runs() {
    std::vector<std::string> runs;
    for (TNode* n = doc.Caret->GetParagraph()->FirstChild(); n; n = n->NextSibling())
      if (auto* run = NodeAs<TTextItem>(n)) {
        std::string mark = run->GetFont()->Style & fsBold ? "*" : run->GetFont()->Underline ? "_" : "";
        runs.push_back(mark + WideToUtf8(run->GetText()));
      }
    return runs;
  }
};

const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

}  // namespace

TEST_F(SessionFixture, CaretMovesAndDeletionsNeverSplitASurrogatePair) {
  Type(std::string("a") + kGrin + "b");
  EXPECT_EQ(CaretOffset(), 4);
  Key(VK_LEFT);
  EXPECT_EQ(CaretOffset(), 3);
  Key(VK_LEFT);
  EXPECT_EQ(CaretOffset(), 1) << "one step over the pair";
  Key(VK_RIGHT);
  EXPECT_EQ(CaretOffset(), 3);
  Key(VK_BACK);
  EXPECT_EQ(Plain(), "ab");
  EXPECT_EQ(CaretOffset(), 1);
  Type(kGrin);
  Key(VK_LEFT);
  Key(VK_DELETE);
  EXPECT_EQ(Plain(), "ab");
  Type(kGrin);
  Key(VK_LEFT, ssShift);
  EXPECT_EQ(doc.Selection->GetFirst().GetOffset(), 3);
  EXPECT_EQ(doc.Selection->GetLast().GetOffset(), 1);
  Key(VK_BACK);
  EXPECT_EQ(Plain(), "ab");
}

// Keys over characters of several code points: each is one caret step, one deletion and
// one step of a keyboard selection; Backspace takes a Devanagari vowel sign alone, as
// GTK's editors do. A script: H Home, E End, < and > arrows, { and } the
// arrows with Shift, B Backspace, D Delete; anything else is typed.
TEST_F(SessionFixture, KeysTreatClustersAsOneCharacter) {
  struct TCase {
    const char* Text;
    const char* Keys;
    const char* After;
  };
  const char* flags = "ab \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA cd";  // ab 🇫🇷🇩🇪 cd
  const TCase cases[] = {
      {flags, "H>>>>|", "ab \U0001F1EB\U0001F1F7|\U0001F1E9\U0001F1EA cd"},
      {flags, "E<<<B", "ab \U0001F1EB\U0001F1F7 cd"},
      {flags, "H>>>D", "ab \U0001F1E9\U0001F1EA cd"},
      {flags, "H>>>}B", "ab \U0001F1E9\U0001F1EA cd"},
      {flags, "E<<<{{B", "ab  cd"},
      {"a\U0001F44D\U0001F3FDb", "EBB", "a"},
      {"a\U0001F44D\U0001F3FDb", "H>D", "ab"},
      {"a\U0001F44D\U0001F3FDb", "E<{B", "ab"},
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467y", "H>>|", "x\U0001F468\u200D\U0001F469\u200D\U0001F467|y"},
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467y", "E<B", "xy"},
      {"x\U0001F468\u200D\U0001F469\u200D\U0001F467y", "H>D", "xy"},
      {"xe\u0301\u0323y", "H>>|", "xe\u0301\u0323|y"},
      {"xe\u0301\u0323y", "E<B", "xy"},
      {"xe\u0301\u0323y", "H>D", "xy"},
      {"xe\u0301\u0323y", "H>}B", "xy"},
      {"x\u0915\u093Fy", "H>>|", "x\u0915\u093F|y"},
      {"x\u0915\u093Fy", "E<B", "x\u0915y"},
      {"plain text", "H>>>>|E<<B", "plai|n txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Keys);
    Reset();
    Type(c.Text);
    for (const char* k = c.Keys; *k; ++k) {
      switch (*k) {
        case 'H': Key(VK_HOME); break;
        case 'E': Key(VK_END); break;
        case '<': Key(VK_LEFT); break;
        case '>': Key(VK_RIGHT); break;
        case '{': Key(VK_LEFT, ssShift); break;
        case '}': Key(VK_RIGHT, ssShift); break;
        case 'B': Key(VK_BACK); break;
        case 'D': Key(VK_DELETE); break;
        default: Type(std::string(1, *k));
      }
    }
    EXPECT_EQ(Plain(), c.After);
  }
}

TEST_F(SessionFixture, TheNextKeyTypesRightAfterThePastedText) {
  struct TCase {
    const char* Clip;
    const char* After;
  } cases[] = {
      {"XYZ", "abc XYZ!"},
      {"P\nQ", "abc P\nQ!"},
      {"P\n\nQ\tR", "abc P\n\nQ\tR!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Clip);
    Reset();
    Type("abc ");
    board.SetFormats({{doc.PlainTextFormat, c.Clip}});
    Key('V', ssCtrl);
    Type("!");
    EXPECT_EQ(Plain(), c.After);
  }
  // In the middle of a run, the rest follows the typed key.
  Reset();
  Type("abcd");
  Key(VK_LEFT);
  board.SetFormats({{doc.PlainTextFormat, "P\nQ"}});
  Key('V', ssCtrl);
  Type("!");
  EXPECT_EQ(Plain(), "abcP\nQ!d");
}

// Shift+Right, Shift+Right, Ctrl+X, Left, Ctrl+V again and again beside a table: no table
// nests in a cell, every cell keeps its paragraph, and the document still saves.
TEST_F(SessionFixture, CutAndPasteBesideATableByKeysKeepsTheTreeSound) {
  Start();
  TZirkFont* font = FontOf("helvetica", 12);
  Para()->AddText(u"before", font);
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell", font);
  Para()->AddText(u"after", font);
  Finish();
  Caret(doc.FirstChild()->FirstChild(), 3);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Key(VK_RIGHT, ssShift);
    Key(VK_RIGHT, ssShift);
    Key('X', ssCtrl);
    Key(VK_LEFT);
    Key('V', ssCtrl);
    for (TNode* n = doc.FirstChild(); n; n = n->NextNode()) {
      ASSERT_LE(n->NodeLevel(), 5);
      if (NodeAs<TTableCell>(n)) { EXPECT_TRUE(NodeAs<TParagraph>(n->FirstChild())); }
    }
  }
  TMemoryStream saved;
  EXPECT_NO_THROW(doc.SaveToStream(saved));
}

TEST_F(SessionFixture, AKeyboardSelectionIsFormattedExactlyAsHighlighted) {
  struct TCase {
    const char* Name;
    uint16_t Start;  // Home or End
    uint16_t Step;   // Shift with Left or Right, five times
    char Command;    // with Control
    std::vector<std::string> Runs;
  } cases[] = {
      {"bold forward", VK_HOME, VK_RIGHT, 'B', {"*Alpha", " beta"}},
      {"bold backward", VK_END, VK_LEFT, 'B', {"Alpha", "* beta"}},
      {"underline forward", VK_HOME, VK_RIGHT, 'U', {"_Alpha", " beta"}},
      {"underline backward", VK_END, VK_LEFT, 'U', {"Alpha", "_ beta"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    Type("Alpha beta");
    Key(c.Start);
    for (int i = 0; i < 5; ++i) Key(c.Step, ssShift);
    Key(c.Command, ssCtrl);
    EXPECT_EQ(Runs(), c.Runs);
    // Laid out again, as every later command does: nothing moves between the runs.
    doc.Renderer->FirstDirty = doc.Renderer->LastDirty = nullptr;
    doc.Relayout();
    EXPECT_EQ(Runs(), c.Runs);
  }
}

TEST_F(SessionFixture, ScrollRangeFollowsDeletingEverything) {
  for (int i = 0; i < 80; ++i) {
    Type("line");
    Key(VK_RETURN);
  }
  const int32_t full = control->VertScrollInfo.Max;
  EXPECT_GT(full, host.ClientHeight());
  Key('A', ssCtrl);
  Key(VK_DELETE);
  EXPECT_EQ(Plain(), "");
  EXPECT_LT(control->VertScrollInfo.Max, full);
  EXPECT_EQ(control->VertScrollInfo.Max, doc.SheetInfo->ContentHeight + 20);

  // A tall picture, then its undo.
  const int32_t empty = control->VertScrollInfo.Max;
  TBitmap picture;
  picture.SetSize(40, 3000);
  doc.InsertImage(picture);
  control->UpdateScrollBars();
  EXPECT_GT(control->VertScrollInfo.Max, empty + 1000);
  Key('Z', ssCtrl);
  EXPECT_EQ(control->VertScrollInfo.Max, empty);
}

TEST_F(SessionFixture, OpeningAnotherDocumentForgetsTheHoverLink) {
  char folder[] = "/tmp/zirkctlXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string name = std::string(folder) + "/other.zrk";
  Type("saved");
  ASSERT_TRUE(control->SaveToFile(Utf8ToWide(name)));
  control->HoverLink = u"http://old.example/";
  control->LoadFromFile(Utf8ToWide(name), true);
  EXPECT_EQ(Plain(), "saved");
  EXPECT_EQ(control->HoverLink, u"");
  std::remove(name.c_str());
  rmdir(folder);
}

// An empty file, as File, Open reads it, takes typed letters like a new document does.
TEST_F(SessionFixture, TypingIntoAnOpenedEmptyFileShowsTheLetters) {
  RegisterStreamers();
  char folder[] = "/tmp/zirkctlXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::pair<const char*, const char*> files[] = {
      {"empty.txt", ""},
      {"empty.html", "<html><head><title>t</title></head><body></body></html>"},
      {"blank.html", ""},
      {"emptyp.html", "<html><body><p></p></body></html>"},
  };
  for (const auto& [file, content] : files) {
    SCOPED_TRACE(file);
    const std::string name = std::string(folder) + "/" + file;
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content, f);
    std::fclose(f);
    Reset();
    Type("before");
    control->LoadFromFile(Utf8ToWide(name), true);
    Type("abc");
    EXPECT_EQ(Plain(), "abc");
    EXPECT_EQ(CaretOffset(), 3);
    std::remove(name.c_str());
  }
  rmdir(folder);
}

// At the size limit a key is refused whole, before it changes anything: a character beyond
// U+FFFF never goes in as a lone half, and a key or Tab over a selection keeps the selection
// when what it adds does not fit.
TEST_F(SessionFixture, AKeyRefusedAtTheLimitLeavesTheDocumentAsItWas) {
  struct TCase {
    const char* Name;
    int64_t Room;  // bytes left under the limit
    int32_t From, To;  // the selection in "aXYb"; equal: the caret alone
    std::string Key;
    const char* After;  // nullptr: refused
  };
  const TCase cases[] = {
      {"a pair at the end with room for one unit", 2, 4, 4, kGrin, nullptr},
      {"a pair over a selected letter without room", 0, 3, 4, kGrin, nullptr},
      {"Tab over a selection with 16 bytes of room", 16, 1, 3, "\t", nullptr},
      {"a pair at the end with room for it", 4, 4, 4, kGrin, "aXYb\xF0\x9F\x98\x80"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start();
    TTextItem* pad = Para()->AddText(u"", FontOf("helvetica", 12));
    TTextItem* run = Para()->AddText(u"aXYb", FontOf("helvetica", 12));
    // The limit set just above what the document takes, and a first paragraph padded to
    // leave exactly the room asked for.
    doc.MaxLoadNodes = (TreeBytes(doc) + c.Room) / TNodeBudget::NodeBytes + 1;
    const int64_t spare = TNodeBudget::BytesOf(doc.MaxLoadNodes) - TreeBytes(doc) - c.Room;
    pad->SetText(WideString(static_cast<size_t>(spare / 2), u'p'));
    ASSERT_EQ(TNodeBudget::BytesOf(doc.MaxLoadNodes) - TreeBytes(doc), c.Room);
    Finish();
    Caret(run, c.To);
    if (c.From != c.To) {
      doc.Selection->GetFirst().SetPosition(run, c.From, -1);
      doc.Selection->GetLast().SetPosition(run, c.To, -1);
    }
    const std::string before = DumpTree(doc);
    const int records = doc.UndoStack->Count();
    if (c.After) {
      Type(c.Key);
      EXPECT_EQ(WideToUtf8(GetPlainText(*doc.Child(1))), c.After);
      continue;
    }
    try {
      Type(c.Key);
      ADD_FAILURE() << "typed past the limit";
    } catch (const EDocumentTooLarge& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("The change is not made")) << e.what();
    }
    EXPECT_EQ(DumpTree(doc), before);
    EXPECT_EQ(doc.UndoStack->Count(), records);
    EXPECT_EQ(doc.Selection->HasRange(), c.From != c.To) << "the selection stays";
  }
}
