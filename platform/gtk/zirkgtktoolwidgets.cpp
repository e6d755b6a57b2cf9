/*
 * Builds the GTK widgets behind the tool strip, with its buttons and drop-down lists, the
 * self-drawn tool panel and the colour dialog. GTK signals are routed through GuardCall into the
 * OnClick, OnCloseUp, OnPaint, OnMouseDown, OnMouseUp, OnMouseMove and OnMenu callbacks, with each
 * signal's data pointing at a wrapper or implementation object that must outlive the widget.
 * Changes made from code run with the relevant handler blocked, so the callbacks see only the
 * user's actions. The strip and the panel sink and hold their top widget and destroy it in their
 * destructors.
 */
#include "platform/gtk/zirkgtktoolwidgets.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/gtk/zirkgtkguard.h"
#include "platform/gtk/zirkgtkinput.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"

namespace zirk {

namespace {

// Adapts a TCanvas to a Cairo context for one paint. Each shape call sets the brush or pen it
// uses, so no colour from an earlier call carries over; the font set by SetFont does carry.
class TCairoToolCanvas : public TToolCanvas {
 public:
  explicit TCairoToolCanvas(cairo_t* Cr) : Canvas_(Cr) {}
  void FillRect(const TRect& R, TColor Color) override {
    Canvas_.Brush = {Color, TBrushStyle::bsSolid};
    Canvas_.FillRect(R);
  }
  void FrameRect(const TRect& R, TColor Color) override {
    // A clear brush makes Rectangle draw only the outline.
    Canvas_.Brush.Style = TBrushStyle::bsClear;
    Canvas_.Pen = {Color, 1, TPenStyle::psSolid};
    Canvas_.Rectangle(R);
  }
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override {
    Canvas_.Pen = {Color, 1, TPenStyle::psSolid};
    Canvas_.MoveTo(X1, Y1);
    Canvas_.LineTo(X2, Y2);
  }
  void SetFont(const TFont& Font) override { Canvas_.Font = Font; }
  void TextOut(int X, int Y, const std::string& Text) override { Canvas_.TextOut(X, Y, Text); }
  int TextWidth(const std::string& Text) override { return Canvas_.TextWidth(Text); }
  void Draw(int X, int Y, const TBitmap& Bitmap) override { Canvas_.Draw(X, Y, Bitmap); }

 private:
  TCanvas Canvas_;
};

GtkWidget* ImageWidget(const TBitmap& Bitmap) { return gtk_image_new_from_surface(Bitmap.Surface()); }

// ---- buttons

class TGtkButton : public TToolButtonWidget {
 public:
  // Plain buttons are toggle buttons too, so that SetDown can show any button pressed; none takes
  // keyboard focus.
  explicit TGtkButton(bool Check) : Check_(Check) {
    Widget = gtk_toggle_button_new();
    gtk_button_set_relief(GTK_BUTTON(Widget), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(Widget, FALSE);
    gtk_widget_set_can_focus(Widget, FALSE);
    Handler_ = g_signal_connect(Widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                                  GuardCall([self] { static_cast<TGtkButton*>(self)->Clicked(); });
                                }),
                                this);
  }
  void SetDown(bool Down) override {
    // Down_ is the state code asked for, which Clicked restores for a button that is not a check
    // button.
    Down_ = Down;
    // Setting the state from code emits "clicked"; that is no use of the button.
    g_signal_handler_block(Widget, Handler_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget), Down);
    g_signal_handler_unblock(Widget, Handler_);
  }
  bool Down() const override { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget)); }
  void SetImage(const TBitmap& Image) override { gtk_button_set_image(GTK_BUTTON(Widget), ImageWidget(Image)); }
  void SetHint(const std::string& Hint) override {
    Hint_ = Hint;
    gtk_widget_set_tooltip_text(Widget, Hint.c_str());
  }
  const std::string& Hint() const { return Hint_; }
  GtkWidget* Widget;

 private:
  // A check button keeps the state a click gives it. Any other button is down only while its
  // click runs (a colour dialog, say) and then shows again what the code last set.
  void Clicked() {
    // Example: a plain button that code set down is turned off by the click, OnClick runs, then
    // Down() is false against Down_ true and SetDown puts it back.
    if (Check_) Down_ = Down();
    if (OnClick) OnClick();
    if (!Check_ && Down() != Down_) SetDown(Down_);
  }
  bool Check_;
  bool Down_ = false;
  std::string Hint_;
  // Id of the clicked handler, blocked while SetDown changes the state.
  gulong Handler_ = 0;
};

