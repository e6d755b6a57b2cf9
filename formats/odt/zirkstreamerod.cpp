#include "formats/odt/zirkstreamerod.h"

#include <pango/pangocairo.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <deque>
#include <string>

#include "formats/odt/zirkodparts.h"
#include "model/base/zirkascii.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkfileio.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontfinder.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkpangosetup.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

// Page lengths from a file beyond this many pixels are cut to it.
constexpr int32_t MaxPageLength = 65535;
// Font sizes from a file are kept in 1 .. this many points.
constexpr int32_t MaxFontSize = 3000;
// Deflate level of the parts: zlib's default.
constexpr zip_uint32_t DeflateLevel = 6;

// ---- the zip container ----

struct TZipEntry {
  const char* Name;
  std::string_view Data;
  bool Stored;            // uncompressed
  std::FILE* File = nullptr;  // the data from here instead, from its start, when set
};

[[noreturn]] void RaiseZip(const char* What, zip_error_t* Error) {
  const AnsiString reason = zip_error_strerror(Error);
  zip_error_fini(Error);
  throw EODError(AnsiString(What) + ": " + reason);
}

// The archive's target: libzip writes through it as the archive is built, and seeks back
// over a local header once the entry's sizes are known. An error of the stream is kept
// and raised again after libzip gave up, since exceptions cannot cross its C frames.
class TZipStreamTarget {
 public:
  explicit TZipStreamTarget(TStream& Out) : FOut(Out) { zip_error_init(&FError); }
  ~TZipStreamTarget() { zip_error_fini(&FError); }
  TZipStreamTarget(const TZipStreamTarget&) = delete;
  TZipStreamTarget& operator=(const TZipStreamTarget&) = delete;

  static zip_int64_t Callback(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto& self = *static_cast<TZipStreamTarget*>(State);
    try {
      return self.Run(Data, Length, Command);
    } catch (...) {
      self.Failure = std::current_exception();
      zip_error_set(&self.FError, ZIP_ER_WRITE, 0);
      return -1;
    }
  }

  std::exception_ptr Failure;

 private:
  zip_int64_t Run(void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    switch (Command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                              ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                              ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT: {
        // An empty archive, which the archive then replaces.
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &FError);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = 0;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&FError, Data, Length);
      case ZIP_SOURCE_BEGIN_WRITE:
        FBase = FOut.Position();
        FAt = FEnd = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        FOut.WriteBuffer(Data, static_cast<int64_t>(Length));
        FAt += static_cast<int64_t>(Length);
        FEnd = std::max(FEnd, FAt);
        return static_cast<zip_int64_t>(Length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(FAt),
                                                              static_cast<zip_uint64_t>(FEnd), Data, Length, &FError);
        if (to < 0) return -1;
        FAt = FOut.Seek(FBase + to, TSeekOrigin::soBeginning) - FBase;
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return FAt;
      // Nothing is read from the target, and the save discards a partial file itself.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        zip_error_set(&FError, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  TStream& FOut;
  zip_error_t FError;
  int64_t FBase = 0;  // where the archive starts in FOut
  int64_t FAt = 0;
  int64_t FEnd = 0;
};

// An entry's data read from a file, stated as libzip's buffer source states its bytes, so
// that the archive comes out as it would from memory.
class TZipFileData {
 public:
  TZipFileData(std::FILE* File, zip_uint64_t Size) : FFile(File), FSize(Size), FTime(std::time(nullptr)) {
    zip_error_init(&FError);
  }
  ~TZipFileData() { zip_error_fini(&FError); }
  TZipFileData(const TZipFileData&) = delete;
  TZipFileData& operator=(const TZipFileData&) = delete;

  static zip_int64_t Callback(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto& self = *static_cast<TZipFileData*>(State);
    switch (Command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_OPEN:
        if (std::fseek(self.FFile, 0, SEEK_SET) != 0) {
          zip_error_set(&self.FError, ZIP_ER_SEEK, errno);
          return -1;
        }
        return 0;
      case ZIP_SOURCE_READ: {
        const size_t got = std::fread(Data, 1, Length, self.FFile);
        if (got < Length && std::ferror(self.FFile)) {
          zip_error_set(&self.FError, ZIP_ER_READ, errno);
          return -1;
        }
        return static_cast<zip_int64_t>(got);
      }
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &self.FError);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->mtime = self.FTime;
        stat->size = stat->comp_size = self.FSize;
        stat->comp_method = ZIP_CM_STORE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                       ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self.FError, Data, Length);
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        zip_error_set(&self.FError, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  std::FILE* FFile;
  zip_uint64_t FSize;
  time_t FTime;
  zip_error_t FError;
};

// The archive of Entries, in their order, written to Out as it is built.
void WriteZip(const std::vector<TZipEntry>& Entries, TStream& Out) {
  TZipStreamTarget target(Out);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink = zip_source_function_create(&TZipStreamTarget::Callback, &target, &error);
  if (!sink) RaiseZip("Cannot create the archive", &error);
  zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(sink);
    if (target.Failure) std::rethrow_exception(target.Failure);
    RaiseZip("Cannot create the archive", &error);
  }
  zip_error_fini(&error);
  // Each file entry's state lives until the archive is closed or discarded.
  std::deque<TZipFileData> files;
  auto discard = ScopeExit([&] { zip_discard(archive); });
  for (const TZipEntry& e : Entries) {
    zip_source_t* data = nullptr;
    if (e.File) {
      const long size = std::fflush(e.File) == 0 && std::fseek(e.File, 0, SEEK_END) == 0 ? std::ftell(e.File) : -1;
      if (size < 0 || std::ferror(e.File)) throw EODError(AnsiString("Cannot add ") + e.Name + ": " + std::strerror(errno));
      TZipFileData& file = files.emplace_back(e.File, static_cast<zip_uint64_t>(size));
      data = zip_source_function(archive, &TZipFileData::Callback, &file);
    } else {
      data = zip_source_buffer(archive, e.Data.data(), e.Data.size(), 0);
    }
    if (!data) throw EODError(AnsiString("Cannot add ") + e.Name + ": " + zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, e.Name, data, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      throw EODError(AnsiString("Cannot add ") + e.Name + ": " + zip_strerror(archive));
    }
    const zip_int32_t method = e.Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, e.Stored ? 0 : DeflateLevel) != 0)
      throw EODError(AnsiString("Cannot compress ") + e.Name + ": " + zip_strerror(archive));
  }
  if (zip_close(archive) != 0) {
    if (target.Failure) std::rethrow_exception(target.Failure);
    throw EODError(AnsiString("Cannot write the archive: ") + zip_strerror(archive));
  }
  discard.Release();
}

// An archive in memory, read entry by entry.
class TZipReader {
 public:
  explicit TZipReader(std::span<const uint8_t> Bytes) {
    // The library takes no bytes at all for an empty archive.
    if (Bytes.empty()) throw EODError("Not an OpenDocument file: the file is empty");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(Bytes.data(), Bytes.size(), 0, &error);
    if (!source) RaiseZip("Cannot read the file", &error);
    FArchive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!FArchive) {
      zip_source_free(source);
      RaiseZip("Not an OpenDocument file", &error);
    }
    zip_error_fini(&error);
  }
  ~TZipReader() { zip_discard(FArchive); }
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // False when there is no entry of that name; an entry that declares more than MaxSize
  // bytes raises before anything is inflated: EDocumentTooLarge when the size limit set
  // MaxSize (BySizeLimit), else EODError.
  bool Read(const char* Name, int64_t MaxSize, AnsiString& Out, bool BySizeLimit = false) {
    const zip_int64_t index = zip_name_locate(FArchive, Name, 0);
    if (index < 0) return false;
    const auto at = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(FArchive, at, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
      throw EODError(AnsiString("Cannot read ") + Name + ": " + zip_strerror(FArchive));
    if (stat.size > static_cast<zip_uint64_t>(MaxSize) && BySizeLimit) throw EDocumentTooLarge(std::string(), 0);
    if (stat.size > static_cast<zip_uint64_t>(MaxSize))
      throw EODError(AnsiString("The entry ") + Name + " is too large (" + std::to_string(stat.size) + " bytes)");
    zip_file_t* file = zip_fopen_index(FArchive, at, 0);
    if (!file) throw EODError(AnsiString("Cannot read ") + Name + ": " + zip_strerror(FArchive));
    auto close = ScopeExit([&] { zip_fclose(file); });
    // One byte more than declared: an entry that inflates beyond its size is refused, and
    // reading to the end lets the library check the CRC.
    Out.assign(static_cast<size_t>(stat.size) + 1, '\0');
    size_t got = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file, Out.data() + got, Out.size() - got);
      if (n < 0) throw EODError(AnsiString("Cannot read ") + Name + ": " + zip_file_strerror(file));
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got == Out.size()) throw EODError(AnsiString("Cannot read ") + Name + ": the entry is longer than it says");
    }
    if (got != stat.size) throw EODError(AnsiString("Cannot read ") + Name + ": the entry is shorter than it says");
    Out.resize(got);
    return true;
  }

 private:
  zip_t* FArchive = nullptr;
};

