// Painting: the document into the offscreen bitmap, then the repaint rectangle to the
// window. Reads only what the layout pass stored; lays out nothing.
#include <algorithm>
#include <cstdint>

#include "control/zirkcontrol.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/layout/zirkrendering.h"
#include "platform/text/zirksyscolors.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor GlyphColor = 0x606060;
constexpr TColor ImageBorderColor = 0xFF0000;
constexpr const char* GlyphFontName = "Times New Roman";

bool Inside(const TRect& R, const TPoint& P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

bool Intersects(const TRect& A, const TRect& B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

TRect Shifted(TRect R, int DX, int DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
  return R;
}

bool IsSet(TColor C) { return C != clNone; }

// The top-level block (child of the root) that holds Node.
TNode* TopBlockOf(TNode* Node, const TNode* Root) {
  while (Node && Node->Parent() != Root) Node = Node->Parent();
  return Node;
}

}  // namespace

void TextOutWide(TCanvas& Canvas, int X, int Y, const WideString& Text) { Canvas.TextOut(X, Y, WideToUtf8(Text)); }

// The state the painting routines share during one paint.
class TControlPainter {
 public:
  TControlPainter(TCustomZirkControl& Control, TCanvas& Canvas, const TRect& Repaint)
      : C(Control),
        Doc(*Control.Document),
        Sheet(*Control.Document->SheetInfo),
        Cv(Canvas),
        R(Repaint),
        HP(Control.HorzPosition()),
        VP(Control.VertPosition()),
        Placed(PlacedBlocks(*Control.Document)) {}

  void Run();

 private:
  void PaintContainer(TNode& Container);
  void PaintItem(TNode& Item);
  void PaintTextLine(TTextItem& I, int Ln);
  void PaintSegment(TTextItem& I, const WideString& Text, int From, int To, bool Selected);
  void PaintWholeLine(TTextItem& I, const WideString& Text);
  void DrawText(const TZirkFont* F, int X, int Y, const WideString& Text, const TJoinContext& Around = {});
  void DrawUnderline(const TRect& Rect, TColor Color);
  void DrawStrikeOut(const TRect& Rect, TColor Color);
  void DrawRunWithHyphen(int X, TTextItem& I, int Y, const WideString& S);
  int MarkX(TTextItem& I, const char* Mark, bool AtLineEnd = false);
  void DrawDecorations(const TRect& Rect, TColor Color);
  void SetGlyphFont(TNode* Within);
  void DrawListMarker(TParagraph& P, TTextItem& Child);
  void DrawPageLines();
  // Where the walk over the blocks may start, and the state a walk from the first block
  // would have had there.
  int FirstBlock();
  TColor CellColorOf(TNode* Node) const;
  // The top-level blocks the layout has placed: those before the first it left unplaced.
  static int PlacedBlocks(TZirkDocument& Doc) {
    const TNode* unplaced = Doc.Renderer ? Doc.Renderer->Unplaced() : nullptr;
    const int at = unplaced ? Doc.Children().IndexOf(unplaced) : -1;
    return at >= 0 ? at : Doc.ChildCount();
  }

  TCustomZirkControl& C;
  TZirkDocument& Doc;
  TSheetInfo& Sheet;
  TCanvas& Cv;
  const TRect R;
  const int HP;
  const int VP;
  const int Placed;
  TRect W;
  TTextItem* CurText = nullptr;
  TPoint LinePos;
  bool InSel = false;
  bool Handled = false;

  // The selection, read once (ordered for the paint).
  bool HasRange = false;
  bool HasSelection = false;
  TItemInfo* F = nullptr;
  TItemInfo* L = nullptr;
  int FLine = 0, LLine = 0, C1 = 0, C2 = 0;
  int32_t FLineNo = 0, LLineNo = 0;
};

TColor TControlPainter::CellColorOf(TNode* Node) const {
  auto* cell = static_cast<TTableCell*>(Node ? Node->FindAncestor(TTableCell::StaticClass()) : nullptr);
  return cell ? cell->BackColor : clNone;
}

void TControlPainter::DrawUnderline(const TRect& Rect, TColor Color) {
  const TZirkCachedFont* cf = CurText->GetFont()->CachedFont;
  const int w = cf->LineHeight() / 30 + 1;
  const int kind = CurText->GetFont()->Underline;
  Cv.Pen.Width = w;
  Cv.Pen.Color = Color;
  Cv.Pen.Style = kind == 3 ? TPenStyle::psDot : TPenStyle::psSolid;
  const int y = Rect.Top + cf->Ascent() + 1 + w;
  Cv.MoveTo(Rect.Left, y);
  Cv.LineTo(Rect.Right, y);
  if (kind == 2) {
    const int y2 = Rect.Top + cf->Ascent() + 3 + (2 * w - 1);
    Cv.MoveTo(Rect.Left, y2);
    Cv.LineTo(Rect.Right, y2);
  }
  Cv.Pen.Style = TPenStyle::psSolid;
}

void TControlPainter::DrawStrikeOut(const TRect& Rect, TColor Color) {
  const TZirkCachedFont* cf = CurText->GetFont()->CachedFont;
  const int w = cf->LineHeight() / 30 + 1;
  Cv.Pen.Style = TPenStyle::psSolid;
  Cv.Pen.Color = Color;
  Cv.Pen.Width = w;
  const int y = Rect.Top + 2 * (cf->Ascent() / 3) + w;
  Cv.MoveTo(Rect.Left, y);
  Cv.LineTo(Rect.Right, y);
}

void TControlPainter::DrawDecorations(const TRect& Rect, TColor Color) {
  const TZirkFont* f = CurText->GetFont();
  if (!f || !f->CachedFont) return;
  if (f->Underline != 0) DrawUnderline(Rect, Color);
  if (f->Style & fsStrikeOut) DrawStrikeOut(Rect, Color);
  Cv.Pen.Width = 1;
}

void TControlPainter::DrawRunWithHyphen(int X, TTextItem& I, int Y, const WideString& S) {
  // A line the layout broke inside a word gets a hyphen after its last character; one
  // that ends in a blank or in a hyphen of its own needs none, nor one broken between
  // characters of a script written without blanks.
  if (S.empty() || I.CurrentLine >= I.Wrap.GetLineCount() - 1 || S.back() == u' ' || S.back() == u'-') return;
  size_t last = S.size() - 1;
  if (last > 0 && SplitsPair(S, last)) --last;
  if (BreaksWithinWords(CodePointAt(S, last))) return;
  const WideString next = I.Wrap.GetLine(I.CurrentLine + 1);
  size_t first = 0;
  if (!next.empty() && BreaksWithinWords(CodePointAt(next, first))) return;
  Cv.TextOut(DrawnRightToLeft(I) ? X - Cv.TextWidth("-") : X + Cv.TextWidth(WideToUtf8(S)), Y, "-");
}

// Where a mark after I's current line goes: past its end, on the left of the line in a
// paragraph that reads right to left. The mark that ends a line (AtLineEnd) goes past the
// line's visual end: a run of the other direction ends its paragraph inside the line.
int TControlPainter::MarkX(TTextItem& I, const char* Mark, bool AtLineEnd) {
  TNode* parent = I.Parent();
  if (!parent || !StartsRightToLeft(*parent))
    return (AtLineEnd ? GetSegmentLineRight(&I, I.CurrentLine) : I.GetRect().Right) - HP + 1;
  return GetSegmentLineLeft(&I, I.CurrentLine) - HP - 1 - Cv.TextWidth(Mark);
}

// Draws Text with its top-left at (X, Y), cut where a character would run past the cluster
// limit: each code point past it is shaped on its own, as it is measured, so that a letter
// under thousands of marks costs what as many letters cost, and each piece stands where its
// characters measure. One that takes no room (a joiner) stays with the piece before, up to
// kClusterLimit code points, so that thousands of them cost no drawing each. Its first and last
// letters are shaped beside the letters Around them.
void TControlPainter::DrawText(const TZirkFont* F, int X, int Y, const WideString& Text, const TJoinContext& Around) {
  // Text below the combining marks reads left to right or has no direction of its own: drawn
  // alone it reads left to right, as it is laid out unless its paragraph reads right to left.
  if (!F || (Around.Base != 1 && std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C < 0x300; })))
    return TextOutWide(Cv, X, Y, Text);
  const std::string before = WideToUtf8(Around.Before), after = WideToUtf8(Around.After);
  const auto beside = [&](bool First, bool Last) {
    return TPangoSetup::TBeside{First ? std::string_view(before) : std::string_view(),
                                Last ? std::string_view(after) : std::string_view(), Around.BeforeApart,
                                Around.AfterApart, Around.Base};
  };
  size_t from = 0, joined = 0;  // joined: code points since a sure character boundary
  size_t held = 0;              // code points in the piece from `from`
  bool pastLimit = false;       // the code point before was past the limit
  int64_t x = X;
  const auto takesRoom = [&](size_t At) {
    return F->TextWidth(Text, static_cast<int32_t>(At + 1), static_cast<int32_t>(UnitsAfter(Text, At))) != 0;
  };
  for (size_t at = 0; at < Text.size(); at += UnitsAfter(Text, at), ++held) {
    joined = ContinuesCharacter(Text, at) ? joined + 1 : 0;
    const bool past = joined > kClusterLimit;
    const bool cut = past ? held >= kClusterLimit || takesRoom(at) : pastLimit;
    pastLimit = past;
    if (cut && at > from) {
      Cv.TextOutBetween(ClampToInt(x), Y, WideToUtf8(Text.substr(from, at - from)), beside(from == 0, false));
      x += F->TextWidth(Text, static_cast<int32_t>(from + 1), static_cast<int32_t>(at - from));
      from = at;
      held = 0;
    }
  }
  Cv.TextOutBetween(ClampToInt(x), Y, WideToUtf8(Text.substr(from)), beside(from == 0, true));
}