// ---- drop-down lists

class TGtkCombo : public TToolComboWidget {
 public:
  explicit TGtkCombo(int Width) {
    // The combo's child is an entry; Text and SetText work on that entry, not on the active row.
    Widget = gtk_combo_box_text_new_with_entry();
    // Width is the edit field's; the list's arrow button comes on top of it.
    gtk_widget_set_size_request(Widget, Width + 36, -1);
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(Widget));
    // A width of one character keeps the entry's own text length from widening the combo past the
    // request above.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    // A choice from the list makes an entry active; typing into the field leaves none.
    Handler_ = g_signal_connect(Widget, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer self) {
                                  GuardCall([combo, self] {
                                    auto* c = static_cast<TGtkCombo*>(self);
                                    if (gtk_combo_box_get_active(combo) >= 0 && c->OnCloseUp) c->OnCloseUp();
                                  });
                                }),
                                this);
  }
  // Replacing the list with the handler blocked keeps OnCloseUp from firing for the removal;
  // Count_ caches the number of rows for ItemCount.
  void SetItems(const std::vector<std::string>& Items) override {
    Blocked([&] {
      gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(Widget));
      for (const std::string& item : Items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(Widget), item.c_str());
    });
    Count_ = static_cast<int>(Items.size());
  }
  int ItemCount() const override { return Count_; }
  int ItemIndex() const override { return gtk_combo_box_get_active(GTK_COMBO_BOX(Widget)); }
  std::string Item(int Index) const override {
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(Widget));
    GtkTreeIter iter;
    // An Index with no row gives an empty string.
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, Index)) return {};
    gchar* text = nullptr;
    // The model returns a copy of the text column, freed after it is copied into the result.
    gtk_tree_model_get(model, &iter, gtk_combo_box_get_entry_text_column(GTK_COMBO_BOX(Widget)), &text, -1);
    std::string r = text ? text : "";
    g_free(text);
    return r;
  }
  // The change runs with the changed handler blocked, so OnCloseUp does not fire. Deselecting the
  // row leaves no active entry, so ItemIndex returns -1 afterwards, and the field shows Text.
  void SetText(const std::string& Text) override {
    Blocked([&] {
      GtkWidget* entry = gtk_bin_get_child(GTK_BIN(Widget));
      if (Text != gtk_entry_get_text(GTK_ENTRY(entry))) gtk_entry_set_text(GTK_ENTRY(entry), Text.c_str());
      gtk_combo_box_set_active(GTK_COMBO_BOX(Widget), -1);
      gtk_entry_set_text(GTK_ENTRY(entry), Text.c_str());
    });
  }
  std::string Text() const override {
    return gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(Widget))));
  }
  int Height() const override {
    int min = 0, natural = 0;
    gtk_widget_get_preferred_height(Widget, &min, &natural);
    // The natural height, the one the theme asks for, not the minimum.
    return natural;
  }
  GtkWidget* Widget;

 private:
  template <class F>
  void Blocked(const F& Fn) {
    g_signal_handler_block(Widget, Handler_);
    Fn();
    g_signal_handler_unblock(Widget, Handler_);
  }
  gulong Handler_ = 0;
  int Count_ = 0;
};

}  // namespace

std::unique_ptr<TToolCanvas> NewCairoToolCanvas(void* Cairo) {
  return std::make_unique<TCairoToolCanvas>(static_cast<cairo_t*>(Cairo));
}

// ---- strip

// A GtkToolbar: when the window is narrower than the row, what does not fit goes behind the
// toolbar's overflow arrow, whose menu offers each button by its hint.
struct TGtkToolStrip::TImpl {
  GtkWidget* Bar = nullptr;
  // Found once in the constructor; stays null if the toolbar shows no such child then.
  GtkWidget* Arrow = nullptr;  // the toolbar's own overflow button
  // Visibility of the arrow at the last allocation, compared against the next one.
  bool ArrowShown = false;
  // Id of the pending idle relayout, 0 when none is queued, so at most one is pending at a time.
  guint AgainSource = 0;
  // The wrappers live here as long as the strip, because the pointers handed to their signal
  // handlers point at them.
  std::vector<std::unique_ptr<TGtkButton>> Buttons;
  std::vector<std::unique_ptr<TGtkCombo>> Combos;

