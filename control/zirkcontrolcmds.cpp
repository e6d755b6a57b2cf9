// Editor commands: the one place where a command changes the document, the caret, the
// selection or the view, and what the control refreshes afterwards.
#include <algorithm>
#include <optional>

#include "control/zirkcontrol.h"
#include "model/base/zirkscope.h"
#include "model/edit/zirkcodes.h"

namespace zirk {

namespace {

TTextItem* SelectionStartRun(TZirkDocument& Doc) { return NodeAs<TTextItem>(Doc.Selection->GetFirst().Item); }

// Bold, italic and strike-out follow the first selected run: off when it has the style.
int32_t ToggleMask(TTextItem& Run, TFontStyles Style, int32_t OnBit, int32_t OffBit) {
  const TZirkFont* f = Run.GetFont();
  return f && (f->Style & Style) ? OffBit : OnBit;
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
  if (doc.Selection->HasSelection()) doc.DeleteSelection();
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
        if (sel.HasSelection()) doc.DeleteSelection();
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
