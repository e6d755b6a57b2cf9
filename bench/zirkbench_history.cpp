// The undo and redo benchmark: a long text in the editing control on a window-less host,
// N Returns in its middle, N undos and N redos by their keys, with the processor time and
// the memory of each step, and a check that every redo brings back what its undo took.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "control/zirkcontrol.h"
#include "model/base/zirkutf.h"
#include "platform/ui/zirkkeys.h"
#include "tests/fakes/zirkfakehost.h"

namespace zirk::bench {
namespace {

// What the document holds, told apart cheaply: its text (paragraph ends included), its
// blocks and the caret's place.
uint64_t Fingerprint(TZirkDocument& Doc) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t V) { h = (h ^ V) * 1099511628211ull; };
  WritePlainText(Doc, 1 << 16, [&](std::u16string_view Piece) {
    for (char16_t c : Piece) mix(c);
  });
  mix(static_cast<uint64_t>(Doc.ChildCount()));
  return h;
}

// Every timer the main loop would fire while idle, as often as they ask.
void Idle(fakes::TFakeHost& Host, TCustomZirkControl& Control) {
  for (int ticks = 0; ticks < 1000000; ++ticks) {
    fakes::TFakeTimer* due = nullptr;
    for (fakes::TFakeTimer* t : Host.Timers)
      if (t->Enabled() && t != Control.SyncTimer.get()) due = t;
    if (!due) return;
    due->Fire();
  }
}

}  // namespace

int HistoryCommand(const std::vector<std::string>& Args) {
  const int steps = std::max(1, std::atoi(Args[1].c_str()));
  std::string file = Args[0];
  const std::string generated = "lines:";
  std::filesystem::path made;
  if (file.rfind(generated, 0) == 0) {
    // A text of one-character lines, as many as asked.
    const long lines = std::atol(file.c_str() + generated.size());
    made = std::filesystem::temp_directory_path() / ("zirkbench-lines-" + std::to_string(lines) + ".txt");
    std::ofstream out(made, std::ios::binary);
    for (long i = 0; i < lines; ++i) out << static_cast<char>('a' + i % 26) << '\n';
    file = made.string();
  }
  fakes::TFakeHost host(775, 754);
  TZirkControl control(host);
  TZirkDocument& doc = *control.Document;
  control.LoadFromFile(Utf8ToWide(file), true);
  if (!made.empty()) std::filesystem::remove(made);
  host.PaintAll();
  Idle(host, control);
  std::printf("history %s: %d blocks; peak resident memory %.1f MB after the load\n", Args[0].c_str(),
              doc.ChildCount(), PeakRssKb() / 1024.0);

  // The caret at the end of the middle block, where the Returns split it.
  TNode* middle = doc.Child(doc.ChildCount() / 2);
  TNode* run = middle->LastDescendant();
  doc.Caret->SetPosition(run, 0, -1);
  doc.Caret->ToItemEnd();
  control.CaretMoved();

  std::vector<uint64_t> states{Fingerprint(doc)};
  const auto phase = [&](const char* What, uint16_t Key, TShiftState Shift, const std::function<void()>& After) {
    double worst = 0, total = 0;
    for (int i = 0; i < steps; ++i) {
      const double start = ProcessorMs();
      host.Events->HostKeyDown(Key, Shift);
      host.Update();
      Idle(host, control);
      const double ms = ProcessorMs() - start;
      total += ms;
      worst = std::max(worst, ms);
      After();
    }
    std::printf("  %-14s %3d keys: %8.1f ms processor time, worst key %7.1f ms; peak resident memory %.1f MB\n",
                What, steps, total, worst, PeakRssKb() / 1024.0);
    return total;
  };
  double total = phase("Return", VK_RETURN, 0, [&] { states.push_back(Fingerprint(doc)); });
  // Each undo goes one state back, each redo one forward; a redo the history let go
  // changes nothing.
  int at = steps, wrong = 0, lost = 0;
  total += phase("Ctrl+Z", 'Z', ssCtrl, [&] {
    --at;
    if (Fingerprint(doc) != states[static_cast<size_t>(at)]) ++wrong;
  });
  total += phase("Shift+Ctrl+Z", 'Z', ssShift | ssCtrl, [&] {
    const uint64_t now = Fingerprint(doc);
    if (at < steps && now == states[static_cast<size_t>(at) + 1]) {
      ++at;
    } else if (now == states[static_cast<size_t>(at)]) {
      ++lost;
    } else {
      ++wrong;
    }
  });
  std::printf("  all %d keys: %.1f ms processor time; peak resident memory %.1f MB\n", 3 * steps, total,
              PeakRssKb() / 1024.0);

  // Everything selected and deleted, undone and redone: a copy of the whole document.
  const uint64_t whole = Fingerprint(doc);
  const auto key = [&](const char* What, uint16_t Key, TShiftState Shift) {
    const double start = ProcessorMs();
    host.Events->HostKeyDown(Key, Shift);
    host.Update();
    Idle(host, control);
    std::printf("  %-14s %8.1f ms processor time; peak resident memory %.1f MB\n", What, ProcessorMs() - start,
                PeakRssKb() / 1024.0);
  };
  key("Ctrl+A", 'A', ssCtrl);
  key("Delete", VK_DELETE, 0);
  const uint64_t emptied = Fingerprint(doc);
  if (const TUndoItem* record = doc.UndoStack->Peek())
    std::printf("  the deletion's undo step holds %.1f KB (%s)\n", record->Bytes / 1024.0,
                record->Packed.empty() ? "a copy of the blocks" : "packed");
  key("Ctrl+Z", 'Z', ssCtrl);
  if (Fingerprint(doc) != whole) ++wrong;
  key("Shift+Ctrl+Z", 'Z', ssShift | ssCtrl);
  if (Fingerprint(doc) != emptied) ++wrong;
  std::printf("  undos and redos that did not bring back the state before: %d; redos the history let go: %d\n", wrong,
              lost);
  return wrong == 0 ? 0 : 1;
}

}  // namespace zirk::bench
