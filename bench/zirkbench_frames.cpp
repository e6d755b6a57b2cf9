// The window benchmark: the editing control in a real GTK window through the GTK host, and a
// plain GtkTextView with the same text in the same face (what "helvetica" 12 resolves to, so
// the machine's own fonts can be compared too) in the same run.
// For each: the first frame of a new process, the time from a key sent through the X server
// to the end of the frame that painted it while words are typed, and how often an idle
// window paints 12 s after the last key (once a GTK caret has stopped blinking), with the
// processor time it spends meanwhile. Frame ends are read on the window's frame clock.
// Needs a display (run it under xvfb-run).
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "control/zirkcontrol.h"
#include "model/base/zirkutf.h"
#include "platform/gtk/zirkgtkhost.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace zirk::bench {
namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
constexpr int kFirstFrameRuns = 5;
constexpr double kIdleAfterMs = 12000;
constexpr double kIdleCountMs = 5000;
// Words with their blanks, typed three times over.
constexpr const char* kWords = "the quick brown fox jumps over the lazy dog and ";
constexpr int kWordRounds = 3;
// The control draws "helvetica" 12; GtkTextView is given the family that resolves to (DejaVu
// Sans under the pinned fonts, the machine's own face under its fonts).
constexpr const char* kControlFont = "helvetica 12";

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

// Runs the main loop, blocking between events, until Done holds or TimeoutMs passed; a
// guard timer wakes the loop so the time-out is seen.
bool PumpUntil(const std::function<bool()>& Done, double TimeoutMs) {
  const double end = NowMs() + TimeoutMs;
  bool expired = false;
  struct TGuard {
    double End;
    bool* Expired;
  } guard{end, &expired};
  const guint source = g_timeout_add(
      100,
      [](gpointer Data) -> gboolean {
        auto* g = static_cast<TGuard*>(Data);
        if (NowMs() >= g->End) *g->Expired = true;
        return G_SOURCE_CONTINUE;
      },
      &guard);
  while (!(Done && Done()) && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(source);
  return Done && Done();
}

void PumpFor(double Ms) { PumpUntil(nullptr, Ms); }

// A key pressed or released through the X server's test extension, as a keyboard would: it
// goes to the window with the input focus.
void SendKey(KeySym Key, bool Press) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, Key), Press ? True : False, CurrentTime);
  XFlush(d);
}

KeySym KeyOf(char C) { return C == ' ' ? XK_space : static_cast<KeySym>(XK_a + (C - 'a')); }

// Overlay scroll bars fade in and out on their own clock, which would paint during the
// measurements; both sides get classic bars. Before GTK starts.
void SetUpGtk() {
  g_setenv("GTK_OVERLAY_SCROLLING", "0", TRUE);
  if (!InitGtk()) throw std::runtime_error("no display (run it under xvfb-run)");
}

// The family a font description resolves to on this machine.
std::string ResolvedFamily(const char* Description) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* asked = pango_font_description_from_string(Description);
  std::string family = "?";
  if (PangoFont* font = pango_font_map_load_font(map, context, asked)) {
    PangoFontDescription* got = pango_font_describe(font);
    family = pango_font_description_get_family(got);
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(asked);
  g_object_unref(context);
  return family;
}

// One window under test and what its frame clock saw.
struct TSubject {
  const char* Name;
  GtkWidget* Window = nullptr;
  GtkWidget* Focus = nullptr;  // the widget that takes the keys
  GtkWidget* Keep = nullptr;   // a child its owner frees, taken out before the window goes
  long Draws = 0;               // paints of the window
  bool KeySeen = false;         // the key reached the window
  bool DrawnSinceKey = false;   // and the window painted after that
  double PaintedAt = 0;         // end of the frame that painted it
  double FirstFrameAt = 0;      // end of the first frame that painted anything

  static gboolean OnDraw(GtkWidget*, cairo_t*, TSubject* S) {
    ++S->Draws;
    if (S->KeySeen) S->DrawnSinceKey = true;
    return FALSE;
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* Event, TSubject* S) {
    if (Event->type == GDK_KEY_PRESS) S->KeySeen = true;
    return FALSE;
  }
  static void OnAfterPaint(GdkFrameClock*, TSubject* S) {
    if (S->FirstFrameAt == 0 && S->Draws > 0) S->FirstFrameAt = NowMs();
    if (S->DrawnSinceKey && S->PaintedAt == 0) S->PaintedAt = NowMs();
  }

