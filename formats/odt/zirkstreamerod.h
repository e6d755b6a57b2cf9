// Reading and writing OpenDocument text files (.odt): a zip archive of XML parts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "formats/odt/zirkexportstyles.h"
#include "formats/zirkscripts.h"
#include "model/store/zirkstreamer.h"
#include "model/tree/zirkcontainers.h"

namespace zirk {

class TSheetInfo;

// An archive or part that cannot be read, or an export that cannot be written.
class EODError : public Exception {
 public:
  using Exception::Exception;
};

// Properties by their attribute names ("fo:font-size"), at most one per name (names
// compared without regard to ASCII case).
class TODProps {
 public:
  // Replaces the value of Name, or appends Name with Value.
  void Set(std::string_view Name, std::string_view Value);
  // Null when absent.
  const AnsiString* Find(std::string_view Name) const;
  void Clear() {
    FItems.clear();
    FIndex.clear();
  }
  bool Empty() const { return FItems.empty(); }
  // "name^value" per property, in order.
  std::vector<AnsiString> Lines() const;
  // What the properties hold in memory.
  int64_t Bytes() const;

 private:
  // A list this long is searched through FIndex: a style of many properties would
  // otherwise compare every name with every other.
  static constexpr size_t IndexFrom = 32;
  // The item of Name, or the count of items.
  size_t IndexOf(std::string_view Name) const;
  std::vector<std::pair<AnsiString, AnsiString>> FItems;
  std::unordered_map<AnsiString, size_t> FIndex;  // lower-cased name -> item, from IndexFrom items on
};

// The resolved properties of a style.
class TODStyle {
 public:
  TODProps TextProps;
  TODProps ParaProps;
  // Pixels from the page's left edge, in order.
  std::vector<int32_t> TabStops;

  void SetTextProp(std::string_view Name, std::string_view Value) { TextProps.Set(Name, Value); }
  void SetParaProp(std::string_view Name, std::string_view Value) { ParaProps.Set(Name, Value); }
  // What the style holds in memory.
  int64_t Bytes() const {
    return TextProps.Bytes() + ParaProps.Bytes() + static_cast<int64_t>(TabStops.size() * sizeof(int32_t));
  }
};

class TODStreamer : public TCustomStreamer {
 public:
  // MaxEntrySize for an entry as large as the document's size limit allows the parts.
  static constexpr int64_t EntryFollowsSizeLimit = 0;
  // What a load may hold while it reads the parts (their text, their parsed elements
  // and the tree together), for a document limit of Limit nodes: 3.5 times as much, and a
  // megabyte.
  static int64_t PartsLimit(int64_t Limit);
  // Ancestors of a text further out than this lend it no style.
  static constexpr int MaxStyleDepth = 64;
  // Parents of a style further up than this are not followed.
  static constexpr int MaxStyleChain = 64;
  // A style keeps at most this many tab stops, as the RTF import does: a style of a
  // million stops would otherwise be copied into every paragraph.
  static constexpr size_t MaxTabStops = 64;

  explicit TODStreamer(TZirkDocument* ADocument);
  ~TODStreamer() override;

  static bool CanHandle(const AnsiString& FileName);
  static AnsiString GetFilter() { return "ODT|*.odt"; }
  static bool CanLoad() { return true; }
  static bool CanSave() { return true; }

  // The document hands the streamer file names; streams work too, the archive being
  // built and read in memory anyway. A stream is read whole from its start; the archive is
  // written at the stream's position.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Raise EODError (or the file layer's error) on failure; the document then keeps what
  // it had, and a file saved over stays as it was. A load's EODError names the file.
  void LoadFromFile(const WideString& FileName) override;
  void SaveToFile(const WideString& FileName) override;

  // The whole archive, in memory.
  std::vector<uint8_t> ExportArchive();
  // The archive written to Out as it is built.
  void ExportArchive(TStream& Out);
  // The same with content.xml spilt to Scratch (when not null) as it is written.
  void ExportArchive(TStream& Out, std::FILE* Scratch);
  void ImportArchive(std::span<const uint8_t> Bytes);
  void ImportParts(std::span<const uint8_t> Bytes, TNodeBudget& Parts);

  // The parts, for the archive and for tests. ExportContent fills the style pool.
  AnsiString ExportContent();
  void ImportStyles(std::string_view Xml);
  void ImportContent(std::string_view Xml);

  // ODF length to pixels at the screen's resolution; "%" takes Reference as 100%.
  static double ODFLengthToPixels(std::string_view Text, double Reference);
  // The leading digits and "." as a number; UnitText gets the rest.
  static double SplitLength(std::string_view Text, AnsiString& UnitText);
  static double PixelsToPoints(int32_t Pixels);
  // Shortest form with at most 15 significant digits and "." ("7.5").
  static AnsiString PointText(double Points);

  // An entry that declares more bytes than this is refused before it is inflated.
  int64_t MaxEntrySize = EntryFollowsSizeLimit;
  // MaxEntrySize, or what the document's size limit allows.
  int64_t EntryLimit() const;