void TControlPainter::PaintWholeLine(TTextItem& I, const WideString& Text) {
  const TZirkFont* f = I.GetFont();
  if (TFont* pf = f ? f->GetPaintFont() : nullptr) Cv.Font = *pf;
  Cv.Brush.Color = Sheet.PageColor;
  Cv.Brush.Style = TBrushStyle::bsSolid;
  const TRect line = Shifted(I.GetRect(), -HP, -VP);
  if (f && IsSet(f->BackColor)) {
    Cv.Brush.Color = f->BackColor;
    Cv.FillRect(line);
  }
  const int past = f && DrawnPastLeft(I) ? f->TextWidth(u" ", 1, 1) : 0;
  DrawText(f, LinePos.X - past, LinePos.Y, Text, JoinContextOf(I, I.CurrentLine));
  if (f) DrawDecorations(line, f->Color);
  DrawRunWithHyphen(LinePos.X, I, LinePos.Y, Text);
}

void TControlPainter::PaintSegment(TTextItem& I, const WideString& Text, int From, int To, bool Selected) {
  const TZirkFont* f = I.GetFont();
  const int n = static_cast<int>(Text.size());
  From = std::clamp(From, 0, n);
  To = std::clamp(To, From, n);
  const TRect line = Shifted(I.GetRect(), -HP, -VP);
  TColor textColor;
  Cv.Brush.Style = TBrushStyle::bsSolid;
  if (Selected) {
    Cv.Brush.Color = clHighlight;
    textColor = clHighlightText;
  } else {
    TColor back = f && IsSet(f->BackColor) ? f->BackColor : Sheet.PageColor;
    if (!(f && IsSet(f->BackColor)) && IsSet(CellColorOf(&I))) back = CellColorOf(&I);
    Cv.Brush.Color = back;
    textColor = f ? f->Color : clBlack;
  }
  TJoinContext around = JoinContextOf(I, I.CurrentLine);
  if (TZirkCachedFont* drawn = f && (MayHoldRightToLeft(Text) || around.Base == 1) ? f->CachedFont : nullptr) {
    // Pango places the characters of a line with right-to-left text, or of a paragraph that
    // reads right to left, and shapes its letters by their neighbours: the segment's
    // stretches are filled where Pango puts them, and the whole line is drawn into each, so
    // that every letter keeps the form it has in the line.
    if (From == To) return;
    const int origin = line.Left - (DrawnPastLeft(I) ? f->TextWidth(u" ", 1, 1) : 0);
    for (const auto& [left, right] :
         drawn->DrawnRanges(Text, static_cast<size_t>(From), static_cast<size_t>(To), around.Around())) {
      const TRect seg{origin + left, line.Top, origin + right, line.Bottom};
      Cv.FillRect(seg);
      cairo_t* cr = Cv.Handle();
      cairo_save(cr);
      cairo_rectangle(cr, seg.Left, seg.Top, seg.Right - seg.Left, seg.Bottom - seg.Top);
      cairo_clip(cr);
      if (TFont* pf = f->GetPaintFont()) Cv.Font = *pf;
      Cv.Font.Color = textColor;
      if (around.Before.empty() && around.After.empty() && !TPangoSetup::TurnsFrom(WideToUtf8(Text), around.Base))
        TextOutWide(Cv, origin, line.Top, Text);
      else
        DrawText(f, origin, line.Top, Text, around);
      cairo_restore(cr);
      DrawDecorations(seg, textColor);
    }
    return;
  }
  // x(0) = 0, x(end) = the line's right, else the width of the characters before.
  auto xOf = [&](int Col) {
    if (Col <= 0) return line.Left;
    if (Col >= n) return line.Right;
    return line.Left + (f ? f->TextWidth(Text, 1, Col) : 0);
  };
  const TRect seg{xOf(From), line.Top, xOf(To), line.Bottom};
  Cv.FillRect(seg);
  if (TFont* pf = f ? f->GetPaintFont() : nullptr) Cv.Font = *pf;
  Cv.Font.Color = textColor;
  if (From > 0) around.Before.clear();
  if (To < n) around.After.clear();
  DrawText(f, seg.Left, seg.Top, Text.substr(From, To - From), around);
  if (f) DrawDecorations(seg, textColor);
}

