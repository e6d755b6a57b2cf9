// Every reader stops at the document size limit with a clear error, and the open document
// stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/zirkstreamers.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "model/docfixture.h"
#include "odttest.h"
#include "model/edit/zirkdocument.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/tree/zirkdump.h"
#include "model/edit/zirkcodes.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkclipboard.h"

using namespace zirk;
using namespace zirk::test;

namespace {

class DocumentLimit : public TTempDir {
 protected:
  void SetUp() override {
    TTempDir::SetUp();
    RegisterStreamers();
  }
  // Saves or loads Doc through the format of Name's extension, as the control does.
  static void Through(TZirkDocument& Doc, const std::string& Name, bool Saving) {
    std::unique_ptr<TCustomStreamer> streamer;
    if (FileExtLower(Name) != ".zrk") streamer = FindStreamerClass(Name)->Create(&Doc);
    Doc.SetStreamer(streamer.get());
    const auto detach = ScopeExit([&] { Doc.SetStreamer(nullptr); });
    if (Saving)
      Doc.SaveToFile(Name);
    else
      Doc.LoadFromFile(Name);
  }
};

}  // namespace

TEST_F(DocumentLimit, EveryReaderRefusesADocumentPastTheLimitAndKeepsTheOpenOne) {
  // 200 paragraphs are at least 400 nodes in every format.
  TZirkDocument many;
  for (int i = 0; i < 200; ++i) many.AddParagraph()->AddText(u"line");

  for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
    SCOPED_TRACE(ext);
    const std::string name = File(std::string("many") + ext);
    Through(many, name, true);

    TZirkDocument doc;
    BuildRichDocument(doc);
    doc.RecordUndo(ukInsert);
    const std::string before = DumpTree(doc);
    doc.MaxLoadNodes = 300;
    try {
      Through(doc, name, false);
      ADD_FAILURE() << "loaded past the limit";
    } catch (const EDocumentTooLarge& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + name + "\" is too large to open: it would pass the size limit of 45 KB" + kSizeCounted);
    }
    EXPECT_EQ(DumpTree(doc), before);
    EXPECT_EQ(doc.UndoStack->Count(), 1);

    doc.MaxLoadNodes = MaxDocumentNodes;
    Through(doc, name, false);
    EXPECT_GE(doc.ChildCount(), 200);
  }
}

