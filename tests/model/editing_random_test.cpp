// Random editing on generated documents: after every command the tree is sound, the
// positions stand on live items, and a partial layout equals a full one; undoing every
// command gives back the first document, redoing them the last. The text holds no break
// characters: the layout hands a run's leading blanks to the run before, which changes
// the text under a table's measured columns, so the pass after such a change is not yet
// the layout a second pass settles on.
#include <random>
#include <vector>

#include "tests/model/editingtest.h"
#include "model/layout/zirkrendering.h"
#include "platform/text/zirkbitmap.h"

namespace zirk::test {
namespace {

class TRandomEditor {
 public:
  explicit TRandomEditor(uint32_t Seed) : Rng(Seed) {}

  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(Rng); }
  bool Chance(int Percent) { return Pick(100) < Percent; }

  std::string Inline() {
    std::string out;
    const int parts = 1 + Pick(5);
    bool lastWasRun = false;
    for (int i = 0; i < parts; ++i) {
      const int kind = i == 0 ? 0 : Pick(10);
      if (kind < 6) {
        if (lastWasRun) out += '|';
        if (Chance(20)) out += '*';
        if (Chance(10)) out += '/';
        if (Chance(10)) out += '@';
        const int length = Pick(7);
        if (length == 0) out += '_';
        for (int c = 0; c < length; ++c) out += static_cast<char>('a' + Pick(26));
        lastWasRun = true;
      } else {
        if (lastWasRun && kind == 9) out += '|';
        out += "^~~#"[kind - 6];
        lastWasRun = false;
      }
    }
    return out;
  }

  std::string Table(int Depth) {
    std::string out = "(";
    const int rows = 1 + Pick(2);
    for (int r = 0; r < rows; ++r) {
      out += '{';
      const int cells = 1 + Pick(3);
      for (int c = 0; c < cells; ++c) {
        out += '<';
        const int paragraphs = 1 + Pick(2);
        for (int p = 0; p < paragraphs; ++p) out += "[" + Inline() + "]";
        if (Depth == 0 && Chance(10)) out += Table(1) + "[" + Inline() + "]";
        out += '>';
      }
      out += '}';
    }
    return out + ")";
  }

  std::string Document() {
    std::string out;
    const int blocks = 2 + Pick(6);
    for (int b = 0; b < blocks; ++b) out += Chance(20) ? Table(0) : "[" + Inline() + "]";
    return out;
  }

  // A random place on a visible item of Doc.
  void Place(TZirkDocument& Doc, TItemInfo& Pos) {
    std::vector<TVisibleItem*> items;
    for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
      if (auto* v = NodeAs<TVisibleItem>(n)) items.push_back(v);
    if (items.empty()) return Pos.Reset();
    TVisibleItem* item = items[static_cast<size_t>(Pick(static_cast<int>(items.size())))];
    Pos.Reset();
    if (auto* run = NodeAs<TTextItem>(item))
      Pos.SetPosition(run, Pick(static_cast<int>(run->GetText().size()) + 1), -1);
    else
      Pos.SetPosition(item, -1, -1);
  }

  // Moves the caret, sometimes with a selection from a random place to it.
  void PlaceCaret(TZirkDocument& Doc) {
    Place(Doc, *Doc.Caret);
    Doc.Selection->Clear(false);
    if (Chance(40)) {
      Place(Doc, *Doc.Selection->FixedEnd);
      Doc.Selection->MovingEnd->Assign(*Doc.Caret);
    }
    if (Chance(20)) Doc.HotItem = NodeAs<TVisibleItem>(Doc.Caret->Item);
  }