  // GtkToolbar reserves room for its arrow by the arrow's size request, which is nothing
  // while the arrow is hidden: the allocation that shows it places the items as if it took
  // no room, and the arrow covers the last of them. Once the arrow comes or goes the toolbar
  // is laid out again, with the arrow's true size.
  static void OnAllocated(GtkWidget*, GdkRectangle*, gpointer Data) {
    auto* Self = static_cast<TImpl*>(Data);
    const bool shown = Self->Arrow && gtk_widget_get_visible(Self->Arrow);
    if (shown == Self->ArrowShown) return;
    Self->ArrowShown = shown;
    // Only a change of visibility queues a relayout. The allocation that relayout brings sees the
    // same state and returns at the check above, so it does not loop.
    if (!Self->AgainSource) Self->AgainSource = g_idle_add(&TImpl::OnAgain, Self);
  }
  static gboolean OnAgain(gpointer Data) {
    auto* Self = static_cast<TImpl*>(Data);
    Self->AgainSource = 0;
    gtk_widget_queue_resize(Self->Bar);
    return G_SOURCE_REMOVE;
  }

  void Add(GtkToolItem* Item) {
    gtk_toolbar_insert(GTK_TOOLBAR(Bar), Item, -1);
    // -1 appends at the end; the new item and its child are shown, or the toolbar would leave them
    // out.
    gtk_widget_show_all(GTK_WIDGET(Item));
  }
  // A plain tool item holding W, for widgets that are not tool items themselves.
  static GtkToolItem* Wrap(GtkWidget* W) {
    GtkToolItem* item = gtk_tool_item_new();
    gtk_container_add(GTK_CONTAINER(item), W);
    return item;
  }
};

TGtkToolStrip::TGtkToolStrip() : Impl_(std::make_unique<TImpl>()) {
  Impl_->Bar = gtk_toolbar_new();
  // Taking the floating reference keeps the bar alive until the destructor's unref, even if a
  // container drops it.
  g_object_ref_sink(Impl_->Bar);
  gtk_toolbar_set_style(GTK_TOOLBAR(Impl_->Bar), GTK_TOOLBAR_ICONS);
  gtk_toolbar_set_show_arrow(GTK_TOOLBAR(Impl_->Bar), TRUE);
  gtk_widget_set_margin_start(Impl_->Bar, 2);
  // The toolbar holds no items yet, so a button child that is not a tool item is taken as the
  // overflow arrow.
  gtk_container_forall(
      GTK_CONTAINER(Impl_->Bar),
      +[](GtkWidget* W, gpointer Data) {
        if (!GTK_IS_TOOL_ITEM(W) && GTK_IS_BUTTON(W)) static_cast<TImpl*>(Data)->Arrow = W;
      },
      Impl_.get());
  // Connected after the default handler, so the arrow's visibility is read once the toolbar has
  // placed it.
  g_signal_connect_after(Impl_->Bar, "size-allocate", G_CALLBACK(&TImpl::OnAllocated), Impl_.get());
  gtk_widget_show(Impl_->Bar);
}

TGtkToolStrip::~TGtkToolStrip() {
  // The idle and the handlers carry Impl_, which is freed after this body, so they are removed
  // before the bar goes.
  if (Impl_->AgainSource) g_source_remove(Impl_->AgainSource);
  g_signal_handlers_disconnect_by_data(Impl_->Bar, Impl_.get());
  gtk_widget_destroy(Impl_->Bar);
  g_object_unref(Impl_->Bar);
}

TToolButtonWidget& TGtkToolStrip::AddButton(bool Check) {
  // The returned reference and the button pointer given to create-menu-proxy stay valid while the
  // strip lives.
  Impl_->Buttons.push_back(std::make_unique<TGtkButton>(Check));
  TGtkButton* button = Impl_->Buttons.back().get();
  GtkToolItem* item = TImpl::Wrap(button->Widget);
  // In the overflow menu the button is an entry named by its hint; choosing it clicks it.
  g_signal_connect(item, "create-menu-proxy", G_CALLBACK(+[](GtkToolItem* item, gpointer data) -> gboolean {
                     auto* b = static_cast<TGtkButton*>(data);
                     GtkWidget* entry = gtk_menu_item_new_with_label(b->Hint().c_str());
                     // Activating the entry calls gtk_button_clicked on the real button, so
                     // Clicked runs as for a click.
                     g_signal_connect_swapped(entry, "activate", G_CALLBACK(gtk_button_clicked), b->Widget);
                     gtk_tool_item_set_proxy_menu_item(item, "zirk-button", entry);
                     // TRUE tells the toolbar that this item supplied its own menu entry.
                     return TRUE;
                   }),
                   button);
  Impl_->Add(item);
  return *button;
}

