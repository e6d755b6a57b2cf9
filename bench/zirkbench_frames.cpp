// The window benchmark: the editing control in a real GTK window through the GTK host, and a
// plain GtkTextView with the same text in the same run. For each: how often an idle window
// with the caret in view paints, the processor time it spends meanwhile, and the time from
// a key sent through the X server to the end of the frame that painted it, read on the
// window's frame clock. Needs a display (run it under xvfb-run).
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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
constexpr int kIdleSeconds = 5;
constexpr int kKeys = 80;

double NowMs() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

double ProcessorMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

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
    if (S->DrawnSinceKey && S->PaintedAt == 0) S->PaintedAt = NowMs();
  }
};

struct TFigures {
  double FramesPerSecond = 0;
  double ProcessorMsPer10s = 0;
  std::vector<double> KeyMs;
};

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

TFigures Measure(TSubject& S) {
  GtkWidget* w = S.Window;
  gtk_window_set_default_size(GTK_WINDOW(w), kWidth, kHeight);
  gtk_window_move(GTK_WINDOW(w), 0, 0);
  g_signal_connect_after(w, "draw", G_CALLBACK(&TSubject::OnDraw), &S);
  // On the window, which sees a key before it goes to the focus widget (whose handler may
  // end the emission).
  g_signal_connect(w, "key-press-event", G_CALLBACK(&TSubject::OnKey), &S);
  gtk_widget_show(w);
  if (!PumpUntil([&] { return gtk_widget_get_mapped(w) && S.Draws > 0; }, 10000))
    throw std::runtime_error(std::string(S.Name) + ": the window did not show");
  g_signal_connect(gtk_widget_get_frame_clock(w), "after-paint", G_CALLBACK(&TSubject::OnAfterPaint), &S);

  // Focus as a user gives it without a window manager: a click into the text.
  GdkWindow* gw = gtk_widget_get_window(S.Focus);
  gtk_window_present(GTK_WINDOW(w));
  gdk_test_simulate_button(gw, gtk_widget_get_allocated_width(S.Focus) / 2, 200, 1, GdkModifierType(0),
                           GDK_BUTTON_PRESS);
  gdk_test_simulate_button(gw, gtk_widget_get_allocated_width(S.Focus) / 2, 200, 1, GDK_BUTTON1_MASK,
                           GDK_BUTTON_RELEASE);
  if (!PumpUntil([&] { return gtk_widget_has_focus(S.Focus) && gtk_window_is_active(GTK_WINDOW(w)); }, 10000))
    throw std::runtime_error(std::string(S.Name) + ": the window got no focus");
  PumpFor(1000);

  TFigures f;
  const long draws = S.Draws;
  const double cpu = ProcessorMs(), start = NowMs();
  PumpFor(kIdleSeconds * 1000.0);
  const double seconds = (NowMs() - start) / 1000.0;
  f.FramesPerSecond = static_cast<double>(S.Draws - draws) / seconds;
  f.ProcessorMsPer10s = (ProcessorMs() - cpu) / seconds * 10.0;

  // Keys at varied moments between frames: the wait before each steps through 20 to 57 ms.
  for (int i = 0; i < kKeys; ++i) {
    PumpFor(20 + (i * 7) % 38);
    S.KeySeen = S.DrawnSinceKey = false;
    S.PaintedAt = 0;
    const double sent = NowMs();
    SendKey(XK_x, true);
    if (!PumpUntil([&] { return S.PaintedAt != 0; }, 5000))
      throw std::runtime_error(std::string(S.Name) + ": a key was never painted (" +
                               (S.KeySeen ? "it arrived, no frame followed" : "it never arrived") + ")");
    f.KeyMs.push_back(S.PaintedAt - sent);
    SendKey(XK_x, false);
  }
  PumpFor(50);
  if (S.Keep) gtk_container_remove(GTK_CONTAINER(w), S.Keep);
  gtk_widget_destroy(w);
  PumpFor(50);
  return f;
}

void Print(const char* Name, const TFigures& F) {
  std::vector<double> k = F.KeyMs;
  std::sort(k.begin(), k.end());
  std::printf("  %-12s idle: %5.1f frames/s, %6.1f ms processor per 10 s; key to painted frame: median %.2f ms, "
              "worst %.2f ms (%zu keys)\n",
              Name, F.FramesPerSecond, F.ProcessorMsPer10s, Median(k), k.empty() ? 0.0 : k.back(), k.size());
}

}  // namespace

int FramesCommand(const std::vector<std::string>& Args) {
  if (!InitGtk()) throw std::runtime_error("no display (run it under xvfb-run)");

  TFigures control;
  std::string text;
  {
    TGtkControlHost host;
    TZirkControl editor(host);
    editor.LoadFromFile(Utf8ToWide(Args[0]), true);
    text = WideToUtf8(GetPlainText(*editor.Document));
    TSubject s{"control"};
    s.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    s.Keep = static_cast<GtkWidget*>(host.Widget());
    gtk_container_add(GTK_CONTAINER(s.Window), s.Keep);
    GList* children = gtk_container_get_children(GTK_CONTAINER(host.Widget()));
    for (GList* c = children; c; c = c->next)
      if (GTK_IS_DRAWING_AREA(c->data)) s.Focus = GTK_WIDGET(c->data);
    g_list_free(children);
    if (!s.Focus) throw std::runtime_error("the host holds no drawing area");
    control = Measure(s);
  }

  TSubject s{"GtkTextView"};
  s.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  s.Focus = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(s.Focus), GTK_WRAP_WORD_CHAR);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(s.Focus)), text.c_str(),
                           static_cast<gint>(text.size()));
  gtk_container_add(GTK_CONTAINER(scroll), s.Focus);
  gtk_container_add(GTK_CONTAINER(s.Window), scroll);
  gtk_widget_show_all(scroll);
  const TFigures view = Measure(s);

  std::printf("frames %s (%zu bytes of text, window %d x %d)\n", Args[0].c_str(), text.size(), kWidth, kHeight);
  Print("control", control);
  Print("GtkTextView", view);
  return 0;
}

}  // namespace zirk::bench