// ---- XML ----

constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// Characters that XML 1.0 does not allow: C0 controls other than tab and line ends,
// U+FFFE and U+FFFF. Lone surrogates become U+FFFD.
bool IsXmlChar(char32_t C) { return (C >= 0x20 || C == 9 || C == 10 || C == 13) && C != 0xFFFE && C != 0xFFFF; }

// The length of the character reference at Xml[At] ("&#65;", "&#x41;") that stands for a
// character XML cannot hold, 0 for any other text. The parser would put such a character
// into the text as it is, and a NUL (also one that "&#4294967296;" wraps to) would end it.
size_t BadReferenceAt(std::string_view Xml, size_t At) {
  size_t i = At + 2;
  const bool hex = i < Xml.size() && Xml[i] == 'x';
  if (hex) ++i;
  const size_t digits = i;
  uint64_t value = 0;
  for (; i < Xml.size(); ++i) {
    const char c = Xml[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = std::min<uint64_t>(value * (hex ? 16 : 10) + digit, uint64_t(1) << 32);
  }
  if (i == digits || i == Xml.size() || Xml[i] != ';') return 0;  // the parser keeps it as text
  const bool good = IsScalarValue(value) && IsXmlChar(static_cast<char32_t>(value));
  return good ? 0 : i + 1 - At;
}

// Xml with every reference to a character XML cannot hold made U+FFFD; empty when there
// is none. Comments, CDATA sections and processing instructions hold no references.
AnsiString ReplaceBadReferences(std::string_view Xml) {
  AnsiString out;
  size_t copied = 0;
  // The next '&' and '<' at or after i, each found with memchr once: find_first_of would
  // test every byte against both.
  const auto find = [&](char C, size_t From) { return std::min(Xml.find(C, From), Xml.size()); };
  size_t amp = find('&', 0), lt = find('<', 0);
  const auto next = [&](size_t i) {
    if (amp < i) amp = find('&', i);
    if (lt < i) lt = find('<', i);
    return std::min(amp, lt);
  };
  for (size_t i = next(0); i < Xml.size(); i = next(i)) {
    if (Xml[i] == '<') {
      const std::string_view rest = Xml.substr(i);
      const char* end = rest.starts_with("<!--")        ? "-->"
                        : rest.starts_with("<![CDATA[") ? "]]>"
                        : rest.starts_with("<?")        ? "?>"
                                                        : nullptr;
      i = end ? Xml.find(end, i + 2) : i + 1;
      continue;
    }
    if (i + 1 < Xml.size() && Xml[i + 1] == '#') {
      if (const size_t length = BadReferenceAt(Xml, i)) {
        out.append(Xml.substr(copied, i - copied));
        out += "&#xFFFD;";
        copied = i += length;
        continue;
      }
    }
    ++i;
  }
  if (copied > 0) out.append(Xml.substr(copied));
  return out;
}

// The prefix that the import uses for each namespace of OpenDocument.
struct TODNamespace {
  std::string_view Prefix, Uri;
};
constexpr TODNamespace ODNamespaces[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
    {"presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"},
    {"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    {"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    {"form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"},
    {"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
};

// Gives every element and attribute of an OpenDocument namespace the prefix the import
// looks for ("o:p" with xmlns:o bound to the text namespace becomes "text:p"), and a name
// of another namespace under one of those prefixes a prefix that matches nothing. A name
// whose prefix is not declared keeps it. When every declaration in scope binds the usual
// prefix, as in nearly every file, no name is looked at.
void NormalizeNamespaces(pugi::xml_document& Doc) {
  struct TBinding {
    std::string_view Prefix;
    std::string_view Usual;  // the import's prefix of the namespace; empty for another one
    bool Renames;
    pugi::xml_node Owner;
  };
  std::vector<TBinding> scope;
  int renaming = 0;  // bindings in scope that rename
  AnsiString name;
  const auto rename = [&](std::string_view Name, bool Element) -> bool {
    const size_t colon = Name.find(':');
    if (colon == std::string_view::npos && !Element) return false;  // no namespace
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : Name.substr(0, colon);
    for (auto b = scope.rbegin(); b != scope.rend(); ++b) {
      if (b->Prefix != prefix) continue;
      if (!b->Renames) return false;
      name.assign(b->Usual.empty() ? "x-" + AnsiString(prefix) : AnsiString(b->Usual));
      name += ':';
      name += Name.substr(colon == std::string_view::npos ? 0 : colon + 1);
      return true;
    }
    return false;
  };
  const pugi::xml_node top = Doc.document_element();
  pugi::xml_node n = top;
  const auto nextElement = [](pugi::xml_node e) {
    while (e && e.type() != pugi::node_element) e = e.next_sibling();
    return e;
  };
  while (n) {
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view attr = a.name();
      if (!attr.starts_with("xmlns") || (attr.size() > 5 && attr[5] != ':')) continue;
      const std::string_view prefix = attr.size() > 5 ? attr.substr(6) : std::string_view();
      TBinding b{prefix, {}, false, n};
      for (const TODNamespace& ns : ODNamespaces) {
        if (ns.Uri == a.value()) b.Usual = ns.Prefix;
        if (ns.Prefix == prefix) b.Renames = true;  // a usual prefix of another namespace
      }
      if (!b.Usual.empty()) b.Renames = b.Usual != prefix;
      renaming += b.Renames;
      scope.push_back(b);
    }
    if (renaming > 0) {
      if (rename(n.name(), true)) n.set_name(name.c_str());
      for (pugi::xml_attribute a : n.attributes())
        if (!std::string_view(a.name()).starts_with("xmlns") && rename(a.name(), false)) a.set_name(name.c_str());
    }
    if (pugi::xml_node child = nextElement(n.first_child())) {
      n = child;
      continue;
    }
    // Leave n and every ancestor that has no element after it, with their declarations.
    for (;;) {
      for (; !scope.empty() && scope.back().Owner == n; scope.pop_back()) renaming -= scope.back().Renames;
      if (n == top) return;
      if (pugi::xml_node next = nextElement(n.next_sibling())) {
        n = next;
        break;
      }
      n = n.parent();
    }
  }
}

// Parses Xml in place, without a copy of a part that may be tens of megabytes: Xml must
// last as long as Doc.
void ParseXml(pugi::xml_document& Doc, AnsiString& Xml, const char* Part) {
  if (AnsiString replaced = ReplaceBadReferences(Xml); !replaced.empty()) Xml = std::move(replaced);
  const pugi::xml_parse_result r = Doc.load_buffer_inplace(Xml.data(), Xml.size(), ParseOptions, pugi::encoding_utf8);
  if (!r)
    throw EODError(AnsiString("Malformed XML in ") + Part + ": " + r.description() + " at offset " +
                   std::to_string(r.offset));
  NormalizeNamespaces(Doc);
}

// Appends Text as UTF-8 character data (or an attribute value), escaped, without the
// characters XML forbids.
void AppendXmlText(AnsiString& Out, std::u16string_view Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    char32_t c = Text[i];
    if (c < 0x80) {
      switch (c) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        case '\r': Out += "&#13;"; break;  // a raw one would be read back as a line feed
        default:
          if (IsXmlChar(c)) Out += static_cast<char>(c);
      }
      continue;
    }
    c = CodePointAt(Text, i);
    if (IsXmlChar(c)) AppendUtf8(Out, c);
  }
}

// A UTF-8 name from the document (a font name) as an attribute value.
void AppendXmlText(AnsiString& Out, std::string_view Utf8) { AppendXmlText(Out, Utf8ToWide(Utf8)); }

