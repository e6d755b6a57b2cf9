/*
 * Builds the main window as a vertical column of menu bar, toolbar, ruler and editor slots above a
 * status bar. It turns GTK signals for closing, dropped files, showing and menu activation into
 * the form's callbacks, each run through GuardCall. The destructor disconnects the handlers that
 * carry this pointer before it destroys the window, tying the window's life to the TGtkForm. While
 * the form lives, reported errors appear in its error dialog, and the former reporter returns in
 * the destructor. SetParts fills the slots with widgets made elsewhere, and Show widens the window
 * to the whole toolbar before first showing it.
 */
#include "platform/gtk/zirkgtkform.h"

#include <gtk/gtk.h>

#include <algorithm>

#include <exception>
#include <list>

#include "platform/gtk/zirkgtkdialogs.h"
#include "platform/gtk/zirkgtkguard.h"

namespace zirk {

// Blocks until gtk_main_quit, which the delete-event handler calls once closing is allowed.
void RunGtkLoop() { gtk_main(); }

struct TGtkForm::TImpl {
  TGtkForm* Owner = nullptr;
  GtkWidget* Window = nullptr;
  GtkWidget* MenuBar = nullptr;
  GtkWidget* ToolbarBox = nullptr;
  GtkWidget* RulerBox = nullptr;
  GtkWidget* EditorBox = nullptr;
  GtkWidget* Status = nullptr;
  GtkAccelGroup* Accels = nullptr;
  std::string StatusText;
  std::unique_ptr<TDialogs> Dialogs;
  TErrorReporter FormerReporter;
  // The commands the menu items run; a list, so that their addresses stay put.
  std::list<std::function<void()>> Commands;
};

namespace {

// "&File" becomes "_File"; "&&" stays a plain "&", a plain "_" is doubled.
std::string Mnemonic(const std::string& Caption) {
  std::string out;
  for (size_t i = 0; i < Caption.size(); ++i) {
    // The pair is tested first, so "R&&D" becomes "R&D" and not a mnemonic on the second "&";
    // "Save &As" becomes "Save _As" and "a_b" becomes "a__b".
    if (Caption[i] == '&' && i + 1 < Caption.size() && Caption[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (Caption[i] == '&') {
      out += '_';
    } else if (Caption[i] == '_') {
      out += "__";
    } else {
      out += Caption[i];
    }
  }
  return out;
}

}  // namespace

TGtkForm::TGtkForm() : FImpl(std::make_unique<TImpl>()) {
  TImpl& m = *FImpl;
  m.Owner = this;
  m.Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  m.Accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(m.Window), m.Accels);
  // Closing ends the loop; the window itself goes with this object, after what it holds.
  g_signal_connect(m.Window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer Self) -> gboolean {
                     auto* form = static_cast<TGtkForm*>(Self);
                     // A question that fails (a save that raised) keeps the window.
                     bool close = !form->OnCloseQuery;
                     if (form->OnCloseQuery) GuardCall([&] { close = form->OnCloseQuery(); });
                     if (close) gtk_main_quit();
                     // TRUE stops GTK from destroying the window itself; it stays until the
                     // destructor, even when the loop ends.
                     return TRUE;
                   }),
                   this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(m.Window), column);
  m.MenuBar = gtk_menu_bar_new();
  m.ToolbarBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m.RulerBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m.EditorBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  m.Status = gtk_statusbar_new();
  gtk_widget_set_margin_top(m.Status, 0);
  gtk_widget_set_margin_bottom(m.Status, 0);
  gtk_box_pack_start(GTK_BOX(column), m.MenuBar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), m.ToolbarBox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), m.RulerBox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), m.EditorBox, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), m.Status, FALSE, FALSE, 0);

  // Files dropped anywhere on the window arrive as a URI list.
  static const GtkTargetEntry uriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // GTK_DEST_DEFAULT_ALL lets GTK handle highlighting, accepting and finishing the drop, so only
  // the data needs a handler.
  gtk_drag_dest_set(m.Window, GTK_DEST_DEFAULT_ALL, uriList, 1, GDK_ACTION_COPY);
  g_signal_connect(m.Window, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* Data, guint, guint,
                                  gpointer Self) {
                     auto* form = static_cast<TGtkForm*>(Self);
                     gchar** uris = gtk_selection_data_get_uris(Data);
                     std::vector<std::string> names;
                     for (gchar** u = uris; u && *u; ++u) {
                       gchar* name = g_filename_from_uri(*u, nullptr, nullptr);
                       // URIs that are not local files give no file name and are left out;
                       // OnDropFiles runs only when at least one name remains.
                       if (name) names.emplace_back(name);
                       g_free(name);
                     }
                     g_strfreev(uris);
                     if (!names.empty() && form->OnDropFiles) GuardCall([&] { form->OnDropFiles(names); });
                   }),
                   this);
  g_signal_connect(m.Window, "show", G_CALLBACK(+[](GtkWidget*, gpointer Self) {
                     auto* form = static_cast<TGtkForm*>(Self);
                     if (form->OnShow) GuardCall([&] { form->OnShow(); });
                   }),
                   this);
  // The dialogs are modal to this window and are destroyed with the form's TImpl, after the
  // destructor has destroyed the window.
  m.Dialogs = CreateGtkDialogs(m.Window);
  // The reporter captures this; the destructor puts the former one back first, before the window
  // and the dialogs go.
  m.FormerReporter = SetErrorReporter([this](const std::string& Message) { FImpl->Dialogs->ShowError(Message); });
}

