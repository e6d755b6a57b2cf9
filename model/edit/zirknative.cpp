// The native format: the document's root record, the tree loader and the native streamer.
#include "model/edit/zirknative.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/edit/zirkdocument.h"
#include "model/base/zirklib.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

void RegisterDocumentClasses() {
  static const bool registered = [] {
    RegisterContentClasses();
    RegisterNodeClass(TZirkDocument::StaticClass());
    return true;
  }();
  (void)registered;
}

// ---- the root record ----

void TZirkDocument::SaveToPacker(TDocDataPacker& Packer) {
  TDocument::SaveToPacker(Packer);
  const TSheetInfo& f = *SheetInfo;
  for (int32_t v : {f.TopMargin, f.LeftMargin, f.BottomMargin, f.RightMargin, f.PageColor, f.PageWidth,
                    f.PageHeight, f.Resolution, f.PaperKind, f.WebLayout})
    Packer.WriteInteger(v);
}

void TZirkDocument::LoadFromPacker(TDocDataPacker& Packer) {
  TDocument::LoadFromPacker(Packer);
  const int32_t version = Packer.FileVersion();
  TSheetInfo& f = *SheetInfo;
  if (version > 1)
    for (int32_t* v : {&f.TopMargin, &f.LeftMargin, &f.BottomMargin, &f.RightMargin, &f.PageColor})
      *v = Packer.ReadInteger();
  if (version > 4)
    for (int32_t* v : {&f.PageWidth, &f.PageHeight, &f.Resolution, &f.PaperKind}) *v = Packer.ReadInteger();
  f.WebLayout = version > 6 && Packer.ReadInteger() != 0 ? 1 : 0;

  // Resolution keeps the stored value until the load is over: the nodes that follow
  // convert their lengths from it. A resolution that cannot be one is the screen's.
  const int32_t screen = ScreenDPI();
  if (f.Resolution <= 0) f.Resolution = screen;
  f.PaperKind = std::clamp(f.PaperKind, 0, static_cast<int32_t>(PaperSizeTable.size()) - 1);
  // Lengths from the file are cut to what a page may be: layout adds them up in 32 bits.
  for (int32_t* v : {&f.TopMargin, &f.LeftMargin, &f.BottomMargin, &f.RightMargin})
    *v = std::clamp(MulDivRound(*v, screen, f.Resolution), 0, MaxSheetLength);
  const TPoint paper = GetPaperSizePx(f.PaperKind, screen);
  f.PageWidth = std::min(MulDivRound(f.PageWidth, screen, f.Resolution), MaxSheetLength);
  f.PageHeight = std::min(MulDivRound(f.PageHeight, screen, f.Resolution), MaxSheetLength);
  if (f.PageWidth <= 0) f.PageWidth = paper.X;
  if (f.PageHeight <= 0) f.PageHeight = paper.Y;
  f.SetZoom(1.0);
}

void TZirkDocument::LoadDocument() {
  FLoadDrops = 0;
  LoadNativeTree(*this, &FLoadDrops);
}

// ---- the tree loader ----

namespace {

template <class... C>
bool IsOneOf(TNodeClass Class) {
  return ((Class == C::StaticClass()) || ...);
}

bool IsBlockClass(TNodeClass Class) { return IsOneOf<TParagraph, TTable, TContainer>(Class); }
bool IsInlineClass(TNodeClass Class) { return IsOneOf<TTextItem, TWhiteSpace, TImageItem, TSourceItem>(Class); }

// Where a stored node of class Child may stand: blocks below the root, in cells and in
// plain containers; rows in tables; cells in rows; inline items in paragraphs; nothing
// below an inline item.
bool Belongs(const TNode& Parent, bool ParentIsRoot, TNodeClass Child) {
  if (ParentIsRoot) return IsBlockClass(Child);
  const TNodeClass parent = Parent.ClassType();
  if (parent == TTable::StaticClass()) return Child == TTableRow::StaticClass();
  if (parent == TTableRow::StaticClass()) return Child == TTableCell::StaticClass();
  if (IsOneOf<TTableCell, TContainer>(parent)) return IsBlockClass(Child);
  if (parent == TParagraph::StaticClass()) return IsInlineClass(Child);
  return false;
}

// A stored class name fit for a message: printable ASCII, at most 40 characters.
AnsiString Printable(const AnsiString& Name) {
  AnsiString out;
  for (char c : Name) {
    if (out.size() >= 40) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    out += u >= 32 && u < 127 ? c : '?';
  }
  return out;
}

constexpr std::string_view kInvalid = "Not a valid document: ";
constexpr std::string_view kNotNative = "Not a native document: it does not begin with the signature \"ZIRK\"";

[[noreturn]] void Refuse(int64_t At, const AnsiString& What) {
  throw EPackerError(AnsiString(kInvalid) + What + " (at byte " + std::to_string(At) + ")");
}

// The registered class of a stored name. A document names few classes, each spelled as
// registered: those met before are found by their exact bytes, without the registry.
// The name is kept for messages, since reading on may move the bytes it was read from.
class TClassMemo {
 public:
  TNodeClass Find(std::string_view Name) {
    FName.assign(Name);
    for (TNodeClass c : FSeen)
      if (Name == c->Name) return c;
    const TNodeClass found = FindNodeClass(FName);
    if (found && Name == found->Name) FSeen.push_back(found);
    return found;
  }
  const AnsiString& Name() const { return FName; }