TToolComboWidget& TGtkToolStrip::AddCombo(int Width) {
  Impl_->Combos.push_back(std::make_unique<TGtkCombo>(Width));
  GtkWidget* w = Impl_->Combos.back()->Widget;
  // Centred vertically, so the combo keeps its natural height in a taller strip.
  gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(w, 1);
  gtk_widget_set_margin_end(w, 1);
  Impl_->Add(TImpl::Wrap(w));
  return *Impl_->Combos.back();
}

void TGtkToolStrip::AddSeparator(int Width) {
  GtkToolItem* sep = gtk_separator_tool_item_new();
  // Width is split over both sides: Width 6 gives 4 pixels on each side, and Width 0 still gives
  // 1.
  gtk_widget_set_margin_start(GTK_WIDGET(sep), Width / 2 + 1);
  gtk_widget_set_margin_end(GTK_WIDGET(sep), Width / 2 + 1);
  gtk_widget_set_margin_top(GTK_WIDGET(sep), 4);
  gtk_widget_set_margin_bottom(GTK_WIDGET(sep), 4);
  Impl_->Add(sep);
}

void TGtkToolStrip::SetHeight(int Height) { gtk_widget_set_size_request(Impl_->Bar, -1, Height); }

// True only while the bar and each of its ancestors are shown.
bool TGtkToolStrip::Visible() const { return gtk_widget_is_visible(Impl_->Bar); }

void* TGtkToolStrip::Widget() const { return Impl_->Bar; }

// ---- panel

struct TGtkToolPanel::TImpl {
  // Back pointer, so the static handlers can reach the panel's On members.
  TGtkToolPanel* Self = nullptr;
  GtkWidget* Area = nullptr;
  // The context menu, sunk and owned here; null until SetMenu runs.
  GtkWidget* Menu = nullptr;
  bool Enabled = true;

  static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GuardCall([&] {
      if (!impl->Self->OnPaint) return;
      TCairoToolCanvas canvas(cr);
      impl->Self->OnPaint(canvas);
    });
    // Returning TRUE stops any other draw handler.
    return TRUE;
  }
  static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GuardCall([&] {
      TMouseButton b;
      TShiftState s;
      // Only single presses pass: the extra double and triple press events are ignored, as are
      // buttons other than 1 to 3 and all presses while disabled.
      if (e->type != GDK_BUTTON_PRESS || !impl->Enabled || !ButtonOf(e->button, b, s)) return;
      // The pressed button's bit is added because the event's state lists the buttons as they were
      // before this press.
      const TShiftState shift = ModifierShift(e->state) | ButtonShift(e->state) | s;
      if (impl->Self->OnMouseDown) impl->Self->OnMouseDown(b, shift, int(e->x), int(e->y));
      // The context menu opens after OnMouseDown, only for the right button and only once SetMenu
      // has built one.
      if (b == TMouseButton::mbRight && impl->Menu)
        gtk_menu_popup_at_pointer(GTK_MENU(impl->Menu), reinterpret_cast<GdkEvent*>(e));
    });
    return TRUE;
  }
  static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GuardCall([&] {
      TMouseButton b;
      TShiftState s;
      // Unlike a press, a release is not filtered by event type.
      if (!impl->Enabled || !ButtonOf(e->button, b, s)) return;
      const TShiftState shift = ModifierShift(e->state) | ButtonShift(e->state) | s;
      if (impl->Self->OnMouseUp) impl->Self->OnMouseUp(b, shift, int(e->x), int(e->y));
    });
    return TRUE;
  }
  static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* impl = static_cast<TImpl*>(data);
    GuardCall([&] {
      if (!impl->Enabled) return;
      const TShiftState shift = ModifierShift(e->state) | ButtonShift(e->state);
      if (impl->Self->OnMouseMove) impl->Self->OnMouseMove(shift, int(e->x), int(e->y));
    });
    return TRUE;
  }
};

