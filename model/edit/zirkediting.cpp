// Typing and deleting: the commands of the document that insert and remove characters,
// white space, images and selected ranges, and the paragraph joins they share.
#include <algorithm>
#include <climits>

#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/edit/zirkeditingutil.h"
#include "model/fonts/zirkfontmanager.h"

namespace zirk {

// ---- helpers shared with the formatting commands ----

void TZirkDocument::AttachRenderer() {
  Renderer->Target = {this, SheetInfo.get(), &PageCount};
  if (auto* renderer = dynamic_cast<TDefaultRenderer*>(Renderer.get()))
    renderer->OnHandOver = [this](TTextItem& Receiver, TTextItem& Donor, int32_t Count) {
      FollowHandOver(Receiver, Donor, Count);
    };
}

void TZirkDocument::FollowHandOver(TTextItem& Receiver, TTextItem& Donor, int32_t Count) {
  const int32_t received = TextLength(Receiver);
  for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (pos->Item != &Donor || pos->Offset <= 0) continue;
    if (pos->Offset >= Count) {
      pos->Offset -= Count;
    } else {
      // Inside the characters that moved: they now end the receiving run.
      pos->Item = &Receiver;
      pos->Offset = received - Count + pos->Offset;
    }
  }
}

TVisibleItem* TZirkDocument::CaretItem() const {
  return Caret && Caret->HasItem() ? NodeAs<TVisibleItem>(Caret->Item) : nullptr;
}

TTextItem* TZirkDocument::CaretRun() const { return NodeAs<TTextItem>(CaretItem()); }

void TZirkDocument::ReleaseNode(TNode* Node) {
  if (!Node) return;
  for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (!pos->LiesWithin(Node)) continue;
    // PreviousNode never enters Node; the first node after Node's subtree follows its last descendant.
    if (TVisibleItem* before = VisibleBefore(Node)) {
      pos->Item = before;
      pos->ToItemEnd();
    } else if (TVisibleItem* after = VisibleAfter(Node)) {
      pos->Item = after;
      pos->ToItemStart();
    } else {
      pos->Reset();
    }
  }
  if (Within(Node, HotItem)) HotItem = nullptr;
  if (Renderer && (Within(Node, Renderer->FirstDirty) || Within(Node, Renderer->LastDirty)))
    Renderer->FirstDirty = Renderer->LastDirty = nullptr;
}

void TZirkDocument::RemoveNode(TNode* Node) {
  if (!Node || !Node->Parent()) return;
  ReleaseNode(Node);
  Node->Parent()->DeleteChild(Node);
}

void TZirkDocument::RemoveInlineItem(TNode* Item) {
  TNode* parent = Item ? Item->Parent() : nullptr;
  if (!parent) return;
  bool otherVisible = false;
  for (int i = 0; i < parent->ChildCount() && !otherVisible; ++i)
    otherVisible = parent->Child(i) != Item && NodeAs<TVisibleItem>(parent->Child(i));
  if (!otherVisible && NodeAs<TParagraph>(parent)) {
    // The caret needs something to stand on in the paragraph.
    auto run = std::make_unique<TTextItem>();
    FontManager->ResetDefaultFont();
    run->SetFont(FontManager->GetFont());
    parent->InsertBefore(std::move(run), Item->NextSibling());
  }
  for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (pos->Item != Item) continue;
    if (TVisibleItem* before = VisibleSibling(Item, -1)) {
      pos->Item = before;
      pos->ToItemEnd();
    } else if (TVisibleItem* after = VisibleSibling(Item, 1)) {
      pos->Item = after;
      pos->ToItemStart();
    }
  }
  RemoveNode(Item);
}

