// Paragraph, font and insert commands of the document: paragraph properties over the
// selected paragraphs, font changes over the selected characters, moves between table
// cells, tabs, line breaks, images and paragraph splits at the caret.
#include <algorithm>

#include "model/edit/zirkcodes.h"
#include "model/edit/zirkdocument.h"
#include "model/edit/zirkeditingutil.h"
#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkbitmap.h"

namespace zirk {

namespace {

// Keeps the low 16 bits of Value as a signed number, so 70000 (0x11170) is stored as 4464 and
// 0xFFFF as -1.
int16_t Low16(int32_t Value) { return static_cast<int16_t>(static_cast<uint16_t>(Value)); }

// Applies one property code to one paragraph. Alignment codes are stored as the code itself (0 to
// 2). List codes are stored relative to ppListNone, so ppListStyle2 (9) gives ListStyle 2. Value
// is ignored for both kinds, and an unknown code changes nothing.
void SetProperty(TParagraph& P, int32_t Prop, int32_t Value, const std::vector<int32_t>& TabList) {
  switch (Prop) {
    case ppAlignLeft: case ppAlignRight: case ppAlignCenter: P.Alignment = Prop; break;
    case ppSpaceBefore: P.MarginTop = Low16(Value); break;
    case ppSpaceAfter: P.MarginBottom = Low16(Value); break;
    case ppLeftIndent: P.MarginLeft = Low16(Value); break;
    case ppRightIndent: P.MarginRight = Low16(Value); break;
    case ppListNone: case ppListStyle1: case ppListStyle2: case ppListStyle3: P.ListStyle = Prop - ppListNone; break;
    case ppFirstIndent: P.FirstIndent = Low16(Value); break;
    case ppTabStops:
      // An empty list drops the stops: an empty list and none lay out alike, and copies
      // of the paragraph (undo, clipboard, files) keep no empty list.
      if (TabList.empty())
        P.ClearTabStops();
      else
        P.TabStops = TabList;
      break;
    default: break;
  }
}

TZirkFont* DefaultFont() {
  // The manager is reset first, so the font returned is the default as ResetDefaultFont leaves it,
  // not whatever font was current before.
  FontManager->ResetDefaultFont();
  return FontManager->GetFont();
}

}  // namespace

// With no range, both selection ends are put on the caret, so the caret's paragraph is the only
// one changed. Paragraphs are found by walking NextNode from the first paragraph to the last one,
// so paragraphs inside tables between them are changed as well.
void TZirkDocument::SetParagraphProperty(int32_t Prop, int32_t Value, const std::vector<int32_t>& TabList) {
  if (!CaretItem()) return;
  if (!Selection->HasRange()) {
    Selection->FixedEnd->Assign(*Caret);
    Selection->MovingEnd->Assign(*Caret);
  }
  // Only a non-empty tab list adds memory. It is afforded before RecordUndo, so a refusal throws
  // before the history or Modified change.
  if (Prop == ppTabStops && !TabList.empty()) {
    // Each paragraph of the range gets a list of its own.
    Selection->Order();
    // Counts paragraphs from the first through the last; if the last end has no paragraph the loop
    // does not run and nothing is afforded. For example, 3 paragraphs and 4 stops afford 3 * 16 =
    // 48 bytes.
    int64_t paragraphs = 0;
    TParagraph* last = Selection->GetLast().GetParagraph();
    for (TNode* n = Selection->GetFirst().GetParagraph(); n && last; n = n->NextNode()) {
      if (NodeAs<TParagraph>(n)) ++paragraphs;
      if (n == last) break;
    }
    Selection->Unorder();
    AffordGrowth(paragraphs * static_cast<int64_t>(TabList.size() * sizeof(int32_t)));
  }
  RecordUndo(ukFormat);
  Selection->Order();
  TParagraph* first = Selection->GetFirst().GetParagraph();
  TParagraph* last = Selection->GetLast().GetParagraph();
  if (first && last) {
    MarkDirty(first, last);
    for (TNode* n = first; n; n = n->NextNode()) {
      if (auto* p = NodeAs<TParagraph>(n)) SetProperty(*p, Prop, Value, TabList);
      if (n == last) break;
    }
  }
  Selection->Unorder();
  Relayout();
}

// Works on a copy of the run's font, or of the default when the run has none. The bits are tested
// in this order, so an Off bit wins over its On bit, and fcUnderlineOff wins over fcUnderlineSet.
// fcColor and fcBackColor both take Color.
void TZirkDocument::ApplyFontMask(TTextItem* Run, int32_t Mask, const AnsiString& FontName, int32_t Size,
                                  TColor Color, int32_t Underline) {
  TZirkFont scratch;
  scratch.Assign(Run->GetFont() ? *Run->GetFont() : *DefaultFont());
  if (Mask & fcBoldOn) scratch.Style |= fsBold;
  if (Mask & fcBoldOff) scratch.Style &= ~fsBold;
  if (Mask & fcItalicOn) scratch.Style |= fsItalic;
  if (Mask & fcItalicOff) scratch.Style &= ~fsItalic;
  if (Mask & fcUnderlineSet) scratch.Underline = Underline;
  if (Mask & fcUnderlineOff) scratch.Underline = 0;
  if (Mask & fcStrikeOn) scratch.Style |= fsStrikeOut;
  if (Mask & fcStrikeOff) scratch.Style &= ~fsStrikeOut;
  if (Mask & fcName) scratch.Name = FontName;
  if (Mask & fcSize) scratch.Size = Size;
  if (Mask & fcColor) scratch.Color = Color;
  if (Mask & fcBackColor) scratch.BackColor = Color;
  Run->SetFont(&scratch);
}

// Needs a range. Two nodes are afforded for the splits at the two ends, and this happens before
// anything is recorded.
void TZirkDocument::ChangeFont(int32_t Mask, const AnsiString& FontName, int32_t Size, TColor Color,
                               int32_t Underline) {
  if (!CaretItem() || !Selection->HasRange()) return;
  AffordGrowth(2 * TNodeBudget::NodeBytes);  // the runs split at the two ends
  RecordUndo(ukFormat);
  Selection->Order();
  TItemInfo& first = Selection->GetFirst();
  TItemInfo& last = Selection->GetLast();
  auto apply = [&](TTextItem* Run) { ApplyFontMask(Run, Mask, FontName, Size, Color, Underline); };
  auto place = [](TItemInfo& End, TTextItem* Run, int32_t Offset) {
    End.Item = Run;
    End.Offset = Offset;
  };

  // Both ends in one run. Splitting at from makes changed start at the first selected character,
  // and splitting changed at to - from leaves it holding exactly the selection. For "abcdef" with
  // from 2 and to 4, changed becomes "cd", and the ends are placed at offsets 0 and 2 in it.
  if (first.Item == last.Item) {
    if (auto* run = NodeAs<TTextItem>(first.Item)) {
      const int32_t from = first.GetOffset();
      const int32_t to = last.GetOffset();
      const int32_t length = TextLength(*run);
      TTextItem* changed = run;
      if (from > 0) changed = SplitRun(run, from);
      if (to < length) SplitRun(changed, to - from, run->GetFont());
      apply(changed);
      place(first, changed, 0);
      place(last, changed, to - from);
    }
  } else {
    // The first run is split so only its tail changes. Every run from there up to, but not
    // including, last.Item is then changed. The last run is split at to, and the part it keeps,
    // its first to characters, is changed.
    TNode* start = first.Item;
    if (auto* run = NodeAs<TTextItem>(first.Item); run && first.GetOffset() > 0) {
      TTextItem* tail = SplitRun(run, first.GetOffset());
      place(first, tail, 0);
      start = tail;
    }
    for (TNode* n = start; n && n != last.Item; n = n->NextNode())
      if (auto* run = NodeAs<TTextItem>(n)) apply(run);
    if (auto* run = NodeAs<TTextItem>(last.Item)) {
      const int32_t to = last.GetOffset();
      if (to < TextLength(*run)) SplitRun(run, to);
      apply(run);
    }
  }
  Selection->Unorder();
  Selection->Order();

  TParagraph* firstParagraph = first.GetParagraph();
  TParagraph* lastParagraph = last.GetParagraph();
  // Paragraphs are collected before merging because MergeTextItems deletes runs during the walk. A
  // paragraph precedes its children in NextNode order, so the last end's paragraph is reached
  // before last.Item. ForgetHotItemIn comes first, since a merged run may be the hot item.
  if (firstParagraph == lastParagraph) {
    ForgetHotItemIn(firstParagraph);
    MergeTextItems(firstParagraph);
  } else {
    std::vector<TParagraph*> paragraphs;
    for (TNode* n = firstParagraph; n && n != last.Item; n = n->NextNode())
      if (auto* p = NodeAs<TParagraph>(n)) paragraphs.push_back(p);
    for (TParagraph* p : paragraphs) {
      ForgetHotItemIn(p);
      MergeTextItems(p);
    }
  }
  MarkDirty(first.Item, last.Item);
  Relayout();
  Selection->Unorder();
  // Merging moved the ends onto joined runs with shifted offsets; SetOffset applies those offsets
  // again. The caret then goes to the later end.
  for (TItemInfo* end : {Selection->FixedEnd.get(), Selection->MovingEnd.get()})
    if (end->HasItem()) end->SetOffset(end->Offset);
  Caret->Assign(Selection->GetLast());
}

// ---- cells ----

void TZirkDocument::GoToPreviousCell() {
  // Only a paragraph directly in a cell has a previous cell. In a row's first cell there is no
  // previous sibling and the caret stays. It also stays if the previous cell has no run.
  if (!CaretItem()) return;
  TParagraph* paragraph = Caret->GetParagraph();
  auto* cell = NodeAs<TTableCell>(paragraph ? paragraph->Parent() : nullptr);
  auto* previous = NodeAs<TTableCell>(cell ? cell->PreviousSibling() : nullptr);
  if (!previous) return;
  if (TTextItem* run = FirstRunFrom(previous)) Caret->SetPosition(run, 0, 0);
}

void TZirkDocument::InsertTabOrNextCell() {
  if (!CaretItem()) return;
  TParagraph* paragraph = Caret->GetParagraph();
  if (paragraph && NodeAs<TTableCell>(paragraph->Parent())) {
    // No tab goes into a cell: Tab moves on to the next cell.
    for (TNode* n = Caret->Item->NextNode(); n; n = n->NextNode()) {
      if (!NodeAs<TTableCell>(n)) continue;
      if (TTextItem* run = FirstRunFrom(n)) Caret->SetPosition(run, 0, 0);
      return;
    }
    return;
  }
  // A tab is inserted only inside a text run.
  if (!CaretRun()) return;
  AffordGrowth(TabBytes);
  RecordUndo(ukInsert);
  auto tab = std::make_unique<TWhiteSpace>();
  tab->Kind = wsTab;
  TTextItem* rest = InsertAtCaret(std::move(tab));
  MarkDirty(nullptr);
  Relayout();
  Caret->SetPosition(rest, 0, -1);
}

// ---- insertions ----

TTextItem* TZirkDocument::InsertAtCaret(std::unique_ptr<TNode> Item) {
  // Callers check that CaretRun exists. For "hello" at offset 2, run keeps "he", Item goes before
  // "llo", and the caret stands at the start of "llo".
  TTextItem* run = CaretRun();
  TTextItem* rest = SplitRun(run, Caret->GetOffset());
  run->Parent()->InsertBefore(std::move(Item), rest);
  Caret->Item = rest;
  Caret->Offset = 0;
  return rest;
}

void TZirkDocument::InsertLineBreak() {
  if (!CaretItem()) return;
  // Two nodes are afforded: the inserted space and the run split off after it.
  AffordGrowth(2 * TNodeBudget::NodeBytes);
  RecordUndo(ukInsert);
  if (!CaretRun()) return;
  TParagraph* paragraph = Caret->GetParagraph();
  TTextItem* rest = InsertAtCaret(std::make_unique<TWhiteSpace>());
  MarkDirty(paragraph);
  Relayout();
  Caret->SetPosition(rest, 0, -1);
}

void TZirkDocument::InsertImage(const TBitmap& Picture) {
  if (!CaretItem()) return;
  // Refused before the picture is copied: it may be large.
  AffordGrowth(2 * TNodeBudget::NodeBytes + TImageItem::PictureBytes(Picture.Width(), Picture.Height()));
  auto image = std::make_unique<TImageItem>();
  image->SetWidth(Picture.Width());
  image->SetHeight(Picture.Height());
  if (Picture.Width() > 0 && Picture.Height() > 0) {
    image->Bitmap->SetSize(image->GetWidth(), image->GetHeight());
    image->Bitmap->Canvas().Draw(0, 0, Picture);
  }
  RecordUndo(ukInsert);
  if (!CaretRun()) return;
  TParagraph* paragraph = Caret->GetParagraph();
  TTextItem* rest = InsertAtCaret(std::move(image));
  MarkDirty(paragraph);
  Relayout();
  Caret->SetPosition(rest, 0, -1);
}

void TZirkDocument::SplitParagraph() {
  if (!CaretItem()) return;
  TParagraph* paragraph = Caret->GetParagraph();
  if (!paragraph) return;
  // Two nodes plus what the paragraph holds are afforded, since the new paragraph copies its
  // attributes, tab stops included.
  AffordGrowth(2 * TNodeBudget::NodeBytes + paragraph->HeldBytes());
  RecordUndo(ukSplit);
  TTextItem* run = CaretRun();
  TZirkFont* font = run && run->GetFont() ? run->GetFont() : DefaultFont();

  // Before the next paragraph, table, row or cell when it is a paragraph or a sibling;
  // otherwise at the end of the caret paragraph's parent.
  TNode* before = nullptr;
  // Takes the first container after the paragraph, but keeps it only if it is a paragraph or a
  // sibling. Otherwise before stays null, and the new paragraph is appended to the caret
  // paragraph's own parent.
  for (TNode* n = paragraph->NextNode(); n && !before; n = n->NextNode())
    if (NodeAs<TContainer>(n)) before = n;
  if (before && !NodeAs<TParagraph>(before) && before->Parent() != paragraph->Parent()) before = nullptr;
  MarkDirty(paragraph);

  auto made = std::make_unique<TParagraph>();
  made->Alignment = paragraph->Alignment;
  made->ListStyle = paragraph->ListStyle;
  made->WordWrap = paragraph->WordWrap;
  made->FirstIndent = paragraph->FirstIndent;
  made->MarginTop = paragraph->MarginTop;
  made->MarginBottom = paragraph->MarginBottom;
  made->MarginLeft = paragraph->MarginLeft;
  made->MarginRight = paragraph->MarginRight;
  made->OwnMarginLeft = paragraph->OwnMarginLeft;
  made->OwnMarginRight = paragraph->OwnMarginRight;
  // An empty tab list is not carried over, keeping the rule that no paragraph holds an empty list.
  if (paragraph->TabStops && !paragraph->TabStops->empty()) made->TabStops = paragraph->TabStops;
  TNode* holder = before ? before->Parent() : paragraph->Parent();
  TParagraph* next = holder->InsertBefore(std::move(made), before);

  TNode* item = Caret->Item;
  TTextItem* newRun = nullptr;
  auto moveFollowing = [&](TNode* From) {
    while (TNode* n = From) {
      From = n->NextSibling();
      next->AppendChild(n);
    }
  };
  // Text from the caret offset onward moves into a new run, and every later sibling follows it.
  // For "abcd" at offset 1, run keeps "a" and the new paragraph begins with "bcd". An offset past
  // the end moves no text and copies no extensions.
  if (run) {
    const int32_t offset = Caret->GetOffset();
    const WideString text(run->GetText());
    const bool atEnd = offset >= static_cast<int32_t>(text.size());
    const size_t from = atEnd ? text.size() : static_cast<size_t>(offset);
    TNode* following = run->NextSibling();
    newRun = next->AddText(text.substr(from), font);
    // The moved text stays part of its link or anchor.
    if (from < text.size()) newRun->Extensions = run->Extensions;
    run->SetText(text.substr(0, from));
    moveFollowing(following);
  } else {
    // Without a run at the caret, the caret item and what follows move, unless it is the
    // paragraph's last child. The new paragraph then gets an empty run in the chosen font.
    if (item != paragraph->LastChild()) moveFollowing(item);
    newRun = next->AddText(WideString(), font);
  }
  // The caret goes to the start of the new run. The selection is cleared before the relayout, and
  // the offset is set after it.
  Caret->Item = newRun;
  Caret->Offset = 0;
  Selection->Clear(false);
  Relayout();
  Caret->SetOffset(0);
}

}  // namespace zirk