namespace {

std::string Repeat(const std::string& Piece, int N) {
  std::string out;
  for (int i = 0; i < N; ++i) out += Piece;
  return out;
}

std::string Odt(const std::string& Body) {
  const std::vector<uint8_t> bytes = MakeArchive({{"mimetype", "application/vnd.oasis.opendocument.text", ZIP_CM_STORE},
                                                  {"content.xml", ContentXml(Body)}});
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// A page is refused as soon as what it has built passes the limit, with the size message,
// not once it is read to the end: the title after the paragraphs that pass it is never
// reached. Runs that the tidy-up after the load joins count as what they leave: a page of
// them just under the limit loads, and one just over it is refused.
TEST_F(DocumentLimit, APageIsRefusedAsSoonAsWhatItBuiltPassesTheLimit) {
  const std::string name = File("long.html");
  std::string page = "<html><body>";
  for (int i = 0; i < 220; ++i) page += "<p>line</p>\n";  // half as much again as the limit
  Write(name, page + "<title>read to the end</title></body></html>");
  TZirkDocument doc;
  BuildRichDocument(doc);
  const std::string before = DumpTree(doc);
  doc.MaxLoadNodes = 300;
  {
    TDiagCapture diagnostics;
    try {
      Through(doc, name, false);
      ADD_FAILURE() << "loaded past the limit";
    } catch (const EDocumentTooLarge& e) {
      EXPECT_EQ(std::string(e.what()), "\"" + name + "\" is too large to open: it would pass the size limit of 45 KB" + kSizeCounted);
    }
    EXPECT_EQ(diagnostics.Text().find("read to the end"), std::string::npos) << "the page was read past the limit";
  }
  EXPECT_EQ(DumpTree(doc), before);

  const std::string joined = File("joined.html");
  Write(joined, "<html><body>" + Repeat("<p>a<span>b</span></p>\n", 100) + "</body></html>");
  TZirkDocument probe;
  Through(probe, joined, false);
  const int64_t read = TreeBytes(probe);
  probe.Normalize();
  const int64_t keeps = TreeBytes(probe);
  ASSERT_LT(keeps, read) << "no runs were joined";
  const struct {
    int64_t Limit;
    bool Loads;
  } cases[] = {{(keeps + TNodeBudget::NodeBytes - 1) / TNodeBudget::NodeBytes, true},
               {(keeps - 1) / TNodeBudget::NodeBytes, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    TZirkDocument open;
    BuildRichDocument(open);
    open.MaxLoadNodes = c.Limit;
    try {
      Through(open, joined, false);
      EXPECT_TRUE(c.Loads) << "loaded past the limit";
      EXPECT_EQ(open.ChildCount(), 100);
    } catch (const EDocumentTooLarge&) {
      EXPECT_FALSE(c.Loads) << "refused under the limit";
      EXPECT_TRUE(DumpTree(open) == before);
    }
  }
}

// Every document that loads saves, in every format, to a file that loads back: the
// fixtures, the sample page, and shapes made to try the readers.
TEST_F(DocumentLimit, EveryDocumentThatLoadsSavesInEveryFormatToAFileThatLoadsBack) {
  const char* root = std::getenv("ZIRK_SOURCE_DIR");
  const std::filesystem::path source = root ? root : ".";
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "tests/formats/data"))
    if (entry.is_regular_file() && ChooseFormat(entry.path().string(), TFileAccess::Load).Kind == TFormatChoice::Streamer)
      inputs.push_back(entry.path().string());
  inputs.push_back((source / "docs/sample.html").string());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_GE(inputs.size(), 8u);

  const std::vector<std::pair<const char*, std::string>> shapes = {
      {"groups.rtf", "{\\rtf1\\ansi" + Repeat("{x", 3000) + "\\par}"},
      {"controls.rtf", "{\\rtf1\\ansi \\u10 a\\u0 b\\tab\\line\\par}"},
      {"breaks.odt", Odt("<text:p>" + Repeat("<text:line-break/>", 500) + Repeat("<text:tab/>", 500) + "</text:p>")},
      {"blanks.odt", Odt("<text:p>x<text:s text:c=\"5000\"/>y</text:p>")},
      {"rules.html", "<html><head><style>" + Repeat(".c{color:red}", 500) + "</style></head><body><p class=c>x"},
      {"letters.txt", Repeat(std::string(100, 'a') + "\n", 400)},
      {"returns.txt", std::string(2000, '\r') + "x"},
      {"nested.html", "<html><body>" + Repeat("<b><i>", 300) + "x<br><br>" + Repeat("<p></p>", 300)},
      {"rowless.html", "<table><td>a<td>b</table><table><table><tr><td>c</table>"},
  };
  for (const auto& [name, bytes] : shapes) {
    inputs.push_back(File(std::string("shape-") + name));
    Write(inputs.back(), bytes);
  }

  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    TZirkDocument doc;
    ASSERT_NO_THROW(Through(doc, input, false));
    for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
      SCOPED_TRACE(ext);
      const std::string saved = File(std::string("saved") + ext);
      ASSERT_NO_THROW(Through(doc, saved, true));
      TZirkDocument back;
      try {
        Through(back, saved, false);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      if (std::string(ext) == ".zrk") EXPECT_EQ(DumpTree(back), DumpTree(doc));
      else EXPECT_GT(back.ChildCount(), 0);
    }
  }
}

