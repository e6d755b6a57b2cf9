// Mouse handling, links in view mode, and keeping the toolbar and the ruler in step with
// the caret.
#include <string>

#include "control/zirkbar.h"
#include "control/zirkcontrol.h"
#include "control/zirkruler.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkcodes.h"
#include "model/layout/zirkrendering.h"

namespace zirk {

namespace {

// Item extensions of links.
const AnsiString kLinkTarget = "10";
// The target of a "#name" link is the item whose extension under this key equals name.
const AnsiString kAnchorName = "20";

}  // namespace

// Routes the ruler's change callback to RulerChanged and brings the ruler's scroll offset to the
// current horizontal position at once; with a null ruler only the stored pointer changes.
void TCustomZirkControl::SetRuler(TZirkRuler* ARuler) {
  Ruler = ARuler;
  if (Ruler) Ruler->OnChange = [this](TZirkRuler*, uint8_t Kind) { RulerChanged(Kind); };
  HorzScrolled();
}

// Passes the horizontal scroll position to the ruler so its marks move with the text; without a
// ruler it does nothing.
void TCustomZirkControl::HorzScrolled() {
  if (Ruler) Ruler->SetScrollX(HorzPosition());
}

// Routes the bar's actions to BarAction and then attaches the control to the bar; a null bar is
// only stored.
void TCustomZirkControl::SetBar(TZirkBar* ABar) {
  Bar = ABar;
  if (!Bar) return;
  Bar->OnAction = [this](const void*, uint8_t Action, int32_t Value, const AnsiString& Name) {
    BarAction(Action, Value, Name);
  };
  Bar->Attach(this);
}

void TCustomZirkControl::ScaleRuler(double Value) {
  if (Ruler) Ruler->SetScale(Value);
}

// Moves the caret to the item under the client point, which is turned into document coordinates by
// adding the scroll offsets. On a text item the caret's x is also taken from the point, to pick
// the character. With SkipNonText the caret is still set on a non-text item, but CaretMoved is not
// called.
void TCustomZirkControl::PlaceCaretAt(int X, int Y, bool SkipNonText) {
  TItemInfo& caret = *Document->Caret;
  // Copied before SetFromPoint changes the caret, so that a point over no item can put it back
  // unchanged.
  const TItemInfo saved(caret);
  const int x = X + HorzPosition();
  caret.SetFromPoint(x, Y + VertPosition());
  if (!caret.HasItem()) {
    caret.Assign(saved);
    return;
  }
  if (NodeAs<TTextItem>(caret.Item)) {
    caret.SetCaretX(x);
    CaretMoved();
  } else if (!SkipNonText) {
    CaretMoved();
  }
}

// Works only in read-only (view) mode: it remembers the item's link target in HoverLink and shows
// a hand cursor when there is one; in edit mode HoverLink and the cursor stay as they are.
void TCustomZirkControl::UpdateHoverLink(TVisibleItem* Item) {
  if (!Document->ReadOnly) return;
  HoverLink.clear();
  if (Item) HoverLink = Item->GetExtension(kLinkTarget);
  Host.SetCursor(HoverLink.empty() ? TCursorKind::crDefault : TCursorKind::crHandPoint);
}

// Layout is caught up first so the point maps to current item positions. The caret is placed only
// when Shift is exactly ssLeft, compared as a whole set, so Shift+click or Ctrl+click only takes
// focus. Both selection ends then collapse on the caret, and MouseSelecting starts the drag that
// MouseMove extends.
void TCustomZirkControl::MouseDown(TMouseButton, TShiftState Shift, int X, int Y) {
  CatchUpLayout();
  if (!Focused()) SetFocus();
  if (Shift != ssLeft) return;
  PlaceCaretAt(X, Y, false);
  TSelection& sel = *Document->Selection;
  sel.FixedEnd->Assign(*Document->Caret);
  sel.MovingEnd->Assign(*Document->Caret);
  sel.MouseSelecting = true;
  Repaint();
}

void TCustomZirkControl::MouseMove(TShiftState Shift, int X, int Y) {
  // Hover and a drag read only the view: what lies below it stays for later.
  Document->Renderer->PlaceTo(int64_t{VertPosition()} + ClientHeight());
  TSelection& sel = *Document->Selection;
  // Hover feedback runs only while no drag is going on, and only for points with positive X and Y.
  if (!sel.MouseSelecting && X > 0 && Y > 0) {
    TVisibleItem* item = Document->ItemAtPoint(X + HorzPosition(), Y + VertPosition());
    const bool text = NodeAs<TTextItem>(item) != nullptr;
    Host.SetCursor(text && !Document->ReadOnly ? TCursorKind::crIBeam : TCursorKind::crDefault);
    UpdateHoverLink(item);
  }
  // During a left-button drag the moving end follows the caret, and the view scrolls to keep the
  // caret visible.
  if (Shift == ssLeft && sel.MouseSelecting && X > 0 && Y > 0) {
    PlaceCaretAt(X, Y, true);
    sel.MovingEnd->Assign(*Document->Caret);
    Invalidate();
    ScrollCaretIntoView();
  }
}

// In view mode a link acts on release. A target starting with '#' jumps to the anchor named by the
// rest: for example "#intro" looks up "intro", puts the caret at offset 1 in that item, clears the
// selection and scrolls there. An anchor that is not found does nothing.
void TCustomZirkControl::MouseUp(TMouseButton, TShiftState Shift, int X, int Y) {
  CatchUpLayout();
  if (Document->ReadOnly && X > 0 && Y > 0) {
    TVisibleItem* item = Document->ItemAtPoint(X + HorzPosition(), Y + VertPosition());
    const WideString link = item ? item->GetExtension(kLinkTarget) : WideString();
    if (!link.empty() && link[0] == u'#') {
      if (TVisibleItem* target = Document->FindByExtension(kAnchorName, link.substr(1))) {
        Document->Caret->SetPosition(target, -1, -1);
        Document->Caret->SetOffset(1);
        Document->Selection->Clear(false);
        ScrollToItem(target);
      }
    } else if (!link.empty()) {
      // Only shown: nothing is opened or fetched.
      Host.ShowMessage(WideToUtf8(link));
      SetFocus();
      Invalidate();
    }
  }
  TSelection& sel = *Document->Selection;
  // The drag ends only on a release whose Shift is exactly ssLeft; the caret from the last move
  // becomes the moving end.
  if (Shift == ssLeft && sel.MouseSelecting) {
    sel.MovingEnd->Assign(*Document->Caret);
    sel.MouseSelecting = false;
  }
}

// Selects the word around the caret where it stands. MouseSelecting is cleared first so that a
// later MouseMove or MouseUp does not overwrite the word's moving end.
void TCustomZirkControl::DblClick() {
  CatchUpLayout();
  TSelection& sel = *Document->Selection;
  sel.MouseSelecting = false;
  TItemInfo& caret = *Document->Caret;
  if (!NodeAs<TTextItem>(caret.Item)) return;
  TWordRange word;
  caret.GetWordBounds(word);
  sel.FixedEnd->Assign(caret);
  sel.FixedEnd->SetOffset(word.Start);
  sel.MovingEnd->Assign(caret);
  sel.MovingEnd->SetOffset(word.End);
  Repaint();
}

// Ruler enabling and the OnUpdateGUI callback run on every call. The ruler and the bar are
// refreshed only when editing, when the caret is in a paragraph, and when CaretX/CaretY differ
// from the last synced pair.
void TCustomZirkControl::UpdateGUI() {
  TZirkDocument& doc = *Document;
  if (Ruler) Ruler->SetEnabled(!doc.ReadOnly);
  if (OnUpdateGUI) OnUpdateGUI(*this);
  TParagraph* para = doc.Caret->GetParagraph();
  if (doc.ReadOnly || !para || (CaretX == SyncCaretX && CaretY == SyncCaretY)) return;
  if (Ruler) {
    const TSheetInfo& sheet = *doc.SheetInfo;
    Ruler->SetPageWidth(sheet.ScaledPageWidth);
    Ruler->SetLeftMargin(sheet.ScaledLeftMargin);
    Ruler->SetRightMargin(sheet.ScaledRightMargin);
    Ruler->SetLeftIndent(para->MarginLeft);
    Ruler->SetRightIndent(para->MarginRight);
    // The ruler shows the first-line indent as an absolute position, while the paragraph keeps it
    // relative to the left margin: MarginLeft 20 with FirstIndent -10 shows at 10. RulerChanged
    // subtracts it back.
    Ruler->SetFirstLineIndent(para->FirstIndent + para->MarginLeft);
    if (para->TabStops) {
      // Copied into a plain int vector because SetTabStops takes a pointer to one.
      const std::vector<int> tabs(para->TabStops->begin(), para->TabStops->end());
      Ruler->SetTabStops(&tabs);
    } else {
      Ruler->Tabs.clear();
    }
    Ruler->Invalidate();
  }
  const TTextItem* run = NodeAs<TTextItem>(doc.Caret->Item);
  // The bar changes only when the caret is on a text run with a font; otherwise the buttons keep
  // their last state, although the sync point below still advances.
  if (Bar && run && run->Font) {
    const TZirkFont& f = *run->Font;
    Bar->BoldButton->SetDown(f.Style & fsBold);
    Bar->ItalicButton->SetDown(f.Style & fsItalic);
    Bar->StrikeOutButton->SetDown(f.Style & fsStrikeOut);
    Bar->UnderlineButton->SetDown(f.Underline != 0);
    Bar->FontNameCombo->SetText(f.Name);
    Bar->FontSizeCombo->SetText(std::to_string(f.Size));
    Bar->AlignLeftButton->SetDown(para->Alignment == paLeft);
    Bar->AlignCenterButton->SetDown(para->Alignment == paCenter);
    Bar->AlignRightButton->SetDown(para->Alignment == paRight);
    Bar->SetColorGlyph(Bar->FontColorButton, f.Color);
    Bar->SetColorGlyph(Bar->BackColorButton, f.BackColor);
    Bar->GlyphsButton->SetDown(doc.ShowGlyphs);
    // List style 1 stands for bullets and 3 for numbering, the same values BarAction toggles.
    Bar->BulletsButton->SetDown(para->ListStyle == 1);
    Bar->NumberingButton->SetDown(para->ListStyle == 3);
    Bar->ViewModeButton->SetDown(doc.ReadOnly);
  }
  SyncCaretX = CaretX;
  SyncCaretY = CaretY;
}

// In view mode, or with the caret off text, the only action that takes effect is the view-mode
// toggle. Toggling back into edit mode still reaches the end, so SetFocus runs and the sync point
// is reset.
void TCustomZirkControl::BarAction(uint8_t Action, int32_t Value, const AnsiString& Name) {
  TZirkDocument& doc = *Document;
  if (Action == baViewMode) {
    doc.ReadOnly = !doc.ReadOnly;
    Invalidate();
  }
  if (doc.ReadOnly || !NodeAs<TTextItem>(doc.Caret->Item)) return;
  TParagraph* para = doc.Caret->GetParagraph();
  // A caret with no paragraph counts as having no list.
  const int32_t list = para ? para->ListStyle : 0;
  switch (Action) {
    case baBold: ExecuteCommand(ecFontBold, u'a', nullptr); break;
    case baItalic: ExecuteCommand(ecFontItalic, u'a', nullptr); break;
    case baUnderline: ExecuteCommand(ecFontUnderline, u'a', nullptr); break;
    case baStrikeOut: ExecuteCommand(ecFontStrikeThrough, u'a', nullptr); break;
    case baFontName: doc.ChangeFont(fcName, Name, 0, 0, 0); Invalidate(); break;
    case baFontSize: doc.ChangeFont(fcSize, AnsiString(), Value, 0, 0); Invalidate(); break;
    case baFontColor: doc.ChangeFont(fcColor, AnsiString(), 0, Value, 0); Invalidate(); break;
    case baBackColor: doc.ChangeFont(fcBackColor, AnsiString(), 0, Value, 0); Invalidate(); break;
    case baAlignLeft: ExecuteCommand(ecParaLeft, u'a', nullptr); break;
    case baAlignRight: ExecuteCommand(ecParaRight, u'a', nullptr); break;
    case baAlignCenter: ExecuteCommand(ecParaCenter, u'a', nullptr); break;
    case baBullets:
      // On a bulleted paragraph this removes the list; on any other paragraph, including a
      // numbered one, it sets bullets.
      doc.SetParagraphProperty(list == 1 ? ppListNone : ppListStyle1, 0, {});
      Invalidate();
      break;
    case baNumbering:
      doc.SetParagraphProperty(list == 3 ? ppListNone : ppListStyle3, 0, {});
      Invalidate();
      break;
    default: break;
  }
  SetFocus();
  // Marks the sync point stale so the next UpdateGUI refreshes the ruler and bar from the changed
  // formatting, unless CaretX is itself -1.
  SyncCaretX = -1;
}

// Turns ruler positions back into paragraph properties. The left indent is stored relative to the
// page's scaled left margin, and the first-line indent relative to the left indent: a ruler left
// indent of 120 with a scaled margin of 96 stores 24.
void TCustomZirkControl::RulerChanged(uint8_t Kind) {
  TZirkDocument& doc = *Document;
  if (doc.ReadOnly || !Ruler) return;
  const TSheetInfo& sheet = *doc.SheetInfo;
  switch (Kind) {
    case rcLeftIndent:
      // Both changes are laid out together, by the second.
      {
        // ScopeExit drops the lock at the end of this block, even if SetParagraphProperty throws,
        // before the first-indent change is made.
        ++doc.LayoutLock;
        const auto unlock = ScopeExit([&doc] { --doc.LayoutLock; });
        doc.SetParagraphProperty(ppLeftIndent, Ruler->GetLeftIndent() - sheet.ScaledLeftMargin, {});
      }
      // Rewritten from the ruler's current first-line position, taken relative to the new left
      // indent.
      doc.SetParagraphProperty(ppFirstIndent, Ruler->GetFirstLineIndent() - Ruler->GetLeftIndent(), {});
      break;
    case rcRightIndent: doc.SetParagraphProperty(ppRightIndent, Ruler->GetRightIndent(), {}); break;
    case rcFirstIndent:
      doc.SetParagraphProperty(ppFirstIndent, Ruler->GetFirstLineIndent() - Ruler->GetLeftIndent(), {});
      break;
    case rcBothIndents: doc.SetParagraphProperty(ppLeftIndent, Ruler->GetLeftIndent() - sheet.LeftMargin, {}); break;
    case rcTabStops: {
      std::vector<int> tabs;
      Ruler->GetTabStops(&tabs);
      // Converted to int32_t, the element type of SetParagraphProperty's list.
      doc.SetParagraphProperty(ppTabStops, 0, std::vector<int32_t>(tabs.begin(), tabs.end()));
      break;
    }
    default: break;
  }
  Invalidate();
}

}  // namespace zirk