  void Command(TZirkDocument& Doc) {
    switch (Pick(16)) {
      case 0: case 1: case 2: Doc.InsertChar(static_cast<char16_t>(u'a' + Pick(26))); break;
      case 3: Doc.InsertText(u"xyz"); break;
      case 4: case 5: Doc.DeleteBackward(); break;
      case 6: Doc.DeleteForward(); break;
      case 7: Doc.DeleteSelection(); break;
      case 8: Doc.SplitParagraph(); break;
      case 9: Doc.InsertTabOrNextCell(); break;
      case 10: Doc.GoToPreviousCell(); break;
      case 11: Doc.InsertLineBreak(); break;
      case 12: {
        TBitmap picture;
        picture.SetSize(1 + Pick(20), 1 + Pick(20));
        Doc.InsertImage(picture);
        break;
      }
      case 13: case 14: {
        static const int32_t masks[] = {fcBoldOn,       fcBoldOff,   fcItalicOn,  fcItalicOff, fcUnderlineSet,
                                        fcUnderlineOff, fcStrikeOn,  fcStrikeOff, fcSize,      fcColor,
                                        fcBackColor,    fcBoldOn | fcBoldOff, fcColor | fcUnderlineSet};
        Doc.ChangeFont(masks[Pick(13)], "DejaVu Serif", 8 + Pick(10), static_cast<TColor>(Pick(4) * 0x3F3F3F),
                       1 + Pick(3));
        break;
      }
      default: Doc.SetParagraphProperty(Pick(ppTabStops + 2),  // every code and one unknown
                                         Pick(40) - 10, Chance(50) ? std::vector<int32_t>{} :
                                                                         std::vector<int32_t>{20, 90});
    }
  }

  // Words of letters, mostly between blanks, some joined by hyphens.
  std::string Words(int Count) {
    std::string out;
    for (int i = 0; i < Count; ++i) {
      const int length = 1 + Pick(9);
      for (int c = 0; c < length; ++c) out += static_cast<char>('a' + Pick(26));
      out += Chance(85) ? ' ' : '-';
    }
    return out;
  }

  std::mt19937 Rng;
};

// The lines of a paragraph, as (its runs' lines in order) the index of every line that
// starts a page, and their count.
struct TParagraphLines {
  int Count = 0;
  std::vector<int> PageStarts;
  int Edited = 0;  // the line that holds offset At of run Run
};

TParagraphLines LinesOf(TZirkDocument& Doc, TNode* Paragraph, const TTextItem* Run = nullptr, int At = 0) {
  TParagraphLines out;
  const int32_t height = std::max(Doc.SheetInfo->ScaledPageHeight, 1);
  int32_t page = -1;
  for (TNode* n = Paragraph ? Paragraph->FirstChild() : nullptr; n; n = n->NextSibling())
    if (auto* run = NodeAs<TTextItem>(n)) {
      if (run == Run) out.Edited = out.Count;
      for (const TWrapInfo& line : run->Wrap.Wraps) {
        if (run == Run && line.EndPos < At) out.Edited = out.Count + 1;
        if (line.Rect.Top / height != page && page >= 0) out.PageStarts.push_back(out.Count);
        page = line.Rect.Top / height;
        ++out.Count;
      }
    }
  return out;
}

// What a reader sees of the document: paragraph starts, text, tabs, breaks and images.
std::string Seen(TZirkDocument& Doc) {
  std::string out;
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
    if (NodeAs<TParagraph>(n)) out += '[';
    else if (auto* run = NodeAs<TTextItem>(n)) out += WideToUtf8(run->GetText());
    else if (auto* ws = NodeAs<TWhiteSpace>(n)) out += ws->Kind == wsTab ? '^' : '~';
    else if (NodeAs<TImageItem>(n)) out += '#';
  }
  return out;
}

// Only empty runs of the caret's own paragraph lie between a run caret and the document's
// start (Step -1) or end (Step 1): such a key has nothing to remove.
bool NothingBeyondCaret(TZirkDocument& Doc, int Step) {
  TItemInfo& caret = *Doc.Caret;
  // No command acts without a caret, or before the first visible item or after the last.
  if (!caret.HasItem() || (Step < 0 ? caret.IsAtDocumentStart() : caret.IsAtDocumentEnd())) return true;
  auto* run = NodeAs<TTextItem>(caret.Item);
  if (!run) return false;
  if (Step < 0 ? caret.Offset > 0 : caret.Offset < TextLength(*run)) return false;
  TParagraph* own = ParagraphOf(run);
  for (TNode* n = Step < 0 ? run->PreviousNode() : run->NextNode(); n;
       n = Step < 0 ? n->PreviousNode() : n->NextNode()) {
    if (n == own) continue;
    auto* other = NodeAs<TTextItem>(n);
    if (!other || !other->GetText().empty()) return false;
  }
  return true;
}