TTextItem* TZirkDocument::SplitRun(TTextItem* Run, int32_t Offset, const TZirkFont* Font) {
  const WideString text(Run->GetText());
  const size_t at = static_cast<size_t>(std::clamp<int32_t>(Offset, 0, static_cast<int32_t>(text.size())));
  auto tail = std::make_unique<TTextItem>();
  tail->SetText(text.substr(at));
  tail->SetFont(Font ? Font : Run->GetFont());
  // The tail is part of the same link or anchor as the head.
  if (at < text.size()) tail->Extensions = Run->Extensions;
  TTextItem* added = Run->Parent()->InsertBefore(std::move(tail), Run->NextSibling());
  Run->SetText(text.substr(0, at));
  for (TItemInfo* pos : {Caret.get(), Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (pos->Item != Run || pos->Offset <= static_cast<int32_t>(at)) continue;
    pos->Item = added;
    pos->Offset -= static_cast<int32_t>(at);
  }
  return added;
}

void TZirkDocument::ShiftPositions(TTextItem* Run, int32_t At, int32_t Delta) {
  for (TItemInfo* pos : {Selection->FixedEnd.get(), Selection->MovingEnd.get()}) {
    if (pos->Item != Run || pos->Offset <= At) continue;
    pos->Offset = std::max(At, ClampToInt(int64_t{pos->Offset} + Delta));
  }
}

void TZirkDocument::MarkDirty(TNode* First, TNode* Last) {
  if (!Renderer) return;
  // While layout is held back the marks of several commands pile up: the pass that
  // follows covers everything.
  if (LayoutLock != 0) {
    Renderer->FirstDirty = Renderer->LastDirty = nullptr;
    return;
  }
  // The pass restarts at a top-level block; a nested paragraph stands for its block.
  Renderer->FirstDirty = First ? First->AncestorAtLevel(1) : nullptr;
  Renderer->LastDirty = Last ? Last->AncestorAtLevel(1) : nullptr;
}

void TZirkDocument::ForgetHotItemIn(TNode* Paragraph) {
  if (Within(Paragraph, HotItem)) HotItem = nullptr;
}

void TZirkDocument::TidyRuns(TNode* Node) {
  ForgetHotItemIn(ParagraphOf(Node));
  RemoveEmptyTextItems(Node);
}

// ---- typing ----

void TZirkDocument::InsertChar(WideChar Ch) {
  TTextItem* run = CaretRun();
  if (!run) return;
  AffordGrowth(sizeof(WideChar));
  RecordUndo(ukTyping);
  const int32_t offset = Caret->GetOffset();
  run->ReplaceText(static_cast<size_t>(offset), 0, std::u16string_view(&Ch, 1));
  ShiftPositions(run, offset, 1);
  Caret->Offset = offset + 1;
  MarkDirty(Caret->GetParagraph());
  Relayout();
  Caret->SetOffset(Caret->Offset);
}

void TZirkDocument::InsertText(const WideString& Text) {
  TTextItem* run = CaretRun();
  if (!run) return;
  AffordGrowth(static_cast<int64_t>(std::min<size_t>(Text.size(), INT64_MAX / 4) * sizeof(char16_t)));
  RecordUndo(ukInsert);
  const int32_t offset = Caret->GetOffset();
  run->ReplaceText(static_cast<size_t>(offset), 0, Text);
  ShiftPositions(run, offset, static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX)));
  Caret->Offset = ClampToInt(int64_t{offset} + static_cast<int64_t>(Text.size()));
  MarkDirty(nullptr);
  Relayout();
  Caret->SetOffset(Caret->Offset);
}

void TZirkDocument::DropEmptyRunsBeside(TTextItem* Run, int Step) {
  const auto neighbour = [&] { return NodeAs<TTextItem>(Step < 0 ? Run->PreviousSibling() : Run->NextSibling()); };
  for (TTextItem* empty = neighbour(); empty && empty->GetText().empty(); empty = neighbour()) RemoveNode(empty);
}

// ---- Backspace ----

void TZirkDocument::DeleteBackward() {
  TVisibleItem* item = CaretItem();
  if (!item || Caret->IsAtDocumentStart()) return;
  RecordUndo(ukBackspace);
  TTextItem* run = CaretRun();
  if (!run) {
    RemoveImageStepping(item, false);
    return;
  }
  const int32_t offset = Caret->GetOffset();
  if (offset > 0) {
    // A character of several code points (a surrogate pair, a flag, an emoji with its
    // modifiers, a letter with its marks) goes whole; in scripts typed sign by sign, its
    // last sign.
    const int n = offset - BackspaceCaretStop(run->Wrap.Reader(), offset);
    run->ReplaceText(static_cast<size_t>(offset - n), static_cast<size_t>(n), {});
    ShiftPositions(run, offset - n, -n);
    Caret->Offset = offset - n;
    MarkDirty(Caret->GetParagraph());
    Relayout();
    Caret->SetOffset(Caret->Offset);
    return;
  }
  // Empty runs before the caret show nothing: Backspace acts on what lies before them.
  DropEmptyRunsBeside(run, -1);
  TParagraph* paragraph = Caret->GetParagraph();
  TNode* holder = paragraph ? paragraph->Parent() : nullptr;
  const bool cellStart = NodeAs<TTableCell>(holder) && holder->FirstChild() == paragraph;
  if (run->Parent()->FirstChild() == run && !cellStart) {
    MergeWithPreviousParagraph(true);
    return;
  }
  if (DeleteWhiteSpaceBefore()) {
    MarkDirty(nullptr);
    Relayout();
    return;
  }
  Caret->CharLeft();
  if (TTextItem* before = CaretRun()) {
    const int32_t at = Caret->GetOffset();
    int n = 1;
    if (at > 0) {
      n = at - BackspaceCaretStop(before->Wrap.Reader(), at);
      before->ReplaceText(static_cast<size_t>(at - n), static_cast<size_t>(n), {});
      ShiftPositions(before, at - n, -n);
      if (TextLength(*before) > 0) TidyRuns(Caret->Item);
    }
    Caret->Offset = std::max(at - n, 0);
    MarkDirty(nullptr);
    Relayout();
    Caret->SetOffset(Caret->Offset);
  } else if (TVisibleItem* image = CaretItem()) {
    RemoveImageStepping(image, false);
  }
}

