// What the main window's commands do to the document: the status line, links and link
// targets, and the filters handed to the file dialogs.
#include <gtest/gtest.h>

#include "demo/zirkdemocmds.h"
#include "formats/html/zirkstreamerhtml.h"
#include "formats/zirkstreamers.h"
#include "model/base/zirkutf.h"
#include "model/editingtest.h"
#include "model/store/zirkstreamerregistry.h"
#include "platform/ui/zirkdialogs.h"

namespace zirk {
namespace {

using test::Build;
using test::Render;

// StatusLineText builds "Page: P of N / Line: L" and appends " -> link" only when the link is
// non-empty. Lines are printed whole, so 65535 and 99999 come through as they are, and a non-ASCII
// link survives the conversion to UTF-8.
TEST(StatusLine, ReadsPageCountAndLineThenTheHoverLink) {
  const struct {
    int32_t Page, Count;
    int32_t Line;
    std::u16string Link;
    const char* Expected;
  } cases[] = {
      {1, 1, 1, u"", "Page: 1 of 1 / Line: 1"},
      {2, 3, 47, u"", "Page: 2 of 3 / Line: 47"},
      {1, 1, 65535, u"", "Page: 1 of 1 / Line: 65535"},
      {4, 9, 99999, u"", "Page: 4 of 9 / Line: 99999"},
      {1, 1, 3, u"#intro", "Page: 1 of 1 / Line: 3 -> #intro"},
      {1, 2, 0, u"http://x/\u00E9", "Page: 1 of 2 / Line: 0 -> http://x/\u00E9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WideToUtf8(StatusLineText(c.Page, c.Count, c.Line, c.Link)), c.Expected);
}

TEST(StatusLine, FollowsTheCaretsParagraphAndLine) {
  TZirkDocument doc;
  Build(doc, "[one][two][th!ree]");
  const auto text = DocumentStatusLine(doc, u"");
  ASSERT_TRUE(text.has_value());
  // Lines are counted from 0.
  EXPECT_EQ(WideToUtf8(*text), "Page: 1 of 1 / Line: 2");
  EXPECT_EQ(WideToUtf8(*DocumentStatusLine(doc, u"#a")), "Page: 1 of 1 / Line: 2 -> #a");

  // Page breaks: the caret's paragraph's stored page and the document's page count.
  TZirkDocument tall;
  std::string many;
  // 200 one-line paragraphs spill past one page, which the ASSERT_GT checks before the exact text
  // is compared.
  for (int i = 0; i < 200; ++i) many += "[line]";
  Build(tall, many + "[la!st]");
  ASSERT_GT(tall.PageCount, 1);
  const auto last = DocumentStatusLine(tall, u"");
  ASSERT_TRUE(last.has_value());
  // The expected text is built from the document's own PageCount and the caret's GetLineNo. This
  // fixes the format and where the figures come from, not the page size.
  EXPECT_EQ(WideToUtf8(*last), "Page: " + std::to_string(tall.PageCount) + " of " + std::to_string(tall.PageCount) +
                                   " / Line: " + std::to_string(tall.Caret->GetLineNo()));
}

// DocumentStatusLine returns no value, rather than a text, when the caret has no item or the item
// has no paragraph ancestor.
TEST(StatusLine, KeepsItsTextWithoutACaretParagraph) {
  TZirkDocument doc;
  Build(doc, "[one]");
  EXPECT_FALSE(DocumentStatusLine(doc, u"").has_value());  // no caret item
  // A run straight under the root has no paragraph ancestor.
  auto* loose = doc.AppendChild(std::make_unique<TTextItem>());
  loose->SetText(u"loose");
  doc.Caret->SetPosition(loose, 0, -1);
  EXPECT_FALSE(DocumentStatusLine(doc, u"").has_value());
}

// The link target of each run, in document order ("" for none).
std::vector<std::string> LinksOf(TZirkDocument& Doc) {
  std::vector<std::string> links;
  // NextNode walks the whole tree in document order, so the runs of every paragraph are listed.
  // Each entry is "text=target", and a run without a target leaves a trailing '='.
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n))
      links.push_back(WideToUtf8(run->GetText()) + "=" + WideToUtf8(run->GetExtension(ExtLinkTarget)));
  return links;
}

// '$' marks the fixed end and '!' the caret. The runs are split at both ends of the selection, so
// only the selected parts get the target, whichever end comes first.
TEST(SelectionAsHyperlink, EveryRunOfTheSelectionGetsTheLink) {
  const struct {
    const char* Doc;
    std::vector<std::string> Links;
  } cases[] = {
      // Within one run.
      {"[on$e tw!o three]", {"on=", "e tw=http://h", "o three="}},
      // Across a bold run: three runs of different fonts.
      {"[pl$ain|*bold|te!xt]", {"pl=", "ain=http://h", "bold=http://h", "te=http://h", "xt="}},
      // Selected backwards.
      {"[pl!ain|*bold|te$xt]", {"pl=", "ain=http://h", "bold=http://h", "te=http://h", "xt="}},
      // Across paragraphs, ending at the end of a run.
      {"[fi$rst][*mid][la!]", {"fi=", "rst=http://h", "mid=http://h", "la=http://h"}},
  };
  for (const auto& c : cases) {
    TZirkDocument doc;
    Build(doc, c.Doc);
    MakeSelectionHyperlink(doc, u"http://h");
    EXPECT_EQ(LinksOf(doc), c.Links) << c.Doc;
    // Every linked run must also have colour 0xFF0000 and Underline 1.
    for (TNode* n = doc.FirstChild(); n; n = n->NextNode())
      if (auto* run = NodeAs<TTextItem>(n); run && !run->GetExtension(ExtLinkTarget).empty()) {
        EXPECT_EQ(run->GetFont()->Color, 0xFF0000) << c.Doc;
        EXPECT_EQ(run->GetFont()->Underline, 1) << c.Doc;
      }
  }
}

TEST(SelectionAsHyperlink, NothingWithoutRangeOrTarget) {
  // Each case lacks one of the two inputs. The first has no range and is given a real target; the
  // second has a range but an empty target. In both cases the rendering and the undo stack must
  // stay unchanged.
  for (const char* text : {"[one tw!o]", "[on$e tw!o]"}) {
    TZirkDocument doc;
    Build(doc, text);
    const std::string before = Render(doc);
    const WideString href = doc.Selection->HasRange() ? u"" : u"http://h";
    MakeSelectionHyperlink(doc, href);
    EXPECT_EQ(Render(doc), before) << text;
    EXPECT_FALSE(doc.UndoStack->CanUndo()) << text;
  }
}

// One undo removes the target from every run the command touched, so the multi-run change is a
// single undo step.
TEST(SelectionAsHyperlink, UndoTakesTheLinkAway) {
  TZirkDocument doc;
  Build(doc, "[pl$ain|*bold|te!xt]");
  MakeSelectionHyperlink(doc, u"#a");
  doc.Undo();
  for (const std::string& link : LinksOf(doc)) EXPECT_EQ(link.back(), '=') << link;
}

// Only the run holding the caret gets the anchor name, and FindByExtension finds that same item
// again by the name.
TEST(SelectionAsLinkTarget, NamesTheCaretsItemOnly) {
  TZirkDocument doc;
  Build(doc, "[one |*tw!o| three]");
  NameLinkTarget(doc, u"here");
  std::vector<std::string> anchors;
  for (TNode* n = doc.FirstChild(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n)) anchors.push_back(WideToUtf8(run->GetExtension(ExtAnchorName)));
  EXPECT_EQ(anchors, (std::vector<std::string>{"", "here", ""}));
  EXPECT_EQ(doc.FindByExtension(ExtAnchorName, u"here"), doc.Caret->Item);

  // With a selection across runs, still the caret's item only; an empty name changes nothing.
  TZirkDocument selected;
  Build(selected, "[o$ne |*two| th!ree]");
  // The empty name goes first to show it adds nothing. The later "sel" still names just one run,
  // even though the selection spans three.
  NameLinkTarget(selected, u"");
  NameLinkTarget(selected, u"sel");
  int named = 0;
  for (TNode* n = selected.FirstChild(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n); run && !run->GetExtension(ExtAnchorName).empty()) ++named;
  EXPECT_EQ(named, 1);
}

// ParseFileFilters reads "label|patterns" pairs with ';' between patterns. Empty patterns are
// dropped, a label with no patterns gives no entry, and a lone label such as "Lonely" gives
// nothing.
TEST(DialogFilters, FilterStringsBecomeFileFilters) {
  const struct {
    const char* Filter;
    std::vector<TFileFilter> Expected;
  } cases[] = {
      {"ZRK|*.zrk", {{"ZRK", {"*.zrk"}}}},
      {"Documents|*.zrk;*.html;*.htm|ZRK|*.zrk|HTML|*.html;*.htm",
       {{"Documents", {"*.zrk", "*.html", "*.htm"}}, {"ZRK", {"*.zrk"}}, {"HTML", {"*.html", "*.htm"}}}},
      {"A|*.a;|B|", {{"A", {"*.a"}}}},  // an empty pattern and a label without patterns go
      {"", {}},
      {"Lonely", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFileFilters(c.Filter), c.Expected) << c.Filter;
}

// RegisterStreamers runs first because the open filter is built from the registry.
TEST(DialogFilters, OpenOffersEveryRegisteredFormatAndPascal) {
  RegisterStreamers();
  const auto open = ParseFileFilters(DemoOpenFilter());
  ASSERT_GE(open.size(), 4u);
  EXPECT_EQ(open.front().Name, "Documents");
  EXPECT_EQ(open.front().Patterns.front(), "*.zrk");
  EXPECT_EQ(open[1], (TFileFilter{"ZRK", {"*.zrk"}}));
  EXPECT_EQ(open.back(), (TFileFilter{"PAS", {"*.pas"}}));
  // Every registered streamer that loads has its entry, in registration order.
  size_t at = 2;
  for (const TStreamerClass* c : RegisteredStreamers()) {
    if (!c->CanLoad()) continue;
    ASSERT_LT(at, open.size());
    EXPECT_EQ(open[at++], ParseFileFilters(c->GetFilter()).front());
  }
  EXPECT_EQ(at + 1, open.size());

  // The save list leads with ZRK and includes HTML, but PAS is offered only for opening.
  const auto save = ParseFileFilters(GetSaveFilter());
  EXPECT_EQ(save.front(), (TFileFilter{"ZRK", {"*.zrk"}}));
  EXPECT_NE(std::find(save.begin(), save.end(), TFileFilter{"HTML", {"*.html", "*.htm"}}), save.end());
  EXPECT_EQ(std::find_if(save.begin(), save.end(), [](const TFileFilter& f) { return f.Name == "PAS"; }), save.end());
}

}  // namespace
}  // namespace zirk