 private:
  std::vector<TNodeClass> FSeen;
  AnsiString FName;  // the name last looked up
};

// A node whose children are all read; a paragraph's are counted into Drops while they are
// still at hand, where a walk of the finished tree would fetch each run again.
void CloseNode(TNode& Node, int64_t* Drops) {
  Node.FitChildren();
  if (Drops)
    if (const auto* paragraph = NodeAs<TParagraph>(&Node)) *Drops += TZirkDocument::NormalizeDrops(*paragraph);
}

// Reads the record that starts at At: the root when Last is -1, else a node appended to
// the parent of its level.
void LoadRecord(TDocument& Doc, TDocDataPacker& Packer, TClassMemo& Classes, std::vector<TNode*>& Parents,
                int& Last, int64_t At, int64_t* Drops) {
  const TNodeClass cls = Classes.Find(Packer.ReadStringView());
  const AnsiString& className = Classes.Name();
  const int level = Packer.ReadByte();
  if (Last < 0) {
    if (level != 0) Refuse(At, "the first record is not the document");
    if (cls == Doc.ClassType())
      Doc.LoadFromPacker(Packer);
    else if (cls == TDocument::StaticClass())
      Doc.TDocument::LoadFromPacker(Packer);  // a bare root holds its name only
    else
      Refuse(At, "a \"" + Printable(className) + "\" record cannot be the root of a " + Doc.ClassName());
    Parents.assign(1, &Doc);
    Last = 0;
    return;
  }
  if (level < 1 || level > Last + 1)
    Refuse(At, "level " + std::to_string(level) + " cannot follow level " + std::to_string(Last));
  if (!cls || !(IsBlockClass(cls) || IsInlineClass(cls) || IsOneOf<TTableRow, TTableCell>(cls)))
    Refuse(At, "\"" + Printable(className) + "\" is not a content class");
  // The nodes below this level are read whole.
  for (size_t k = static_cast<size_t>(level); k < Parents.size(); ++k) CloseNode(*Parents[k], Drops);
  Parents.resize(static_cast<size_t>(level));
  TNode* parent = Parents.back();
  if (!Belongs(*parent, level == 1, cls))
    Refuse(At, AnsiString("a ") + cls->Name + " cannot stand in a " + parent->ClassName());
  // The stored name replaces whatever name the node is appended with: a placeholder
  // spares making a default one for every node read.
  std::unique_ptr<TNode> fresh = cls->Create();
  fresh->Name = "-";
  TNode* node = parent->AppendChild(std::move(fresh));
  node->LoadFromPacker(Packer);
  Parents.push_back(node);
  Last = level;
}

}  // namespace

void LoadNativeTree(TDocument& Doc, int64_t* Drops) {
  RegisterDocumentClasses();
  Doc.ClearNodes();
  TDocDataPacker& packer = Doc.Packer();
  packer.Stream().SetPosition(0);
  if (packer.AtEnd()) throw EPackerError("Not a valid document: the stream is empty");
  TClassMemo classes;
  int64_t at = 0;
  // Every native stream begins with the signature: anything else (a page or a text given
  // the native extension) is told for what it is, not by the entry it fails at.
  bool native = false;
  try {
    native = packer.ReadStringView() == ZirkSignature;
  } catch (const EPackerError&) {
  }
  if (!native) throw EPackerError(AnsiString(kNotNative));
  try {
    Doc.FileVersion = packer.ReadInteger();
  } catch (const EPackerError& e) {
    Refuse(at, e.what());
  }
  if (Doc.FileVersion < 1)
    throw EPackerError("Not a valid document: unknown format version " + std::to_string(Doc.FileVersion));

  std::vector<TNode*> parents;  // parents[k] holds the nodes of level k + 1
  int last = -1;
  while (!packer.AtEnd()) {
    at = packer.ReadPosition();
    try {
      LoadRecord(Doc, packer, classes, parents, last, at, Drops);
    } catch (const EPackerError& e) {
      // The packer's own errors get the place they were met at.
      if (std::string_view(e.what()).starts_with(kInvalid)) throw;
      Refuse(at, e.what());
    }
  }
  if (last < 0) throw EPackerError("Not a valid document: the document record is missing");
  for (TNode* node : parents) CloseNode(*node, Drops);
}