void TControlPainter::PaintTextLine(TTextItem& I, int Ln) {
  Handled = false;
  const TPoint tl = I.GetTopLeft();
  LinePos = {tl.X - HP, tl.Y - VP};
  const TZirkFont* f = I.GetFont();
  const int lh = f && f->CachedFont ? f->CachedFont->LineHeight() : 0;
  W = TRect{R.Left - HP, R.Top - lh, R.Right - HP, R.Bottom + lh};
  const bool visible = Inside(W, LinePos);
  // The text is only fetched for a line that is drawn.
  auto text = [&] { return I.GetCurrentLineText(); };
  const int end = 1 << 30;

  if (HasRange) {
    if (F->Item == &I) {
      if (FLine <= Ln) InSel = true;
      if (L->Item == &I && FLine == Ln && LLine == Ln) {
        if (visible) {
          const WideString s = text();
          PaintSegment(I, s, 0, C1, false);
          PaintSegment(I, s, C1, C2, true);
          PaintSegment(I, s, C2, end, false);
        }
        InSel = false;
        Handled = true;
      } else if (FLine == Ln) {
        if (visible) {
          const WideString s = text();
          PaintSegment(I, s, 0, C1, false);
          PaintSegment(I, s, C1, end, true);
        }
        Handled = true;
      }
    }
    if (L->Item == &I && InSel) {
      if (LLine < Ln) InSel = false;
      if (!Handled && LLine == Ln) {
        if (visible) {
          const WideString s = text();
          PaintSegment(I, s, 0, C2, true);
          PaintSegment(I, s, C2, end, false);
        }
        InSel = false;
        Handled = true;
      }
    }
    if (InSel && !Handled) {
      if (visible) PaintSegment(I, text(), 0, end, true);
      Handled = true;
    }
  }
  if (!Handled && visible) PaintWholeLine(I, text());
}