void AppendAttr(AnsiString& Out, std::string_view Name, std::string_view Value) {
  Out += ' ';
  Out += Name;
  Out += "=\"";
  AppendXmlText(Out, Value);
  Out += '"';
}

bool IsNamed(pugi::xml_node Node, std::string_view Name) { return Name == Node.name(); }

// The "office:text" of a content part. Another kind of document, or a part without a
// body, would open empty: it is refused instead.
pugi::xml_node TextBody(pugi::xml_node Root) {
  const pugi::xml_node body = Root.child("office:body");
  if (!body) throw EODError("The OpenDocument file has no document body");
  if (const pugi::xml_node text = body.child("office:text")) return text;
  static constexpr std::pair<std::string_view, const char*> kinds[] = {
      {"office:spreadsheet", "a spreadsheet"}, {"office:presentation", "a presentation"},
      {"office:drawing", "a drawing"},         {"office:chart", "a chart"},
      {"office:image", "an image"},            {"office:database", "a database"}};
  for (pugi::xml_node e = body.first_child(); e; e = e.next_sibling())
    for (const auto& [name, kind] : kinds)
      if (IsNamed(e, name)) throw EODError(AnsiString("The OpenDocument file is ") + kind + ", not a text document");
  throw EODError("The OpenDocument file is not a text document");
}
bool IsParagraphElement(pugi::xml_node Node) {
  return Node.type() == pugi::node_element && (IsNamed(Node, "text:p") || IsNamed(Node, "text:h"));
}
bool IsTextNode(pugi::xml_node Node) {
  return Node.type() == pugi::node_pcdata || Node.type() == pugi::node_cdata;
}
bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// OpenDocument's white space inside a paragraph: a tab or line end is a blank, and a blank
// after a blank is dropped. BlankBefore carries the last character across the elements of
// the paragraph (true at its start, which drops leading blanks). Text itself when nothing
// changes, else the collapsed text in Buffer.
std::string_view CollapseBlanks(std::string_view Text, bool& BlankBefore, AnsiString& Buffer) {
  bool blank = BlankBefore;
  size_t i = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != ' ' && IsXmlBlank(c)) break;
    if (c == ' ' && blank) break;
    blank = c == ' ';
  }
  if (i == Text.size()) {
    BlankBefore = blank;
    return Text;
  }
  Buffer.assign(Text.substr(0, i));
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (!IsXmlBlank(c)) Buffer += c;
    else if (!blank) Buffer += ' ';
    blank = IsXmlBlank(c);
  }
  BlankBefore = blank;
  return Buffer;
}

int16_t ToInt16(double V) { return static_cast<int16_t>(std::clamp(RoundToInt(V), INT16_MIN, INT16_MAX)); }

// ---- the thumbnail ----

std::vector<uint8_t> MakeThumbnail() {
  TBitmap picture;
  picture.SetSize(90, 128);
  TCanvas& canvas = picture.Canvas();
  canvas.Brush.Color = clWhite;
  canvas.Brush.Style = TBrushStyle::bsSolid;
  canvas.FillRect(Rect(0, 0, picture.Width(), picture.Height()));
  cairo_t* cr = canvas.Handle();
  {
    const auto lock = TPangoSetup::LockText();
    GObjectPtr<PangoLayout> layout = TPangoSetup::CreateLayout(cr, TFont{}, TPangoSetup::SharedFontMap());
    pango_layout_set_text(layout.get(), "ZIRK ODT", -1);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 5, 5);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
  }
  cairo_surface_flush(picture.Surface());
  return picture.SaveToPNG();
}

}  // namespace

// ---- TODProps ----

size_t TODProps::IndexOf(std::string_view Name) const {
  if (FItems.size() >= IndexFrom) {
    const auto found = FIndex.find(LowerAscii(Name));
    return found == FIndex.end() ? FItems.size() : found->second;
  }
  size_t i = 0;
  while (i < FItems.size() && !SameTextAscii(FItems[i].first, Name)) ++i;
  return i;
}

void TODProps::Set(std::string_view Name, std::string_view Value) {
  if (const size_t i = IndexOf(Name); i < FItems.size()) {
    FItems[i].first.assign(Name);
    FItems[i].second.assign(Value);
    return;
  }
  FItems.emplace_back(AnsiString(Name), AnsiString(Value));
  if (FItems.size() == IndexFrom) {
    for (size_t i = 0; i < FItems.size(); ++i) FIndex.emplace(LowerAscii(FItems[i].first), i);
  } else if (FItems.size() > IndexFrom) {
    FIndex.emplace(LowerAscii(Name), FItems.size() - 1);
  }
}

const AnsiString* TODProps::Find(std::string_view Name) const {
  const size_t i = IndexOf(Name);
  return i < FItems.size() ? &FItems[i].second : nullptr;
}

int64_t TODProps::Bytes() const {
  // Each property is two strings and its share of the list and the index.
  constexpr int64_t each = 2 * sizeof(AnsiString) + 32;
  int64_t bytes = 0;
  for (const auto& [name, value] : FItems) bytes += each + static_cast<int64_t>(name.size() + value.size());
  return bytes;
}

std::vector<AnsiString> TODProps::Lines() const {
  std::vector<AnsiString> lines;
  for (const auto& [name, value] : FItems) lines.push_back(name + "^" + value);
  return lines;
}

// ---- class operations and registration ----

const TStreamerClass ODStreamerClass = MakeStreamerClass<TODStreamer>("TODStreamer");

void RegisterODStreamer() {
  RegisterStreamerOnce(&ODStreamerClass);
}

TODStreamer::TODStreamer(TZirkDocument* ADocument) : TCustomStreamer(ADocument) {
  StreamCapable = false;
  StylePool = std::make_unique<TZirkExportStyle>();
  DefaultStyle = std::make_unique<TODStyle>();
  CurrentStyle = std::make_unique<TODStyle>();
}

TODStreamer::~TODStreamer() = default;

bool TODStreamer::CanHandle(const AnsiString& FileName) { return HasFileExt(FileName, {".odt"}); }

// ---- lengths ----

double TODStreamer::SplitLength(std::string_view Text, AnsiString& UnitText) { return ParseNumber(Text, UnitText); }

double TODStreamer::ODFLengthToPixels(std::string_view Text, double Reference) {
  AnsiString unit;
  const double v = SplitLength(Text, unit);
  const double dpi = ScreenDPI();
  if (unit == "cm") return dpi * v / 2.54;
  if (unit == "mm") return dpi * v / 25.4;
  if (unit == "%") return v * Reference / 100;
  if (unit == "in") return dpi * v;
  if (unit == "pt") return dpi * v / 72;
  return v;
}

double TODStreamer::PixelsToPoints(int32_t Pixels) { return Pixels * 72.0 / ScreenDPI(); }

AnsiString TODStreamer::PointText(double Points) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Points, std::chars_format::general, 15);
  return ec == std::errc() ? AnsiString(buffer, end) : AnsiString("0");
}

// ---- the export ----

void TODStreamer::SaveToFile(const WideString& FileName) {
  const std::string name = WideToUtf8(FileName);
  // content.xml goes to a scratch file piece by piece, which the archive then reads
  // through: a large document is never held whole as XML. The scratch lies beside the
  // save's temporary file, where the save needs room anyway; without one the part is
  // built in memory.
  std::FILE* scratch = OpenSaveScratch(name);
  auto closeScratch = ScopeExit([&] {
    if (scratch) std::fclose(scratch);
  });
  SaveFileAtomically(name, [&](TStream& Out) {
    try {
      ExportArchive(Out, scratch);
    } catch (const EODError& e) {
      FailSave(name, e.what());
    }
  });
}

