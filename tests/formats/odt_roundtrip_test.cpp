// Export then import, and the files that LibreOffice and pandoc wrote.
#include "odttest.h"

namespace zirk::test {
namespace {

using OdtRoundTrip = OdtFixture;

TEST_F(OdtRoundTrip, KeepsEverythingTheFormatCarries) {
  TZirkFont* plain = MakeFont("helvetica", 12);
  TZirkFont* serif = MakeFont("DejaVu Serif", 17, 0x336699, fsItalic);
  TZirkFont* bold = MakeFont("helvetica", 9, 0x0000FF, fsBold, 1);
  TZirkFont* both = MakeFont("DejaVu Sans Mono", 30, clBlack, fsBold | fsItalic);

  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"Plain start, ", plain);
  p->AddText(u"serif italic ", serif);
  p->AddText(u"and ", plain);
  p->AddText(u"bold blue underlined", bold);
  p->AddTab();
  p->AddText(u"after a tab", plain);
  p->AddLineBreak();
  p->AddText(u"after a break", both);
  p->MarginLeft = 40;
  p->MarginRight = 12;
  p->MarginTop = 8;
  p->MarginBottom = 20;
  p->FirstIndent = 30;
  p->TabStops = std::vector<int32_t>{100, 250, 251};

  TParagraph* right = Doc.AddParagraph();
  right->AddText(u"right aligned ending in blanks  ", plain);
  right->Alignment = paRight;
  TParagraph* centre = Doc.AddParagraph();
  centre->AddText(u"centred \xFC\x20AC\xD83D\xDE00 text", serif);
  centre->Alignment = paCenter;
  centre->TabStops = std::vector<int32_t>{400};
  Doc.AddParagraph()->AddText(u"", plain);
  TParagraph* tabsOnly = Doc.AddParagraph();
  tabsOnly->AddTab();
  tabsOnly->AddText(u"x", serif);

  TScratchDir dir;
  SaveOdt(Doc, dir.File("round.odt"));
  TZirkDocument loaded;
  LoadOdt(loaded, dir.File("round.odt"));
  EXPECT_EQ(DumpBody(loaded), DumpBody(Doc));
  EXPECT_EQ(loaded.UndoStack->Count(), 0);
}

// With the streamer attached, a document is saved to and loaded from memory streams as
// through a file; a stream that holds no archive is refused and the document stays.
TEST_F(OdtRoundTrip, MemoryStreamsCarryTheArchive) {
  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"Through ", MakeFont("helvetica", 12));
  p->AddText(u"memory", MakeFont("DejaVu Serif", 15, 0x336699, fsBold));
  p->MarginLeft = 40;
  TScratchDir dir;
  SaveOdt(Doc, dir.File("file.odt"));
  TZirkDocument fromFile;
  LoadOdt(fromFile, dir.File("file.odt"));

  // Behind other bytes, the archive starts where the stream stood.
  const std::string head = "prefix";
  for (const std::string& before : {std::string(), head}) {
    SCOPED_TRACE(before);
    TMemoryStream stream;
    StringToStream(before, &stream);
    stream.SetPosition(static_cast<int64_t>(before.size()));
    WithOdtStreamer(Doc, [&] { Doc.SaveToStream(stream); });
    const std::vector<uint8_t> bytes(stream.Memory() + before.size(), stream.Memory() + stream.Size());
    EXPECT_EQ(ReadArchive(bytes).size(), 7u);
    EXPECT_EQ(ArchiveEntry(bytes, "content.xml"), ArchiveEntry(TODStreamer(&Doc).ExportArchive(), "content.xml"));

    TMemoryStream archive;
    archive.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    TZirkDocument fromMemory;
    WithOdtStreamer(fromMemory, [&] { fromMemory.LoadFromStream(archive); });
    EXPECT_EQ(DumpTree(fromMemory), DumpTree(fromFile));
  }

  TMemoryStream notAnArchive;
  StringToStream("<html>not an archive</html>", &notAnArchive);
  const std::string before = DumpTree(fromFile);
  EXPECT_THROW(WithOdtStreamer(fromFile, [&] { fromFile.LoadFromStream(notAnArchive); }), EODError);
  EXPECT_EQ(DumpTree(fromFile), before);
}

