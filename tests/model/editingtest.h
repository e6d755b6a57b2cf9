// Documents for the editing tests, written and read in a small notation:
//   [ ]  paragraph          ( ) table   { } row   < > cell
//   text a run; | ends a run; _ an empty run; ^ tab; ~ line break; # image (8 x 6)
//   * bold run, / italic run, @ run with a link, + any other font (shown only)
//   ! caret, $ selection's fixed end, ? its moving end (the caret when left out)
// A marker before # stands on the image.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkbitmap.h"
#include "tests/model/layoutdump.h"

namespace zirk::test {

inline TZirkFont* EditFont(TFontStyles Style) {
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Style = Style;
  return FontManager->GetFont();
}

inline void AttachLayout(TZirkDocument& Doc) { Doc.AttachRenderer(); }

// Builds Doc from the notation, lays it out and places the caret and selection.
inline void Build(TZirkDocument& Doc, const std::string& Text) {
  AttachLayout(Doc);
  Doc.Clear(false, false);
  TNode* at = &Doc;
  TTextItem* run = nullptr;
  TFontStyles style = 0;
  bool link = false;
  struct TMark {
    TNode* Item = nullptr;
    int32_t Offset = 0;
  } caret, fixed, moving, pending[3];
  bool waiting[3] = {false, false, false};
  auto newRun = [&] {
    run = at->AppendChild(std::make_unique<TTextItem>());
    run->SetFont(EditFont(style));
    if (link) run->SetExtension("10", u"http://x");
    style = 0;
    link = false;
    for (int i = 0; i < 3; ++i)
      if (waiting[i]) pending[i] = {run, 0}, waiting[i] = false;
  };
  auto mark = [&](int I) {
    if (run) pending[I] = {run, TextLength(*run)};
    else waiting[I] = true;
  };
  for (char c : Text) {
    switch (c) {
      case '[': at = at->AppendChild(std::make_unique<TParagraph>()); run = nullptr; break;
      case '(': at = at->AppendChild(std::make_unique<TTable>()); break;
      case '{': at = at->AppendChild(std::make_unique<TTableRow>()); break;
      case '<': at = at->AppendChild(std::make_unique<TTableCell>()); break;
      case ']': case ')': case '}': case '>': at = at->Parent(); run = nullptr; break;
      case ' ':
        if (!NodeAs<TParagraph>(at)) break;
        [[fallthrough]];
      default: {
        if (!run) newRun();
        const char16_t unit = static_cast<char16_t>(c);
        run->ReplaceText(run->Wrap.TextSize(), 0, std::u16string_view(&unit, 1));  // in place: runs may be long
        break;
      }
      case '|': run = nullptr; break;
      case '_': newRun(); break;
      case '*': style |= fsBold; break;
      case '/': style |= fsItalic; break;
      case '@': link = true; break;
      case '!': mark(0); break;
      case '$': mark(1); break;
      case '?': mark(2); break;
      case '^': case '~': {
        auto ws = std::make_unique<TWhiteSpace>();
        ws->Kind = c == '^' ? wsTab : wsLineBreak;
        at->AppendChild(std::move(ws));
        run = nullptr;
        break;
      }
      case '#': {
        auto* image = at->AppendChild(std::make_unique<TImageItem>());
        image->Bitmap->SetSize(8, 6);
        image->SetWidth(8);
        image->SetHeight(6);
        for (int i = 0; i < 3; ++i)
          if (waiting[i]) pending[i] = {image, -1}, waiting[i] = false;
        run = nullptr;
        break;
      }
    }
  }
  caret = pending[0], fixed = pending[1], moving = pending[2];
  Doc.Renderer->FirstDirty = Doc.Renderer->LastDirty = nullptr;
  Doc.Relayout();
  auto place = [](TItemInfo& Pos, const TMark& M) {
    Pos.Reset();
    if (M.Item) Pos.SetPosition(M.Item, M.Offset, -1);
  };
  place(*Doc.Caret, caret);
  Doc.Selection->Clear(false);
  if (fixed.Item) {
    place(*Doc.Selection->FixedEnd, fixed);
    place(*Doc.Selection->MovingEnd, moving.Item ? moving : caret);
  }
}

// The document in the notation, with the caret and the selection ends.
inline std::string Render(TZirkDocument& Doc) {
  std::string out;
  auto same = [](TItemInfo& P, TItemInfo& Q) {
    return P.Item == Q.Item && (NodeAs<TImageItem>(P.Item) || P.Offset == Q.Offset);
  };
  auto markers = [&](TNode* Item, int32_t Offset) {
    auto at = [&](TItemInfo& P) { return P.Item == Item && (Offset < 0 || P.Offset == Offset); };
    TItemInfo& moving = *Doc.Selection->MovingEnd;
    if (at(*Doc.Caret)) out += '!';
    if (at(*Doc.Selection->FixedEnd)) out += '$';
    if (at(moving) && !same(moving, *Doc.Caret)) out += '?';
  };
  std::function<void(TNode*)> walk = [&](TNode* N) {
    const char* open = nullptr;
    const char* close = nullptr;
    if (NodeAs<TParagraph>(N)) open = "[", close = "]";
    else if (NodeAs<TTable>(N)) open = "(", close = ")";
    else if (NodeAs<TTableRow>(N)) open = "{", close = "}";
    else if (NodeAs<TTableCell>(N)) open = "<", close = ">";
    if (open) {
      out += open;
      TNode* previous = nullptr;
      for (int i = 0; i < N->ChildCount(); ++i) {
        TNode* c = N->Child(i);
        if ((NodeAs<TTextItem>(c) || NodeAs<TImageItem>(c)) && NodeAs<TTextItem>(previous))
          out += '|';
        walk(c);
        previous = c;
      }
      out += close;
      return;
    }
    if (auto* run = NodeAs<TTextItem>(N)) {
      const TZirkFont* f = run->GetFont();
      if (f->Style & fsBold) out += '*';
      if (f->Style & fsItalic) out += '/';
      if (!run->Extensions.empty()) out += '@';
      if (f != EditFont(f->Style & (fsBold | fsItalic))) out += '+';
      const std::string text = WideToUtf8(run->GetText());
      if (text.empty()) {
        markers(run, 0);
        out += '_';
        return;
      }
      for (size_t i = 0; i <= text.size(); ++i) {
        markers(run, static_cast<int32_t>(i));
        if (i < text.size()) out += text[i];
      }
    } else if (auto* ws = NodeAs<TWhiteSpace>(N)) {
      out += ws->Kind == wsTab ? '^' : '~';
    } else if (NodeAs<TImageItem>(N)) {
      markers(N, -1);
      out += '#';
    }
  };
  for (int i = 0; i < Doc.ChildCount(); ++i) walk(Doc.Child(i));
  return out;
}

}  // namespace zirk::test

