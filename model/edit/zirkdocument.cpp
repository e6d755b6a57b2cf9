#include "model/edit/zirkdocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "model/base/zirkfileio.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/store/uDataPacker.h"
#include "model/store/zirkstreamerregistry.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

ZIRK_DEFINE_NODE_CLASS(TZirkDocument, TDocument)

namespace {

bool Inside(const TRect& R, int32_t X, int32_t Y) {
  return X >= R.Left && Y >= R.Top && X < R.Right && Y < R.Bottom;
}

template <class Step>
TVisibleItem* VisibleFrom(TNode* Node, Step Next) {
  for (TNode* n = Node ? (Node->*Next)() : nullptr; n; n = (n->*Next)())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

}  // namespace

TZirkDocument::TZirkDocument() {
  RegisterDocumentClasses();

  SheetInfo = std::make_unique<TSheetInfo>();
  TSheetInfo& format = *SheetInfo;
  format.LeftMargin = format.TopMargin = format.BottomMargin = format.RightMargin = 60;
  format.ContentHeight = -1;
  format.Resolution = ScreenDPI();
  const TPoint paper = GetPaperSizePx(4, format.Resolution);
  format.PageWidth = paper.X;
  format.PageHeight = paper.Y;
  format.PaperKind = 4;
  format.PageColor = 0xFAFAFA;
  format.SetZoom(1.0);

  Selection = std::make_unique<TSelection>(this);
  if (!Renderer) Renderer = std::make_unique<TDefaultRenderer>();
  if (!Renderer->Document) Renderer->Document = this;
  Caret = std::make_unique<TItemInfo>(this);
  AttachRenderer();
  ClipDoc = std::make_unique<TDocument>();
  ClipDoc->Name = "Copy";

  NativeFormat = RegisterClipboardFormat("application/zirktext");
  HtmlFormat = RegisterClipboardFormat("text/html");
  PlainTextFormat = RegisterClipboardFormat("text/plain");

  UndoStack = std::make_unique<TUndo>(this);
  RedoStack = std::make_unique<TRedo>(this);
}

TZirkDocument::~TZirkDocument() {
  // The order in which the parts go; the tree goes last, with TDocument.
  RedoStack.reset();
  UndoStack.reset();
  ClipDoc.reset();
  Caret.reset();
  Renderer.reset();
  SheetInfo.reset();
  Selection.reset();
}

void TZirkDocument::Clear(bool CreateEmpty, bool ARecordUndo) {
  if (ARecordUndo && HasChildNodes()) {
    // The whole document, a single block too, so that clearing can always be undone.
    Selection->Unorder();
    Selection->GetFirst().MoveToDocumentStart();
    Selection->GetLast().MoveToDocumentEnd();
    RedoStack->Clear();
    UndoStack->AddWholeDocument(ukDeleteRange);
    Modified = true;
  } else if (!ARecordUndo) {
    Modified = false;
    // A redo puts back the blocks its undo replaced: it has nothing to stand on any more.
    RedoStack->Clear();
  }
  DropTree(false);

  if (CreateEmpty) {
    AddEmptyParagraph();
    Relayout();
    Caret->MoveToDocumentStart();
  } else {
    Caret->Item = nullptr;
  }
}

void TZirkDocument::DropTree(bool FreeLater) {
  Selection->Clear(false);
  FSizeBound = -1;  // what is built next is not counted as it comes
  // The tree goes: what was left for later is dropped, not placed, and nothing may keep
  // pointing into it.
  if (Renderer) Renderer->Discard();
  if (FreeLater)
    ClearNodes(Dropped_);
  else
    ClearNodes();
  HotItem = nullptr;
  if (Renderer) Renderer->FirstDirty = Renderer->LastDirty = nullptr;
}

void TZirkDocument::AddEmptyParagraph() {
  TParagraph* paragraph = AddParagraph();
  FontManager->ResetDefaultFont();
  paragraph->AddText(WideString(), FontManager->GetFont());
  paragraph->MarginTop = 0;
  paragraph->MarginBottom = 0;
}

TParagraph* TZirkDocument::AddParagraph(TDocument& Root) {
  return Root.AppendChild(std::make_unique<TParagraph>());
}

void TZirkDocument::Relayout() {
  if (LayoutLock == 0 && Renderer) Renderer->FormatDocument();
}

void TZirkDocument::RecordUndo(int32_t Kind) {
  // Every command records before it changes anything, also while UndoLock holds records back.
  Modified = true;
  RedoStack->Clear();
  UndoStack->Add(Kind);
}

// ---- file operations ----

template <class Op>
void TZirkDocument::LoadWith(Op&& Load) {
  // What an earlier load dropped goes before this one takes room of its own.
  Dropped_.FreeAll();
  TZirkDocument loaded;
  loaded.MaxLoadNodes = MaxLoadNodes;
  TNodeBudget budget = LoadBudget();
  if (Streamer) {
    TZirkDocument* const home = Streamer->Document;
    Streamer->Document = &loaded;
    const auto restore = ScopeExit([this, home] { Streamer->Document = home; });
    Load(*Streamer);
  } else {
    TDefaultStreamer native(&loaded);
    Load(native);
  }
  loaded.FinishLoad(budget);
  TakeLoaded(loaded);
}

void TZirkDocument::TakeLoaded(TZirkDocument& Loaded) {
  // The history goes before the tree, so that nothing watches a run of the tree dropped.
  ClearUndo();
  RedoStack->Clear();
  Modified = false;
  DropTree(FreeInPieces);
  Caret->Item = nullptr;
  Name = Loaded.Name;
  FileVersion = Loaded.FileVersion;
  SheetInfo->Assign(*Loaded.SheetInfo);
  Loaded.MoveChildrenTo(this);
  // The packer holds what was loaded, as if the load had been made here; its memory is
  // ready for the next save.
  Packer().Stream().Swap(Loaded.Packer().Stream());
  Modified = false;
  FSizeBound = -1;
}

void TZirkDocument::LoadFromStream(TStream& Stream) {
  LoadWith([&](TCustomStreamer& S) { S.LoadFromStream(Stream); });
}

void TZirkDocument::SaveToStream(TStream& Stream) {
  if (Streamer) {
    Streamer->SaveToStream(Stream);
  } else {
    TDefaultStreamer native(this);
    native.SaveToStream(Stream);
  }
}

// The streamer a file's name picks, attached for one file operation when the caller has
// attached none; the native format needs none. An extension no streamer handles keeps the
// native format.
class TZirkDocument::TStreamerByName {
 public:
  TStreamerByName(TZirkDocument& Doc, const AnsiString& FileName, TFileAccess Access) : FDoc(Doc) {
    if (Doc.Streamer) return;
    const TFormatChoice choice = ChooseFormat(FileName, Access);
    if (choice.Kind == TFormatChoice::Refused)
      throw Exception(NoFormatMessage(FileName, Access));
    if (choice.Kind != TFormatChoice::Streamer) return;
    FStreamer = choice.Class->Create(&Doc);
    FStreamer->BasePath = BasePathOf(FileName);
    Doc.SetStreamer(FStreamer.get());
  }
  ~TStreamerByName() {
    if (FStreamer) FDoc.SetStreamer(nullptr);
  }
  TStreamerByName(const TStreamerByName&) = delete;
  TStreamerByName& operator=(const TStreamerByName&) = delete;

