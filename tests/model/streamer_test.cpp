/*
 * Tests the process-wide registry of streamer classes using fake classes that supply a name test
 * and a dialog filter. Lookup returns the first registered class whose CanHandle accepts a name.
 * ChooseFormat sorts a name into Native, Streamer, Refused or Unknown for loading or saving. The
 * open and save filter strings are built from the classes able to load or save, in registry order.
 * Other tests cover duplicate registration, removal order, scoped registration, use from several
 * threads, and what Create fills in. Each fixture test starts from an empty registry and
 * unregisters every entry afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/store/zirkstreamerregistry.h"

using namespace zirk;

namespace {

// Fake streamer classes with the extensions and filters of the four real ones.
template <const char* Filter, bool Load = true, bool Save = true>
struct FakeBase : TCustomStreamer {
  using TCustomStreamer::TCustomStreamer;
  // Filter is a static character array passed as a template argument, so each fake carries its own
  // filter text. Load and Save decide which dialog filters list the class.
  static AnsiString GetFilter() { return Filter; }
  static bool CanLoad() { return Load; }
  static bool CanSave() { return Save; }
};

constexpr char HtmlFilter[] = "HTML|*.html;*.htm";
constexpr char OdtFilter[] = "ODT|*.odt";
constexpr char RtfFilter[] = "RTF|*.rtf";
constexpr char TxtFilter[] = "TXT|*.txt";
// Has no bar, so its whole text serves as both label and pattern.
constexpr char OnlyFilter[] = "ONLY";

struct FakeHtml : FakeBase<HtmlFilter> {
  using FakeBase::FakeBase;
  static bool CanHandle(const AnsiString& F) { return HasFileExt(F, {".html", ".htm"}); }
};
struct FakeOdt : FakeBase<OdtFilter> {
  // The only fake that clears StreamCapable, in its constructor.
  explicit FakeOdt(TZirkDocument* D) : FakeBase(D) { StreamCapable = false; }
  static bool CanHandle(const AnsiString& F) { return HasFileExt(F, {".odt"}); }
};
struct FakeRtf : FakeBase<RtfFilter> {
  using FakeBase::FakeBase;
  static bool CanHandle(const AnsiString& F) { return HasFileExt(F, {".rtf"}); }
};
struct FakeTxt : FakeBase<TxtFilter> {
  using FakeBase::FakeBase;
  static bool CanHandle(const AnsiString& F) {
    // Claims .pas, .ini and .bat as well, though its filter lists only *.txt.
    return HasFileExt(F, {".txt", ".pas", ".ini", ".bat"});
  }
};
struct FakeReadOnly : FakeBase<RtfFilter, true, false> {
  using FakeBase::FakeBase;
  // Accepts every name, so wherever it stands in the registry it takes every lookup that reaches
  // it.
  static bool CanHandle(const AnsiString&) { return true; }
};
struct FakeWriteOnly : FakeBase<TxtFilter, false, true> {
  using FakeBase::FakeBase;
  static bool CanHandle(const AnsiString&) { return true; }
};
struct FakeNoBar : FakeBase<OnlyFilter> {
  using FakeBase::FakeBase;
  // Accepts no name; it matters only for the filter text.
  static bool CanHandle(const AnsiString&) { return false; }
};

// Namespace-scope objects, so the pointers the registry holds stay valid for the whole run.
const TStreamerClass HtmlClass = MakeStreamerClass<FakeHtml>("THTMLStreamer");
const TStreamerClass OdtClass = MakeStreamerClass<FakeOdt>("TODStreamer");
const TStreamerClass RtfClass = MakeStreamerClass<FakeRtf>("TRTFStreamer");
const TStreamerClass TxtClass = MakeStreamerClass<FakeTxt>("TTextStreamer");
const TStreamerClass ReadOnlyClass = MakeStreamerClass<FakeReadOnly>("TReadOnly");
const TStreamerClass WriteOnlyClass = MakeStreamerClass<FakeWriteOnly>("TWriteOnly");
const TStreamerClass NoBarClass = MakeStreamerClass<FakeNoBar>("TNoBar");

class StreamerRegistry : public ::testing::Test {
 protected:
  // Asserting emptiness makes a test that leaks registrations fail the next one. TearDown removes
  // one entry per listed pointer, so duplicates all go.
  void SetUp() override { ASSERT_TRUE(RegisteredStreamers().empty()); }
  void TearDown() override {
    for (const TStreamerClass* c : RegisteredStreamers()) UnregisterStreamer(c);
  }
  // This order is the order the classes' filters appear in.
  void RegisterFour() {
    for (const TStreamerClass* c : {&HtmlClass, &OdtClass, &RtfClass, &TxtClass})
      RegisterStreamer(c);
  }
};

}  // namespace

TEST(StreamerExt, LastDotOfLastComponentInLowerCase) {
  struct Case { const char* name; const char* ext; };
  // Only the last path component counts. No dot gives "", and a leading dot makes the whole name
  // the extension. Multibyte UTF-8 bytes pass through unchanged.
  const Case cases[] = {
      {"Report.HTM", ".htm"},
      {"notes.pas", ".pas"},
      {"archive.tar.gz", ".gz"},
      {"README", ""},
      {"letter.zrk", ".zrk"},
      {"/home/me/v1.2/README", ""},
      {"/home/me/v1.2/a.TxT", ".txt"},
      {"trailing.", "."},
      {".hidden", ".hidden"},
      {"", ""},
      {"caf\xC3\x89.\xC3\x89X", ".\xC3\x89x"},  // only ASCII letters are lowered
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtLower(c.name), c.ext) << c.name;
}

TEST_F(StreamerRegistry, FindsFirstClassAcceptingTheName) {
  RegisterFour();
  struct Case { const char* name; const TStreamerClass* found; };
  // "site.html" is a directory here, so the file has no extension and nothing matches.
  const Case cases[] = {
      {"Report.HTM", &HtmlClass},
      {"page.html", &HtmlClass},
      {"notes.pas", &TxtClass},
      {"SETUP.BAT", &TxtClass},
      {"doc.odt", &OdtClass},
      {"x/y.Rtf", &RtfClass},
      {"archive.tar.gz", nullptr},
      {"README", nullptr},
      {"letter.zrk", nullptr},
      {"/tmp/site.html/README", nullptr},
      {"/tmp/my.docs/plain", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(FindStreamerClass(c.name), c.found) << c.name;
}

// The one rule by which both the document and the editing control pick a file's format.
TEST_F(StreamerRegistry, ChoosesTheFormatByTheNameForLoadingAndSaving) {
  RegisterFour();
  constexpr auto Native = TFormatChoice::Native, Streamer = TFormatChoice::Streamer,
                 Refused = TFormatChoice::Refused, Unknown = TFormatChoice::Unknown;
  struct Case { const char* name; TFileAccess access; TFormatChoice::TKind kind; const TStreamerClass* cls; };
  // .zrk is native in any case and never maps to a class.
  const Case cases[] = {
      {"Letter.ZRK", TFileAccess::Load, Native, nullptr},
      {"letter.zrk", TFileAccess::Save, Native, nullptr},
      {"in.html", TFileAccess::Load, Streamer, &HtmlClass},
      {"out.odt", TFileAccess::Save, Streamer, &OdtClass},
      {"dir/notes.TXT", TFileAccess::Load, Streamer, &TxtClass},
      {"archive.tar.gz", TFileAccess::Save, Unknown, nullptr},
      {"README", TFileAccess::Load, Unknown, nullptr},
  };
  for (const auto& c : cases) {
    const TFormatChoice choice = ChooseFormat(c.name, c.access);
    EXPECT_EQ(choice.Kind, c.kind) << c.name;
    EXPECT_EQ(choice.Class, c.cls) << c.name;
    EXPECT_EQ(choice.Known(), c.kind == Native || c.kind == Streamer) << c.name;
  }

  // The first class that handles a name decides, also when it cannot do what is asked.
  UnregisterStreamer(&HtmlClass);
  // The registry is now Odt, Rtf, Txt, ReadOnly. None of the first three takes .html, so ReadOnly
  // decides: Streamer for loading, Refused for saving, with Class still set.
  RegisterStreamer(&ReadOnlyClass);  // handles every name
  EXPECT_EQ(ChooseFormat("a.html", TFileAccess::Load).Kind, Streamer);
  const TFormatChoice refused = ChooseFormat("a.html", TFileAccess::Save);
  EXPECT_EQ(refused.Kind, Refused);
  EXPECT_EQ(refused.Class, &ReadOnlyClass);
  EXPECT_FALSE(refused.Known());
  // .zrk stays native even though ReadOnly would accept it.
  EXPECT_EQ(ChooseFormat("a.zrk", TFileAccess::Save).Kind, Native) << "the native format is never offered";
  // Saving says "writes" and loading "reads", with the name quoted as given.
  EXPECT_EQ(NoFormatMessage("x/a.html", TFileAccess::Save), "No format writes \"x/a.html\"");
  EXPECT_EQ(NoFormatMessage("b", TFileAccess::Load), "No format reads \"b\"");
}

TEST(StreamerExt, BasePathIsTheDirectoryWithItsSlash) {
  // The result is UTF-16 with a trailing slash. A bare name gives "./", and UTF-8 in the path is
  // decoded.
  EXPECT_EQ(BasePathOf("/home/me/page.html"), u"/home/me/");
  EXPECT_EQ(BasePathOf("sub/caf\xC3\xA9/p.htm"), u"sub/caf\u00E9/");
  EXPECT_EQ(BasePathOf("/p.htm"), u"/");
  EXPECT_EQ(BasePathOf("p.htm"), u"./");
}

TEST_F(StreamerRegistry, FirstRegisteredWinsAndFindIgnoresLoadAndSave) {
  RegisterStreamer(&WriteOnlyClass);
  RegisterFour();
  // WriteOnly cannot load, yet as the first match it still wins the lookup.
  EXPECT_EQ(FindStreamerClass("a.html"), &WriteOnlyClass);
}

TEST_F(StreamerRegistry, FiltersOfTheFourStreamers) {
  RegisterFour();
  // Save lists ZRK and then each class's filter. Open starts with a "Documents" entry joining
  // every pattern with ';', where a class's pattern is its filter text after the bar.
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk|HTML|*.html;*.htm|ODT|*.odt|RTF|*.rtf|TXT|*.txt");
  EXPECT_EQ(GetOpenFilter(),
            "Documents|*.zrk;*.html;*.htm;*.odt;*.rtf;*.txt|ZRK|*.zrk|HTML|*.html;*.htm|"
            "ODT|*.odt|RTF|*.rtf|TXT|*.txt");
}

TEST_F(StreamerRegistry, EmptyRegistry) {
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk");
  EXPECT_EQ(GetOpenFilter(), "Documents|*.zrk;|ZRK|*.zrk");
  EXPECT_EQ(FindStreamerClass("a.html"), nullptr);
}

TEST_F(StreamerRegistry, FiltersListOnlyClassesThatCanLoadOrSave) {
  RegisterStreamer(&ReadOnlyClass);
  RegisterStreamer(&WriteOnlyClass);
  // ReadOnly appears only when opening, and WriteOnly only when saving.
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk|TXT|*.txt");
  EXPECT_EQ(GetOpenFilter(), "Documents|*.zrk;*.rtf|ZRK|*.zrk|RTF|*.rtf");
}

TEST_F(StreamerRegistry, FilterWithoutBarGivesItsWholeTextAsPattern) {
  RegisterStreamer(&NoBarClass);
  EXPECT_EQ(GetOpenFilter(), "Documents|*.zrk;ONLY|ZRK|*.zrk|ONLY");
}

TEST_F(StreamerRegistry, DoubleRegistrationIsAskedAndListedTwice) {
  RegisterStreamer(&RtfClass);
  RegisterStreamer(&RtfClass);
  // A class registered twice is listed twice. Each Unregister removes one entry, and removing an
  // absent class changes nothing.
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk|RTF|*.rtf|RTF|*.rtf");
  EXPECT_EQ(GetOpenFilter(), "Documents|*.zrk;*.rtf;*.rtf|ZRK|*.zrk|RTF|*.rtf|RTF|*.rtf");
  UnregisterStreamer(&RtfClass);
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk|RTF|*.rtf");
  EXPECT_EQ(FindStreamerClass("x.rtf"), &RtfClass);
  UnregisterStreamer(&RtfClass);
  UnregisterStreamer(&RtfClass);  // absent: nothing happens
  EXPECT_EQ(FindStreamerClass("x.rtf"), nullptr);
}

TEST_F(StreamerRegistry, UnregisterRemovesFirstOccurrenceKeepingOrder) {
  RegisterFour();
  RegisterStreamer(&HtmlClass);
  UnregisterStreamer(&HtmlClass);
  // Only the first Html entry goes, so the later one remains last.
  EXPECT_EQ(GetSaveFilter(), "ZRK|*.zrk|ODT|*.odt|RTF|*.rtf|TXT|*.txt|HTML|*.html;*.htm");
}

TEST_F(StreamerRegistry, RegistrationObjectLeavesOnDestruction) {
  {
    // Registers in its constructor and unregisters when it goes out of scope.
    TStreamerRegistration reg(&TxtClass);
    EXPECT_EQ(FindStreamerClass("a.ini"), &TxtClass);
  }
  EXPECT_EQ(FindStreamerClass("a.ini"), nullptr);
}

TEST_F(StreamerRegistry, EveryThreadSeesTheProcessRegistry) {
  RegisterFour();
  size_t other = 99;
  const TStreamerClass* found = nullptr;
  // The other thread sees the four classes, and its registration persists after it ends.
  std::thread([&] {
    other = RegisteredStreamers().size();
    found = FindStreamerClass("x.html");
    RegisterStreamer(&ReadOnlyClass);
  }).join();
  EXPECT_EQ(other, 4u);
  EXPECT_EQ(found, &HtmlClass);
  EXPECT_EQ(RegisteredStreamers().size(), 5u) << "what a thread registers is the process's";
}

TEST_F(StreamerRegistry, ThreadsRegisterAndLeaveAtOnce) {
  RegisterFour();
  std::vector<std::thread> threads;
  for (const TStreamerClass* c : {&ReadOnlyClass, &WriteOnlyClass, &NoBarClass})
    threads.emplace_back([c] {
      for (int i = 0; i < 2000; ++i) {
        RegisterStreamer(c);
        EXPECT_NE(GetOpenFilter(), "");
        UnregisterStreamer(c);
        RegisterStreamerOnce(&TxtClass);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(RegisteredStreamers(), (std::vector<const TStreamerClass*>{&HtmlClass, &OdtClass, &RtfClass, &TxtClass}));
}

TEST(CustomStreamer, CreateSetsDocumentAndDefaults) {
  // The address only has to come back unchanged in Document.
  auto* doc = reinterpret_cast<TZirkDocument*>(0x1000);
  auto html = HtmlClass.Create(doc);
  EXPECT_EQ(html->Document, doc);
  EXPECT_TRUE(html->StreamCapable);
  EXPECT_TRUE(html->BasePath.empty());
  EXPECT_FALSE(OdtClass.Create(doc)->StreamCapable);
}

TEST(CustomStreamer, UnimplementedOperationsRaise) {
  // The fakes define no load or save, so each of the four calls raises EAbstractError.
  auto s = RtfClass.Create(nullptr);
  TMemoryStream m;
  EXPECT_THROW(s->LoadFromStream(m), EAbstractError);
  EXPECT_THROW(s->SaveToStream(m), EAbstractError);
  EXPECT_THROW(s->LoadFromFile(u"a.rtf"), EAbstractError);
  EXPECT_THROW(s->SaveToFile(u"a.rtf"), EAbstractError);
}