void TControlPainter::SetGlyphFont(TNode* Within) {
  const TFont* pf = CurText->GetFont() ? CurText->GetFont()->GetPaintFont() : nullptr;
  TFont glyph;
  if (pf) {
    glyph.Size = pf->Size;
    glyph.PixelSize = pf->PixelSize;
  }
  glyph.Name = GlyphFontName;
  glyph.Color = GlyphColor;
  if (IsSet(CellColorOf(Within))) glyph.Color = ContrastColor(CellColorOf(Within), 96);
  Cv.Font = glyph;
}

void TControlPainter::PaintItem(TNode& Item) {
  if (auto* text = NodeAs<TTextItem>(&Item)) {
    CurText = text;
    if (const TZirkFont* f = text->GetFont())
      if (TFont* pf = f->GetPaintFont()) Cv.Font = *pf;
    const int lines = text->Wrap.GetLineCount();
    for (int l = 0; l < lines; ++l) {
      text->CurrentLine = l;
      PaintTextLine(*text, l);
    }
    return;
  }
  if (auto* image = NodeAs<TImageItem>(&Item)) {
    CurText = nullptr;
    const TRect ir = Shifted(image->Rect, -HP, -VP);
    if (Intersects(ir, W) && image->Bitmap && !image->Bitmap->Empty()) Cv.StretchDraw(ir, *image->Bitmap);
    if (image->Border > 0) {
      Cv.Pen.Width = image->Border;
      Cv.Pen.Color = ImageBorderColor;
      Cv.Pen.Style = TPenStyle::psSolid;
      const int h = image->Border / 2;
      const int x = ir.Left, y = ir.Top, wd = image->GetWidth(), ht = image->GetHeight();
      Cv.MoveTo(x - h, y - h);
      Cv.LineTo(x + wd + h, y - h);
      Cv.LineTo(x + wd + h, y + ht + h);
      Cv.LineTo(x - h, y + ht + h);
      Cv.LineTo(x - h, y - h);
      Cv.Pen.Width = 1;
      Cv.Pen.Color = clBlack;
    }
    if (HasSelection) {
      const int32_t no = image->GetLineNo();
      if ((FLineNo < no && no < LLineNo) || L->Item == image) {
        Cv.Brush.Color = clHighlight;
        Cv.Brush.Style = TBrushStyle::bsDiagCross;
        Cv.FillRect(ir);
        Cv.Brush.Style = TBrushStyle::bsSolid;
        InSel = L->Item != image;
      }
    }
    return;
  }
  if (auto* ws = NodeAs<TWhiteSpace>(&Item)) {
    if (!Doc.ShowGlyphs || !CurText || !Inside(W, LinePos)) return;
    const char* mark = ws->Kind == wsLineBreak ? "\u00AC" : ws->Kind == wsTab ? "\u00BB" : nullptr;
    if (!mark) return;
    SetGlyphFont(&Item);
    Cv.TextOut(MarkX(*CurText, mark), CurText->GetRect().Top - VP, mark);
  }
}