 private:
  TZirkDocument& FDoc;
  std::unique_ptr<TCustomStreamer> FStreamer;
};

void TZirkDocument::LoadFromFile(const AnsiString& FileName) {
  const TStreamerByName byName(*this, FileName, TFileAccess::Load);
  try {
    if (Streamer && !Streamer->StreamCapable) {
      // The streamer opens the file itself and reports a missing one; anything else that is
      // not a regular file is refused here.
      struct stat st {};
      if (::stat(FileName.c_str(), &st) == 0) CheckRegularFile(FileName);
      const WideString name = Utf8ToWide(FileName);
      LoadWith([&](TCustomStreamer& S) { S.LoadFromFile(name); });
      return;
    }
    TFileStream file(FileName, TFileMode::fmOpenRead);  // its errors name the file
    try {
      LoadFromStream(file);
    } catch (const EInflatedTooLarge&) {
      throw;
    } catch (const EDecompressionError& e) {
      throw EDecompressionError(ReadFailure(FileName, e.what()));
    } catch (const EStreamError& e) {
      throw EStreamError(ReadFailure(FileName, e.what()));
    } catch (const EPackerError& e) {
      throw EPackerError(ReadFailure(FileName, e.what()));
    }
  } catch (const EDocumentTooLarge& e) {
    throw EDocumentTooLarge(FileName, e.Limit);  // the refusal names the file
  }
}

void TZirkDocument::SaveToFile(const AnsiString& FileName) {
  const TStreamerByName byName(*this, FileName, TFileAccess::Save);
  if (Streamer && !Streamer->StreamCapable) {
    Streamer->SaveToFile(Utf8ToWide(FileName));
    Modified = false;
    return;
  }
  SaveFileAtomically(FileName, [&](TStream& Out) { SaveToStream(Out); });
  Modified = false;
}

// ---- searches ----

TVisibleItem* TZirkDocument::ItemAtPoint(int32_t X, int32_t Y) {
  // Only the placed blocks, in the order of their tops, can hold the point: the walk
  // starts well above the last block that starts above it and ends there.
  const TNode* unplaced = Renderer ? Renderer->Unplaced() : nullptr;
  int count = ChildCount();
  if (unplaced) count = std::max(Children().IndexOf(unplaced), 0);
  bool ordered = true;
  const auto topOf = [&](int I) -> int64_t {
    const auto* c = NodeAs<TContainer>(Child(I));
    if (!c) ordered = false;
    return c ? c->StartY : 0;
  };
  int lo = 0, hi = count;  // the first block that starts a screen or more above the point
  while (lo < hi && ordered) {
    const int mid = lo + (hi - lo) / 2;
    if (topOf(mid) < int64_t{Y} - 4000)
      lo = mid + 1;
    else
      hi = mid;
  }
  int from = ordered ? std::max(lo - 1, 0) : 0;
  if (!ordered) count = ChildCount();
  for (int i = from; i < count; ++i) {
    TNode* block = Child(i);
    if (ordered && topOf(i) > Y) break;
    for (TNode* n = block; n; n = n->NextNodeWithin(block)) {
      auto* visible = NodeAs<TVisibleItem>(n);
      if (!visible) continue;
      bool hit = false;
      if (auto* run = NodeAs<TTextItem>(n)) {
        for (const auto& line : run->Wrap.Wraps)
          if ((hit = Inside(line.Rect, X, Y))) break;
      } else {
        hit = Inside(visible->GetRect(), X, Y);
      }
      if (hit) return HotItem = visible;
    }
  }
  return nullptr;
}

TVisibleItem* TZirkDocument::FindByExtension(const AnsiString& Name, const WideString& Value) {
  for (TNode* n = this; n; n = n->NextNode()) {
    auto* visible = NodeAs<TVisibleItem>(n);
    if (visible && !visible->Extensions.empty() && visible->GetExtension(Name) == Value) return visible;
  }
  return nullptr;
}

// ---- tidying ----

bool TZirkDocument::JoinsRunBefore(const TTextItem* Before, const TTextItem* Run) {
  return Before && Run && Before->GetFont() == Run->GetFont() && Before->Extensions.empty() &&
         Run->Extensions.empty();
}

namespace {

// Whether a tidied paragraph whose last child is Last ends in a tab, which gets a run after it.
bool EndsInTab(const TNode* Last) {
  const auto* tab = NodeAs<TWhiteSpace>(Last);
  return tab && tab->Kind == wsTab;
}

}  // namespace

void TZirkDocument::Normalize() {
  // Every node is passed once, after its paragraph is tidied: what they take is counted on
  // the way, as TreeBytes counts it.
  int64_t bytes = 0;
  for (TNode* n = this; n; n = n->NextNode()) {
    if (n != this) bytes += TNodeBudget::NodeBytes + n->HeldBytes();
    auto* paragraph = NodeAs<TParagraph>(n);
    if (!paragraph) continue;
    RemoveEmptyTextItems(paragraph);
    MergeTextItems(paragraph);
    // Tabs at the end of a paragraph are followed by an empty run, as typed ones are: the
    // line then goes on after them, and its end lies there.
    if (EndsInTab(paragraph->LastChild())) {
      auto run = std::make_unique<TTextItem>();
      run->SetText(WideString());
      const auto* first = NodeAs<TTextItem>(paragraph->FirstChild());
      run->SetFont(first ? first->GetFont() : FontManager->WorkFont.get());
      paragraph->AppendChild(std::move(run));
    }
    if (NodeAs<TVisibleItem>(paragraph->NextNode())) continue;
    auto run = std::make_unique<TTextItem>();
    run->SetText(WideString());
    run->SetFont(FontManager->WorkFont.get());
    paragraph->InsertBefore(std::move(run), paragraph->FirstChild());
  }
  FSizeBound = bytes;
  // An empty file (a page with an empty body, say) is typed into like a new document.
  if (!FindNextOfClass(TVisibleItem::StaticClass())) {
    AddEmptyParagraph();
    FSizeBound = -1;
  }
}

// Counts what Normalize would do to Paragraph without doing it: the runs it would delete
// less those it would add.
int64_t TZirkDocument::NormalizeDrops(const TParagraph& Paragraph) {
  int64_t dropped = 0;
  // One walk does both of Normalize's: an empty run beside a run goes (its neighbours
  // are the child kept before it and the next child), and a run joins the run before it
  // in the same font.
  const TNode* kept = nullptr;        // the last child an empty run leaves
  const TTextItem* before = nullptr;  // the run the next one may join
  const TNode* first = nullptr;
  const TNode* last = nullptr;
  for (int i = 0; i < Paragraph.ChildCount(); ++i) {
    const TNode* c = Paragraph.Child(i);
    const auto* run = NodeAs<TTextItem>(c);
    if (run && run->Wrap.TextSize() == 0 && (NodeAs<TTextItem>(kept) || NodeAs<TTextItem>(Paragraph.Child(i + 1)))) {
      ++dropped;
      continue;
    }
    kept = c;
    if (JoinsRunBefore(before, run)) {
      ++dropped;
      continue;
    }
    before = run;
    if (!first) first = c;
    last = c;
  }
  // A tab at the end, and a paragraph that does not begin with a visible item, get a run.
  if (EndsInTab(last)) --dropped;
  if (!NodeAs<TVisibleItem>(first)) --dropped;
  return dropped;
}

void TZirkDocument::FinishLoad(TNodeBudget& Budget) const {
  if (Budget.WithinLimit()) return;
  // The native load counted as it read, while each paragraph was at hand.
  if (FLoadDrops >= 0) {
    Budget.Finish(FLoadDrops * TNodeBudget::NodeBytes);
    return;
  }
  int64_t dropped = 0;
  // Paragraphs are found through the blocks that hold them, without a step into each run.
  std::vector<const TNode*> blocks{this};
  while (!blocks.empty()) {
    const TNode* n = blocks.back();
    blocks.pop_back();
    if (const auto* paragraph = NodeAs<TParagraph>(n))
      dropped += NormalizeDrops(*paragraph);
    else
      for (int i = 0; i < n->ChildCount(); ++i) blocks.push_back(n->Child(i));
  }
  Budget.Finish(dropped * TNodeBudget::NodeBytes);
}

int64_t TZirkDocument::RoomToGrow() {
  const int64_t limit = TNodeBudget::BytesOf(MaxLoadNodes);
  if (FSizeBound < 0 || FSizeBound > limit) FSizeBound = TreeBytes(*this);
  return std::max<int64_t>(limit - FSizeBound, 0);
}

void TZirkDocument::AffordGrowth(int64_t Bytes) {
  Bytes = std::clamp<int64_t>(Bytes, 0, INT64_MAX / 4);
  const int64_t limit = TNodeBudget::BytesOf(MaxLoadNodes);
  // The bound only grows between counts, so the tree is walked again only near the limit.
  if (FSizeBound < 0 || FSizeBound + Bytes > limit) {
    FSizeBound = TreeBytes(*this);
    if (FSizeBound + Bytes > limit) throw EDocumentTooLarge::Edit(MaxLoadNodes);
  }
  FSizeBound += Bytes;
}

void TZirkDocument::AffordBeforehand(int64_t Bytes) {
  Bytes = std::clamp<int64_t>(Bytes, 0, INT64_MAX / 4);
  AffordGrowth(Bytes);
  FSizeBound -= Bytes;
}

void TZirkDocument::MovePositionsOff(TNode* Item) {
  for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (pos->Item != Item) continue;
    if (TVisibleItem* before = VisibleFrom(Item, &TNode::PreviousNode)) {
      pos->Item = before;
      pos->ToItemEnd();
    } else {
      pos->Item = VisibleFrom(Item, &TNode::NextNode);
      pos->ToItemStart();
    }
  }
}

