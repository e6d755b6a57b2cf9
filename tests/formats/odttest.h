// Helpers of the OpenDocument tests: archives built and read in memory, content and
// styles parts around a fragment, fonts, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/odt/zirkstreamerod.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirkutf.h"
#include "model/tree/zirkdump.h"
#include "model/docfixture.h"

namespace zirk::test {

struct TEntry {
  std::string Name;
  std::string Data;
  int32_t Method = ZIP_CM_DEFLATE;
};

// A zip archive of the entries, in order.
inline std::vector<uint8_t> MakeArchive(const std::vector<TEntry>& Entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  for (const TEntry& e : Entries) {
    zip_source_t* s = zip_source_buffer(archive, e.Data.data(), e.Data.size(), 0);
    const zip_int64_t i = zip_file_add(archive, e.Name.c_str(), s, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), e.Method, 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::vector<uint8_t> bytes(st.size);
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// The entries of an archive in their order, with their methods and inflated data.
inline std::vector<TEntry> ReadArchive(const std::vector<uint8_t>& Bytes) {
  std::vector<TEntry> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(Bytes.data(), Bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(src);
    ADD_FAILURE() << "not a zip archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    TEntry e{st.name, std::string(st.size, '\0'), st.comp_method};
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, e.Data.data(), st.size);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_discard(archive);
  return out;
}

inline std::string ArchiveEntry(const std::vector<uint8_t>& Bytes, const std::string& Name) {
  for (TEntry& e : ReadArchive(Bytes))
    if (e.Name == Name) return e.Data;
  return {};
}

#define ODT_NS                                                                                     \
  " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""                             \
  " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""                               \
  " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""                                 \
  " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""                               \
  " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""                     \
  " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""                                 \
  " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""

// content.xml with Body inside office:text and AutoStyles inside office:automatic-styles
// (no such element when AutoStyles is null).
inline std::string ContentXml(const std::string& Body, const char* AutoStyles = "") {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" ODT_NS ">";
  if (AutoStyles) s += std::string("<office:automatic-styles>") + AutoStyles + "</office:automatic-styles>";
  return s + "<office:body><office:text>" + Body + "</office:text></office:body></office:document-content>";
}

inline std::string StylesXml(const std::string& OfficeStyles, const std::string& AutoStyles = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" ODT_NS "><office:styles>" +
         OfficeStyles + "</office:styles><office:automatic-styles>" + AutoStyles +
         "</office:automatic-styles></office:document-styles>";
}

// A font with the default background.
inline TZirkFont* MakeFont(const char* Name, int32_t Size, TColor Color = clBlack, TFontStyles Style = 0,
                           int32_t Underline = 0) {
  return MakeFont(Name, Size, Color, clNone, Style, Underline);
}

// The dump of the tree below the document node (the page format line left out).
inline std::string DumpBody(const TZirkDocument& Doc) {
  const std::string dump = DumpTree(Doc);
  return dump.substr(dump.find('\n') + 1);
}

inline std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& Name, const void* Data, size_t Size) {
  std::ofstream out(Name, std::ios::binary);
  out.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

inline std::string DataFile(const std::string& Name) {
  const char* dir = std::getenv("ZIRK_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/tests/formats/data/odt/" + Name;
}

// A folder of its own, removed with the object.
class TScratchDir {
 public:
  TScratchDir() {
    char pattern[] = "/tmp/zirk-odt-XXXXXX";
    Path = mkdtemp(pattern);
  }
  ~TScratchDir() { std::filesystem::remove_all(Path); }
  std::string File(const std::string& Name) const { return Path + "/" + Name; }
  std::string Path;
};

// Imports the parts into Doc directly, without a fresh document in between.
inline void ImportParts(TZirkDocument& Doc, const std::string& Content, const std::string* Styles = nullptr) {
  std::vector<TEntry> entries{{"content.xml", Content}};
  if (Styles) entries.push_back({"styles.xml", *Styles});
  TODStreamer s(&Doc);
  s.ImportArchive(MakeArchive(entries));
}

// Runs Op with an OpenDocument streamer attached to Doc, as the control does for a file.
template <class F>
void WithOdtStreamer(TZirkDocument& Doc, F&& Op) {
  TODStreamer s(&Doc);
  Doc.SetStreamer(&s);
  struct TDetach {
    TZirkDocument& D;
    ~TDetach() { D.SetStreamer(nullptr); }
  } detach{Doc};
  Op();
}

inline void LoadOdt(TZirkDocument& Doc, const std::string& Name) {
  WithOdtStreamer(Doc, [&] { Doc.LoadFromFile(Name); });
}

inline void SaveOdt(TZirkDocument& Doc, const std::string& Name) {
  WithOdtStreamer(Doc, [&] { Doc.SaveToFile(Name); });
}

// The runs of Doc as "text|size|bold|italic" lines, each paragraph as "--".
inline std::string Runs(const TZirkDocument& Doc) {
  std::string s;
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
    if (auto* t = NodeAs<TTextItem>(n)) {
      const TZirkFont& f = *t->GetFont();
      s += WideToUtf8(t->GetText()) + "|" + std::to_string(f.Size) + ((f.Style & fsBold) ? "|bold" : "") +
           ((f.Style & fsItalic) ? "|italic" : "") + "\n";
    } else if (NodeAs<TParagraph>(n)) {
      s += "--\n";
    }
  return s;
}

class OdtFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    FontManager->ResetDefaultFont();
  }
  // Imports the parts into Doc directly (no fresh document in between).
  void Import(const std::string& Content, const std::string* Styles = nullptr) { ImportParts(Doc, Content, Styles); }
  // The export's run lines stay out of the test output.
  TDiagCapture Diagnostics;
  TParagraph& Para(int I) { return *NodeAs<TParagraph>(Doc.Child(I)); }
  TTextItem& Run(int P, int I) { return *NodeAs<TTextItem>(Para(P).Child(I)); }
  TZirkDocument Doc;
};

}  // namespace zirk::test