void TControlPainter::DrawListMarker(TParagraph& P, TTextItem& Child) {
  Child.CurrentLine = 0;
  const TRect l = Shifted(Child.GetRect(), -HP, -VP);
  if (!Inside(W, TPoint{l.Left, l.Top})) return;
  const TZirkFont* f = Child.GetFont();
  if (!f || !f->CachedFont) return;
  // Before the line's leftmost piece: a line ordered right to left may not start with its
  // first run.
  const int x = GetSegmentLineLeft(&Child, 0) - HP - P.MarkerWidth;
  const int a = f->CachedFont->Ascent();
  const TRect box{x + 3, l.Top + a - 6, x + 8, l.Top + a - 1};
  switch (P.ListStyle) {
    case lsBullets:
      Cv.Brush.Color = f->Color;
      Cv.Brush.Style = TBrushStyle::bsSolid;
      Cv.Pen.Color = f->Color;
      Cv.Pen.Style = TPenStyle::psSolid;
      Cv.Pen.Width = 1;
      Cv.Ellipse(box);
      Cv.Brush.Color = Sheet.PageColor;
      break;
    case lsBullet:
      Cv.Brush.Color = f->Color;
      Cv.Brush.Style = TBrushStyle::bsSolid;
      Cv.FillRect(box);
      Cv.Brush.Color = Sheet.PageColor;
      break;
    case lsNumbered:
      if (TFont* pf = f->GetPaintFont()) Cv.Font = *pf;
      Cv.TextOut(x, l.Top, std::to_string(P.ListNumber) + ".");
      break;
    default: break;
  }
}