  // Sized, watched and shown; returns once the first frame is painted.
  void Show() {
    gtk_window_set_default_size(GTK_WINDOW(Window), kWidth, kHeight);
    gtk_window_move(GTK_WINDOW(Window), 0, 0);
    g_signal_connect_after(Window, "draw", G_CALLBACK(&TSubject::OnDraw), this);
    // On the window, which sees a key before it goes to the focus widget (whose handler may
    // end the emission).
    g_signal_connect(Window, "key-press-event", G_CALLBACK(&TSubject::OnKey), this);
    gtk_widget_realize(Window);
    g_signal_connect(gtk_widget_get_frame_clock(Window), "after-paint", G_CALLBACK(&TSubject::OnAfterPaint), this);
    gtk_widget_show(Window);
    if (!PumpUntil([&] { return FirstFrameAt != 0; }, 30000))
      throw std::runtime_error(std::string(Name) + ": the window did not show");
  }

  ~TSubject() {
    if (!Window) return;
    if (Keep) gtk_container_remove(GTK_CONTAINER(Window), Keep);
    gtk_widget_destroy(Window);
  }
};

// The editing control with FileName loaded, as File, Open does it; in web layout with the
// page an HTML page gets, for a text file.
struct TControlSide {
  TGtkControlHost Host;
  TZirkControl Editor{Host};
  TSubject S{"control"};

  TControlSide(const std::string& FileName, bool Web) {
    Editor.LoadFromFile(Utf8ToWide(FileName), false);
    if (Web) {
      TSheetInfo& sheet = *Editor.Document->SheetInfo;
      sheet.WebLayout = 1;
      sheet.LeftMargin = sheet.TopMargin = sheet.RightMargin = sheet.BottomMargin = 10;
      sheet.PageWidth = 0;
    }
    Editor.ResetView();
    S.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    S.Keep = static_cast<GtkWidget*>(Host.Widget());
    gtk_container_add(GTK_CONTAINER(S.Window), S.Keep);
    GList* children = gtk_container_get_children(GTK_CONTAINER(Host.Widget()));
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_DRAWING_AREA(c->data)) S.Focus = GTK_WIDGET(c->data);
    g_list_free(children);
    if (!S.Focus) throw std::runtime_error("the host holds no drawing area");
  }
};

// A GtkTextView wrapping words, in a scrolled window, with Text in the control's face at 12 points.
struct TTextViewSide {
  TSubject S{"GtkTextView"};

  explicit TTextViewSide(const std::string& Text) {
    S.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
    S.Focus = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(S.Focus), GTK_WRAP_WORD_CHAR);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "textview { font: 12pt \"" + ResolvedFamily(kControlFont) + "\"; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(S.Focus), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(S.Focus)), Text.c_str(),
                             static_cast<gint>(Text.size()));
    gtk_container_add(GTK_CONTAINER(scroll), S.Focus);
    gtk_container_add(GTK_CONTAINER(S.Window), scroll);
    gtk_widget_show_all(scroll);
  }

  std::string Font() const {
    char* s = pango_font_description_to_string(pango_context_get_font_description(gtk_widget_get_pango_context(S.Focus)));
    std::string out = s;
    g_free(s);
    return out;
  }

  // GtkTextView lays out the lines out of view in idle time; typing starts once it has
  // finished, when the scrollable height stops changing.
  void WaitForLayout() {
    GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(S.Focus));
    double upper = -1, since = NowMs();
    PumpUntil(
        [&] {
          if (gtk_adjustment_get_upper(v) != upper) {
            upper = gtk_adjustment_get_upper(v);
            since = NowMs();
          }
          return NowMs() - since > 1000;
        },
        60000);
  }
};

struct TFigures {
  std::vector<double> FirstFrameMs;
  std::vector<double> KeyMs;
  double PaintsPerKey = 0;  // while typing, a second paint of a key would show here
  double IdleFramesPerSecond = 0;
  double IdleProcessorMsPer10s = 0;
};

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const size_t i = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size() - 1) + 0.5));
  return V[i];
}