std::vector<uint8_t> TODStreamer::ExportArchive() {
  TMemoryStream out;
  ExportArchive(out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

void TODStreamer::ExportArchive(TStream& Out) { ExportArchive(Out, nullptr); }

void TODStreamer::ExportArchive(TStream& Out, std::FILE* Scratch) {
  std::FILE* const content = Scratch;
  AnsiString whole;
  if (content)
    ExportContent(content);
  else
    whole = ExportContent();
  const std::vector<uint8_t> thumbnail = MakeThumbnail();
  // "mimetype" comes first and uncompressed, so that the file's type shows at a fixed offset.
  WriteZip(
      {
          {"mimetype", ODMimeType, true},
          {"styles.xml", ODStylesXml, false},
          {"meta.xml", ODMetaXml, false},
          {"META-INF/manifest.xml", ODManifestXml, false},
          {"settings.xml", ODSettingsXml, false},
          {"content.xml", whole, false, content},
          {"Thumbnails/thumbnail.png",
           std::string_view(reinterpret_cast<const char*>(thumbnail.data()), thumbnail.size()), false},
      },
      Out);
}

AnsiString TODStreamer::ExportContent() {
  ExportContent(nullptr);
  return std::move(Body);
}

void TODStreamer::ExportContent(std::FILE* Spill) {
  Body.clear();
  FontStyles.clear();
  ParagraphStyles.clear();
  FontFaces.clear();
  FSpill = Spill;
  auto stopSpill = ScopeExit([&] { FSpill = nullptr; });
  ExportBody();
  SpillBody(true);
}

void TODStreamer::SpillBody(bool All) {
  if (!FSpill || (!All && Body.size() < SpillSize)) return;
  if (std::fwrite(Body.data(), 1, Body.size(), FSpill) != Body.size())
    throw EODError(AnsiString("Cannot write a scratch file: ") + std::strerror(errno));
  Body.clear();
}

void TODStreamer::ExportBody() {
  // The paragraphs' pool entries and the runs' fonts first, so that the styles, which come
  // before the body, are known when the body is written; and a size that the whole part
  // will likely fit in, since growing a large buffer costs more than writing it. Text
  // styles are numbered in the order the document first uses each font: the same
  // document gives the same part, whatever else the process has seen.
  FontIndex.clear();
  Fonts.clear();
  ParagraphStyleIndexes.clear();
  size_t estimate = ODContentSkeleton.size();
  for (const TNode* n = Document->FirstChild(); n; n = n->NextNode()) {
    if (const auto* p = NodeAs<TParagraph>(n)) {
      ParagraphStyleIndexes.push_back(StylePool->IndexOfParaStyle(*p));
      estimate += 48;
    } else if (const auto* run = NodeAs<TTextItem>(n)) {
      if (const TZirkFont* font = run->GetFont(); font && FontIndex.emplace(font, static_cast<int>(Fonts.size())).second)
        Fonts.push_back(font);
      estimate += run->GetText().size() + 64;
    } else {
      estimate += 24;
    }
  }
  ExportStyles();

  // The skeleton with its three empty elements filled.
  const std::string_view skeleton = ODContentSkeleton;
  const std::string_view fills[] = {"<office:font-face-decls>", "<office:automatic-styles>", "<office:text>"};
  Body.reserve(FSpill ? SpillSize + 4096 : estimate + FontFaces.size() + FontStyles.size() + ParagraphStyles.size());
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = skeleton.find(fills[i], at) + fills[i].size();
    Body += skeleton.substr(at, end - at);
    if (i == 0) Body += FontFaces;
    if (i == 1) Body += FontStyles + ParagraphStyles;
    at = end;
  }
  if (Document->HasChildNodes()) ExportParagraph(*Document);
  Body += skeleton.substr(at);
}

void TODStreamer::ExportParagraph(const TNode& Root) {
  // Pre-order, without recursion: every paragraph at any depth lands in "office:text".
  bool open = false;
  size_t paragraph = 0;
  for (const TNode* n = Root.FirstChild(); n; n = n->NextNode()) {
    SpillBody(false);
    if (NodeAs<TParagraph>(n)) {
      if (open) Body += "</text:p>";
      Body += "<text:p text:style-name=\"P";
      Body += std::to_string(ParagraphStyleIndexes[paragraph++] + 1);
      Body += "\">";
      open = true;
      SpanForced = false;
    } else if (open) {
      ExportItems(*n);
    }
  }
  if (open) Body += "</text:p>";
}

void TODStreamer::ExportItems(const TNode& Node) {
  if (const auto* run = NodeAs<TTextItem>(&Node)) {
    const std::u16string_view text = run->GetText();
    DiagLine(WideToUtf8(text));
    const auto found = FontIndex.find(run->GetFont());
    const int index = found == FontIndex.end() ? 0 : found->second;
    const bool styled = found != FontIndex.end() && FontStyled[static_cast<size_t>(index)];
    if ((styled && !text.empty()) || SpanForced) {
      SpanForced = false;
      Body += "<text:span text:style-name=\"T";
      Body += std::to_string(index + 1);
      if (text.empty()) {
        Body += "\"/>";
        return;
      }
      Body += "\">";
      WriteText(text);
      Body += "</text:span>";
    } else {
      WriteText(text);
    }
  } else if (const auto* space = NodeAs<TWhiteSpace>(&Node)) {
    SpanForced = true;
    if (space->Kind == wsLineBreak || space->Kind == wsBreak) Body += "<text:line-break/>";
    else if (space->Kind == wsTab) Body += "<text:tab/>";
  }
}

// A blank stays character data only between two other characters of the run; every
// other run of blanks becomes "text:s", which readers never collapse.
void TODStreamer::WriteText(std::u16string_view Text) {
  // A character XML cannot hold must not join the words around it: a line or page
  // tabulation breaks the line, any other is a blank.
  const auto unwritable = [](char16_t C) { return C < 0x20 ? C != '\t' && C != '\n' && C != '\r' : C >= 0xFFFE; };
  if (std::any_of(Text.begin(), Text.end(), unwritable)) {
    WideString piece;
    for (const char16_t c : Text) {
      if (c == '\v' || c == '\f') {
        WriteText(piece);
        Body += "<text:line-break/>";
        piece.clear();
      } else {
        piece += unwritable(c) ? u' ' : c;
      }
    }
    WriteText(piece);
    return;
  }
  size_t literal = 0;  // start of the characters not yet written
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] != u' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < Text.size() && Text[j] == u' ') ++j;
    const size_t count = j - i;
    if (count == 1 && i > 0 && j < Text.size()) {
      i = j;
      continue;
    }
    AppendXmlText(Body, Text.substr(literal, i - literal));
    Body += count == 1 ? "<text:s/>" : "<text:s text:c=\"" + std::to_string(count) + "\"/>";
    literal = i = j;
  }
  AppendXmlText(Body, Text.substr(literal));
}