TGtkForm::~TGtkForm() {
  TImpl& m = *FImpl;
  SetErrorReporter(std::move(m.FormerReporter));
  if (m.Window) {
    // Handlers whose data is this pointer are disconnected, so destroying the window can no longer
    // call into this form while it is being destroyed.
    g_signal_handlers_disconnect_by_data(m.Window, this);
    gtk_widget_destroy(m.Window);
  }
  // This releases the form's own reference from gtk_accel_group_new, after the window that also
  // held the group is gone.
  g_object_unref(m.Accels);
}

void TGtkForm::SetCaption(const std::string& Caption) { gtk_window_set_title(GTK_WINDOW(FImpl->Window), Caption.c_str()); }

void TGtkForm::SetBounds(int Left, int Top, int Width, int Height) {
  gtk_window_move(GTK_WINDOW(FImpl->Window), Left, Top);
  // This only sets a default size, which Show may still widen before the window first appears.
  gtk_window_set_default_size(GTK_WINDOW(FImpl->Window), Width, Height);
}

// Each call appends its menus to those already on the bar.
void TGtkForm::SetMenus(const std::vector<TMenuDesc>& Menus) {
  TImpl& m = *FImpl;
  for (const TMenuDesc& menu : Menus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(Mnemonic(menu.Caption).c_str());
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), m.Accels);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    for (const TMenuItemDesc& item : menu.Items) {
      GtkWidget* entry = gtk_menu_item_new_with_mnemonic(Mnemonic(item.Caption).c_str());
      // The copy lives in Commands, which only ever grows, so the pointer stored on the entry
      // stays valid while the form lives.
      m.Commands.push_back(item.OnClick);
      g_object_set_data(G_OBJECT(entry), "zirk-command", &m.Commands.back());
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* Entry, gpointer Self) {
                         (void)Self;
                         // The command is read from the entry's own data, not from Self, so one
                         // handler serves every menu item; an empty function does nothing.
                         auto* command = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(Entry), "zirk-command"));
                         if (command && *command) GuardCall(*command);
                       }),
                       this);
      // A non-zero AccelKey becomes Ctrl plus that character, shown next to the caption.
      if (item.AccelKey)
        gtk_widget_add_accelerator(entry, "activate", m.Accels, gdk_unicode_to_keyval(static_cast<unsigned char>(item.AccelKey)),
                                   GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m.MenuBar), top);
  }
  gtk_widget_show_all(m.MenuBar);
}

