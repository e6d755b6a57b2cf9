/*
 * GuardCall catches what a piece of work throws and hands the message to ReportError, which calls
 * the installed reporter or, with none installed, a modal message box. The reporter is kept in a
 * function-local static, so it exists on first use.
 */
#include "platform/gtk/zirkgtkguard.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

namespace zirk {

namespace {

TErrorReporter& Reporter() {
  static TErrorReporter Current;
  return Current;
}

}  // namespace

TErrorReporter SetErrorReporter(TErrorReporter Value) {
  // The previous reporter is moved out before the new one goes in, so the caller gets it back,
  // empty if none was installed.
  TErrorReporter Old = std::move(Reporter());
  Reporter() = std::move(Value);
  return Old;
}

void ReportError(const std::string& Message) noexcept {
  try {
    if (Reporter()) Reporter()(Message);
    else ShowMessageBox(Message, true);
  } catch (...) {
    // A reporter that fails has nowhere left to report to.
    std::fprintf(stderr, "%s\n", Message.c_str());
  }
}

void ShowMessageBox(const std::string& Text, bool IsError, void* Widget) {
  if (IsError) std::fprintf(stderr, "%s\n", Text.c_str());
  // With no display, only an error leaves a trace, on standard error.
  if (!gdk_display_get_default()) return;
  GtkWindow* Parent = nullptr;
  if (Widget) {
    GtkWidget* Top = gtk_widget_get_toplevel(GTK_WIDGET(Widget));
    // A widget not yet inside a window gives an unparented box.
    if (gtk_widget_is_toplevel(Top)) Parent = GTK_WINDOW(Top);
  }
  GtkWidget* Box = gtk_message_dialog_new(Parent, GTK_DIALOG_MODAL, IsError ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", Text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(Box), "OK", GTK_RESPONSE_OK);
  // Runs a nested main loop until the box is closed.
  gtk_dialog_run(GTK_DIALOG(Box));
  gtk_widget_destroy(Box);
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