void TODStreamer::ExportStyles() {
  // One face per name without regard to case, spelt as the document first spells it;
  // text styles name the face declared for their font.
  std::vector<AnsiString> names;
  for (const TZirkFont* f : Fonts) names.push_back(f->Name);
  std::stable_sort(names.begin(), names.end(),
                   [](const AnsiString& a, const AnsiString& b) { return LowerAscii(a) < LowerAscii(b); });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const AnsiString& a, const AnsiString& b) { return SameTextAscii(a, b); }),
              names.end());
  std::unordered_map<AnsiString, const AnsiString*> faceOf;
  for (const AnsiString& name : names) faceOf.emplace(LowerAscii(name), &name);

  // Each text style says how its font differs from the working font's defaults.
  AnsiString& out = FontStyles;
  FontStyled.assign(Fonts.size(), false);
  FontManager->ResetDefaultFont();
  const TZirkFont& work = *FontManager->WorkFont;
  for (size_t i = 0; i < Fonts.size(); ++i) {
    const TZirkFont& f = *Fonts[i];
    out += "<style:style style:name=\"T" + std::to_string(i + 1) + "\" style:family=\"text\"><style:text-properties";
    const size_t bare = out.size();
    // The run's font serves the text of every script: Asian and complex-script text
    // take their own properties in other readers.
    const auto forScripts = [&out](const char* Western, const char* Other, const AnsiString& Value) {
      AppendAttr(out, Western, Value);
      AppendAttr(out, AnsiString(Other) + "-asian", Value);
      AppendAttr(out, AnsiString(Other) + "-complex", Value);
    };
    if (f.Style & fsBold) forScripts("fo:font-weight", "style:font-weight", "bold");
    if (f.Style & fsItalic) forScripts("fo:font-style", "style:font-style", "italic");
    if (f.Underline != 0) AppendAttr(out, "style:text-underline-style", "solid");
    if (f.Name != work.Name) forScripts("style:font-name", "style:font-name", *faceOf.at(LowerAscii(f.Name)));
    if (f.Color != work.Color) AppendAttr(out, "fo:color", "#" + LowerAscii(ColorToHex(f.Color)));
    if (f.Size != work.Size) forScripts("fo:font-size", "style:font-size", std::to_string(f.Size) + "pt");
    // Runs in a font that looks like the paragraphs' go without a span.
    FontStyled[i] = out.size() > bare;
    out += "/></style:style>";
  }

  const auto pt = [](int32_t Pixels) { return PointText(PixelsToPoints(Pixels)) + "pt"; };
  const int32_t tabOrigin = RoundToInt(ODFLengthToPixels(ODPageMarginLeft, 0));
  AnsiString& para = ParagraphStyles;
  for (size_t k = 0; k < StylePool->Styles.size(); ++k) {
    const TZirkStylePara& e = *StylePool->Styles[k];
    para += "<style:style style:name=\"P" + std::to_string(k + 1) +
            "\" style:parent-style-name=\"Standard\" style:family=\"paragraph\">"
            "<style:paragraph-properties style:writing-mode=\"lr-tb\"";
    const std::pair<const char*, int32_t> lengths[] = {{"fo:margin-left", e.MarginLeft},
                                                       {"fo:margin-right", e.MarginRight},
                                                       {"fo:margin-top", e.MarginTop},
                                                       {"fo:margin-bottom", e.MarginBottom},
                                                       {"fo:text-indent", e.FirstIndent}};
    for (const auto& [name, value] : lengths)
      if (value > 0) AppendAttr(para, name, pt(value));
    if (e.Alignment == paRight) AppendAttr(para, "fo:text-align", "end");
    else if (e.Alignment == paCenter) AppendAttr(para, "fo:text-align", "center");
    if (e.TabStops.empty()) {
      para += "/>";
    } else {
      para += "><style:tab-stops>";
      for (int32_t stop : e.TabStops)
        para += "<style:tab-stop style:position=\"" + pt(ClampToInt(int64_t(stop) - tabOrigin)) + "\"/>";
      para += "</style:tab-stops></style:paragraph-properties>";
    }
    para += "</style:style>";
  }

  // A face without its generic family is drawn in the reader's default face, a serif one
  // in LibreOffice, whatever kind of face the name stands for.
  const TFontFinder& finder = *FontManager->FontFinder;
  for (const AnsiString& name : names) {
    FontFaces += "<style:font-face";
    AppendAttr(FontFaces, "style:name", name);
    AppendAttr(FontFaces, "svg:font-family", name);
    const TFontKind kind = finder.FontKind(name);
    if (kind != TFontKind::Unknown) {
      AppendAttr(FontFaces, "style:font-family-generic",
                 kind == TFontKind::Sans ? "swiss" : kind == TFontKind::Serif ? "roman" : "modern");
      AppendAttr(FontFaces, "style:font-pitch", kind == TFontKind::Mono ? "fixed" : "variable");
    }
    FontFaces += "/>";
  }
}

// ---- the import ----

namespace {

// What a part costs once parsed, by what the parser makes of it.
struct TTagCount {
  int64_t Elements = 0;
  int64_t Paragraphs = 0;  // "text:p" and "text:h", as the file spells them
  int64_t Attributes = 0;
  int64_t Texts = 0;       // character data between tags

  int64_t ParsedBytes() const {
    // The parser's node is eight words, its attribute five.
    constexpr int64_t node = 64, attribute = 40;
    const auto times = [](int64_t Count, int64_t Each) { return Count > INT64_MAX / 8 / Each ? INT64_MAX / 8 : Count * Each; };
    return times(Elements, node) + times(Texts, node) + times(Attributes, attribute);
  }
};

// The elements of Xml, counted by their start tags, with their attributes and the
// character data between tags.
TTagCount CountStartTags(std::string_view Xml) {
  TTagCount count;
  size_t at = Xml.find('<');
  while (at != std::string_view::npos) {
    if (at + 1 >= Xml.size()) break;
    const char kind = Xml[at + 1];
    size_t end;
    if (kind == '!' || kind == '?') {
      const std::string_view rest = Xml.substr(at);
      const char* close = rest.starts_with("<!--") ? "-->" : rest.starts_with("<![CDATA[") ? "]]>" : ">";
      end = Xml.find(close, at + 2);
      if (end != std::string_view::npos) end += std::strlen(close) - 1;
      if (rest.starts_with("<![CDATA[")) ++count.Texts;
    } else {
      if (kind != '/') {
        ++count.Elements;
        const std::string_view tag = Xml.substr(at + 1, 7);
        if ((tag.starts_with("text:p") || tag.starts_with("text:h")) && tag.size() == 7 &&
            (IsXmlBlank(tag[6]) || tag[6] == '>' || tag[6] == '/'))
          ++count.Paragraphs;
      }
      // The tag ends at the first '>' outside a quoted value.
      end = at + 1;
      while (end < Xml.size() && Xml[end] != '>') {
        const char c = Xml[end];
        if (c == '"' || c == '\'') {
          end = Xml.find(c, end + 1);
          if (end == std::string_view::npos) break;
        } else if (c == '=') {
          ++count.Attributes;
        }
        ++end;
      }
    }
    if (end == std::string_view::npos || end >= Xml.size()) break;
    at = Xml.find('<', end + 1);
    if (at != end + 1) ++count.Texts;
  }
  return count;
}

}  // namespace

void TODStreamer::LoadFromFile(const WideString& FileName) {
  const AnsiString name = WideToUtf8(FileName);
  CheckRegularFile(name);
  TMemoryStream bytes;
  bytes.LoadFromFile(name);
  try {
    ImportArchive(std::span<const uint8_t>(bytes.Memory(), static_cast<size_t>(bytes.Size())));
  } catch (const EODError& e) {
    throw EODError(ReadFailure(name, e.what()));
  }
}

void TODStreamer::LoadFromStream(TStream& Stream) {
  const auto whole = [](TMemoryStream& M) {
    return std::span<const uint8_t>(M.Memory(), static_cast<size_t>(M.Size()));
  };
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) {
    ImportArchive(whole(*memory));
    return;
  }
  TMemoryStream bytes;
  bytes.CopyFrom(Stream, 0);
  ImportArchive(whole(bytes));
}

void TODStreamer::SaveToStream(TStream& Stream) { ExportArchive(Stream); }

void TODStreamer::ImportArchive(std::span<const uint8_t> Bytes) {
  // While the parts are read, their text and what the parser makes of them count with the
  // tree, within PartsLimit: a file of a few kilobytes cannot
  // unfold into gigabytes of parts. Every document within the limit fits with its own
  // parts: "&amp;" is five bytes for a two-byte character.
  const int64_t limit = Document->MaxLoadNodes;
  try {
    TNodeBudget parts(PartsLimit(limit));
    ImportParts(Bytes, parts);
  } catch (const EDocumentTooLarge&) {
    throw EDocumentTooLarge(std::string(), limit);  // the document's limit, not the parts'
  }
}

void TODStreamer::ImportParts(std::span<const uint8_t> Bytes, TNodeBudget& Parts) {
  AnsiString& content = ContentXml;
  AnsiString& styles = StylesXml;
  {
    TZipReader archive(Bytes);
    // An entry larger than what the parts may still take is refused before it is inflated.
    const bool bySize = MaxEntrySize == EntryFollowsSizeLimit;
    if (!archive.Read("content.xml", std::min(EntryLimit(), Parts.Left()), content, bySize))
      throw EODError("The OpenDocument file has no content.xml");
    Parts.Spend(static_cast<int64_t>(content.size()));
    // A file without styles has only the defaults.
    archive.Read("styles.xml", std::min(EntryLimit(), Parts.Left()), styles, bySize);
    Parts.Spend(static_cast<int64_t>(styles.size()));
  }
  // Parsed, the parts cost by the element; a few bytes of empty paragraphs unfold into
  // hundreds of bytes each (a node and the run an empty one gets): both are refused before
  // anything is parsed.
  const TTagCount tags = CountStartTags(content), styleTags = CountStartTags(styles);
  Parts.Spend(tags.ParsedBytes());
  Parts.Spend(styleTags.ParsedBytes());
  TNodeBudget::Afford(tags.Paragraphs > INT64_MAX / 4 / TNodeBudget::NodeBytes ? INT64_MAX / 4
                                                                              : tags.Paragraphs * 2 * TNodeBudget::NodeBytes);
  FParts = &Parts;
  auto release = ScopeExit([&] {
    FParts = nullptr;
    ResolvedStyles.clear();
    StyleFaces.clear();
    ContentFaces.clear();
    StylesDocument.reset();
    ContentDocument.reset();
    StylesXml = AnsiString();
    ContentXml = AnsiString();
    OfficeStyles = ContentAutoStyles = pugi::xml_node();
    AutoIndex.clear();
    OfficeIndex.clear();
    Paragraph = nullptr;
    ParagraphNode = pugi::xml_node();
  });
  ImportStyles(styles);
  ImportContent(content);
}