// The limit counts what the tree holds, whatever the file: a document that loads under a
// limit saves, in every format, to a file that loads back under it. Text costs the same
// from every format; a richer page costs less where a format leaves out what it cannot
// hold.
TEST_F(DocumentLimit, ADocumentCostsTheSameFromEveryFormat) {
  const char* root = std::getenv("ZIRK_SOURCE_DIR");
  const std::filesystem::path source = root ? root : ".";
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"letters.txt", Repeat(std::string(100, 'a') + "\n", 300)},
      {"empty.txt", std::string(400, '\n')},
      {"cjk.txt", Repeat("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 ", 3000)},
      {"signs.txt", Repeat("a < b & c > d\n", 200)},
      {"runs.html", "<html><body>" + Repeat("<p>plain <b>bold</b> <i>italic</i>\tafter a tab</p>", 100)},
  };
  std::vector<std::string> inputs;
  for (const auto& [name, bytes] : shapes) {
    inputs.push_back(File(std::string("shape-") + name));
    Write(inputs.back(), bytes);
  }
  inputs.push_back((source / "docs/sample.html").string());
  // The least limit that loads Name.
  const auto least = [](const std::string& Name) {
    int64_t low = 1, high = 1 << 20;
    while (low < high) {
      const int64_t mid = (low + high) / 2;
      TZirkDocument doc;
      doc.MaxLoadNodes = mid;
      bool loads = true;
      try {
        Through(doc, Name, false);
      } catch (const EDocumentTooLarge&) {
        loads = false;
      }
      if (loads) high = mid; else low = mid + 1;
    }
    return low;
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    TZirkDocument doc;
    Through(doc, input, false);
    // The native file is the tree as it stands: what it costs, every other save costs.
    const std::string native = File("cost.zrk");
    Through(doc, native, true);
    const int64_t limit = least(native);
    for (const char* ext : {".html", ".odt", ".rtf", ".txt"}) {
      TZirkDocument again;
      const std::string saved = File(std::string("cost") + ext);
      Through(doc, saved, true);
      const int64_t cost = least(saved);
      // An empty paragraph comes back from HTML holding a no-break space.
      EXPECT_LE(cost, std::string(ext) == ".html" ? limit + limit / 100 : limit) << ext;
      // Text costs the same from every format.
      if (std::string(ext) != ".txt" && input.find("empty") == std::string::npos &&
          input.find(".txt") != std::string::npos) {
        EXPECT_EQ(cost, limit) << ext;
      }
    }
  }
}

namespace {

// A white picture of Side x Side pixels.
std::unique_ptr<TBitmap> Picture(int Side) {
  auto picture = std::make_unique<TBitmap>();
  picture->SetSize(Side, Side);
  return picture;
}

}  // namespace

// A picture counts by its decoded pixels: a small file of large pictures is refused with
// the size message before they are decoded, and so is a picture inserted past the limit.
TEST_F(DocumentLimit, PicturesCountByTheirPixels) {
  TZirkDocument doc;
  doc.AttachRenderer();
  doc.Clear(true, false);
  doc.Caret->MoveToDocumentStart();
  const std::unique_ptr<TBitmap> picture = Picture(512);  // 1 MB of pixels
  doc.InsertImage(*picture);
  doc.InsertImage(*picture);
  const std::string name = File("pictures.zrk");
  Through(doc, name, true);
  EXPECT_LT(std::filesystem::file_size(name), 20000u);

  // 1 MB each: two do not fit in 1.5 MB.
  TZirkDocument back;
  back.MaxLoadNodes = 10000;
  EXPECT_THROW(Through(back, name, false), EDocumentTooLarge);
  back.MaxLoadNodes = 15000;
  ASSERT_NO_THROW(Through(back, name, false));
  EXPECT_EQ(DumpTree(back), DumpTree(doc));

  // The third does not fit beside them; the document stays as it was.
  back.AttachRenderer();
  back.Caret->MoveToDocumentEnd();
  const std::string before = DumpTree(back);
  const int records = back.UndoStack->Count();
  try {
    back.InsertImage(*picture);
    ADD_FAILURE() << "inserted past the limit";
  } catch (const EDocumentTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "The change is not made: the document would pass the size limit of 2 MB" + kSizeCounted);
  }
  EXPECT_EQ(DumpTree(back), before);
  EXPECT_EQ(back.UndoStack->Count(), records);
  back.InsertImage(*Picture(16));
}

