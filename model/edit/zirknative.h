// The native format's document side: the registry of storable node classes, the tree
// loader that checks every record, and the streamer that reads and writes .zrk files.
// (TZirkDocument's root record, SaveToPacker and LoadFromPacker, is defined beside them.)
#pragma once

#include <cstdint>
#include <string_view>

#include "model/store/zirkstreamer.h"
#include "model/tree/zirkdoctree.h"

namespace zirk {

// The native format's streamer: used for one operation whenever the document has no
// streamer attached; never registered.
class TDefaultStreamer : public TCustomStreamer {
 public:
  using TCustomStreamer::TCustomStreamer;
  // Reads Source from its start, inflates it when compressed, loads the tree, then sets
  // the page format's resolution to the screen's.
  void LoadFromStream(TStream& Source) override;
  // Writes the tree, compresses it when longer than 80 bytes, and appends the bytes to
  // Target at its position.
  void SaveToStream(TStream& Target) override;
};

// What a native stream may hold for each node a load may build, besides the bytes of its
// strings, streams and tab stops, which the content decides and which widen the limit as
// they are read: the writer's largest record (a paragraph, with its entries' heads) takes
// at most 69 bytes. A stream past it is refused as too large while it inflates, before a
// stream of nothing but empty records costs seconds.
constexpr int64_t NativeBytesPerNode = 80;
// The most inflated bytes a load of at most MaxNodes nodes reads, strings, streams and tab
// stops not counted: MaxNodes and the root at NativeBytesPerNode, and the room the reader
// inflates ahead of what it has read.
int64_t MaxNativeStreamBytes(int64_t MaxNodes);

// Registers every storable node class by name (the content classes and TZirkDocument).
// Safe to call more than once; a document does it when it is made.
void RegisterDocumentClasses();

// Rebuilds Doc's tree from the uncompressed native stream in its packer, trusting
// nothing: the first record must be the root (level 0, Doc's own class or TDocument),
// later levels lie in 1 to last + 1, only the nine content classes are accepted below the
// root, and only where they belong (blocks under the root and in cells, rows in tables,
// cells in rows, inline items in paragraphs). A malformed stream raises EPackerError with
// the byte offset of the record; the nodes read so far stay. With Drops, adds to it what
// TZirkDocument::Normalize would take out of the tree (see NormalizeDrops).
void LoadNativeTree(TDocument& Doc, int64_t* Drops = nullptr);

// LoadNativeTree over a native stream held in Bytes, compressed or not: compressed bytes
// are inflated a window at a time as the tree is read, as a file's are, never whole.
// Bytes that do not inflate raise EDecompressionError, also where the tree went wrong
// first; inflating past TMemoryDataPacker::MaxInflatedSize raises EInflatedTooLarge.
void LoadNativeTree(TDocument& Doc, std::string_view Bytes);

}  // namespace zirk
