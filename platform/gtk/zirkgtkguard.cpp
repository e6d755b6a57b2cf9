#include "platform/gtk/zirkgtkguard.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

namespace zirk {

namespace {

void ShowErrorBox(const std::string& Message) {
  std::fprintf(stderr, "%s\n", Message.c_str());
  if (!gdk_display_get_default()) return;
  GtkWidget* Box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                          Message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(Box), "OK", GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(Box));
  gtk_widget_destroy(Box);
}

TErrorReporter& Reporter() {
  static TErrorReporter Current;
  return Current;
}

}  // namespace

TErrorReporter SetErrorReporter(TErrorReporter Value) {
  TErrorReporter Old = std::move(Reporter());
  Reporter() = std::move(Value);
  return Old;
}

void ReportError(const std::string& Message) noexcept {
  try {
    if (Reporter()) Reporter()(Message);
    else ShowErrorBox(Message);
  } catch (...) {
    // A reporter that fails has nowhere left to report to.
    std::fprintf(stderr, "%s\n", Message.c_str());
  }
}

bool GuardCall(const std::function<void()>& Work) noexcept {
  try {
    Work();
    return true;
  } catch (const std::exception& E) {
    ReportError(E.what());
  } catch (...) {
    ReportError("Unknown error");
  }
  return false;
}

}  // namespace zirk