int64_t TODStreamer::PartsLimit(int64_t Limit) {
  constexpr int64_t most = INT64_MAX / 16 / TNodeBudget::NodeBytes;
  // A megabyte besides for the parts every file has (styles, settings).
  constexpr int64_t fixed = (int64_t{1} << 20) / TNodeBudget::NodeBytes;
  return Limit > most / 4 ? most : std::max<int64_t>(Limit, 0) * 7 / 2 + fixed;
}

int64_t TODStreamer::EntryLimit() const {
  if (MaxEntrySize != EntryFollowsSizeLimit) return MaxEntrySize;
  return PartsLimit(Document->MaxLoadNodes) * TNodeBudget::NodeBytes;
}

void TODStreamer::ImportStyles(std::string_view Xml) {
  DefaultStyle->TextProps.Clear();
  DefaultStyle->ParaProps.Clear();
  StylesDocument = std::make_unique<pugi::xml_document>();
  OfficeStyles = pugi::xml_node();
  OfficeIndex.clear();
  StyleFaces.clear();
  if (Xml.empty()) return;
  if (Xml.data() != StylesXml.data()) StylesXml.assign(Xml);
  ParseXml(*StylesDocument, StylesXml, "styles.xml");
  IndexFontFaces(StylesDocument->document_element(), StyleFaces);
  OfficeStyles = StylesDocument->document_element().child("office:styles");
  if (!OfficeStyles) return;
  for (pugi::xml_node d : OfficeStyles.children("style:default-style")) {
    for (pugi::xml_attribute a : d.child("style:text-properties").attributes())
      DefaultStyle->SetTextProp(a.name(), a.value());
    for (pugi::xml_attribute a : d.child("style:paragraph-properties").attributes())
      DefaultStyle->SetParaProp(a.name(), a.value());
  }
}

TSheetInfo& TODStreamer::Sheet() const { return *Document->SheetInfo; }

void TODStreamer::ImportContent(std::string_view Xml) {
  // What the content builds is bounded also when no load set a budget.
  TNodeBudget budget = Document->LoadBudget();
  ContentDocument = std::make_unique<pugi::xml_document>();
  if (Xml.data() != ContentXml.data()) ContentXml.assign(Xml);
  ParseXml(*ContentDocument, ContentXml, "content.xml");
  const pugi::xml_node root = ContentDocument->document_element();
  const pugi::xml_node text = TextBody(root);

  // The load replaces the document whole: nothing to undo.
  Document->Clear(false, false);
  TSheetInfo& sheet = Sheet();
  sheet.WebLayout = 0;
  const TPoint a4 = GetPaperSizePx(4);
  sheet.PageWidth = a4.X;
  sheet.PageHeight = a4.Y;
  FontManager->ResetDefaultFont();
  Paragraph = nullptr;
  ParagraphNode = pugi::xml_node();

  ContentAutoStyles = root.child("office:automatic-styles");
  ResolvedStyles.clear();
  IndexStyles();
  ContentFaces.clear();
  IndexFontFaces(root, ContentFaces);
  ReadPageLayout();
  sheet.SetZoom(sheet.Zoom);
  ImportBlock(text);
  Document->FinishLoad(budget);
  // Keyed by names in the content part.
  ResolvedStyles.clear();
  ContentFaces.clear();
  ContentDocument.reset();
  ContentXml = AnsiString();
}

void TODStreamer::ReadPageLayout() {
  if (!StylesDocument) return;
  const pugi::xml_node props = StylesDocument->document_element()
                                   .child("office:automatic-styles")
                                   .child("style:page-layout")
                                   .child("style:page-layout-properties");
  if (!props) return;
  TSheetInfo& sheet = Sheet();
  const auto length = [&](const char* Name, int32_t& Field, int32_t Min) {
    const char* value = props.attribute(Name).value();
    if (!*value) return;
    const int32_t v = RoundToInt(ODFLengthToPixels(value, 0));
    if (v >= Min) Field = std::min(v, MaxPageLength);
  };
  // A page without room keeps the size it had; margins are never negative.
  int32_t width = sheet.PageWidth, height = sheet.PageHeight;
  int32_t right = sheet.RightMargin, left = sheet.LeftMargin, top = sheet.TopMargin, bottom = sheet.BottomMargin;
  length("fo:page-width", width, 1);
  length("fo:page-height", height, 1);
  length("fo:margin-right", right, 0);
  length("fo:margin-left", left, 0);
  length("fo:margin-top", top, 0);
  length("fo:margin-bottom", bottom, 0);
  sheet.PageWidth = width;
  sheet.PageHeight = height;
  if (int64_t(left) + right < width) {
    sheet.LeftMargin = left;
    sheet.RightMargin = right;
  }
  if (int64_t(top) + bottom < height) {
    sheet.TopMargin = top;
    sheet.BottomMargin = bottom;
  }
}

void TODStreamer::IndexStyles() {
  const auto index = [](pugi::xml_node Parent, std::vector<std::pair<std::string_view, pugi::xml_node>>& Out) {
    Out.clear();
    for (pugi::xml_node n : Parent.children())
      if (IsNamed(n, "style:style") || IsNamed(n, "text:list-style"))
        Out.emplace_back(n.attribute("style:name").value(), n);
    // The last of equal names wins: a stable sort keeps file order among them.
    std::stable_sort(Out.begin(), Out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  };
  index(ContentAutoStyles, AutoIndex);
  index(OfficeStyles, OfficeIndex);
}

void TODStreamer::IndexFontFaces(pugi::xml_node Root, std::unordered_map<std::string_view, std::string_view>& Faces) {
  for (pugi::xml_node face : Root.child("office:font-face-decls").children("style:font-face")) {
    std::string_view family = TrimBlanksView(face.attribute("svg:font-family").value());
    if (family.size() >= 2 && (family[0] == '\'' || family[0] == '"') && family.back() == family[0])
      family = TrimBlanksView(family.substr(1, family.size() - 2));
    if (!family.empty()) Faces.insert_or_assign(std::string_view(face.attribute("style:name").value()), family);
  }
}

std::string_view TODStreamer::FaceFamily(std::string_view FaceName) const {
  for (const auto* faces : {&ContentFaces, &StyleFaces})
    if (const auto found = faces->find(FaceName); found != faces->end()) return found->second;
  return FaceName;
}

pugi::xml_node TODStreamer::FindStyle(std::string_view StyleName) const {
  for (const auto* list : {&AutoIndex, &OfficeIndex}) {
    auto it = std::upper_bound(list->begin(), list->end(), StyleName,
                               [](std::string_view name, const auto& e) { return name < e.first; });
    if (it != list->begin() && std::prev(it)->first == StyleName) return std::prev(it)->second;
  }
  return {};
}

std::vector<pugi::xml_node> TODStreamer::FindStyleChain(std::string_view StyleName) const {
  std::vector<pugi::xml_node> chain;
  std::string_view name = StyleName;
  while (static_cast<int>(chain.size()) < MaxStyleChain) {
    const pugi::xml_node style = FindStyle(name);
    // A chain that names one of its own styles again ends there.
    if (!style || std::find(chain.begin(), chain.end(), style) != chain.end()) break;
    chain.push_back(style);
    name = style.attribute("style:parent-style-name").value();
    if (name.empty()) break;
  }
  return chain;
}

void TODStreamer::LoadStyle(std::string_view StyleName) {
  TODStyle& style = *CurrentStyle;
  style.ParaProps.Clear();
  style.TextProps.Clear();
  style.TabStops.clear();
  const std::vector<pugi::xml_node> chain = FindStyleChain(StyleName);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const pugi::xml_node e = *it;
    if (!e.first_attribute()) continue;
    for (pugi::xml_attribute a : e.child("style:text-properties").attributes()) style.SetTextProp(a.name(), a.value());
    if (pugi::xml_node para = e.child("style:paragraph-properties")) {
      for (pugi::xml_attribute a : para.attributes()) style.SetParaProp(a.name(), a.value());
      for (pugi::xml_node stop : para.child("style:tab-stops").children("style:tab-stop")) {
        if (style.TabStops.size() >= MaxTabStops) break;
        style.TabStops.push_back(ClampToInt(
            int64_t(Sheet().LeftMargin) + RoundToInt(ODFLengthToPixels(stop.attribute("style:position").value(), 0))));
      }
    }
    // A number level of an empty format shows no marker at all.
    for (pugi::xml_node level : e.children("text:list-level-style-number"))
      if (std::string_view(level.attribute("text:level").value()) == "1") {
        const pugi::xml_attribute format = level.attribute("style:num-format");
        style.SetParaProp("theolist", format && !*format.value() ? "none" : "number");
      }
    for (pugi::xml_node level : e.children("text:list-level-style-bullet"))
      if (std::string_view(level.attribute("text:level").value()) == "1") style.SetParaProp("theolist", "bullet");
  }
  // Sorted once here, not for every paragraph and text that takes the style.
  std::sort(style.TabStops.begin(), style.TabStops.end());
}