void TGtkForm::SetStatusText(const std::string& Text) {
  TImpl& m = *FImpl;
  // An unchanged text leaves the bar alone.
  if (Text == m.StatusText) return;
  m.StatusText = Text;
  GtkStatusbar* bar = GTK_STATUSBAR(m.Status);
  const guint context = gtk_statusbar_get_context_id(bar, "simple");
  // Dropping every message of the context before pushing keeps exactly one message on the bar.
  gtk_statusbar_remove_all(bar, context);
  gtk_statusbar_push(bar, context, Text.c_str());
}

std::string TGtkForm::StatusText() const { return FImpl->StatusText; }

bool TGtkForm::IsVisible() const { return gtk_widget_get_visible(FImpl->Window); }

void TGtkForm::Invalidate() { gtk_widget_queue_draw(FImpl->Window); }

TDialogs& TGtkForm::Dialogs() { return *FImpl->Dialogs; }

namespace {

// A toolbar asks only for what its overflow arrow needs; this is what it needs to show every
// item: their widths with their margins, and its own margins, border and padding.
int WholeToolbarWidth(GtkWidget* Box) {
  int total = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(Box));
  for (GList* c = children; c; c = c->next) {
    if (!GTK_IS_TOOLBAR(c->data)) continue;
    GtkWidget* bar = GTK_WIDGET(c->data);
    GtkToolbar* toolbar = GTK_TOOLBAR(bar);
    int items = 0;
    for (int i = 0; i < gtk_toolbar_get_n_items(toolbar); ++i) {
      int least = 0, natural = 0;
      gtk_widget_get_preferred_width(GTK_WIDGET(gtk_toolbar_get_nth_item(toolbar, i)), &least, &natural);
      items += natural;  // margins included
    }
    GtkStyleContext* style = gtk_widget_get_style_context(bar);
    GtkBorder padding, border;
    gtk_style_context_get_padding(style, gtk_style_context_get_state(style), &padding);
    gtk_style_context_get_border(style, gtk_style_context_get_state(style), &border);
    // Toolbars in the box are stacked, so the widest one counts, not their sum; children that are
    // not toolbars are skipped.
    total = std::max(total, items + padding.left + padding.right + border.left + border.right +
                                gtk_widget_get_margin_start(bar) + gtk_widget_get_margin_end(bar));
  }
  // Only the list is freed; the widgets belong to the box.
  g_list_free(children);
  return total;
}

}  // namespace

void TGtkForm::Show() {
  // The window opens wide enough for the whole toolbar, as it did when the toolbar set its
  // least width; the user may then make it narrower.
  GtkWindow* window = GTK_WINDOW(FImpl->Window);
  int width = 0, height = 0, least = 0, natural = 0;
  gtk_window_get_default_size(window, &width, &height);
  gtk_widget_get_preferred_width(FImpl->ToolbarBox, &least, &natural);
  natural = std::max(natural, WholeToolbarWidth(FImpl->ToolbarBox));
  // An unset default size (not above 0) is left alone. With a default of 600 and a toolbar that
  // needs 720, the default becomes 720 with the height unchanged.
  if (width > 0 && natural > width) gtk_window_set_default_size(window, natural, height);
  gtk_widget_show_all(FImpl->Window);
}

void* TGtkForm::Window() const { return FImpl->Window; }
void TGtkForm::SetParts(void* Toolbar, void* Ruler, void* Editor) {
  TImpl& m = *FImpl;
  gtk_box_pack_start(GTK_BOX(m.ToolbarBox), GTK_WIDGET(Toolbar), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m.RulerBox), GTK_WIDGET(Ruler), FALSE, FALSE, 0);
  // Only the editor expands and fills; toolbar and ruler keep their natural height.
  gtk_box_pack_start(GTK_BOX(m.EditorBox), GTK_WIDGET(Editor), TRUE, TRUE, 0);
}

}  // namespace zirk