TGtkToolPanel::TGtkToolPanel() : Impl_(std::make_unique<TImpl>()) {
  Impl_->Self = this;
  Impl_->Area = gtk_drawing_area_new();
  g_object_ref_sink(Impl_->Area);
  // A drawing area gets none of these mouse events until they are requested.
  gtk_widget_add_events(Impl_->Area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(Impl_->Area, "draw", G_CALLBACK(TImpl::Draw), Impl_.get());
  g_signal_connect(Impl_->Area, "button-press-event", G_CALLBACK(TImpl::Press), Impl_.get());
  g_signal_connect(Impl_->Area, "button-release-event", G_CALLBACK(TImpl::Release), Impl_.get());
  g_signal_connect(Impl_->Area, "motion-notify-event", G_CALLBACK(TImpl::Motion), Impl_.get());
  gtk_widget_show(Impl_->Area);
}

TGtkToolPanel::~TGtkToolPanel() {
  // The menu is attached to Area, so it is destroyed before the area.
  if (Impl_->Menu) {
    gtk_widget_destroy(Impl_->Menu);
    g_object_unref(Impl_->Menu);
  }
  gtk_widget_destroy(Impl_->Area);
  g_object_unref(Impl_->Area);
}

void TGtkToolPanel::Invalidate() { gtk_widget_queue_draw(Impl_->Area); }

// The panel stays sensitive (so that it is not greyed by the theme); a disabled tool only
// ignores the mouse and paints itself as disabled.
void TGtkToolPanel::SetEnabled(bool Enabled) {
  if (Impl_->Enabled == Enabled) return;
  Impl_->Enabled = Enabled;
  Invalidate();
}

bool TGtkToolPanel::Enabled() const { return Impl_->Enabled; }

void TGtkToolPanel::SetHeight(int Height) { gtk_widget_set_size_request(Impl_->Area, -1, Height); }

int TGtkToolPanel::Width() const { return gtk_widget_get_allocated_width(Impl_->Area); }

void TGtkToolPanel::SetMenu(const std::vector<std::string>& Items) {
  // Each call replaces the previous menu completely.
  if (Impl_->Menu) {
    gtk_widget_destroy(Impl_->Menu);
    g_object_unref(Impl_->Menu);
  }
  // Kept alive by the panel: destroying the window also destroys a menu attached to it.
  Impl_->Menu = gtk_menu_new();
  g_object_ref_sink(Impl_->Menu);
  // Attached to the area, so the menu pops up on the area's screen and goes with it.
  gtk_menu_attach_to_widget(GTK_MENU(Impl_->Menu), Impl_->Area, nullptr);
  for (size_t i = 0; i < Items.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(Items[i].c_str());
    // Each item keeps its index under zirk-tag, which OnMenu receives: the first item gives 0.
    g_object_set_data(G_OBJECT(item), "zirk-tag", GINT_TO_POINTER(static_cast<int>(i)));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       GuardCall([&] {
                         auto* self = static_cast<TGtkToolPanel*>(data);
                         if (self->OnMenu) self->OnMenu(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(mi), "zirk-tag")));
                       });
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(Impl_->Menu), item);
  }
  gtk_widget_show_all(Impl_->Menu);
}

void* TGtkToolPanel::Widget() const { return Impl_->Area; }

// ---- dialogs

bool TGtkToolDialogs::ChooseColor(TColor& Color) {
  GtkWidget* dialog = gtk_color_chooser_dialog_new("Colour", Parent_ ? GTK_WINDOW(Parent_) : nullptr);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  // TColor holds red in its low byte, then green, then blue; 0x0000FF becomes red 1.0, green 0,
  // blue 0.
  GdkRGBA rgba{(Color & 0xFF) / 255.0, (Color >> 8 & 0xFF) / 255.0, (Color >> 16 & 0xFF) / 255.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  // The dialog runs modally; any response but OK leaves Color as it was and returns false.
  const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  if (ok) {
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // Each channel is clamped and then rounded: 0.5 gives 127.5, which rounds to 128.
    const auto byte = [](double v) { return static_cast<TColor>(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); };
    Color = byte(rgba.red) | byte(rgba.green) << 8 | byte(rgba.blue) << 16;
  }
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace zirk
