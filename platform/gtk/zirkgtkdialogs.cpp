/*
 * Implements the application's dialogs as GTK 3 modal dialogs, each run in its own nested loop by
 * gtk_dialog_run. Each method builds its dialog, hands it to a TDialogOwner so it is destroyed on
 * every return path, runs it and maps the response to its result. The three file choosers share
 * RunChooser, which turns each TFileFilter into a GTK filter whose patterns pass through
 * CaseFreePattern; for pictures it adds a filter for the image formats the pixbuf loaders read.
 * CreateGtkDialogs is how other code gets an instance.
 */
#include "platform/gtk/zirkgtkdialogs.h"

#include <gtk/gtk.h>

namespace zirk {

// For example, "*.pas" becomes "*.[pP][aA][sS]"; digits, wildcards and other characters are kept
// as they are.
std::string CaseFreePattern(const std::string& Pattern) {
  std::string out;
  for (const char c : Pattern) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII letters are bracketed; the bytes of a UTF-8 letter outside ASCII pass through
    // unchanged and still match only their own case.
    if (g_ascii_isalpha(u)) {
      out += '[';
      out += static_cast<char>(g_ascii_tolower(u));
      out += static_cast<char>(g_ascii_toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Frees a dialog however its run ends.
struct TDialogOwner {
  GtkWidget* Dialog;
  ~TDialogOwner() { gtk_widget_destroy(Dialog); }
};

std::string FileNameOf(GtkWidget* Chooser) {
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(Chooser));
  // A null name, when no file is chosen or the choice is not a local path, becomes an empty
  // string, which RunChooser treats as no choice.
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

class TGtkDialogs : public TDialogs {
 public:
  // The parent may be nullptr, and the dialogs then open without a transient parent.
  explicit TGtkDialogs(void* ParentWindow) : FParent(static_cast<GtkWindow*>(ParentWindow)) {}

  std::optional<std::string> OpenFile(const std::vector<TFileFilter>& Filters) override {
    return RunChooser("Open", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", Filters, false);
  }

  std::optional<std::string> SaveFile(const std::vector<TFileFilter>& Filters) override {
    return RunChooser("Save as", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", Filters, false);
  }

  std::optional<std::string> OpenPicture() override {
    // There are no caller filters here; the Pictures flag adds the single filter of loadable image
    // formats.
    return RunChooser("Open picture", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", {}, true);
  }

  std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Value) override {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(Caption.c_str(), FParent,
                                                    static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    TDialogOwner owner{dialog};
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    gtk_box_set_spacing(GTK_BOX(area), 6);
    GtkWidget* label = gtk_label_new(Prompt.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), Value.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 40);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(dialog);
    // Cancel, Escape or closing the window returns the original Value, so the caller sees the text
    // as unchanged.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) != GTK_RESPONSE_OK) return Value;
    // The entry text is copied into the returned string before owner destroys the dialog, because
    // the return value is built before locals are destroyed.
    return gtk_entry_get_text(GTK_ENTRY(entry));
  }

  TSaveChoice AskSaveChanges(const std::string& Text) override {
    GtkWidget* dialog = gtk_message_dialog_new(FParent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", Text.c_str());
    TDialogOwner owner{dialog};
    gtk_window_set_title(GTK_WINDOW(dialog), "Save changes");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Close _without Saving", GTK_RESPONSE_REJECT, "_Cancel",
                           GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    switch (gtk_dialog_run(GTK_DIALOG(dialog))) {
      case GTK_RESPONSE_ACCEPT: return TSaveChoice::Save;
      case GTK_RESPONSE_REJECT: return TSaveChoice::Discard;
      // Cancel, Escape and closing the window from its title bar all end up here, so only an
      // explicit choice saves or discards.
      default: return TSaveChoice::Cancel;
    }
  }

  void ShowMessage(const std::string& Text) override { RunMessage(GTK_MESSAGE_INFO, Text); }
  void ShowError(const std::string& Text) override { RunMessage(GTK_MESSAGE_ERROR, Text); }

 private:
  std::optional<std::string> RunChooser(const char* Title, GtkFileChooserAction Action, const char* AcceptLabel,
                                        const std::vector<TFileFilter>& Filters, bool Pictures) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(Title, FParent, Action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    AcceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
    TDialogOwner owner{dialog};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Local-only means the chosen file always has a local path for FileNameOf to return.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // GTK asks before an existing file is overwritten, so a returned save name has already been
    // confirmed.
    if (Action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const TFileFilter& f : Filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      // For Name "Pascal" with "*.pas" and "*.pp", the label reads "Pascal (*.pas;*.pp)"; the
      // patterns shown keep their case.
      std::string label = f.Name + " (";
      for (size_t i = 0; i < f.Patterns.size(); ++i) {
        label += (i ? ";" : "") + f.Patterns[i];
        gtk_file_filter_add_pattern(filter, CaseFreePattern(f.Patterns[i]).c_str());
      }
      gtk_file_filter_set_name(filter, (label + ")").c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (Pictures) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "Pictures");
      gtk_file_filter_add_pixbuf_formats(filter);
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // Any response but Save or Open, including a closed window, means no file.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    std::string name = FileNameOf(dialog);
    if (name.empty()) return std::nullopt;
    return name;
  }

  void RunMessage(GtkMessageType Kind, const std::string& Text) {
    GtkWidget* dialog = gtk_message_dialog_new(FParent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               Kind, GTK_BUTTONS_OK, "%s", Text.c_str());
    TDialogOwner owner{dialog};
    // The title follows the kind: only error messages are titled "Error".
    gtk_window_set_title(GTK_WINDOW(dialog), Kind == GTK_MESSAGE_ERROR ? "Error" : "Message");
    gtk_dialog_run(GTK_DIALOG(dialog));
  }

  GtkWindow* FParent;
};

}  // namespace

std::unique_ptr<TDialogs> CreateGtkDialogs(void* ParentWindow) { return std::make_unique<TGtkDialogs>(ParentWindow); }

}  // namespace zirk