void LoadNativeTree(TDocument& Doc, std::string_view Bytes) {
  TDocDataPacker& packer = Doc.Packer();
  const auto* bytes = reinterpret_cast<const uint8_t*>(Bytes.data());
  if (!TMemoryDataPacker::IsZlib(bytes, Bytes.size())) {
    StringToStream(Bytes, &packer.Stream());
    LoadNativeTree(Doc);
    return;
  }
  packer.ReadInflating(bytes, Bytes.size(), TMemoryDataPacker::MaxInflatedSize);
  try {
    LoadNativeTree(Doc);
  } catch (...) {
    // Bytes that do not inflate are what is reported, wherever the tree went wrong on
    // what they gave so far.
    packer.FinishInflating();
    throw;
  }
  packer.FinishInflating();
}

// ---- the native streamer ----

int64_t MaxNativeStreamBytes(int64_t MaxNodes) {
  // Inflating runs ahead of the strings read so far by up to a window.
  constexpr int64_t kAhead = int64_t{1} << 20;
  const int64_t nodes = std::max<int64_t>(MaxNodes, 0) + 1;
  return nodes > (INT64_MAX - kAhead) / NativeBytesPerNode ? INT64_MAX : nodes * NativeBytesPerNode + kAhead;
}

void TDefaultStreamer::LoadFromStream(TStream& Source) {
  TZirkDocument& doc = *Document;
  TDocDataPacker& packer = doc.Packer();
  packer.Stream().Clear();
  uint8_t head[2] = {};
  size_t headSize = 0;
  Source.SetPosition(0);
  while (headSize < sizeof head) {
    const int64_t got = Source.Read(head + headSize, static_cast<int64_t>(sizeof head - headSize));
    if (got <= 0) break;
    headSize += static_cast<size_t>(got);
  }
  Source.SetPosition(0);
  if (TMemoryDataPacker::IsZlib(head, headSize)) {
    // Inflated from Source as the tree is read: neither the file nor its inflated form,
    // many times the file's size, is held whole. A stream longer than a document within
    // the size limit is refused as soon as it passes that, also while the rest is only
    // inflated to be checked.
    // The strings of a document within the limit: two bytes a character in the tree,
    // at most three in the stream.
    const int64_t nodes = std::clamp<int64_t>(doc.MaxLoadNodes, 0, INT64_MAX / 4 / TNodeBudget::NodeBytes);
    packer.ReadInflating(Source, MaxNativeStreamBytes(doc.MaxLoadNodes), true,
                         std::max(TCustomDataPacker::StringsFloor, nodes * TNodeBudget::NodeBytes * 3 / 2));
    try {
      try {
        doc.LoadDocument();
      } catch (...) {
        // Compressed data that does not inflate is what a load reports, wherever the tree
        // went wrong on what it had inflated so far.
        packer.FinishInflating();
        throw;
      }
      packer.FinishInflating();
    } catch (const EInflatedTooLarge&) {
      throw EDocumentTooLarge(std::string(), doc.MaxLoadNodes);
    }
  } else {
    packer.Stream().CopyFrom(Source, 0);
    doc.LoadDocument();
  }
  // What was loaded is not kept: the next save writes the stream anew.
  packer.Stream().Clear();
  doc.SheetInfo->Resolution = ScreenDPI();
}

void TDefaultStreamer::SaveToStream(TStream& Target) {
  TZirkDocument& doc = *Document;
  // Deflated to Target as the tree is written: a long document's stream, many times the
  // file's size, is never held whole.
  TPackedWriter out(Target, doc.Packer().CompressThreshold);
  constexpr size_t kPiece = 1 << 20;
  doc.SaveDocument([&](TMemoryStream& Piece) { out.Write(Piece.Memory(), static_cast<size_t>(Piece.Size())); },
                   kPiece);
  out.Finish();
}

}  // namespace zirk