void TZirkDocument::RemoveImageStepping(TVisibleItem* Image, bool Forward) {
  // Step past the image; when it is the document's first (last) item the caret stays on
  // it, and removing it puts the caret on its neighbour in the paragraph instead.
  if (Forward)
    Caret->CharRight();
  else
    Caret->CharLeft();
  const bool stepped = Caret->Item != Image;
  RemoveInlineItem(Image);
  MarkDirty(nullptr);
  Relayout();
  if (!stepped) return;
  if (TTextItem* run = CaretRun()) Caret->SetOffset(Forward ? 0 : TextLength(*run));
}

bool TZirkDocument::DeleteWhiteSpaceBefore() {
  if (!CaretItem()) return false;
  TNode* before = Caret->Item->PreviousNode();
  bool removed = false;
  if (NodeAs<TWhiteSpace>(before)) {
    TNode* further = before->PreviousNode();
    RemoveInlineItem(before);
    before = further;
    removed = true;
  }
  auto* run = NodeAs<TTextItem>(before);
  if (run && run->GetText().empty() && run != Caret->Item) RemoveInlineItem(run);
  return removed;
}

// ---- Delete ----

void TZirkDocument::DeleteForward() {
  TVisibleItem* item = CaretItem();
  if (!item) return;
  TTextItem* run = CaretRun();
  // A caret on an image stands before it, so Delete removes it even as the last item.
  if (run && Caret->IsAtDocumentEnd()) return;
  RecordUndo(ukDelete);
  if (!run) {
    RemoveImageStepping(item, true);
    return;
  }
  const int32_t offset = Caret->GetOffset();
  const TTextReader text = run->Wrap.Reader();
  if (offset < static_cast<int32_t>(text.size())) {
    const int n = NextCaretStop(text, offset) - offset;
    run->ReplaceText(static_cast<size_t>(offset), static_cast<size_t>(n), {});
    ShiftPositions(run, offset, -n);
    MarkDirty(Caret->GetParagraph());
    Relayout();
    Caret->SetOffset(Caret->Offset);
    return;
  }
  DropEmptyRunsBeside(run, 1);
  if (NodeAs<TParagraph>(run->NextNode())) {
    if (Caret->IsLastItem()) {
      TidyRuns(LastDescendant());
      Caret->MoveToDocumentEnd();
      MarkDirty(nullptr);
      Relayout();
    } else {
      MergeWithNextParagraph(true);
    }
    return;
  }
  if (DeleteWhiteSpaceAfter()) {
    MarkDirty(nullptr);
    Relayout();
    return;
  }
  Caret->CharRight();
  if (TTextItem* after = CaretRun()) {
    if (after != run && !after->GetText().empty()) {
      const int n = NextCaretStop(after->Wrap.Reader(), 0);
      after->SetText(after->GetText().substr(static_cast<size_t>(n)));
      ShiftPositions(after, 0, -n);
      if (!after->GetText().empty()) TidyRuns(after);
    }
    MarkDirty(nullptr);
    Relayout();
    if (CaretRun() == after) Caret->SetOffset(0);
  } else if (TVisibleItem* image = CaretItem()) {
    RemoveImageStepping(image, true);
  }
}

bool TZirkDocument::DeleteWhiteSpaceAfter() {
  if (!CaretItem()) return false;
  TNode* after = Caret->Item->NextNode();
  auto* run = NodeAs<TTextItem>(after);
  if (run && run->GetText().empty() && run->Parent() == Caret->Item->Parent()) {
    TNode* further = run->NextNode();
    RemoveInlineItem(run);
    after = further;
  }
  if (!NodeAs<TWhiteSpace>(after)) return false;
  RemoveInlineItem(after);
  return true;
}

// ---- selection ----