  pugi::xml_node ContentAutoStyles;
  pugi::xml_node OfficeStyles;
  std::unique_ptr<pugi::xml_document> StylesDocument;
  std::unique_ptr<TODStyle> DefaultStyle;
  std::unique_ptr<TODStyle> CurrentStyle;
  // The content part while it is read.
  std::unique_ptr<pugi::xml_document> ContentDocument;
  // The parts' text, which their documents are parsed in.
  AnsiString StylesXml;
  AnsiString ContentXml;
  std::unique_ptr<TZirkExportStyle> StylePool;

 private:
  // The export, written as XML text: the body and the parts that fill the skeleton.
  void ExportBody();
  void ExportParagraph(const TNode& Root);
  void ExportItems(const TNode& Node);
  void ExportStyles();
  void WriteText(std::u16string_view Text);
  // Writes content.xml to Spill (when set) in pieces of about SpillSize bytes.
  void ExportContent(std::FILE* Spill);
  // Body to FSpill once it holds SpillSize bytes, or All of it.
  void SpillBody(bool All);
  static constexpr size_t SpillSize = size_t(1) << 20;
  std::FILE* FSpill = nullptr;
  AnsiString Body;
  AnsiString FontStyles;
  AnsiString ParagraphStyles;
  AnsiString FontFaces;
  // The fonts of the document's runs in the order it first uses them, which number their
  // text styles ("T" and index + 1).
  std::vector<const TZirkFont*> Fonts;
  std::unordered_map<const TZirkFont*, int> FontIndex;  // font -> its index in Fonts
  std::vector<bool> FontStyled;  // by index in Fonts: its text style has properties
  std::vector<int> ParagraphStyleIndexes;  // pool entry of each paragraph, in document order
  bool SpanForced = false;

  // The import.
  void ImportBlock(pugi::xml_node Node);
  // InParagraph: inside a "text:p" or "text:h", where white space collapses.
  void ImportInline(pugi::xml_node Node, bool InParagraph);
  // The styles of Node's ancestors (and of Node itself WithNode) on the working font and
  // the current paragraph.
  void ApplyNodeStyles(pugi::xml_node Node, bool WithNode = false);
  void ApplyStyle(const TODStyle& Style);
  void LoadStyle(std::string_view StyleName);
  // LoadStyle's result for the name, kept for the rest of the import.
  const TODStyle& ResolvedStyle(std::string_view StyleName);
  // Bottom first: the named style, then each parent it names. The names are looked up
  // where the parts hold them, never copied: a style name may be as long as a part.
  std::vector<pugi::xml_node> FindStyleChain(std::string_view StyleName) const;
  pugi::xml_node FindStyle(std::string_view StyleName) const;
  void IndexStyles();
  // The family of each declared font face, by the face's name.
  void IndexFontFaces(pugi::xml_node Root, std::unordered_map<std::string_view, std::string_view>& Faces);
  std::string_view FaceFamily(std::string_view FaceName) const;
  void ReadPageLayout();
  void AddBlanks(pugi::xml_node Node);
  // The text's runs, cut where the script changes when the styles give Asian or complex
  // text a font of its own.
  void AddScriptRuns(std::string_view Utf8);
  // The working font as text of Kind is drawn in; the working font is left as it was.
  TZirkFont* ScriptFont(TScriptKind Kind);
  TSheetInfo& Sheet() const;
  // What the styles in force give Asian and complex-script text; what they leave unset
  // follows the Western font.
  struct TScriptProps {
    AnsiString Name;
    int32_t Size = 0;
    int8_t Bold = -1;
    int8_t Italic = -1;
  };
  TScriptProps AsianProps;
  TScriptProps ComplexProps;
  bool SameAsWestern(const TScriptProps& Props) const;
  TScriptKind LastScript = TScriptKind::Weak;  // of the paragraph's text so far
  TParagraph* Paragraph = nullptr;
  pugi::xml_node ParagraphNode;  // the element of Paragraph, when it has one
  bool BlankBefore = false;       // the paragraph's text so far ends in a blank (or is empty)
  AnsiString Collapsed;
  std::vector<std::pair<std::string_view, pugi::xml_node>> AutoIndex;
  std::vector<std::pair<std::string_view, pugi::xml_node>> OfficeIndex;
  // Keyed by names where the parts hold them, which live as long as the maps are used.
  std::unordered_map<std::string_view, TODStyle> ResolvedStyles;
  // Those of the styles part, and those of the content part, which win over them.
  std::unordered_map<std::string_view, std::string_view> StyleFaces;
  std::unordered_map<std::string_view, std::string_view> ContentFaces;
  // The budget of the parts while an archive is read: the resolved styles count toward it.
  TNodeBudget* FParts = nullptr;
};

extern const TStreamerClass ODStreamerClass;
// Adds the OpenDocument streamer to the registry (once).
void RegisterODStreamer();

}  // namespace zirk