// Delete and Backspace, after deleted selections and typing, each remove something the
// reader sees, unless there is nothing to remove on that side.
TEST(EditingRandom, DeleteAndBackspaceRemoveWhatIsSeen) {
  TRandomEditor editor(20261215);
  for (int round = 0; round < 200 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    std::string notation;
    for (int b = 1 + editor.Pick(4); b > 0; --b) notation += "[" + editor.Inline() + "]";
    SCOPED_TRACE("document " + notation);
    Build(doc, notation);
    for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
      if (step == 0 || editor.Chance(40)) editor.PlaceCaret(doc);
      const std::string before = Render(doc);
      const std::string seen = Seen(doc);
      SCOPED_TRACE("step " + std::to_string(step) + " in " + before);
      switch (editor.Pick(5)) {
        case 0: doc.DeleteSelection(); break;
        case 1: doc.InsertChar(u'a' + static_cast<char16_t>(editor.Pick(26))); break;
        case 2: case 3: {
          const bool nothing = NothingBeyondCaret(doc, -1);
          doc.DeleteBackward();
          if (!nothing) { EXPECT_NE(Seen(doc), seen) << "Backspace in " << before << " gave " << Render(doc); }
          break;
        }
        default: {
          const bool nothing = NothingBeyondCaret(doc, 1);
          doc.DeleteForward();
          if (!nothing) { EXPECT_NE(Seen(doc), seen) << "Delete in " << before << " gave " << Render(doc); }
        }
      }
      ExpectSound(doc);
    }
  }
}

TEST(EditingRandom, CommandsKeepTheDocumentSoundAndUndoable) {
  TRandomEditor editor(20261214);
  int commands = 0;
  for (int round = 0; round < 30 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    const std::string notation = editor.Document();
    SCOPED_TRACE("document " + notation);
    Build(doc, notation);
    const AnsiString first = DumpTree(doc);
    int steps = 0;
    for (; steps < 80 && !::testing::Test::HasFailure(); ++steps, ++commands) {
      if (editor.Chance(35)) editor.PlaceCaret(doc);
      const std::string before = Render(doc);
      editor.Command(doc);
      SCOPED_TRACE("step " + std::to_string(steps) + " from " + before + " to " + Render(doc));
      ExpectSound(doc);
      const AnsiString tree = DumpTree(doc);
      ExpectFullLayoutSame(doc);
      ASSERT_EQ(DumpTree(doc), tree) << "a full pass changed the tree";
      if (doc.UndoStack->Count() > 150) break;
    }
    const AnsiString last = DumpTree(doc);
    int undone = 0;
    while (doc.UndoStack->CanUndo()) {
      doc.Undo();
      ++undone;
      ExpectSound(doc);
    }
    EXPECT_EQ(DumpTree(doc), first) << "undoing all " << undone << " records";
    for (int i = 0; i < undone; ++i) doc.Redo();
    EXPECT_EQ(DumpTree(doc), last) << "redoing them";
  }
  EXPECT_GE(commands, 2000);
}

// With the shift of what follows a change left for later, as the editing control types,
// commands in a row, some settled in part as painting the view settles, settle to what a
// full pass gives.
TEST(EditingRandom, ShiftsLeftForLaterSettleToFullPasses) {
  TRandomEditor editor(20261215);
  int deferred = 0;
  for (int round = 0; round < 30 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    // Every other document in web layout, in a window narrower than most words.
    if (round % 2 == 1) {
      TSheetInfo& sheet = *doc.SheetInfo;
      sheet.WebLayout = 1;
      sheet.PageWidth = 180;
      sheet.SetZoom(1.0);
      doc.Renderer->ViewWidth = 180;
    }
    const std::string notation = editor.Document();
    SCOPED_TRACE("document " + notation);
    Build(doc, notation);
    const TCustomRenderer::TShiftLater later(*doc.Renderer);
    for (int step = 0; step < 60 && !::testing::Test::HasFailure(); ++step) {
      // Placing the caret reads positions anywhere.
      if (editor.Chance(35)) {
        doc.Renderer->PlaceAll();
        editor.PlaceCaret(doc);
      }
      editor.Command(doc);
      SCOPED_TRACE("step " + std::to_string(step) + " to " + Render(doc));
      deferred += doc.Renderer->LeftToShift();
      if (editor.Chance(30)) doc.Renderer->PlaceTo(editor.Pick(300));
      if (editor.Chance(40)) {
        doc.Renderer->PlaceAll();
        ExpectSound(doc);
        const int32_t width = doc.SheetInfo->PageWidth;
        ExpectFullLayoutSame(doc);
        EXPECT_EQ(doc.SheetInfo->PageWidth, width);
      }
    }
  }
  EXPECT_GT(deferred, 100);
}