void TZirkDocument::DeleteSelection() {
  if (!CaretItem()) return;
  if (Selection->HasRange()) {
    RecordUndo(ukDeleteRange);
    Selection->Order();
    TItemInfo& first = Selection->GetFirst();
    TItemInfo& last = Selection->GetLast();
    auto* firstRun = NodeAs<TTextItem>(first.Item);
    auto* lastRun = NodeAs<TTextItem>(last.Item);
    if (!firstRun || !lastRun) {
      Selection->Unorder();
      return;
    }
    const int32_t firstOffset = first.GetOffset();
    const int32_t lastOffset = last.GetOffset();
    const WideString left(firstRun->GetText().substr(0, static_cast<size_t>(firstOffset)));
    const WideString right(lastRun->GetText().substr(static_cast<size_t>(lastOffset)));
    Selection->Unorder();
    if (firstRun == lastRun) {
      firstRun->SetText(left + right);
    } else {
      firstRun->SetText(left);
      lastRun->SetText(right);
      DeleteBetween(firstRun, lastRun);
      // An emptied last run that now follows the first shows nothing, yet the next Delete
      // or Backspace would act on it instead of the text beyond.
      if (right.empty() && firstRun->NextSibling() == lastRun) RemoveNode(lastRun);
    }
    Caret->Item = firstRun;
    Caret->Offset = firstOffset;
    Caret->AtLineEnd = 0;
    MarkDirty(nullptr);
    Relayout();
    Caret->SetOffset(Caret->Offset);
    Selection->Clear(false);
    return;
  }
  if (Selection->IsSingleBlock()) {
    // Recorded like a range, so that the image can be brought back.
    RecordUndo(ukDeleteRange);
    TNode* image = Selection->FixedEnd->Item;
    // To the place before the image: one step from the image itself, two from after it.
    if (Caret->Item != image) Caret->CharLeft();
    Caret->CharLeft();
    Selection->Clear(false);
    RemoveInlineItem(image);
    MarkDirty(nullptr);
    Relayout();
  }
}

void TZirkDocument::DeleteBetween(TTextItem* FirstRun, TTextItem* LastRun) {
  TParagraph* firstParagraph = ParagraphOf(FirstRun);
  TParagraph* lastParagraph = ParagraphOf(LastRun);
  bool metLastParagraph = false;
  // Backward, so that every container met has lost its later descendants already. The
  // containers that hold the last end are kept: its rest joins the first end's paragraph.
  for (TNode* n = LastRun->PreviousNode(); n && n != FirstRun;) {
    TNode* previous = n->PreviousNode();
    if (n == lastParagraph)
      metLastParagraph = true;
    else if (!n->IsAncestorOf(LastRun))
      RemoveNode(n);
    n = previous;
  }
  if (!metLastParagraph || !firstParagraph) return;
  lastParagraph->MoveChildrenTo(firstParagraph);
  TNode* holder = lastParagraph->Parent();
  if (holder != this && holder->ChildCount() == 1) {
    // A cell (or box) keeps a paragraph to stand on.
    lastParagraph->AddText(WideString(), LastRun->GetFont());
  } else {
    RemoveNode(lastParagraph);
  }
}

// ---- paragraph joins ----

void TZirkDocument::MergeWithPreviousParagraph(bool DoRelayout) { JoinParagraphs(true, DoRelayout); }

void TZirkDocument::MergeWithNextParagraph(bool DoRelayout) { JoinParagraphs(false, DoRelayout); }

void TZirkDocument::JoinParagraphs(bool WithPrevious, bool DoRelayout) {
  TParagraph* paragraph = CaretItem() ? Caret->GetParagraph() : nullptr;
  if (!paragraph) return;
  TParagraph* other = nullptr;
  for (TNode* n = Caret->Item; n && !other;) {
    n = WithPrevious ? n->PreviousNode() : n->NextNode();
    if (n != paragraph) other = NodeAs<TParagraph>(n);
  }
  if (!other) return;
  // The earlier paragraph keeps its properties and takes the later one's children.
  TParagraph* kept = WithPrevious ? other : paragraph;
  TParagraph* gone = WithPrevious ? paragraph : other;
  // Only the blocks of the two paragraphs change: the pass resumes there, however long the
  // document. A gone top-level block leaves nothing to mark; the pass finds it missing.
  TNode* goneBlock = gone->AncestorAtLevel(1);
  TNode* keptBlock = kept->AncestorAtLevel(1);
  TNode* lastChanged = goneBlock == gone ? keptBlock : goneBlock;
  gone->MoveChildrenTo(kept);
  RemoveNode(gone);
  // Delete on an empty paragraph: the caret's run goes in the tidying, and the caret stays
  // where it was, before the text that came up, not at the end of the paragraph above.
  if (TTextItem* run = CaretRun(); !WithPrevious && run && run->GetText().empty())
    if (auto* next = NodeAs<TTextItem>(run->NextSibling())) Caret->SetPosition(next, 0, -1);
  TidyRuns(kept);
  if (!DoRelayout) return;
  MarkDirty(keptBlock, lastChanged);
  Relayout();
  if (CaretRun()) Caret->SetOffset(Caret->Offset);
}

void TZirkDocument::JoinParagraph(TParagraph& Kept, TParagraph& Gone) {
  Gone.MoveChildrenTo(&Kept);
  RemoveNode(&Gone);
  TidyRuns(&Kept);
}

}  // namespace zirk