void TODStreamer::ApplyNodeStyles(pugi::xml_node Node, bool WithNode) {
  FontManager->ResetDefaultFont();
  AsianProps = {};
  ComplexProps = {};
  ApplyStyle(*DefaultStyle);
  // The nearest run of "text:" ancestors and the first ancestor outside it, innermost
  // first; a very deep run lends only its innermost styles.
  pugi::xml_node ancestors[MaxStyleDepth];
  int count = 0;
  for (pugi::xml_node n = WithNode ? Node : Node.parent(); n && count < MaxStyleDepth; n = n.parent()) {
    ancestors[count++] = n;
    if (!std::string_view(n.name()).starts_with("text:")) break;
  }
  while (count > 0) {
    const pugi::xml_node e = ancestors[--count];
    if (!e.first_attribute()) continue;
    const char* name = e.attribute("text:style-name").value();
    if (!*name) continue;
    ApplyStyle(ResolvedStyle(name));
  }
}

const TODStyle& TODStreamer::ResolvedStyle(std::string_view StyleName) {
  // A style resolves alike wherever it is named: its chain is read once per import.
  if (auto found = ResolvedStyles.find(StyleName); found != ResolvedStyles.end()) return found->second;
  LoadStyle(StyleName);
  // Each kept style holds its chain's properties: many styles of one large parent hold
  // them many times.
  if (FParts) FParts->Spend(CurrentStyle->Bytes() + TNodeBudget::NodeBytes);
  return ResolvedStyles.emplace(StyleName, *CurrentStyle).first->second;
}

void TODStreamer::ApplyStyle(const TODStyle& Style) {
  TParagraph* p = Paragraph;
  TZirkFont& font = *FontManager->WorkFont;
  const TODProps& para = Style.ParaProps;
  const TODProps& text = Style.TextProps;
  if (p) {
    if (const AnsiString* v = para.Find("theolist"); v && !v->empty())
      p->ListStyle = *v == "number" ? lsNumbered : *v == "none" ? lsNone : lsBullets;
    // Every text of a paragraph applies its styles again: the stops are copied only when
    // they change, and what a paragraph holds more counts toward the document's size.
    if (!Style.TabStops.empty() && !(p->TabStops == Style.TabStops)) {
      const size_t had = p->TabStops ? p->TabStops->size() : 0;
      if (Style.TabStops.size() > had)
        TNodeBudget::Charge(static_cast<int64_t>((Style.TabStops.size() - had) * sizeof(int32_t)));
      p->TabStops = Style.TabStops;
    }
    if (const AnsiString* v = para.Find("fo:text-align")) {
      if (*v == "end" || *v == "right") p->Alignment = paRight;
      else if (*v == "start") p->Alignment = paLeft;
      else if (*v == "center") p->Alignment = paCenter;
    }
    const std::pair<const char*, int16_t*> lengths[] = {{"fo:margin-bottom", &p->MarginBottom},
                                                        {"fo:margin-top", &p->MarginTop},
                                                        {"fo:margin-left", &p->MarginLeft},
                                                        {"fo:margin-right", &p->MarginRight},
                                                        {"fo:text-indent", &p->FirstIndent}};
    for (const auto& [name, field] : lengths)
      if (const AnsiString* v = para.Find(name)) *field = ToInt16(ODFLengthToPixels(*v, 0));
  }
  if (const AnsiString* v = text.Find("fo:font-weight"); v && *v == "bold") font.Style |= fsBold;
  if (const AnsiString* v = text.Find("fo:font-style"); v && *v == "italic") font.Style |= fsItalic;
  if (const AnsiString* v = text.Find("style:text-underline-style")) {
    if (*v == "solid") font.Underline = 1;
    else if (*v == "none") font.Underline = 0;
  }
  if (const AnsiString* v = text.Find("fo:color"); v && !v->empty()) {
    try {
      font.Color = HexToColor(*v);
    } catch (const EConvertError&) {
      // A colour that does not parse leaves the colour as it was.
    }
  }
  // The name is that of a face declaration, which gives the family.
  if (const AnsiString* v = text.Find("style:font-name"); v && !v->empty()) font.Name.assign(ShortFontName(FaceFamily(*v)));
  if (const AnsiString* v = text.Find("fo:font-size"); v && !v->empty()) {
    AnsiString unit;
    const double number = SplitLength(*v, unit);
    const int32_t size = unit == "pt" ? RoundToInt(number) : RoundToInt(ODFLengthToPixels(*v, font.Size));
    font.Size = std::clamp(size, 1, MaxFontSize);
  }
  // Asian and complex-script text have their own font, size, weight and posture.
  const std::pair<TScriptProps*, std::string_view> scripts[] = {{&AsianProps, "-asian"}, {&ComplexProps, "-complex"}};
  for (const auto& [props, suffix] : scripts) {
    const auto find = [&, suffix = suffix](std::string_view Property) {
      return text.Find(AnsiString(Property) + AnsiString(suffix));
    };
    if (const AnsiString* v = find("style:font-weight")) {
      const std::string_view w = *v;
      const bool heavy = w.size() == 3 && w[0] >= '6' && w[0] <= '9' && w.substr(1) == "00";
      props->Bold = w == "bold" || heavy ? 1 : 0;
    }
    if (const AnsiString* v = find("style:font-style")) props->Italic = *v == "italic" || *v == "oblique" ? 1 : 0;
    if (const AnsiString* v = find("style:font-name"); v && !v->empty()) props->Name = ShortFontName(FaceFamily(*v));
    if (const AnsiString* v = find("style:font-size"); v && !v->empty()) {
      AnsiString unit;
      const double number = SplitLength(*v, unit);
      const double reference = props->Size > 0 ? props->Size : font.Size;
      const int32_t size = unit == "pt" ? RoundToInt(number) : RoundToInt(ODFLengthToPixels(*v, reference));
      props->Size = std::clamp(size, 1, MaxFontSize);
    }
  }
}

bool TODStreamer::SameAsWestern(const TScriptProps& Props) const {
  const TZirkFont& work = *FontManager->WorkFont;
  return (Props.Name.empty() || Props.Name == work.Name) && (Props.Size == 0 || Props.Size == work.Size) &&
         (Props.Bold < 0 || (Props.Bold != 0) == ((work.Style & fsBold) != 0)) &&
         (Props.Italic < 0 || (Props.Italic != 0) == ((work.Style & fsItalic) != 0));
}

TZirkFont* TODStreamer::ScriptFont(TScriptKind Kind) {
  if (Kind != TScriptKind::Asian && Kind != TScriptKind::Complex) return FontManager->GetFont();
  const TScriptProps& props = Kind == TScriptKind::Asian ? AsianProps : ComplexProps;
  if (SameAsWestern(props)) return FontManager->GetFont();
  TZirkFont& work = *FontManager->WorkFont;
  const AnsiString name = work.Name;
  const int32_t size = work.Size;
  const TFontStyles style = work.Style;
  if (!props.Name.empty()) work.Name = props.Name;
  if (props.Size > 0) work.Size = props.Size;
  if (props.Bold >= 0) work.Style = props.Bold ? (work.Style | fsBold) : (work.Style & ~fsBold);
  if (props.Italic >= 0) work.Style = props.Italic ? (work.Style | fsItalic) : (work.Style & ~fsItalic);
  TZirkFont* font = FontManager->GetFont();
  work.Name = name;
  work.Size = size;
  work.Style = style;
  return font;
}