// The same with only the top laid out first (FormatTop, as opening a document lays it out)
// and the rest unplaced: commands before and between the parts placed settle to what a
// full pass gives.
TEST(EditingRandom, CommandsBeforeTheRestIsPlacedSettleToFullPasses) {
  TRandomEditor editor(20261216);
  int unplaced = 0;
  for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    doc.SheetInfo->PageHeight = 300 + editor.Pick(400);
    doc.SheetInfo->SetZoom(1.0);
    std::string notation;
    for (int part = 0; part < 4; ++part) notation += editor.Document();
    SCOPED_TRACE("document " + notation);
    Build(doc, notation);
    doc.Renderer->FormatFirstView(editor.Pick(200));
    const TCustomRenderer::TShiftLater later(*doc.Renderer);
    for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
      if (editor.Chance(35)) {
        doc.Renderer->PlaceAll();
        editor.PlaceCaret(doc);
      }
      unplaced += doc.Renderer->Unplaced() != nullptr;
      editor.Command(doc);
      SCOPED_TRACE("step " + std::to_string(step) + " to " + Render(doc));
      if (editor.Chance(30)) doc.Renderer->PlaceTo(editor.Pick(600));
      if (editor.Chance(40)) {
        doc.Renderer->PlaceAll();
        ExpectSound(doc);
        ExpectFullLayoutSame(doc);
      }
      if (editor.Chance(10)) doc.Renderer->FormatFirstView(editor.Pick(300));
    }
  }
  EXPECT_GT(unplaced, 100);
}

// In web layout the page takes the width of the widest line when it is wider than the
// window, here a narrow one that most words overflow. After every command a full pass
// must leave the layout and the page width as the command's pass left them.
TEST(EditingRandom, WebLayoutPassesMatchFullPasses) {
  constexpr int32_t window = 180;
  TRandomEditor editor(20261216);
  int widened = 0, changed = 0;
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    TSheetInfo& sheet = *doc.SheetInfo;
    sheet.WebLayout = 1;
    sheet.PageWidth = window;
    sheet.SetZoom(1.0);
    doc.Renderer->ViewWidth = window;
    const std::string notation = editor.Document();
    SCOPED_TRACE("document " + notation);
    Build(doc, notation);
    for (int step = 0; step < 60 && !::testing::Test::HasFailure(); ++step) {
      if (editor.Chance(35)) editor.PlaceCaret(doc);
      const int32_t before = sheet.PageWidth;
      editor.Command(doc);
      SCOPED_TRACE("step " + std::to_string(step) + " to " + Render(doc));
      const int32_t width = sheet.PageWidth;
      widened += width > window;
      changed += width != before;
      ExpectFullLayoutSame(doc);
      EXPECT_EQ(sheet.PageWidth, width) << "a full pass chose another page width";
    }
  }
  EXPECT_GT(widened, 300) << "the page was seldom wider than the window";
  EXPECT_GT(changed, 50) << "commands seldom changed the page width";
}

// Long paragraphs are placed again from their changed lines only: the lines after the
// change that keep their breaks stay, or move down. Typing, deleting and replacing text in
// them moves line breaks, changes their number of lines and moves page ends inside them;
// every partial pass must leave what a full pass leaves. The first paragraph has FirstWords
// words; every CheckEvery-th command is compared with a full pass (a full pass reads every
// run whole, which closes the gap that keys leave in a long run).
struct TLongEditFigures {
  int64_t Kept = 0, Moved = 0, LineCounts = 0, PageEnds = 0;
};