// Focus as a user gives it without a window manager: a click into the text. Then words
// typed key by key, and the idle window once everything has settled.
void TypeAndIdle(TSubject& S, TFigures& F) {
  GtkWidget* w = S.Window;
  GdkWindow* gw = gtk_widget_get_window(S.Focus);
  gtk_window_present(GTK_WINDOW(w));
  gdk_test_simulate_button(gw, gtk_widget_get_allocated_width(S.Focus) / 2, 200, 1, GdkModifierType(0),
                           GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gw, gtk_widget_get_allocated_width(S.Focus) / 2, 200, 1, GDK_BUTTON1_MASK,
                           GDK_BUTTON_RELEASE);
  if (!PumpUntil([&] { return gtk_widget_has_focus(S.Focus) && gtk_window_is_active(GTK_WINDOW(w)); }, 10000))
    throw std::runtime_error(std::string(S.Name) + ": the window got no focus");
  PumpFor(1000);

  // Keys at varied moments between frames: the wait before each steps through 20 to 57 ms.
  const std::string words = kWords;
  const long typingDraws = S.Draws;
  for (int i = 0; i < kWordRounds * static_cast<int>(words.size()); ++i) {
    PumpFor(20 + (i * 7) % 38);
    S.KeySeen = S.DrawnSinceKey = false;
    S.PaintedAt = 0;
    const KeySym key = KeyOf(words[static_cast<size_t>(i) % words.size()]);
    const double sent = NowMs();
    SendKey(key, true);
    if (!PumpUntil([&] { return S.PaintedAt != 0; }, 5000))
      throw std::runtime_error(std::string(S.Name) + ": a key was never painted (" +
                               (S.KeySeen ? "it arrived, no frame followed" : "it never arrived") + ")");
    F.KeyMs.push_back(S.PaintedAt - sent);
    SendKey(key, false);
  }

  F.PaintsPerKey = static_cast<double>(S.Draws - typingDraws) / static_cast<double>(F.KeyMs.size());

  PumpFor(kIdleAfterMs);
  const long draws = S.Draws;
  const double cpu = ProcessorMs(), start = NowMs();
  PumpFor(kIdleCountMs);
  const double seconds = (NowMs() - start) / 1000.0;
  F.IdleFramesPerSecond = static_cast<double>(S.Draws - draws) / seconds;
  F.IdleProcessorMsPer10s = (ProcessorMs() - cpu) / seconds * 10.0;
}

std::string ReadFile(const std::string& Path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(Path.c_str(), &data, &size, nullptr)) throw std::runtime_error("cannot read " + Path);
  std::string out(data, size);
  g_free(data);
  return out;
}

// Plain text of about Megabytes million bytes, as a book's text file has it: paragraphs of
// 40 to 1,200 characters of lower-case words, broken into lines of at most 72, a blank line
// after each; the same for every run.
std::string GeneratedText(double Megabytes) {
  static const char* const words[] = {"the", "layout", "of", "a", "window", "places", "every", "line", "and",
                                      "paragraph", "when", "text", "is", "typed", "into", "document", "pages",
                                      "follow", "width", "scroll", "frame", "painted", "quickly", "while"};
  const size_t target = static_cast<size_t>(std::max(Megabytes, 0.001) * 1e6);
  std::string out;
  out.reserve(target + 1300);
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFu; };
  while (out.size() < target) {
    const size_t length = 40 + next() % 1160, start = out.size();
    size_t lineStart = start;
    while (out.size() - start < length) {
      const std::string word = words[next() % (sizeof words / sizeof *words)];
      if (out.size() - lineStart + word.size() > 72) {
        out.back() = '\n';
        lineStart = out.size();
      }
      out += word;
      out += ' ';
    }
    out.back() = '\n';
    out += '\n';
  }
  return out;
}

// A temporary file holding Text, removed when it goes.
struct TTempFile {
  std::string Path;
  TTempFile(const char* Pattern, const std::string& Text) {
    gchar* name = nullptr;
    const gint fd = g_file_open_tmp(Pattern, &name, nullptr);
    if (fd < 0) throw std::runtime_error("cannot write a temporary file");
    close(fd);
    Path = name;
    g_free(name);
    if (!g_file_set_contents(Path.c_str(), Text.c_str(), static_cast<gssize>(Text.size()), nullptr))
      throw std::runtime_error("cannot write " + Path);
  }
  ~TTempFile() { unlink(Path.c_str()); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
};

// "[web:]FILE" or "[web:]text:MB": the file, or a generated text of MB megabytes, and whether
// the control shows it in web layout.
struct TFramesSource {
  bool Web = false;
  std::string File;
  std::unique_ptr<TTempFile> Generated;

  explicit TFramesSource(std::string Arg) {
    const std::string web = "web:", text = "text:";
    Web = Arg.rfind(web, 0) == 0;
    if (Web) Arg.erase(0, web.size());
    if (Arg.rfind(text, 0) == 0) {
      Generated = std::make_unique<TTempFile>("zirkbench-frames-XXXXXX.txt",
                                              GeneratedText(std::atof(Arg.c_str() + text.size())));
      File = Generated->Path;
    } else {
      File = Arg;
    }
  }
};

std::string OwnPath() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), PATH_MAX);
  if (n <= 0) throw std::runtime_error("cannot find the benchmark's own program");
  return std::string(buf.data(), static_cast<size_t>(n));
}

// The first frame of a new process showing Source (a document for the control, a text file
// for GtkTextView): from just before the process starts to the end of that frame.
double FirstFrameInNewProcess(const char* Side, const std::string& Source) {
  const std::string self = OwnPath();
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("first-frame"), const_cast<char*>(Side),
                          const_cast<char*>(Source.c_str()), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const double start = NowMs();
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                                &status, &error);
  if (!ran) {
    const std::string message = error ? error->message : "cannot start";
    if (error) g_error_free(error);
    throw std::runtime_error("first-frame: " + message);
  }
  const std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr) || text.empty())
    throw std::runtime_error(std::string("first-frame ") + Side + " failed");
  return std::strtod(text.c_str(), nullptr) - start;
}

