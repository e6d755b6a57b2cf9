// The painting benchmark: a document in the editing control on a window-less host, painted
// into an image surface of the size of a usual editor view.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "control/zirkcontrol.h"
#include "model/base/zirkutf.h"
#include "tests/fakes/zirkfakehost.h"

namespace zirk::bench {
namespace {

constexpr int kViewWidth = 775;
constexpr int kViewHeight = 754;

struct TSamples {
  std::vector<double> Ms;
  template <class Fn>
  void Add(Fn&& F) {
    const auto start = std::chrono::steady_clock::now();
    F();
    Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  void Print(const char* What) {
    std::sort(Ms.begin(), Ms.end());
    const double median = Ms.empty() ? 0 : Ms[Ms.size() / 2];
    const double worst = Ms.empty() ? 0 : Ms.back();
    std::printf("  %-44s %4zu runs, median %.3f ms, worst %.3f ms\n", What, Ms.size(), median, worst);
  }
};

// A run in the middle of the view, for typing into: in the first block that starts below
// the view's top third, or else in the block that reaches over it (a long paragraph).
TTextItem* RunInView(TCustomZirkControl& Control) {
  TZirkDocument& doc = *Control.Document;
  const int top = Control.VertPosition() + kViewHeight / 3;
  TNode* over = nullptr;
  const auto runIn = [](TNode* Block) -> TTextItem* {
    for (TNode* m = Block; m; m = m->NextNodeWithin(Block))
      if (auto* run = NodeAs<TTextItem>(m); run && TextLength(*run) > 4) return run;
    return nullptr;
  };
  for (TNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
    auto* c = NodeAs<TContainer>(n);
    if (!c) continue;
    if (c->StartY < top) {
      over = n;
      continue;
    }
    if (TTextItem* run = runIn(n)) return run;
  }
  return over ? runIn(over) : nullptr;
}

}  // namespace

int PaintCommand(const std::vector<std::string>& Args) {
  fakes::TFakeHost host(kViewWidth, kViewHeight);
  TZirkControl control(host);
  // As a window opens a file: loaded before it is shown, then sized and painted.
  host.Visible = false;
  const int64_t layouts = control.Document->Renderer->Layouts;
  const auto start = std::chrono::steady_clock::now();
  control.LoadFromFile(Utf8ToWide(Args[0]), true);
  host.Visible = true;
  host.Resize(kViewWidth, kViewHeight);
  host.PaintAll();
  const double firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  TZirkDocument& doc = *control.Document;
  std::printf("  load to first frame: %.1f ms, %lld layouts\n", firstFrameMs,
              static_cast<long long>(doc.Renderer->Layouts - layouts));
  // Mouse motions over the view before the rest is placed: each reads only the view.
  if (doc.Renderer->Unplaced()) {
    TSamples motion;
    for (int i = 0; i < 20; ++i) motion.Add([&] { host.Events->HostMouseMove(0, 200 + i * 10, 300 + i * 5); });
    motion.Print("mouse motion while the rest is placed");
  }
  // What the first frame left unplaced is placed by the ticks the main loop delivers next;
  // the figures below are those of the whole document placed.
  const auto placing = std::chrono::steady_clock::now();
  int ticks = 0;
  for (; doc.Renderer->Unplaced() && control.PlaceTimer && control.PlaceTimer->Enabled(); ++ticks)
    static_cast<fakes::TFakeTimer*>(control.PlaceTimer.get())->Fire();
  std::printf("  the rest placed after it: %.1f ms in %d ticks\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - placing).count(), ticks);
  const int range = control.VertScrollInfo.Max - static_cast<int>(control.VertScrollInfo.Page);
  std::printf("paint %s (%d pages, %d blocks, view %d x %d)\n", Args[0].c_str(), doc.PageCount, doc.ChildCount(),
              kViewWidth, kViewHeight);

  const struct {
    const char* Name;
    int Pos;
  } places[] = {{"full repaint at the top", 0}, {"full repaint in the middle", range / 2},
                {"full repaint at the end", range}};
  for (const auto& p : places) {
    control.SetVertPosition(p.Pos);
    host.PaintAll();
    TSamples s;
    for (int i = 0; i < 100; ++i) s.Add([&] { host.PaintAll(); });
    s.Print(p.Name);
  }

  // Typed characters: the text input handler, the command and the band repaint.
  control.SetVertPosition(range / 2);
  host.PaintAll();
  if (TTextItem* run = RunInView(control)) {
    doc.Caret->SetPosition(run, TextLength(*run) / 2, -1);
    control.CaretMoved();
    TSamples band, full;
    for (int i = 0; i < 300; ++i) {
      const int before = host.Paints;
      TSamples one;
      one.Add([&] {
        host.Events->HostTextInput(i % 7 == 6 ? " " : "x");
        host.Update();
      });
      const bool whole = !host.PaintClips.empty() && host.Paints > before &&
                         host.PaintClips.back() == TRect{0, 0, kViewWidth, kViewHeight};
      (whole ? full : band).Ms.push_back(one.Ms.front());
    }
    band.Print("typed character, band repaint");
    full.Print("typed character, whole view repainted");
    TSamples all = band;
    all.Ms.insert(all.Ms.end(), full.Ms.begin(), full.Ms.end());
    all.Print("typed character, all");
  }

  // Page Down from the top to the end, each with its repaint.
  control.SetVertPosition(0);
  host.PaintAll();
  TSamples pages;
  for (int i = 0; i < 200 && control.VertPosition() < range; ++i)
    pages.Add([&] {
      host.Events->HostKeyDown(VK_NEXT, 0);
      host.Update();
    });
  pages.Print("Page Down with its repaint");

  // Resizes of the window after loading and after a key: in page layout the page keeps
  // its size and nothing is laid out again; in web layout the page follows the width.
  const auto resizes = [&](const char* What) {
    TSamples s;
    for (int i = 0; i < 10; ++i) s.Add([&] { host.Resize(kViewWidth - 40 + (i % 2) * 40, kViewHeight); });
    host.Resize(kViewWidth, kViewHeight);
    s.Print(What);
  };
  control.LoadFromFile(Utf8ToWide(Args[0]), true);
  host.PaintAll();
  resizes("resize after loading");
  control.SetVertPosition(0);
  host.PaintAll();
  if (TTextItem* run = RunInView(control)) {
    doc.Caret->SetPosition(run, TextLength(*run) / 2, -1);
    control.CaretMoved();
    host.Events->HostTextInput("x");
    host.Update();
    resizes("resize after a key");
  }

  // Another, small file opened while the rest of this one is still being placed. The
  // control starts from the small file, idle, as a user opens one file after another.
  const std::filesystem::path small = std::filesystem::temp_directory_path() / "zirkbench_small.txt";
  std::ofstream(small) << "A small file.\nOf two lines.\n";
  control.LoadFromFile(Utf8ToWide(small.string()), true);
  host.PaintAll();
  for (int i = 0; i < 100000 && control.PlaceTimer && control.PlaceTimer->Enabled(); ++i)
    static_cast<fakes::TFakeTimer*>(control.PlaceTimer.get())->Fire();
  TSamples open;
  for (int i = 0; i < 5; ++i) {
    control.LoadFromFile(Utf8ToWide(Args[0]), true);
    host.PaintAll();
    if (!doc.Renderer->Unplaced()) break;
    open.Add([&] {
      control.LoadFromFile(Utf8ToWide(small.string()), true);
      host.PaintAll();
    });
  }
  std::filesystem::remove(small);
  open.Print("small file opened while the rest is placed");
  return 0;
}

}  // namespace zirk::bench