TLongEditFigures EditLongParagraphs(uint32_t Seed, int Rounds, int Steps, int FirstWords, int CheckEvery) {
  TRandomEditor editor(Seed);
  TLongEditFigures f;
  for (int round = 0; round < Rounds && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    Build(doc, "[" + editor.Words(FirstWords) + "][" + editor.Words(8) + "][" + editor.Words(1000) + "]");
    doc.SheetInfo->PageWidth = 420;
    doc.SheetInfo->PageHeight = 480;
    doc.SheetInfo->SetZoom(1.0);
    doc.Renderer->FirstDirty = doc.Renderer->LastDirty = nullptr;
    doc.Relayout();
    auto& renderer = dynamic_cast<TDefaultRenderer&>(*doc.Renderer);
    for (int step = 0; step < Steps && !::testing::Test::HasFailure(); ++step) {
      // A place in a long run, sometimes with a selection of up to a few lines in it.
      std::vector<TTextItem*> runs;
      for (TNode* n = doc.FirstChild(); n; n = n->NextNode())
        if (auto* run = NodeAs<TTextItem>(n); run && run->Wrap.GetLineCount() >= TDefaultRenderer::ReuseLines)
          runs.push_back(run);
      if (runs.empty()) ADD_FAILURE() << "no long run left";
      if (runs.empty()) break;
      TTextItem* run = runs[static_cast<size_t>(editor.Pick(static_cast<int>(runs.size())))];
      const int size = TextLength(*run);
      const int at = editor.Pick(size + 1);
      doc.Selection->Clear(false);
      doc.Caret->SetPosition(run, at, -1);
      TNode* paragraph = run->Parent();
      const bool check = step % CheckEvery == 0;
      const TParagraphLines before = check ? LinesOf(doc, paragraph, run, at) : TParagraphLines{};
      const std::string word = editor.Words(1 + editor.Pick(12));
      switch (editor.Pick(12)) {
        case 0: case 1: case 2: doc.InsertChar(static_cast<char16_t>(u'a' + editor.Pick(26))); break;
        case 3: doc.InsertChar(u' '); break;
        case 4: doc.InsertChar(u'-'); break;
        case 5: doc.InsertText(WideString(word.begin(), word.end())); break;
        case 6: case 7: doc.DeleteBackward(); break;
        case 8: doc.DeleteForward(); break;
        case 9: case 10:
          doc.Selection->FixedEnd->SetPosition(run, std::min(size, at + 1 + editor.Pick(300)), -1);
          doc.Selection->MovingEnd->Assign(*doc.Caret);
          doc.DeleteSelection();
          break;
        default: editor.Chance(50) ? doc.InsertLineBreak() : doc.SplitParagraph();
      }
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      f.Kept += renderer.Stats.LinesKept;
      f.Moved += renderer.Stats.LinesMoved;
      if (!check) continue;
      const TParagraphLines after = LinesOf(doc, paragraph);
      // A line more or less before a page end moves that page end over the text.
      f.LineCounts += after.Count != before.Count;
      f.PageEnds += after.Count != before.Count && !before.PageStarts.empty() && before.PageStarts.back() > before.Edited;
      ExpectSound(doc);
      ExpectFullLayoutSame(doc);
    }
  }
  return f;
}

TEST(EditingRandom, LongParagraphsPlacedInPartMatchFullPasses) {
  const TLongEditFigures f = EditLongParagraphs(20261215, 4, 120, 700, 1);
  EXPECT_GT(f.Kept, 1000) << "no lines were left where they were";
  EXPECT_GT(f.Moved, 1000) << "no lines were moved down";
  EXPECT_GT(f.LineCounts, 20) << "no edit changed a paragraph's number of lines";
  EXPECT_GT(f.PageEnds, 5) << "no edit moved a page end over a paragraph's text";
}

