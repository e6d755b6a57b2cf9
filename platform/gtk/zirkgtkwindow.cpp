#include "platform/gtk/zirkgtkwindow.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/gtk/zirkgtkguard.h"

namespace zirk {

bool RunMainLoopUntil(const std::function<bool()>& Done, int Milliseconds) {
  bool TimedOut = false;
  const guint Source = g_timeout_add(
      static_cast<guint>(Milliseconds > 0 ? Milliseconds : 0),
      [](gpointer Flag) -> gboolean {
        *static_cast<bool*>(Flag) = true;
        return G_SOURCE_REMOVE;
      },
      &TimedOut);
  // Done is asked between events, so a condition that another process brings about (a key
  // that arrives) is seen without a fixed wait; a short tick asks it again when idle.
  const guint Tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool Result = Done && Done();
  while (!Result && !TimedOut) {
    g_main_context_iteration(nullptr, TRUE);
    Result = Done && Done();
  }
  g_source_remove(Tick);
  if (!TimedOut) g_source_remove(Source);
  return Result;
}

void ProcessPendingEvents() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct TGtkWindow::TImpl {
  GtkWidget* Window = nullptr;
  bool Closed = false;

  static gboolean OnDelete(GtkWidget*, GdkEvent*, TImpl* Self) {
    GuardCall([&] { Self->Closed = true; });
    gtk_widget_hide(Self->Window);
    return TRUE;
  }
};

TGtkWindow::TGtkWindow(const std::string& Title, int Width, int Height) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(FImpl->Window);
  gtk_window_set_title(GTK_WINDOW(FImpl->Window), Title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(FImpl->Window), Width, Height);
  g_signal_connect(FImpl->Window, "delete-event", G_CALLBACK(&TImpl::OnDelete), FImpl.get());
}

TGtkWindow::~TGtkWindow() {
  g_signal_handlers_disconnect_by_data(FImpl->Window, FImpl.get());
  gtk_widget_destroy(FImpl->Window);
  g_object_unref(FImpl->Window);
}

void TGtkWindow::SetChild(void* Child) {
  if (GtkWidget* Old = gtk_bin_get_child(GTK_BIN(FImpl->Window))) gtk_container_remove(GTK_CONTAINER(FImpl->Window), Old);
  if (Child) gtk_container_add(GTK_CONTAINER(FImpl->Window), GTK_WIDGET(Child));
}

void TGtkWindow::Show() { gtk_widget_show_all(FImpl->Window); }

void TGtkWindow::Resize(int Width, int Height) {
  // Before the window is shown this is its size to start with; asking the X server for a
  // size it already has would leave GTK waiting for an answer that never comes.
  if (!gtk_widget_get_mapped(FImpl->Window)) gtk_window_set_default_size(GTK_WINDOW(FImpl->Window), Width, Height);
  else gtk_window_resize(GTK_WINDOW(FImpl->Window), Width, Height);
}

void* TGtkWindow::Handle() const { return FImpl->Window; }

bool TGtkWindow::Closed() const { return FImpl->Closed; }

bool TGtkWindow::SaveImage(const std::string& FileName) const {
  GdkWindow* W = gtk_widget_get_window(FImpl->Window);
  if (!W || !gtk_widget_get_mapped(FImpl->Window)) return false;
  GdkPixbuf* Pixels = gdk_pixbuf_get_from_window(W, 0, 0, gdk_window_get_width(W), gdk_window_get_height(W));
  if (!Pixels) return false;
  const gboolean Ok = gdk_pixbuf_save(Pixels, FileName.c_str(), "png", nullptr, nullptr);
  g_object_unref(Pixels);
  return Ok;
}

unsigned long TGtkWindow::XWindowId() const {
  GdkWindow* W = gtk_widget_get_window(FImpl->Window);
  if (!W || !GDK_IS_X11_WINDOW(W)) return 0;
  return gdk_x11_window_get_xid(W);
}

}  // namespace zirk
