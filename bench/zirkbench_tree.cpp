// Where a loaded document's memory goes: node storage by class and the heap blocks the
// nodes own, by kind. Prints on standard error.
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "model/edit/zirkdocument.h"
#include "model/layout/zirkrendering.h"
#include "model/tree/zirkcontainers.h"

namespace zirk::bench {
namespace {

// What a heap block of Bytes takes from the allocator, its header included.
size_t HeapBlock(const void* Block) { return Block ? malloc_usable_size(const_cast<void*>(Block)) + sizeof(size_t) : 0; }

// Node storage rounds to 8 bytes.
size_t NodeBytes(size_t Size) { return (Size + 7) / 8 * 8; }

struct TTally {
  size_t Count = 0;
  size_t Bytes = 0;
  void Add(size_t B) {
    ++Count;
    Bytes += B;
  }
};

// Node storage by class and the heap blocks the nodes own, by kind.
void Report(TZirkDocument& Doc) {
  const struct mallinfo2 heap = mallinfo2();
  std::map<std::string, TTally> nodes;
  std::map<std::string, TTally> blocks;
  size_t textUnits = 0, textSlack = 0, listSlack = 0;
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
    nodes[n->ClassName()].Add(NodeBytes(n->ClassType() == TTextItem::StaticClass() ? sizeof(TTextItem)
                                        : n->ClassType() == TParagraph::StaticClass() ? sizeof(TParagraph)
                                        : n->ClassType() == TTableCell::StaticClass() ? sizeof(TTableCell)
                                        : n->ClassType() == TTable::StaticClass()     ? sizeof(TTable)
                                        : n->ClassType() == TWhiteSpace::StaticClass() ? sizeof(TWhiteSpace)
                                        : n->ClassType() == TImageItem::StaticClass()  ? sizeof(TImageItem)
                                                                                       : sizeof(TContainer)));
    if (const size_t list = n->Children().BlockSize()) {
      blocks["child lists"].Add(list);
      listSlack += list - (8 + sizeof(TNode*) * static_cast<size_t>(n->ChildCount()));
    }
    if (n->Name.size() > 15) blocks["long names"].Add(HeapBlock(n->Name.data()));
    if (auto* item = NodeAs<TSourceItem>(n); item && !item->Extensions.empty()) {
      const AnsiString& ext = item->Extensions.str();
      // An entry of the table they are kept in: its block (links, key, string) and bucket.
      const size_t entry = (2 * sizeof(void*) + sizeof(AnsiString) + sizeof(size_t) + 15) / 16 * 16 + sizeof(void*);
      blocks["extensions"].Add(entry + (ext.capacity() > 15 ? HeapBlock(ext.data()) : 0));
    }
    if (auto* run = NodeAs<TTextItem>(n)) {
      const std::u16string_view text = run->GetText();
      textUnits += text.size();
      // A loaded text longer than fits inside the run has a block of its own: whole
      // granules of node storage, or a heap block when too large for that.
      if (text.size() > TRunText::InsideUnits) {
        const size_t granules = (text.size() * 2 + NodeAlignment - 1) / NodeAlignment * NodeAlignment;
        const bool inSlab = granules <= 1024;
        const size_t block = inSlab ? granules : HeapBlock(text.data());
        blocks["run text"].Add(block);
        textSlack += block - (inSlab ? 0 : sizeof(size_t)) - 2 * text.size();
      }
      if (run->Wrap.Wraps.capacity() > 1) blocks["wrap lines"].Add(HeapBlock(run->Wrap.Wraps.data()));
      if (run->Wrap.Reuse) blocks["line reuse"].Add(HeapBlock(run->Wrap.Reuse.get()));
    }
    if (auto* para = NodeAs<TParagraph>(n); para && para->TabStops)
      blocks["tab stops"].Add(HeapBlock(&*para->TabStops) + HeapBlock(para->TabStops->data()));
  }
  const double mb = 1024.0 * 1024.0;
  size_t nodeTotal = 0, blockTotal = 0;
  std::fprintf(stderr, "%-14s %10s %8s %10s\n", "node storage", "count", "bytes", "MB");
  for (const auto& [name, t] : nodes) {
    std::fprintf(stderr, "%-14s %10zu %8zu %10.2f\n", name.c_str(), t.Count, t.Count ? t.Bytes / t.Count : 0,
                 t.Bytes / mb);
    nodeTotal += t.Bytes;
  }
  std::fprintf(stderr, "%-14s %10s %8s %10s\n", "heap blocks", "count", "average", "MB");
  for (const auto& [name, t] : blocks) {
    std::fprintf(stderr, "%-14s %10zu %8zu %10.2f\n", name.c_str(), t.Count, t.Count ? t.Bytes / t.Count : 0,
                 t.Bytes / mb);
    blockTotal += t.Bytes;
  }
  std::fprintf(stderr,
               "nodes %.2f MB, their heap blocks %.2f MB, text %zu units; heap in use %.2f MB\nroom beyond the exact "
               "size: run text %.2f MB, child lists %.2f MB\nheap free but kept %.2f MB, mapped blocks %.2f MB\n",
               nodeTotal / mb, blockTotal / mb, textUnits, heap.uordblks / mb, textSlack / mb, listSlack / mb,
               heap.fordblks / mb, heap.hblkhd / mb);
  // In millions of bytes, as the size message says them.
  std::fprintf(stderr, "the size limit counts %.1f of its %.1f million bytes\n", static_cast<double>(TreeBytes(Doc)) / 1e6,
               static_cast<double>(TNodeBudget::BytesOf(Doc.MaxLoadNodes)) / 1e6);
}

}  // namespace

int TreeCommand(const std::vector<std::string>& Args) {
  const long before = ResidentKb();
  TZirkDocument doc;
  Load(doc, Args[0]);
  std::fprintf(stderr, "loaded: resident memory +%.1f MB, at its peak during the load +%.1f MB\n",
               (ResidentKb() - before) / 1024.0, (PeakRssKb() - before) / 1024.0);
  Report(doc);
  // The lines and reuse records a layout pass adds to the runs.
  if (auto* renderer = dynamic_cast<TDefaultRenderer*>(doc.Renderer.get())) {
    renderer->FormatDocument();
    std::fprintf(stderr, "laid out: resident memory +%.1f MB\n", (ResidentKb() - before) / 1024.0);
    std::fprintf(stderr, "the layout's block marks, mapped apart from the heap: %.2f MB\n",
                 static_cast<double>(renderer->MappedMarkBytes()) / (1024.0 * 1024.0));
    Report(doc);
  }
  // The control tidies what it opens: runs of one font join, which the limit allows for.
  doc.Normalize();
  std::fprintf(stderr, "tidied as the control opens it: the size limit counts %.1f million bytes\n",
               static_cast<double>(TreeBytes(doc)) / 1e6);
  return 0;
}

}  // namespace zirk::bench