void TControlPainter::PaintContainer(TNode& Container) {
  if (auto* cell = NodeAs<TTableCell>(&Container)) {
    const TTable* table = cell->GetTable();
    const TRect cr = Shifted(cell->CellRect, -HP, -VP);
    const TColor tableColor = table ? table->BackColor : clNone;
    if (table && table->Border > 0) {
      Cv.Pen.Style = TPenStyle::psSolid;
      Cv.Pen.Width = table->Border;
      Cv.Pen.Color = clGray;
      Cv.Brush.Style = TBrushStyle::bsSolid;
      TColor fill = clNone;
      if (IsSet(tableColor)) fill = tableColor;
      if (IsSet(cell->BackColor)) fill = cell->BackColor;
      if (IsSet(fill)) {
        Cv.Brush.Color = fill;
      } else {
        Cv.Brush.Style = TBrushStyle::bsClear;
      }
      Cv.Rectangle(cr);
      Cv.Brush.Style = TBrushStyle::bsSolid;
      Cv.Pen.Width = 1;
    } else if (IsSet(cell->BackColor) || IsSet(tableColor)) {
      Cv.Brush.Style = TBrushStyle::bsSolid;
      Cv.Brush.Color = IsSet(cell->BackColor) ? cell->BackColor : tableColor;
      Cv.FillRect(cr);
    }
  }
  auto* para = NodeAs<TParagraph>(&Container);
  const int count = Container.ChildCount();
  for (int i = 0; i < count; ++i) {
    TNode* child = Container.Child(i);
    if (child->HasChildNodes()) {
      PaintContainer(*child);
      continue;
    }
    if (i == 0 && para && para->ListStyle != lsNone)
      if (auto* run = NodeAs<TTextItem>(child)) DrawListMarker(*para, *run);
    PaintItem(*child);
    TNode* next = child->NextSibling();
    if (next && !NodeAs<TParagraph>(next)) continue;
    // The end of a paragraph.
    if (!Doc.ShowGlyphs || !CurText || !Inside(W, LinePos)) continue;
    CurText->CurrentLine = std::max(CurText->Wrap.GetLineCount() - 1, 0);
    SetGlyphFont(&Container);
    TNode* parent = Container.Parent();
    const bool cellEnd = parent && NodeAs<TTableCell>(parent) && parent->LastChild() == &Container;
    const char* mark = cellEnd ? "\u00A4" : "\u00B6";
    Cv.TextOut(MarkX(*CurText, mark, true), CurText->GetRect().Top - VP, mark);
  }
}