namespace zirk::test {

// True when Node lies in Doc's tree.
inline bool InTree(TZirkDocument& Doc, const TNode* Node) {
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
    if (n == Node) return true;
  return false;
}

// The tree holds only what may stand where it stands, and nothing the document keeps points
// outside it.
inline void ExpectSound(TZirkDocument& Doc) {
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
    TNode* parent = n->Parent();
    const bool inline_ = !NodeAs<TContainer>(n);
    if (inline_) {
      EXPECT_TRUE(NodeAs<TParagraph>(parent)) << n->ClassName() << " outside a paragraph";
    } else if (NodeAs<TTableRow>(n)) {
      EXPECT_TRUE(NodeAs<TTable>(parent));
    } else if (NodeAs<TTableCell>(n)) {
      EXPECT_TRUE(NodeAs<TTableRow>(parent));
    } else {
      EXPECT_TRUE(parent == &Doc || (NodeAs<TContainer>(parent) && !NodeAs<TParagraph>(parent) &&
                                     !NodeAs<TTable>(parent) && !NodeAs<TTableRow>(parent)))
          << n->ClassName() << " under " << parent->ClassName();
    }
  }
  for (TItemInfo* pos : {Doc.Caret.get(), Doc.Selection->FixedEnd.get(), Doc.Selection->MovingEnd.get()}) {
    if (!pos->Item) continue;
    EXPECT_TRUE(InTree(Doc, pos->Item)) << "a position points outside the tree";
    EXPECT_TRUE(NodeAs<TVisibleItem>(pos->Item)) << "a position rests on " << pos->Item->ClassName();
    if (auto* run = NodeAs<TTextItem>(pos->Item)) {
      EXPECT_GE(pos->Offset, 0);
      EXPECT_LE(pos->Offset, static_cast<int32_t>(run->GetText().size()));
    }
  }
  EXPECT_TRUE(!Doc.HotItem || InTree(Doc, Doc.HotItem));
  for (TNode* dirty : {Doc.Renderer->FirstDirty, Doc.Renderer->LastDirty})
    EXPECT_TRUE(!dirty || InTree(Doc, dirty));
}

// The layout the command's partial pass left equals a full pass over the same tree.
inline void ExpectFullLayoutSame(TZirkDocument& Doc) {
  const std::string partial = LayoutDump(Doc);
  Doc.Renderer->FirstDirty = Doc.Renderer->LastDirty = nullptr;
  Doc.Relayout();
  EXPECT_EQ(LayoutDump(Doc), partial);
}

using TCommand = std::function<void(TZirkDocument&)>;

struct TEditCase {
  const char* Name;
  const char* Before;
  TCommand Command;
  const char* After;
  bool Records;  // the command leaves exactly one undo record
  std::function<void(TZirkDocument&)> Check = nullptr;
};

inline void PrintTo(const TEditCase& C, std::ostream* Os) { *Os << C.Name; }

// Runs one row: the result in the notation, a sound tree, a partial layout equal to a full
// one, and undo giving back the dump before the command, redo the dump after it.
inline void RunEditCase(const TEditCase& C) {
  SCOPED_TRACE(C.Name);
  TZirkDocument doc;
  Build(doc, C.Before);
  const AnsiString before = DumpTree(doc);
  const int records = doc.UndoStack->Count();
  C.Command(doc);
  EXPECT_EQ(Render(doc), C.After);
  ExpectSound(doc);
  if (C.Check) C.Check(doc);
  const AnsiString after = DumpTree(doc);
  ExpectFullLayoutSame(doc);
  EXPECT_EQ(DumpTree(doc), after) << "a full pass changed the tree";
  if (!C.Records) {
    EXPECT_EQ(doc.UndoStack->Count(), records);
    EXPECT_EQ(after, before);
    return;
  }
  ASSERT_EQ(doc.UndoStack->Count(), records + 1);
  doc.Undo();
  EXPECT_EQ(DumpTree(doc), before) << "undo";
  ExpectSound(doc);
  doc.Redo();
  EXPECT_EQ(DumpTree(doc), after) << "redo";
  ExpectSound(doc);
}

inline TCommand Type(const char16_t* Text) {
  return [Text](TZirkDocument& D) {
    for (const char16_t* c = Text; *c; ++c) D.InsertChar(*c);
  };
}
inline const TCommand Backspace = [](TZirkDocument& D) { D.DeleteBackward(); };
inline const TCommand Del = [](TZirkDocument& D) { D.DeleteForward(); };
inline const TCommand DeleteSel = [](TZirkDocument& D) { D.DeleteSelection(); };

}  // namespace zirk::test