void TODStreamer::AddScriptRuns(std::string_view Utf8) {
  if (SameAsWestern(AsianProps) && SameAsWestern(ComplexProps)) {
    // Decoded straight into the run: a long text is not held twice.
    if (TTextItem* run = Paragraph->AddText(WideString(), FontManager->GetFont())) run->SetTextUtf8(Utf8);
    if (const TScriptKind kind = LastScriptKind(Utf8); kind != TScriptKind::Weak) LastScript = kind;
    return;
  }
  WideString wide = Utf8ToWide(Utf8);
  const std::vector<TScriptPiece> pieces = SplitByScript(wide, LastScript);
  // Only the fonts the text is drawn in are made, and before the runs: a new run leaves
  // its font as the working font.
  TZirkFont* fonts[3] = {};
  const auto slot = [](TScriptKind Kind) { return Kind == TScriptKind::Asian ? 1 : Kind == TScriptKind::Complex ? 2 : 0; };
  for (const TScriptPiece& piece : pieces)
    if (!fonts[slot(piece.Kind)]) fonts[slot(piece.Kind)] = ScriptFont(piece.Kind);
  if (pieces.size() == 1) {
    Paragraph->AddText(std::move(wide), fonts[slot(pieces[0].Kind)]);
    return;
  }
  for (const TScriptPiece& piece : pieces)
    Paragraph->AddText(WideString(std::u16string_view(wide).substr(piece.Start, piece.Length)), fonts[slot(piece.Kind)]);
}

namespace {

// Elements that hold none of the document's text: recorded changes and the marks that
// point into them, a comment's author and date, and the templates an index is made from.
bool IsNoText(pugi::xml_node Node) {
  static constexpr std::string_view names[] = {
      "text:tracked-changes", "text:change", "text:change-start", "text:change-end",          "dc:creator",
      "dc:date",              "meta:date-string", "office:annotation-end", "text:index-title-template"};
  const std::string_view name = Node.name();
  return std::find(std::begin(names), std::end(names), name) != std::end(names) ||
         (name.starts_with("text:") && name.ends_with("-source"));
}

// A comment or a note's text: it stands beside the sentence that cites it, not in it.
bool IsAside(pugi::xml_node Node) { return IsNamed(Node, "office:annotation") || IsNamed(Node, "text:note-body"); }

// A note's citation in brackets, apart from the text it follows ("3.2[1]"), so that it
// reads as no digit of a number or letter of a word; empty when the citation shows nothing.
std::string CitationText(pugi::xml_node Citation) {
  std::string mark;
  for (pugi::xml_node n = Citation.first_child(); n && n != Citation;) {
    if (IsTextNode(n)) mark += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != Citation && !n.next_sibling()) n = n.parent();
    if (n != Citation) n = n.next_sibling();
  }
  const size_t first = mark.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  mark = mark.substr(first, mark.find_last_not_of(" \t\r\n") + 1 - first);
  return "[" + mark + "]";
}

}  // namespace

void TODStreamer::ImportBlock(pugi::xml_node Top) {
  // Pre-order without recursion, so that any depth of nesting is walked. Open counts the
  // "text:p" and "text:h" elements around the node: blank text outside them is only the
  // file's indentation. The comments and notes of a paragraph wait until it has ended and
  // are then walked, each as a walk of its own, into the paragraphs after it.
  struct TWalk {
    pugi::xml_node Top, Node;
    bool Done = false;  // Node's subtree has been walked
    int Open = 0;
    std::vector<pugi::xml_node> Asides;
  };
  std::vector<TWalk> walks;
  walks.push_back(TWalk{Top, Top, false, 0, {}});
  while (!walks.empty()) {
    TWalk& w = walks.back();
    const pugi::xml_node n = w.Node;
    if (!w.Done) {
      w.Done = true;
      if (IsNoText(n)) continue;
      if (w.Open > 0 && IsAside(n)) {
        w.Asides.push_back(n);
        continue;
      }
      if (w.Open > 0 && IsNamed(n, "text:note-citation")) {
        if (const std::string mark = CitationText(n); !mark.empty()) {
          ApplyNodeStyles(n, true);
          AddScriptRuns(mark);
          BlankBefore = false;
        }
        continue;
      }
      if (IsParagraphElement(n)) {
        // An empty paragraph's run takes the paragraph's own style, not the last text's.
        if (Paragraph && !Paragraph->HasChildNodes()) {
          if (ParagraphNode) ApplyNodeStyles(ParagraphNode, true);
          Paragraph->AddText(WideString(), FontManager->GetFont());
        }
        Paragraph = Document->AddParagraph();
        ParagraphNode = n;
        LastScript = TScriptKind::Weak;
        BlankBefore = true;
      }
      if (n.type() == pugi::node_element && n.first_child()) {
        if (IsParagraphElement(n)) ++w.Open;
        w.Node = n.first_child();
        w.Done = false;
        continue;
      }
      // Text lives in paragraphs and headings: character data beside them (in the body, a
      // section, a list or a table) is no text of the document.
      if (!(IsTextNode(n) && w.Open == 0)) {
        if (!Paragraph) Paragraph = Document->AddParagraph();
        ImportInline(n, w.Open > 0);
      }
      continue;
    }
    std::vector<pugi::xml_node> asides;
    if (IsParagraphElement(n) && n.first_child() && --w.Open == 0) asides.swap(w.Asides);
    if (n == w.Top) {
      walks.pop_back();
    } else if (const pugi::xml_node next = n.next_sibling()) {
      w.Node = next;
      w.Done = false;
    } else {
      w.Node = n.parent();
    }
    for (auto a = asides.rbegin(); a != asides.rend(); ++a) walks.push_back(TWalk{*a, *a, false, 0, {}});
  }
}

void TODStreamer::ImportInline(pugi::xml_node Node, bool InParagraph) {
  if (IsTextNode(Node)) {
    std::string_view text = Node.value();
    if (InParagraph) {
      text = CollapseBlanks(text, BlankBefore, Collapsed);
      if (text.empty()) return;
    }
    ApplyNodeStyles(Node);
    AddScriptRuns(text);
    return;
  }
  // These stand for characters of their own: a blank after them is kept.
  if (IsNamed(Node, "text:tab")) {
    Paragraph->AddTab();
    BlankBefore = false;
  } else if (IsNamed(Node, "text:line-break")) {
    Paragraph->AddLineBreak();
    BlankBefore = false;
  } else if (IsNamed(Node, "text:s")) {
    AddBlanks(Node);
    BlankBefore = false;
  }
}

// "text:s" stands for text:c blanks (1 when absent or not a number) in the font of its
// place; they join the paragraph's last run when that has the font. Every count the
// export writes is read back; the blanks count toward the document's size, so a count
// no document could hold is refused before they are made.
void TODStreamer::AddBlanks(pugi::xml_node Node) {
  const std::string_view count = Node.attribute("text:c").value();
  int64_t n = 1;
  const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  (void)ptr;
  if (count.empty() || ec == std::errc::invalid_argument || n < 1) n = 1;
  if (ec == std::errc::result_out_of_range || n > INT64_MAX / 2) n = INT64_MAX / 2;
  TNodeBudget::Afford(n * static_cast<int64_t>(sizeof(char16_t)));
  ApplyNodeStyles(Node);
  // Blanks are drawn in the font of the script before them.
  TZirkFont* font = ScriptFont(LastScript);
  // Made in place in the run: a paragraph of many "text:s" would otherwise copy its run
  // each time, and a long count would stand in memory twice.
  auto* run = NodeAs<TTextItem>(Paragraph->LastChild());
  if (!run || run->GetFont() != font) run = Paragraph->AddText(WideString(), font);
  if (!run) throw EODError("Cannot add blanks to the paragraph");
  run->AppendRepeated(static_cast<size_t>(n), u' ');
}

}  // namespace zirk
