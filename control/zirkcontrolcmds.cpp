// Editor commands: the one place where a command changes the document, the caret, the
// selection or the view, and what the control refreshes afterwards.
#include <algorithm>
#include <optional>
#include <vector>

#include "control/zirkcontrol.h"
#include "model/base/zirkscope.h"
#include "model/edit/zirkcodes.h"

namespace zirk {

namespace {

bool InCell(const TItemInfo& Position) {
  const TParagraph* paragraph = Position.Item ? ParagraphOf(Position.Item) : nullptr;
  return paragraph && NodeAs<TTableCell>(paragraph->Parent());
}

TTextItem* SelectionStartRun(TZirkDocument& Doc) { return NodeAs<TTextItem>(Doc.Selection->GetFirst().Item); }

// Bold, italic and strike-out follow the first selected run: off when it has the style.
int32_t ToggleMask(TTextItem& Run, TFontStyles Style, int32_t OnBit, int32_t OffBit) {
  const TZirkFont* f = Run.GetFont();
  return f && (f->Style & Style) ? OffBit : OnBit;
}

// The wrap lines of a paragraph's only run that lie in the view, with where each starts:
// what a key may have changed on the screen.
struct TLinesInView {
  TTextItem* Run = nullptr;
  struct TLine {
    int32_t Start, End;
    TRect Rect;
  };
  std::vector<TLine> Lines;
  bool HasLast = false;  // the run's last line is among them
};

TLinesInView LinesInView(const TItemInfo& Caret, int64_t Top, int64_t Bottom) {
  TLinesInView shot;
  TTextItem* run = NodeAs<TTextItem>(Caret.Item);
  TNode* para = run ? run->Parent() : nullptr;
  if (!para || para->ChildCount() != 1 || run->Wrap.Wraps.empty()) return shot;
  shot.Run = run;
  const TWrapLines& wraps = run->Wrap.Wraps;
  // Lines stand one below the other: the first in view is found by halving.
  const TWrapInfo* first = std::partition_point(wraps.begin(), wraps.end(),
                                                [&](const TWrapInfo& W) { return W.Rect.Bottom < Top; });
  for (const TWrapInfo* w = first; w != wraps.end() && w->Rect.Top <= Bottom; ++w) {
    const int32_t start = w == wraps.begin() ? 0 : (w - 1)->EndPos;
    shot.Lines.push_back({start, w->EndPos, w->Rect});
    shot.HasLast = w + 1 == wraps.end();
  }
  return shot;
}

// The band of the lines a typed text of Count characters at At changed: lines before At
// that kept their ends, and lines after it that moved along by Count, are left alone. Empty
// when nothing can be told line by line (then the whole paragraph is drawn).
TRect ChangedLines(const TLinesInView& Before, const TLinesInView& After, int32_t At, int32_t Count) {
  if (!Before.Run || Before.Run != After.Run) return {};
  const auto same = [&](const TLinesInView::TLine& Old, const TLinesInView::TLine& New) {
    if (Old.Rect != New.Rect) return false;
    if (Old.End < At) return Old.Start == New.Start && Old.End == New.End;
    if (Old.Start > At) return Old.Start + Count == New.Start && Old.End + Count == New.End;
    return false;
  };
  TRect band;
  const auto add = [&](const TRect& R) {
    band = band.Top == band.Bottom ? R
                                   : TRect{band.Left, std::min(band.Top, R.Top), band.Right, std::max(band.Bottom, R.Bottom)};
  };
  for (const auto& line : After.Lines)
    if (std::none_of(Before.Lines.begin(), Before.Lines.end(), [&](const auto& Old) { return same(Old, line); }))
      add(line.Rect);
  for (const auto& line : Before.Lines)
    if (std::none_of(After.Lines.begin(), After.Lines.end(), [&](const auto& New) { return same(line, New); }))
      add(line.Rect);
  // The end of the paragraph (its mark, what follows it) moves with a changed last line.
  if (band.Top != band.Bottom && (Before.HasLast || After.HasLast)) {
    const TLinesInView::TLine& last = (After.HasLast ? After : Before).Lines.back();
    if (band.Bottom >= last.Rect.Top) return {};
  }
  return band;
}

}  // namespace

void TCustomZirkControl::DropSelection() {
  if (Document->Selection->HasRange()) {
    Document->Selection->Clear(false);
    Repaint();
  }
}

void TCustomZirkControl::TypeText(const WideString& Text) {
  TZirkDocument& doc = *Document;
  const int horz = HorzPosition(), vert = VertPosition();
  const int32_t pageWidth = doc.SheetInfo->PageWidth;
  const int64_t viewTop = vert, viewBottom = int64_t{vert} + ClientHeight();
  const bool replaces = doc.Selection->HasSelection();
  const TLinesInView before = replaces ? TLinesInView{} : LinesInView(*doc.Caret, viewTop, viewBottom);
  const int32_t at = doc.Caret->Offset;
  // The text is refused whole, before the selection goes: a pair never comes in halves.
  doc.AffordBeforehand(static_cast<int64_t>(Text.size() * sizeof(WideChar)));
  if (replaces) doc.DeleteSelection();
  for (WideChar c : Text) doc.InsertChar(c);
  doc.Selection->Clear(false);
  UpdateScrollBars();
  ScrollCaretIntoView();
  // Repaint the paragraph's band alone while its height, the page width (web layout) and
  // the scroll position stay and the caret is outside tables; otherwise everything.
  TRect p;
  if (TParagraph* para = doc.Caret->GetParagraph()) para->GetBounds(p);
  DirtyRect = p;
  DirtyRect.Top -= 1;
  const bool inCell = doc.Caret->Item && doc.Caret->Item->HasAncestor(TTableCell::StaticClass());
  const bool still = HorzPosition() == horz && VertPosition() == vert && doc.SheetInfo->PageWidth == pageWidth;
  if (DirtyRect.Bottom == LastDirtyRect.Bottom && still && !inCell) {
    LastDirtyRect = DirtyRect;
    // A key in a long paragraph changes a line or two of it: only those are drawn again.
    const TRect lines =
        ChangedLines(before, LinesInView(*doc.Caret, viewTop, viewBottom), at, static_cast<int32_t>(Text.size()));
    if (lines.Top != lines.Bottom) {
      DirtyRect.Top = std::max(DirtyRect.Top, lines.Top - 1);
      DirtyRect.Bottom = std::min(DirtyRect.Bottom, lines.Bottom);
    }
    DirtyRect.Left -= HorzPosition();
    DirtyRect.Right -= HorzPosition();
    DirtyRect.Top -= VertPosition();
    DirtyRect.Bottom -= VertPosition();
    // A line can be drawn past the text area (an unbroken word, a paragraph without
    // wrapping): the band goes across the whole view, as the paint draws it anyway.
    DirtyRect.Left = 0;
    DirtyRect.Right = std::max(ClientWidth(), 0);
    Host.InvalidateRect(DirtyRect);
  } else {
    LastDirtyRect = DirtyRect;
    DirtyRect = TRect{};
    Invalidate();
  }
}

void TCustomZirkControl::ExecuteCommand(TSynEditorCommand Command, WideChar Ch, void*) {
  TZirkDocument& doc = *Document;
  TSelection& sel = *doc.Selection;
  TItemInfo& caret = *doc.Caret;
  // A key that types, deletes or ends a line at the caret leaves the shift of the blocks
  // after it for later; every other command reads or changes the layout anywhere and places
  // them first, as does Delete at a run's end, which may join the next block.
  const bool defers = !doc.ReadOnly && (Command == ecChar || Command == ecDeleteLastChar || Command == ecDeleteChar ||
                                        Command == ecInsertPara || Command == ecLineBreak);
  if (!defers || (Command == ecDeleteChar && caret.IsAtItemEnd())) CatchUpLayout();
  std::optional<TCustomRenderer::TShiftLater> later;
  if (defers) later.emplace(*doc.Renderer);
  const auto deferred = ScopeExit([&] {
    later.reset();
    if (!doc.Renderer->LeftToShift()) return;
    // Made at the first key that leaves something; a later one starts the wait again.
    if (!ShiftTimer) ShiftTimer = Host.CreateTimer(ShiftDelay, [this] { CatchUpLayout(); });
    ShiftTimer->SetEnabled(false);
    ShiftTimer->SetEnabled(true);
  });

  auto moved = [&] {
    CaretMoved();
    ScrollCaretIntoView();
    DropSelection();
  };
  auto deleted = [&] {
    // A deletion can take pages away.
    UpdateScrollBars();
    CaretMoved();
    ScrollCaretIntoView();
    sel.Clear(false);
    Invalidate();
  };
  auto restructured = [&] {
    sel.Clear(false);
    UpdateScrollBars();
    ScrollCaretIntoView();
    CaretMoved();
    Repaint();
  };
  auto historyMoved = [&] {
    UpdateScrollBars();
    CaretMoved();
    ScrollCaretIntoView();
    Repaint();
  };
  auto formatted = [&] {
    CaretMoved();
    ScrollCaretIntoView();
    Repaint();
  };
  auto styleToggle = [&](TFontStyles Style, int32_t On, int32_t Off) {
    TTextItem* run = SelectionStartRun(doc);
    if (!run) return;
    doc.ChangeFont(ToggleMask(*run, Style, On, Off), "", 0, 0, 0);
    formatted();
  };

  if (!doc.ReadOnly) {
    switch (Command) {
      case ecLeft: caret.MoveLeft(); moved(); break;
      case ecRight: caret.MoveRight(); moved(); break;
      case ecUp: caret.MoveUp(); moved(); break;
      case ecDown: caret.MoveDown(); moved(); break;
      case ecLineStart: caret.MoveToLineStart(); moved(); break;
      case ecLineEnd: caret.MoveToLineEnd(); moved(); break;
      case ecPageUp:
        if (VertPosition() >= 1) SetVertPosition(VertPosition() - ClientHeight());
        break;
      case ecPageDown:
        SetVertPosition(static_cast<int>(std::min<int64_t>(int64_t{VertPosition()} + ClientHeight(), INT32_MAX)));
        break;
      case ecSelectAll:
        sel.GetFirst().MoveToDocumentStart();
        sel.GetLast().MoveToDocumentEnd();
        Repaint();
        break;
      case ecDeleteLastChar:
        if (sel.HasSelection()) doc.DeleteSelection(); else doc.DeleteBackward();
        deleted();
        break;
      case ecDeleteChar:
        if (sel.HasSelection()) doc.DeleteSelection(); else doc.DeleteForward();
        deleted();
        break;
      case ecClearAll:
        doc.Clear(true, true);
        UpdateScrollBars();
        SetHorzPosition(0);
        SetVertPosition(0);
        CaretMoved();
        ScrollCaretIntoView();
        Repaint();
        break;
      case ecLineBreak: doc.InsertLineBreak(); restructured(); break;
      case ecInsertPara: doc.SplitParagraph(); restructured(); break;
      case ecChar: TypeText(WideString(1, Ch)); break;
      case ecUndo: doc.Undo(); historyMoved(); break;
      case ecRedo: doc.Redo(); historyMoved(); break;
      case ecCut:
        if (sel.HasSelection()) {
          doc.CutToClipboard();
          historyMoved();
        }
        break;
      case ecPaste: doc.PasteFromClipboard(); historyMoved(); break;
      case ecTab:
        if (sel.HasSelection()) {
          // A tab that will not fit leaves the selection; in a cell Tab adds nothing.
          if (!InCell(sel.GetFirst()) || !InCell(sel.GetLast())) doc.AffordBeforehand(TZirkDocument::TabBytes);
          doc.DeleteSelection();
        }
        doc.InsertTabOrNextCell();
        sel.Clear(false);
        UpdateScrollBars();
        ScrollCaretIntoView();
        Repaint();
        break;
      case ecShiftTab:
        doc.GoToPreviousCell();
        ScrollCaretIntoView();
        Repaint();
        break;
      case ecFontBold: styleToggle(fsBold, fcBoldOn, fcBoldOff); break;
      case ecFontItalic: styleToggle(fsItalic, fcItalicOn, fcItalicOff); break;
      case ecFontStrikeThrough: styleToggle(fsStrikeOut, fcStrikeOn, fcStrikeOff); break;
      case ecFontUnderline:
        if (TTextItem* run = SelectionStartRun(doc)) {
          const int32_t u = run->GetFont() ? run->GetFont()->Underline : 0;
          doc.ChangeFont(fcUnderlineSet, "", 0, 0, u == 3 ? 0 : u + 1);
          formatted();
        }
        break;
      case ecParaLeft: doc.SetParagraphProperty(ppAlignLeft, 0, {}); formatted(); break;
      case ecParaCenter: doc.SetParagraphProperty(ppAlignCenter, 0, {}); formatted(); break;
      case ecParaRight: doc.SetParagraphProperty(ppAlignRight, 0, {}); formatted(); break;
      default: break;
    }
  }

  // Selecting with the keyboard and copying also work in view mode.
  auto extend = [&](void (TItemInfo::*Move)(), bool Immediate) {
    if (!sel.HasRange()) sel.GetFirst().Assign(caret);
    (caret.*Move)();
    sel.GetLast().Assign(caret);
    ScrollCaretIntoView();
    CaretMoved();
    if (Immediate) Repaint(); else Invalidate();
  };
  switch (Command) {
    case ecSelLeft: extend(&TItemInfo::MoveLeft, false); break;
    case ecSelRight: extend(&TItemInfo::MoveRight, false); break;
    case ecSelUp: extend(&TItemInfo::MoveUp, false); break;
    case ecSelDown: extend(&TItemInfo::MoveDown, false); break;
    case ecSelLineStart: extend(&TItemInfo::MoveToLineStart, true); break;
    case ecSelLineEnd: extend(&TItemInfo::MoveToLineEnd, true); break;
    case ecCopy:
      if (sel.HasSelection()) doc.CopyToClipboard();
      break;
    default: break;
  }
}

}  // namespace zirk