// A run long enough to keep a gap at the last key: the commands between two full passes
// type into it with the gap moving from place to place.
TEST(EditingRandom, RunsWithAGapPlacedInPartMatchFullPasses) {
  const TLongEditFigures f = EditLongParagraphs(7, 2, 300, 14000, 3);
  EXPECT_GT(f.Kept, 1000) << "no lines were left where they were";
  EXPECT_GT(f.LineCounts, 3) << "no edit changed a paragraph's number of lines";
}

// Pages of bulleted and numbered lists at several depths, wrapped paragraphs and tables,
// edited as the editing control edits them: keys that type, delete or end a line leave
// the shift of what follows for later, a click places everything first, a paint settles
// down to its view. Every settle gives what a full layout gives, in page and web layout.
TEST(EditingRandom, ListsAndTablesSettleToFullPasses) {
  TRandomEditor editor(20261217);
  int deferred = 0, listed = 0;
  for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
    TZirkDocument doc;
    TSheetInfo& sheet = *doc.SheetInfo;
    if (round % 2 == 1) {
      sheet.WebLayout = 1;
      sheet.PageWidth = 240;
      doc.Renderer->ViewWidth = 240;
    } else {
      sheet.PageWidth = 300 + editor.Pick(200);
      sheet.PageHeight = 250 + editor.Pick(300);
    }
    sheet.SetZoom(1.0);
    std::string notation;
    for (int block = 12 + editor.Pick(12); block > 0; --block)
      notation += editor.Chance(15) ? editor.Table(0) : "[" + editor.Words(1 + editor.Pick(30)) + "]";
    SCOPED_TRACE("round " + std::to_string(round) + " document " + notation);
    Build(doc, notation);
    for (int i = 0; i < doc.ChildCount(); ++i)
      if (auto* p = NodeAs<TParagraph>(doc.Child(i)); p && editor.Chance(60)) {
        p->ListStyle = editor.Pick(4);
        p->MarginLeft = 20 * editor.Pick(3);
        p->MarginTop = editor.Pick(3) * 4;
        p->MarginBottom = editor.Pick(3) * 4;
      }
    doc.Renderer->FirstDirty = doc.Renderer->LastDirty = nullptr;
    doc.Relayout();
    for (int step = 0; step < 150 && !::testing::Test::HasFailure(); ++step) {
      const int what = editor.Pick(20);
      if (what < 3) {
        // A click: everything is placed before the point is looked up.
        doc.Renderer->PlaceAll();
        editor.PlaceCaret(doc);
      } else if (what < 15) {
        const TCustomRenderer::TShiftLater later(*doc.Renderer);
        switch (editor.Pick(8)) {
          case 0: case 1: case 2: {
            // Blanks only outside tables, whose columns are measured before a blank moves.
            const bool cell = doc.Caret->Item && doc.Caret->Item->HasAncestor(TTableCell::StaticClass());
            doc.InsertChar(!cell && editor.Chance(20) ? u' ' : static_cast<char16_t>(u'a' + editor.Pick(26)));
            break;
          }
          case 3: doc.DeleteBackward(); break;
          case 4:
            if (doc.Caret->IsAtItemEnd()) doc.Renderer->PlaceAll();
            doc.DeleteForward();
            break;
          case 5: case 6: doc.SplitParagraph(); break;
          default: doc.InsertLineBreak();
        }
        deferred += doc.Renderer->LeftToShift();
      } else if (what < 17) {
        doc.Renderer->PlaceAll();
        editor.Command(doc);
      } else {
        doc.Renderer->PlaceTo(editor.Pick(1200));
      }
      for (TNode* n = doc.Caret->GetParagraph(); n; n = nullptr) listed += NodeAs<TParagraph>(n)->ListStyle != 0;
      SCOPED_TRACE("step " + std::to_string(step) + " to " + Render(doc));
      if (editor.Chance(25)) {
        doc.Renderer->PlaceAll();
        ExpectSound(doc);
        ExpectFullLayoutSame(doc);
      }
    }
  }
  EXPECT_GT(deferred, 500);
  EXPECT_GT(listed, 1000) << "the caret was seldom in a list";
}

}  // namespace
}  // namespace zirk::test