void TZirkDocument::RemoveEmptyTextItems(TNode* Node) {
  TParagraph* paragraph = ParagraphOf(Node);
  if (!paragraph) return;
  for (int i = 0; i < paragraph->ChildCount();) {
    auto* run = NodeAs<TTextItem>(paragraph->Child(i));
    const bool runNextToIt = NodeAs<TTextItem>(paragraph->Child(i - 1)) ||
                             NodeAs<TTextItem>(paragraph->Child(i + 1));
    if (run && run->GetText().empty() && runNextToIt) {
      MovePositionsOff(run);
      paragraph->DeleteChild(run);
    } else {
      ++i;
    }
  }
}

void TZirkDocument::MergeTextItems(TNode* Node) {
  TParagraph* paragraph = ParagraphOf(Node);
  if (!paragraph) return;
  paragraph->DeleteChildrenIf([&](TNode* Child, TNode* KeptBefore) {
    auto* before = NodeAs<TTextItem>(KeptBefore);
    auto* run = NodeAs<TTextItem>(Child);
    if (!JoinsRunBefore(before, run)) return false;
    const size_t shift = before->Wrap.TextSize();
    for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
      if (pos->Item != run) continue;
      pos->Item = before;
      pos->Offset = ClampToInt(pos->Offset + static_cast<int64_t>(shift));
    }
    // Appended in place: merging into a long run copies only what it takes on.
    before->ReplaceText(shift, 0, run->GetText());
    return true;
  });
}

// ---- undo and redo ----

void TZirkDocument::Undo() {
  if (!UndoStack->CanUndo()) return;
  Modified = true;
  // Undo and redo bring back what the document was, within the limit then; its size is
  // counted again at the next edit that adds.
  FSizeBound = -1;
  RedoStack->Push(UndoStack->Peek());
  RedoStack->AdoptUndoItem(UndoStack->Undo());
}

void TZirkDocument::Redo() {
  if (!RedoStack->CanRedo()) return;
  FSizeBound = -1;
  if (std::unique_ptr<TUndoItem> undo = RedoStack->TakeUndoItem()) UndoStack->Push(std::move(undo));
  RedoStack->Redo();
  // Set once the restore is done: nothing on its way may clear it.
  Modified = true;
}

}  // namespace zirk