void TControlPainter::DrawPageLines() {
  Cv.Brush.Style = TBrushStyle::bsClear;
  Cv.Pen.Width = 1;
  const int pw = Sheet.ScaledPageWidth;
  if (Doc.ShowGlyphs) {
    const TRect page = Sheet.GetPageRect();
    if (Sheet.WebLayout == 0) {
      const int64_t ph = std::max(Sheet.ScaledPageHeight, 1);
      // Only the pages that reach into the paint window.
      const int64_t first = std::max<int64_t>(1, (int64_t{W.Top} + VP) / ph);
      const int64_t last = std::min<int64_t>(Doc.PageCount, (int64_t{W.Bottom} + VP) / ph + 1);
      for (int64_t i = first; i <= last; ++i) {
        const int y = ClampToInt(i * ph - VP);
        if (W.Top < y && y < W.Bottom) {
          Cv.Pen.Color = clBlack;
          Cv.Pen.Style = TPenStyle::psSolid;
          Cv.MoveTo(-HP, y);
          Cv.LineTo(pw + 2 - HP, y);
          Cv.Pen.Color = clSilver;
          Cv.MoveTo(-HP, y + 1);
          Cv.LineTo(pw + 1 - HP, y + 1);
        }
        const TRect p = Shifted(page, -HP, ClampToInt((i - 1) * ph - VP));
        if (Intersects(p, W)) {
          Cv.Pen.Color = clGray;
          Cv.Pen.Style = TPenStyle::psDot;
          Cv.MoveTo(p.Left, p.Top);
          Cv.LineTo(p.Right, p.Top);
          Cv.LineTo(p.Right, p.Bottom - 2);
          Cv.LineTo(p.Left, p.Bottom - 2);
          Cv.LineTo(p.Left, p.Top);
          Cv.Pen.Style = TPenStyle::psSolid;
        }
      }
    } else {
      const TRect p = Shifted(page, -HP, -VP);
      const int t = std::max(p.Top, -2);
      const int h = C.ClientHeight();
      Cv.Pen.Color = clGray;
      Cv.Pen.Style = TPenStyle::psDot;
      Cv.MoveTo(p.Left, t);
      Cv.LineTo(p.Right, t);
      Cv.LineTo(p.Right, h);
      Cv.MoveTo(p.Left, h);
      Cv.LineTo(p.Left, t);
      Cv.Pen.Style = TPenStyle::psSolid;
    }
  }
  // The page's right edge.
  Cv.Pen.Color = clBlack;
  Cv.Pen.Style = TPenStyle::psSolid;
  Cv.MoveTo(pw + 1 - HP, 0);
  Cv.LineTo(pw + 1 - HP, C.ClientHeight());
  Cv.Pen.Color = clSilver;
  Cv.Brush.Style = TBrushStyle::bsSolid;
}

int TControlPainter::FirstBlock() {
  // Blocks lie in the order of their stored tops; the walk starts a screen above the
  // first one that can reach into the repaint rectangle, since a block may reach further
  // down than where the next one starts only by its last line.
  const int count = Placed;
  const int64_t top = int64_t{R.Top} + VP - 2 * std::max(C.ClientHeight(), 100);
  int lo = 0, hi = count;  // first block whose top lies below `top`
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const TNode* block = Doc.Child(mid);
    const auto* c = NodeAs<TContainer>(block);
    if (c && c->StartY <= top)
      lo = mid + 1;
    else
      hi = mid;
  }
  const int start = std::max(lo - 1, 0);
  if (start == 0) return 0;
  TNode* block = Doc.Child(start);
  // What the walk from the first block would have left: the last run before, unless an
  // image came after it; the paint window and line position of that run's last line; the
  // selection flag.
  bool imageAfter = false;
  for (TNode* n = block->PreviousNode(); n && n != &Doc; n = n->PreviousNode()) {
    if (NodeAs<TImageItem>(n)) {
      imageAfter = true;
    } else if (auto* run = NodeAs<TTextItem>(n)) {
      run->CurrentLine = std::max(run->Wrap.GetLineCount() - 1, 0);
      const TZirkFont* f = run->GetFont();
      const int lh = f && f->CachedFont ? f->CachedFont->LineHeight() : 0;
      W = TRect{R.Left - HP, R.Top - lh, R.Right - HP, R.Bottom + lh};
      const TPoint tl = run->GetTopLeft();
      LinePos = {tl.X - HP, tl.Y - VP};
      if (!imageAfter) CurText = run;
      break;
    }
  }
  if (HasRange) {
    TNode* fb = TopBlockOf(F->Item, &Doc);
    TNode* lb = TopBlockOf(L->Item, &Doc);
    const int fi = fb ? Doc.Children().IndexOf(fb) : -1;
    const int li = lb ? Doc.Children().IndexOf(lb) : -1;
    InSel = fi >= 0 && fi < start && li >= start;
  }
  return start;
}