// The reader's errors name the file they met in.
TEST_F(OdtRoundTrip, LoadErrorsNameTheFile) {
  TScratchDir dir;
  const std::string page = dir.File("page.odt"), empty = dir.File("empty.odt");
  WriteFile(page, "<html></html>", 13);
  WriteFile(empty, "", 0);
  for (const std::string& name : {page, empty}) {
    try {
      LoadOdt(Doc, name);
      ADD_FAILURE() << name << " loaded";
    } catch (const EODError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Unable to read file \"" + name + "\": Not an OpenDocument file", 0), 0u)
          << e.what();
    }
  }
}

// LibreOffice's notes: each citation stays apart from the text before it, and the note's
// text follows the paragraph (after the empty one LibreOffice's files begin with).
TEST_F(OdtRoundTrip, NoteCitationsStayApartFromTheText) {
  LoadOdt(Doc, DataFile("notes.odt"));
  EXPECT_EQ(WideToUtf8(GetPlainText(Doc)),
            "\nWritten in OpenOffice 3.2[1] and Writer[2] today.\nReleased in 2010.\nIts word processor.\n"
            "After the notes.");
}

TEST_F(OdtRoundTrip, BlanksSurviveAsText) {
  TZirkFont* plain = MakeFont("helvetica", 12);
  TZirkFont* bold = MakeFont("helvetica", 12, clBlack, fsBold);
  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"  two leading, three   inner, ", plain);
  p->AddText(u" spaced bold ", bold);
  p->AddText(u"  trailing  ", plain);
  TScratchDir dir;
  SaveOdt(Doc, dir.File("blanks.odt"));
  TZirkDocument loaded;
  LoadOdt(loaded, dir.File("blanks.odt"));
  EXPECT_EQ(GetPlainText(loaded), GetPlainText(Doc));
}

// Every run of blanks the export writes as one "text:s" comes back whole.
TEST_F(OdtRoundTrip, LongRunsOfBlanksComeBackWhole) {
  TParagraph* p = Doc.AddParagraph();
  for (const size_t count : {size_t(999), size_t(1000), size_t(1001), size_t(1500), size_t(100000)})
    p->AddText(u"x" + std::u16string(count, u' ') + u"y");
  TScratchDir dir;
  SaveOdt(Doc, dir.File("blanks.odt"));
  TZirkDocument loaded;
  LoadOdt(loaded, dir.File("blanks.odt"));
  EXPECT_TRUE(GetPlainText(loaded) == GetPlainText(Doc));
}

// A document that loads saves to a file that loads back, also when its content part is
// larger than a fixed cap on entries would let through: 26 million ampersands are 130 MB
// of "&amp;".
TEST_F(OdtRoundTrip, AContentPartLargerThanAnyFixedCapLoadsBack) {
  const size_t count = size_t(26) << 20;
  Doc.AddParagraph()->AddText(std::u16string(count, u'&'));
  TScratchDir dir;
  SaveOdt(Doc, dir.File("large.odt"));
  TZirkDocument loaded;
  LoadOdt(loaded, dir.File("large.odt"));
  ASSERT_EQ(loaded.ChildCount(), 1);
  const std::u16string_view text = NodeAs<TTextItem>(loaded.Child(0)->Child(0))->GetText();
  EXPECT_EQ(text.size(), count);
  EXPECT_EQ(text.find_first_not_of(u'&'), std::u16string_view::npos);
}