// Edits keep a document within the limit a load has: a paste, typed text, a picture that
// would take it past the limit are refused with the size message and change nothing, and
// what the edits made saves in every format to a file that loads back under the limit.
TEST_F(DocumentLimit, EditsStopAtTheLimitSoThatWhatTheyMakeOpensAgain) {
  TMemoryClipboard board;
  TClipboard* const former = SetClipboard(&board);
  const auto restore = ScopeExit([&] { SetClipboard(former == &board ? nullptr : former); });
  const std::string text = File("lines.txt");
  Write(text, Repeat("a line of text\n", 100));

  TZirkDocument doc;
  doc.MaxLoadNodes = 3000;
  Through(doc, text, false);
  doc.AttachRenderer();
  doc.Relayout();
  doc.Caret->MoveToDocumentStart();
  doc.Selection->GetFirst().MoveToDocumentStart();
  doc.Selection->GetLast().MoveToDocumentEnd();
  doc.CopyToClipboard();
  doc.Selection->Clear(false);
  doc.Caret->MoveToDocumentEnd();

  int pastes = 0;
  bool refused = false;
  while (!refused && pastes < 40) {
    const std::string before = DumpTree(doc);
    const int records = doc.UndoStack->Count();
    try {
      doc.PasteFromClipboard();
      ++pastes;
    } catch (const EDocumentTooLarge& e) {
      refused = true;
      EXPECT_EQ(std::string(e.what()), "The change is not made: the document would pass the size limit of 450 KB" + kSizeCounted);
      EXPECT_EQ(DumpTree(doc), before);
      EXPECT_EQ(doc.UndoStack->Count(), records);
      EXPECT_EQ(doc.UndoLock, 0);
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_GE(pastes, 3);

  // Typed text and tab stops over every paragraph stop at the limit too.
  const std::string before = DumpTree(doc);
  EXPECT_THROW(doc.InsertText(WideString(200000, u'x')), EDocumentTooLarge);
  doc.Selection->GetFirst().MoveToDocumentStart();
  doc.Selection->GetLast().MoveToDocumentEnd();
  EXPECT_THROW(doc.SetParagraphProperty(ppTabStops, 0, std::vector<int32_t>(2000, 10)), EDocumentTooLarge);
  doc.Selection->Clear(false);
  EXPECT_EQ(DumpTree(doc), before);
  for (int i = 0; i < 50; ++i) doc.InsertChar(u'y');

  for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
    SCOPED_TRACE(ext);
    const std::string saved = File(std::string("made") + ext);
    Through(doc, saved, true);
    TZirkDocument back;
    back.MaxLoadNodes = doc.MaxLoadNodes;
    EXPECT_NO_THROW(Through(back, saved, false));
  }
}

// No installed family has a name of thousands of letters: a font name read from a file is
// cut to the length of one, so that each export of short runs in that font stays as small
// as the text, whichever script the runs are in.
TEST_F(DocumentLimit, AFontNameFromAFileIsCutSoThatEveryExportStaysAsSmallAsTheText) {
  const std::string latin(20000, 'n');
  const std::string arabic = Repeat("\xD8\xA8", 10000);  // U+0628, two bytes each
  const auto odt = [](const std::string& Property, const std::string& Name, const std::string& Text) {
    const std::string styles = "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties " +
                               Property + "=\"" + Name + "\"/></style:style>";
    const std::vector<uint8_t> bytes = MakeArchive(
        {{"mimetype", "application/vnd.oasis.opendocument.text", ZIP_CM_STORE},
         {"content.xml", ContentXml("<text:p>" + Repeat("<text:span text:style-name=\"T1\">" + Text + "</text:span>", 200) +
                                        "</text:p>",
                                    styles.c_str())}});
    return std::string(bytes.begin(), bytes.end());
  };
  struct TCase {
    const char* File;
    std::string Bytes;
    const std::string& Name;
  };
  const TCase cases[] = {
      {"western.odt", odt("style:font-name", latin, "x "), latin},
      {"complex.odt", odt("style:font-name-complex", arabic, "\xD8\xA8 "), arabic},
      {"table.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 " + latin + ";}}" + Repeat("{\\f0 x }{\\f1 y }", 100) + "\\par}",
       latin},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string input = File(c.File);
    Write(input, c.Bytes);
    TZirkDocument doc;
    Through(doc, input, false);
    // The runs in the long-named font, and the longest name among them.
    int runs = 0;
    AnsiString longest;
    for (TNode* n = doc.FirstChild(); n; n = n->NextNode())
      if (const auto* run = NodeAs<TTextItem>(n); run && !run->GetText().empty() && run->GetFont()->Name.size() > 20) {
        ++runs;
        if (run->GetFont()->Name.size() > longest.size()) longest = run->GetFont()->Name;
      }
    EXPECT_GE(runs, 100);
    EXPECT_LE(longest.size(), 255u);
    EXPECT_GE(longest.size(), 250u);
    EXPECT_TRUE(c.Name.starts_with(longest));  // whole characters
    for (const char* ext : {".zrk", ".html", ".odt", ".rtf"}) {
      SCOPED_TRACE(ext);
      const std::string saved = File(std::string("saved") + ext);
      Through(doc, saved, true);
      EXPECT_LT(std::filesystem::file_size(saved), 100u * 1024);
    }
  }
}
