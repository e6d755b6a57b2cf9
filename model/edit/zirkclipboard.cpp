// Copy, cut and paste of the document, and the plain-text conversions they share with the
// plain-text streamer.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/edit/zirkdocument.h"
#include "model/edit/zirkeditingutil.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkclipboard.h"

namespace zirk {

namespace {

TVisibleItem* CaretItemOf(const TZirkDocument& Doc) {
  return Doc.Caret && Doc.Caret->HasItem() ? NodeAs<TVisibleItem>(Doc.Caret->Item) : nullptr;
}

// The end runs of a copy keep only the selected characters.
void TrimCopiedRuns(TDocument& Copy, TItemInfo& First, TItemInfo& Last) {
  auto* firstRun = NodeAs<TTextItem>(First.Item);
  auto* lastRun = NodeAs<TTextItem>(Last.Item);
  const int32_t from = firstRun ? std::clamp(First.GetOffset(), 0, TextLength(*firstRun)) : 0;
  const int32_t to = lastRun ? std::clamp(Last.GetOffset(), 0, TextLength(*lastRun)) : 0;
  auto* copyFirst = static_cast<TTextItem*>(Copy.FindNextOfClass(TTextItem::StaticClass()));
  auto* copyLast = static_cast<TTextItem*>(Copy.FindPreviousOfClass(TTextItem::StaticClass()));
  if (firstRun && firstRun == lastRun) {
    if (copyFirst) copyFirst->SetText(copyFirst->GetText().substr(from, std::max(to - from, 0)));
    return;
  }
  if (firstRun && copyFirst) copyFirst->SetText(copyFirst->GetText().substr(std::min<size_t>(from, copyFirst->GetText().size())));
  if (lastRun && copyLast) copyLast->SetText(copyLast->GetText().substr(0, to));
}

// The first visible item at or after Node, else the last one before it.
TVisibleItem* VisibleNear(TNode* Node) {
  for (TNode* n = Node; n; n = n->NextNode())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  for (TNode* n = Node ? Node->PreviousNode() : nullptr; n; n = n->PreviousNode())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

// Puts the paragraphs of Clip's tables in their tables' places, in document order.
void KeepParagraphsOnly(TDocument& Clip) {
  for (TNode* block = Clip.FirstChild(); block;) {
    TNode* next = block->NextSibling();
    if (!NodeAs<TParagraph>(block)) {
      std::vector<TNode*> paragraphs;
      for (TNode* n = block->NextNodeWithin(block); n; n = n->NextNodeWithin(block))
        if (NodeAs<TParagraph>(n)) paragraphs.push_back(n);
      for (TNode* p : paragraphs) Clip.InsertBefore(p, block);
      Clip.DeleteChild(block);
    }
    block = next;
  }
}

void AddRun(TParagraph& Paragraph, std::string_view Utf8) {
  Paragraph.AddText(Utf8ToWide(Utf8), FontManager->GetFont());
}

}  // namespace

// ---- plain text ----

WideString GetPlainText(const TNode& Root) {
  WideString text;
  WritePlainText(Root, SIZE_MAX, [&text](std::u16string_view Piece) { text += Piece; });
  return text;
}

void WritePlainText(const TNode& Root, size_t Piece, const std::function<void(std::u16string_view)>& Out) {
  WideString text;
  // Line ends at the end are dropped, so they are held back until text follows them.
  // Lead counts the units before them, kept as text grows: rescanning the held line ends
  // for every paragraph would make a run of empty lines quadratic.
  size_t lead = 0;
  const auto isLineEnd = [](char16_t C) { return C == u'\n' || C == u'\r'; };
  const auto held = [&text, &lead] { return lead > 0 && IsHighSurrogate(text[lead - 1]) ? lead - 1 : lead; };
  // Walked without recursion: trees may be deep. Each entry is a node and its next child.
  std::vector<std::pair<const TNode*, int>> open{{&Root, 0}};
  while (!open.empty()) {
    auto& [node, next] = open.back();
    if (next < node->ChildCount()) {
      const TNode* child = node->Child(next++);
      if (child->HasChildNodes()) {
        open.emplace_back(child, 0);
      } else if (auto* run = NodeAs<TTextItem>(child)) {
        const std::u16string_view add = run->GetText();
        size_t end = add.size();
        while (end > 0 && isLineEnd(add[end - 1])) --end;
        if (end > 0) lead = text.size() + end;
        text += add;
        if (text.size() >= Piece) {
          const size_t keep = held();
          if (keep > 0) {
            Out(std::u16string_view(text).substr(0, keep));
            text.erase(0, keep);
            lead -= keep;
          }
        }
      } else if (auto* space = NodeAs<TWhiteSpace>(child)) {
        if (space->Kind == wsTab) {
          text += u'\t';
          lead = text.size();
        }
        if (space->Kind == wsLineBreak) text += u'\n';
      }
      continue;
    }
    if (node != &Root || node->HasChildNodes())
      if (NodeAs<TParagraph>(node)) text += u'\n';
    open.pop_back();
  }
  text.resize(lead);
  if (!text.empty()) Out(text);
}

void TZirkDocument::SetPlainText(const AnsiString& Text, TDocument& Target) {
  size_t at = 0;
  while (at < Text.size()) {
    const size_t end = std::min(Text.find_first_of("\r\n", at), Text.size());
    const std::string_view line = std::string_view(Text).substr(at, end - at);
    at = end + 1;
    if (end < Text.size() && Text[end] == '\r' && at < Text.size() && Text[at] == '\n') ++at;

    TParagraph& paragraph = *AddParagraph(Target);
    size_t from = 0;
    for (size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', from)) {
      AddRun(paragraph, line.substr(from, tab - from));
      paragraph.AddTab();
      from = tab + 1;
    }
    AddRun(paragraph, line.substr(from));
  }
}

// ---- clipboard ----

void TZirkDocument::CopyToClipboard() {
  if (!CaretItemOf(*this)) return;
  ClipDoc->ClearNodes();
  {
    Selection->Order();
    TScopeExit restore([this] {
      RangeStart = RangeEnd = nullptr;
      Selection->Unorder();
    });
    TItemInfo& first = Selection->GetFirst();
    TItemInfo& last = Selection->GetLast();
    RangeStart = first.HasItem() ? first.Item : nullptr;
    RangeEnd = last.HasItem() ? last.Item : nullptr;
    CopyRange(ClipDoc.get());
    TrimCopiedRuns(*ClipDoc, first, last);
  }

  TDocDataPacker& packer = ClipDoc->Packer();
  ClipDoc->SaveDocument();
  packer.Stream().SetPosition(0);
  packer.Compress();
  Clipboard().SetFormats({{NativeFormat, StreamToString(packer.Stream())},
                          {PlainTextFormat, WideToUtf8(GetPlainText(*ClipDoc))}});
}

void TZirkDocument::CutToClipboard() {
  if (!CaretItemOf(*this) || !Selection->HasRange()) return;
  CopyToClipboard();
  DeleteSelection();
}

void TZirkDocument::PasteFromClipboard() {
  if (!CaretItemOf(*this)) return;

  // The payload is read before anything changes, so that one that cannot be read leaves
  // the document and its history as they were.
  TClipboard& board = Clipboard();
  ClipDoc->ClearNodes();
  bool offered = true;
  {
    auto clear = ScopeExit([this] { ClipDoc->ClearNodes(); });
    // What the clipboard holds unfolds no further than the room the document has left.
    TNodeBudget budget(RoomToGrow() / TNodeBudget::NodeBytes);
    try {
      if (std::optional<AnsiString> native = board.GetFormat(NativeFormat)) {
        LoadNativeTree(*ClipDoc, *native);
      } else if (std::optional<AnsiString> text = board.GetFormat(PlainTextFormat)) {
        SetPlainText(*text, *ClipDoc);
      } else {
        offered = false;
      }
    } catch (const EDocumentTooLarge&) {
      throw EDocumentTooLarge::Edit(MaxLoadNodes);
    }
    clear.Release();
  }
  const int paragraphs = ClipDoc->CountOfClass(TParagraph::StaticClass(), true);
  if (offered && paragraphs > 0) {
    // The split adds a paragraph and a run; the tidying gives a paragraph without one a run.
    const int64_t bytes = TreeBytes(*ClipDoc);
    auto clear = ScopeExit([this] { ClipDoc->ClearNodes(); });
    AffordGrowth(bytes + (int64_t{ClipDoc->CountOfClass(TParagraph::StaticClass(), false)} + 2) * TNodeBudget::NodeBytes);
    clear.Release();
  }

  const bool wasModified = Modified;
  RecordUndo(ukPaste);
  ++UndoLock;
  const auto unlock = ScopeExit([this] { --UndoLock; });
  // Nothing to paste (no format, or empty text) changes nothing, so the document is not
  // changed either: its record stays, but the save question must not come up for it.
  if (!offered || paragraphs == 0) {
    Modified = wasModified;
    return;
  }

  if (Selection->HasRange()) DeleteSelection();
  TVisibleItem* const start = CaretItemOf(*this);
  if (!start) return;
  const int index = start->NodeIndex();
  const int32_t offset = Caret->GetOffset();
  auto* paragraph = NodeAs<TParagraph>(start->Parent());
  if (!paragraph) return;
  // Where the pasted material ends. A selection end follows the joins and the tidying
  // like the caret does; the paste clears the selection anyway.
  TItemInfo& after = *Selection->MovingEnd;

  if (paragraphs == 1) {
    TNode* source = ClipDoc->FindNextOfClass(TParagraph::StaticClass());
    TNode* before = start;
    if (auto* run = NodeAs<TTextItem>(start)) {
      const WideString text(run->GetText());
      const size_t cut = static_cast<size_t>(std::clamp(offset, 0, TextLength(*run)));
      run->SetText(text.substr(0, cut));
      TTextItem* rest = paragraph->InsertText(paragraph->Children().IndexOf(run) + 1, text.substr(cut), run->GetFont());
      // The second half stays what it was, a link included.
      rest->Extensions = run->Extensions;
      before = rest;
    }
    source->CopyChildrenTo(paragraph, before);
    after.Item = before;
    after.Offset = 0;
  } else {
    SplitParagraph();
    TParagraph* second = CaretItemOf(*this) ? Caret->GetParagraph() : nullptr;
    if (!second || second == paragraph) return;
    after.Item = VisibleNear(second->FirstChild());
    after.Offset = 0;
    TNode* home = second->Parent();
    // A cell holds paragraphs: pasted into one, tables give their paragraphs, so that a
    // paste never nests a table, least of all in a copy of itself.
    if (home != this) KeepParagraphsOnly(*ClipDoc);
    TNode* const before = second->PreviousSibling();
    TNode* last = ClipDoc->CopyChildrenTo(home, second);
    TNode* first = before ? before->NextSibling() : home->FirstChild();
    // The halves join pasted text, never the paragraphs inside a pasted table: those stay
    // in their cells.
    if (auto* lastParagraph = NodeAs<TParagraph>(last); lastParagraph && last != second)
      JoinParagraph(*lastParagraph, *second);
    if (auto* firstParagraph = NodeAs<TParagraph>(first); firstParagraph && first != second)
      JoinParagraph(*paragraph, *firstParagraph);
  }

  Normalize();
  HotItem = nullptr;
  Renderer->FirstDirty = Renderer->LastDirty = nullptr;
  Relayout();

  // The caret stands right after the pasted material, where the next key types.
  if (after.HasItem()) {
    Caret->Item = after.Item;
    Caret->Offset = 0;
    Caret->AtLineEnd = 0;
    Caret->SetOffset(NodeAs<TTextItem>(after.Item) ? after.Offset : -1);
  } else {
    Caret->Item = VisibleNear(NodeAtIndex(index));
    Caret->AtLineEnd = 0;
    Caret->Offset = 0;
    Caret->SetOffset(paragraphs == 1 ? std::max(offset, 0) : 0);
  }
  Selection->Clear(false);
}

}  // namespace zirk