// The entries the import reads are as large as the document's size limit allows: under a
// lowered limit, what loads from its own file saves to one that loads again, and a part
// larger than all the document may cost is refused before it is inflated.
TEST_F(OdtRoundTrip, TheEntryLimitFollowsTheSizeLimit) {
  TZirkDocument doc;
  doc.MaxLoadNodes = 4000;  // 600,000 bytes: the text takes 400,000
  TODStreamer s(&doc);
  EXPECT_EQ(s.EntryLimit(), TODStreamer::PartsLimit(4000) * TNodeBudget::NodeBytes);
  std::string body;
  for (int i = 0; i < 200; ++i) body += "<text:p>" + std::string(1000, 'a') + "<text:tab/>&amp;&lt;</text:p>";
  ImportParts(doc, ContentXml(body));
  ASSERT_EQ(doc.ChildCount(), 200);
  TScratchDir dir;
  SaveOdt(doc, dir.File("again.odt"));
  TZirkDocument again;
  again.MaxLoadNodes = doc.MaxLoadNodes;
  LoadOdt(again, dir.File("again.odt"));
  EXPECT_EQ(DumpBody(again), DumpBody(doc));

  TZirkDocument small;
  small.MaxLoadNodes = 20;  // entries of a megabyte
  EXPECT_THROW(LoadOdt(small, dir.File("again.odt")), EDocumentTooLarge);
  TZirkDocument large;
  for (int i = 0; i < 1200; ++i) large.AddParagraph()->AddText(std::u16string(1000, u'a'));
  SaveOdt(large, dir.File("large.odt"));
  // Refused with the size limit's message before it is inflated.
  EXPECT_THROW(LoadOdt(small, dir.File("large.odt")), EDocumentTooLarge);
  // A streamer's own entry limit is its own error.
  TODStreamer fixed(&small);
  fixed.MaxEntrySize = 1000;
  small.SetStreamer(&fixed);
  try {
    small.LoadFromFile(dir.File("large.odt"));
    ADD_FAILURE() << "read past the entry limit";
  } catch (const EODError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to read file \"" + dir.File("large.odt") +
                                              "\": The entry content.xml is too large",
                                          0),
              0u)
        << e.what();
  }
  small.SetStreamer(nullptr);
}

TEST_F(OdtRoundTrip, ImportsWhatLibreOfficeWrote) {
  LoadOdt(Doc, DataFile("libreoffice.odt"));
  EXPECT_EQ(GetPlainText(Doc),
            u"\nInterop heading\nCentred and indented\nPlain bold italic and large words\nfour   blanks\n"
            u"left\tone inch\ttwo inches\nbullet one\nbullet two\nnumber one");
  EXPECT_EQ(Runs(Doc),
            "--\n|12\n--\nInterop heading|20|bold\n--\nCentred and indented|12\n--\nPlain |12\nbold|12|bold\n |12\n"
            "italic|12|italic\n and |12\nlarge|18\n words|12\n--\nfour   |12\nblanks|12\n--\nleft|12\none inch|12\n"
            "two inches|12\n--\nbullet one|12\n--\nbullet two|12\n--\nnumber one|12\n");
  const TParagraph& centred = *NodeAs<TParagraph>(Doc.Child(2));
  EXPECT_EQ(centred.Alignment, paCenter);
  EXPECT_EQ(centred.MarginLeft, 96);
  EXPECT_EQ(centred.MarginTop, 24);
  const TParagraph& tabs = *NodeAs<TParagraph>(Doc.Child(5));
  const int32_t left = Doc.SheetInfo->LeftMargin;
  ASSERT_TRUE(tabs.TabStops);
  EXPECT_EQ(*tabs.TabStops, (std::vector<int32_t>{left + 96, left + 192}));
  EXPECT_EQ(NodeAs<TParagraph>(Doc.Child(6))->ListStyle, lsBullets);
  EXPECT_EQ(NodeAs<TParagraph>(Doc.Child(8))->ListStyle, lsNumbered);
}

TEST_F(OdtRoundTrip, ImportsWhatPandocWrote) {
  LoadOdt(Doc, DataFile("pandoc.odt"));
  EXPECT_EQ(GetPlainText(Doc),
            u"Pandoc heading\nPlain bold and italic words.\nCode with four    blanks inside.\n"
            u"bullet one\nbullet two\nnumber one\nnumber two");
  const std::string runs = Runs(Doc);
  EXPECT_NE(runs.find("Pandoc heading|14|bold\n"), std::string::npos) << runs;
  EXPECT_NE(runs.find("bold|12|bold\n"), std::string::npos) << runs;
  EXPECT_NE(runs.find("italic|12|italic\n"), std::string::npos) << runs;
  EXPECT_NE(runs.find("four    |10\n"), std::string::npos) << runs;
  EXPECT_EQ(NodeAs<TParagraph>(Doc.Child(3))->ListStyle, lsBullets);
  EXPECT_EQ(NodeAs<TParagraph>(Doc.Child(5))->ListStyle, lsNumbered);
  EXPECT_EQ(NodeAs<TParagraph>(Doc.Child(0))->MarginTop, 16);
}

}  // namespace
}  // namespace zirk::test