void TControlPainter::Run() {
  TSelection& sel = *Doc.Selection;
  HasRange = sel.HasRange();
  HasSelection = HasRange || sel.IsSingleBlock();
  F = &sel.GetFirst();
  L = &sel.GetLast();
  if (HasSelection) {
    FLine = F->GetLine();
    LLine = L->GetLine();
    C1 = F->GetColumn();
    C2 = L->GetColumn();
    FLineNo = F->GetLineNo();
    LLineNo = L->GetLineNo();
  }

  // Only R reaches the screen, so nothing outside it is drawn.
  cairo_t* cr = Cv.Handle();
  cairo_save(cr);
  auto restore = ScopeExit([&] { cairo_restore(cr); });
  cairo_rectangle(cr, R.Left, R.Top, R.Width(), R.Height());
  cairo_clip(cr);

  // The grey around the page and the page itself, both moving with the horizontal scroll.
  const int pw = Sheet.ScaledPageWidth;
  Cv.Brush.Style = TBrushStyle::bsSolid;
  Cv.Brush.Color = clSilver;
  Cv.FillRect(TRect{std::max(pw - HP, R.Left), R.Top, R.Right, R.Bottom});
  Cv.Brush.Color = Sheet.PageColor;
  Cv.FillRect(TRect{-HP, R.Top, pw - HP, R.Bottom});

  W = TRect{0, R.Top, C.ClientWidth(), R.Bottom};
  const int count = Placed;
  const int64_t bottom = int64_t{R.Bottom} + VP + std::max(C.ClientHeight(), 100);
  for (int i = FirstBlock(); i < count; ++i) {
    TNode* child = Doc.Child(i);
    // Past the repaint rectangle nothing more can show.
    if (const auto* c = NodeAs<TContainer>(child); c && c->StartY > bottom) break;
    if (child->HasChildNodes())
      PaintContainer(*child);
    else
      PaintItem(*child);
  }
  DrawPageLines();
}

void TCustomZirkControl::Paint(TCanvas& Canvas, const TRect& Clip) {
  // What a key left where it lay is placed as far as the view reaches.
  Document->Renderer->PlaceTo(int64_t{VertPosition()} + ClientHeight());
  if (OffscreenBitmap->Width() != ClientWidth() || OffscreenBitmap->Height() != ClientHeight())
    OffscreenBitmap->SetSize(ClientWidth(), ClientHeight(), cairo_get_target(Canvas.Handle()));
  OffscreenCanvas = &OffscreenBitmap->Canvas();
  TRect r = DirtyRect.Top != DirtyRect.Bottom ? DirtyRect : Clip;
  DirtyRect = TRect{};
  // The window may have merged the band with other exposed parts: those are painted too,
  // or they would show whatever the window held.
  if (Clip.Left < r.Left || Clip.Top < r.Top || Clip.Right > r.Right || Clip.Bottom > r.Bottom)
    r = TRect{std::min(r.Left, Clip.Left), std::min(r.Top, Clip.Top), std::max(r.Right, Clip.Right),
              std::max(r.Bottom, Clip.Bottom)};
  // Nothing outside the view can show: of a band as tall as a long paragraph, only the
  // lines in view are drawn.
  r.Top = std::max(r.Top, 0);
  r.Bottom = std::max(std::min(r.Bottom, ClientHeight()), r.Top);
  // Always the whole width: a line counts as in view by its left edge, so a narrower
  // rectangle (the caret's, when it blinks or moves) would get the page's background and
  // not the text and selection over it, and keep a stripe where the caret was.
  r.Left = 0;
  r.Right = std::max(ClientWidth(), 0);
  Document->Selection->Order();
  auto unorder = ScopeExit([&] { Document->Selection->Unorder(); });
  RemoveCaret();
  ComputeCaret();
  {
    TControlPainter painter(*this, *OffscreenCanvas, r);
    painter.Run();
  }
  Canvas.CopyRect(r, *OffscreenCanvas, r);
  if (!Document->ReadOnly) PlaceCaret();
  // The rest of a document just loaded is placed once the view is on the screen, and the
  // scroll range follows the document: a frame may have placed what a key left, or a
  // control filled while hidden shows a range from before. The tree a load replaced is
  // freed after that.
  const TCustomRenderer& renderer = *Document->Renderer;
  if (renderer.Unplaced() || Document->HasDropped() || (!renderer.LeftForLater() && !ScrollRangeCurrent())) {
    if (!PlaceTimer) PlaceTimer = Host.CreateTimer(PlaceInterval, [this] { PlaceNextPiece(); });
    PlaceTimer->SetEnabled(true);
  }
}

}  // namespace zirk