void Print(const char* Name, const std::string& Font, const TFigures& F) {
  std::printf("  %-12s font %s\n", Name, Font.c_str());
  std::printf("  %-12s first frame (new process, %zu runs): best %.1f ms, median %.1f ms\n", Name,
              F.FirstFrameMs.size(), Percentile(F.FirstFrameMs, 0), Percentile(F.FirstFrameMs, 0.5));
  const auto slowest = std::max_element(F.KeyMs.begin(), F.KeyMs.end());
  std::printf("  %-12s words typed, key to painted frame (%zu keys): median %.2f ms, 90th percentile %.2f ms, "
              "slowest %.2f ms (key %td), %.2f paints a key\n",
              Name, F.KeyMs.size(), Percentile(F.KeyMs, 0.5), Percentile(F.KeyMs, 0.9), Percentile(F.KeyMs, 1),
              slowest == F.KeyMs.end() ? 0 : slowest - F.KeyMs.begin() + 1, F.PaintsPerKey);
  // The keys in the order typed, so that a stall at a given key shows.
  std::printf("  %-12s keys:", Name);
  for (double ms : F.KeyMs) std::printf(" %.0f", ms);
  std::printf("\n");
  std::printf("  %-12s idle from %.0f s after the last key: %.2f frames/s, %.1f ms processor per 10 s\n", Name,
              kIdleAfterMs / 1000, F.IdleFramesPerSecond, F.IdleProcessorMsPer10s);
}

}  // namespace

int FirstFrameCommand(const std::vector<std::string>& Args) {
  SetUpGtk();
  const std::string& side = Args[0];
  std::unique_ptr<TControlSide> control;
  std::unique_ptr<TTextViewSide> view;
  TSubject* s = nullptr;
  if (side == "control" || side == "control-web") {
    control = std::make_unique<TControlSide>(Args[1], side == "control-web");
    s = &control->S;
  } else if (side == "textview") {
    view = std::make_unique<TTextViewSide>(ReadFile(Args[1]));
    s = &view->S;
  } else {
    throw std::runtime_error("the side is control or textview, not " + side);
  }
  s->Show();
  std::printf("%.3f\n", s->FirstFrameAt);
  std::fflush(stdout);
  // Leaving at once: tearing a large document down is no part of the figure.
  std::_Exit(0);
}

int FramesCommand(const std::vector<std::string>& Args) {
  SetUpGtk();
  const std::string controlFamily = ResolvedFamily(kControlFont);

  const TFramesSource source(Args[0]);
  TFigures control, view;
  std::string text;
  {
    TControlSide side(source.File, source.Web);
    text = WideToUtf8(GetPlainText(*side.Editor.Document));
    side.S.Show();
    TypeAndIdle(side.S, control);
  }
  PumpFor(50);
  std::string viewFont;
  {
    TTextViewSide side(text);
    side.S.Show();
    viewFont = side.Font();
    side.WaitForLayout();
    TypeAndIdle(side.S, view);
  }
  PumpFor(50);

  // New processes in turn, so that both sides meet the same state of the machine.
  {
    const TTempFile plain("zirkbench-frames-XXXXXX.txt", text);
    for (int i = 0; i < kFirstFrameRuns; ++i) {
      control.FirstFrameMs.push_back(FirstFrameInNewProcess(source.Web ? "control-web" : "control", source.File));
      view.FirstFrameMs.push_back(FirstFrameInNewProcess("textview", plain.Path));
    }
  }

  std::printf("frames %s (%zu bytes of text, window %d x %d, %s)\n", Args[0].c_str(), text.size(), kWidth, kHeight,
              source.Web ? "web layout" : "as loaded");
  Print("control", controlFamily + " 12", control);
  Print("GtkTextView", viewFont, view);
  // Each first frame against the GtkTextView one started right after it.
  std::vector<double> ratios;
  for (size_t i = 0; i < control.FirstFrameMs.size(); ++i)
    ratios.push_back(control.FirstFrameMs[i] / std::max(view.FirstFrameMs[i], 0.001));
  std::printf("  control / GtkTextView: first frame %.2f (median of the pairs; %.2f-%.2f), key median %.2f\n",
              Percentile(ratios, 0.5), Percentile(ratios, 0), Percentile(ratios, 1),
              Percentile(control.KeyMs, 0.5) / std::max(Percentile(view.KeyMs, 0.5), 0.001));
  return 0;
}

}  // namespace zirk::bench
