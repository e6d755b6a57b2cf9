#include "platform/gtk/zirkgtkhost.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/gtk/zirkgtkclipboard.h"
#include "platform/gtk/zirkgtkguard.h"
#include "platform/gtk/zirkgtkinput.h"
#include "platform/gtk/zirkgtktimer.h"
#include "platform/gtk/zirkwheel.h"

namespace zirk {

namespace {

// The caret blinks as the desktop's settings say, as GTK's own text widgets do: on for two
// thirds of a cycle, off for one, and no more once it has blinked for the time-out since the
// last key or click.
struct TBlinkSettings {
  bool Blink = true;
  int CycleMs = 1200;
  int TimeoutSeconds = 10;
};

TBlinkSettings BlinkSettingsOf(GtkWidget* Widget) {
  TBlinkSettings S;
  gboolean blink = TRUE;
  gint time = S.CycleMs, timeout = S.TimeoutSeconds;
  g_object_get(gtk_widget_get_settings(Widget), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time,
               "gtk-cursor-blink-timeout", &timeout, nullptr);
  S.Blink = blink;
  // GTK's own lower bound: a shorter cycle would keep the main loop busy.
  S.CycleMs = std::max(time, 100);
  S.TimeoutSeconds = std::max(timeout, 0);
  return S;
}

// The virtual key of a GDK key value; 0 for keys that have none.
uint16_t VirtualKeyOfKeyval(guint Keyval) {
  if (Keyval >= GDK_KEY_a && Keyval <= GDK_KEY_z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_KEY_a));
  if (Keyval >= GDK_KEY_A && Keyval <= GDK_KEY_Z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_KEY_A));
  if (Keyval >= GDK_KEY_0 && Keyval <= GDK_KEY_9) return static_cast<uint16_t>(VK_0 + (Keyval - GDK_KEY_0));
  if (Keyval >= GDK_KEY_KP_0 && Keyval <= GDK_KEY_KP_9) return static_cast<uint16_t>(VK_NUMPAD0 + (Keyval - GDK_KEY_KP_0));
  if (Keyval >= GDK_KEY_F1 && Keyval <= GDK_KEY_F24) return static_cast<uint16_t>(VK_F1 + (Keyval - GDK_KEY_F1));
  switch (Keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return VK_TAB;
    case GDK_KEY_Clear:
    case GDK_KEY_KP_Begin: return VK_CLEAR;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_ISO_Level3_Shift: return VK_MENU;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Print: return VK_SNAPSHOT;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Super_L: return VK_LWIN;
    case GDK_KEY_Super_R: return VK_RWIN;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_KP_Multiply: return VK_MULTIPLY;
    case GDK_KEY_KP_Add: return VK_ADD;
    case GDK_KEY_KP_Separator: return VK_SEPARATOR;
    case GDK_KEY_KP_Subtract: return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal: return VK_DECIMAL;
    case GDK_KEY_KP_Divide: return VK_DIVIDE;
    case GDK_KEY_Num_Lock: return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock: return VK_SCROLL;
    case GDK_KEY_semicolon: return VK_OEM_1;
    case GDK_KEY_equal: return VK_OEM_PLUS;
    case GDK_KEY_comma: return VK_OEM_COMMA;
    case GDK_KEY_minus: return VK_OEM_MINUS;
    case GDK_KEY_period: return VK_OEM_PERIOD;
    case GDK_KEY_slash: return VK_OEM_2;
    case GDK_KEY_grave: return VK_OEM_3;
    case GDK_KEY_bracketleft: return VK_OEM_4;
    case GDK_KEY_backslash: return VK_OEM_5;
    case GDK_KEY_bracketright: return VK_OEM_6;
    case GDK_KEY_apostrophe: return VK_OEM_7;
    default: return 0;
  }
}

// A key names the physical key, as the key table expects: Shift+1 is VK_1, not "!". The key
// value is looked up without Shift, Ctrl, Alt and Caps Lock; Num Lock stays, so the keypad
// gives digits or movement as its lock says. A key that names nothing in the active layout
// (a Cyrillic letter) is looked up in the first one, so Ctrl+C copies there too.
uint16_t VirtualKeyOf(const GdkEventKey* Event) {
  GdkKeymap* Keymap = gdk_keymap_get_for_display(gdk_window_get_display(Event->window));
  const auto Base = static_cast<GdkModifierType>(Event->state &
                                                 ~(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_LOCK_MASK));
  for (gint Group : {static_cast<gint>(Event->group), 0}) {
    guint Unshifted = 0;
    if (Keymap && gdk_keymap_translate_keyboard_state(Keymap, Event->hardware_keycode, Base, Group, &Unshifted,
                                                      nullptr, nullptr, nullptr)) {
      if (uint16_t Key = VirtualKeyOfKeyval(Unshifted)) return Key;
    }
  }
  return VirtualKeyOfKeyval(Event->keyval);
}

int PixelOf(double Coordinate) { return static_cast<int>(std::floor(Coordinate)); }

// A flag that is set for the life of a scope.
struct TRaised {
  bool& Flag;
  explicit TRaised(bool& F) : Flag(F) { Flag = true; }
  ~TRaised() { Flag = false; }
  TRaised(const TRaised&) = delete;
  TRaised& operator=(const TRaised&) = delete;
};

}  // namespace

namespace {

// The focus widget GTK hands a key event to: that of the window holding the event's widget,
// or of the grabbing widget's window while a grab (a modal dialog, a popup) takes the keys.
GtkWidget* KeyFocusOf(GdkEvent* Event) {
  GtkWidget* widget = gtk_get_event_widget(Event);
  if (!widget) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return nullptr;
  GtkWindowGroup* group = gtk_window_get_group(GTK_WINDOW(top));
  GtkWidget* grab = gtk_window_group_get_current_device_grab(group, gdk_event_get_device(Event));
  if (!grab) grab = gtk_window_group_get_current_grab(group);
  if (grab && grab != widget && !gtk_widget_is_ancestor(widget, grab)) top = gtk_widget_get_toplevel(grab);
  return GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
}

// A key released after a dialog came up or changed its page (the Control of Ctrl+O or of
// Ctrl+L) can be handed to a focus widget that is not realized; GTK refuses it there with a
// critical warning. Such an event is dropped before it is dispatched.
void DispatchEvent(GdkEvent* Event, gpointer) {
  if (Event->type == GDK_KEY_RELEASE) {
    GtkWidget* focus = KeyFocusOf(Event);
    if (focus && !gtk_widget_get_realized(focus)) return;
  }
  gtk_main_do_event(Event);
}

}  // namespace

bool InitGtk() {
  static bool Ok = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    gdk_event_handler_set(&DispatchEvent, nullptr, nullptr);
    return true;
  }();
  return Ok;
}

TClipboard& DesktopClipboard() {
  static TGtkClipboard Board;
  static bool Installed = (SetClipboard(&Board), true);
  (void)Installed;
  return Board;
}

struct TGtkControlHost::TImpl {
  TControlEvents* Events = nullptr;
  GtkWidget* Grid = nullptr;
  GtkWidget* Area = nullptr;
  GtkWidget* HorzBar = nullptr;
  GtkWidget* VertBar = nullptr;
  GtkIMContext* Im = nullptr;
  TCursorKind Cursor = TCursorKind::crDefault;
  int LastWidth = -1, LastHeight = -1;
  TWheelAccumulator Wheel;

  bool CaretExists = false;
  bool CaretShown = false;
  bool CaretPhaseOn = true;
  TRect Caret;
  guint BlinkSource = 0;
  // Time blinked since the last key, click or focus; blinking stops past the time-out.
  int64_t BlinkedMs = 0;
  // Set while the control paints: it removes and places the caret on every paint, which must
  // neither queue another frame nor restart the blink; OnDraw settles the caret afterwards.
  bool Painting = false;
  // Set while GTK gives the drawing area its size. A bar shown, hidden or moved meanwhile is
  // not laid out again by GTK (the strip of a hidden bar stays empty, a moved slider stays
  // where it was): the grid is laid out anew once the allocation is over.
  bool Allocating = false;
  guint RelayoutSource = 0;

  void BarChanged() {
    if ((Allocating || Painting) && !RelayoutSource)
      RelayoutSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &TImpl::OnRelayout, this, nullptr);
  }

  static gboolean OnRelayout(gpointer Data) {
    auto* Self = static_cast<TImpl*>(Data);
    Self->RelayoutSource = 0;
    gtk_widget_queue_resize(Self->Grid);
    return G_SOURCE_REMOVE;
  }

  GtkAdjustment* Adjustment(TScrollBarKind Bar) const {
    return gtk_range_get_adjustment(GTK_RANGE(Bar == TScrollBarKind::sbHorizontal ? HorzBar : VertBar));
  }

  bool CaretOn() const { return CaretExists && CaretShown && CaretPhaseOn; }

  void QueueDraw(const TRect& R) {
    if (Area && R.Width() > 0 && R.Height() > 0) gtk_widget_queue_draw_area(Area, R.Left, R.Top, R.Width(), R.Height());
  }

  void InvalidateCaret() {
    if (!Painting) QueueDraw(Caret);
  }

  void StopBlinkTimer() {
    if (BlinkSource) g_source_remove(BlinkSource);
    BlinkSource = 0;
  }

  void ScheduleBlink(int Ms) { BlinkSource = g_timeout_add(static_cast<guint>(Ms), &TImpl::OnBlink, this); }

  // A moved or newly shown caret shows at once and blinks from there.
  void RestartBlink(bool Queue = true) {
    if (Painting) return;
    CaretPhaseOn = true;
    StopBlinkTimer();
    if (CaretExists && CaretShown) {
      const TBlinkSettings S = BlinkSettingsOf(Area);
      if (S.Blink && !BlinkTimedOut(S)) ScheduleBlink(S.CycleMs * 2 / 3);
    }
    if (Queue) InvalidateCaret();
  }

  bool BlinkTimedOut(const TBlinkSettings& S) const { return BlinkedMs > int64_t{S.TimeoutSeconds} * 1000; }

  // A key, a click or the focus coming back: the caret blinks anew for the whole time-out.
  void InputSeen() {
    BlinkedMs = 0;
    if (!BlinkSource) RestartBlink();
  }

  static gboolean OnBlink(gpointer Data) {
    auto* Self = static_cast<TImpl*>(Data);
    Self->BlinkSource = 0;
    GuardCall([&] {
      const TBlinkSettings S = BlinkSettingsOf(Self->Area);
      if (!S.Blink || Self->BlinkTimedOut(S)) {
        // Blinking stops with the caret on; an idle window then paints nothing.
        if (!Self->CaretPhaseOn) {
          Self->CaretPhaseOn = true;
          Self->InvalidateCaret();
        }
        return;
      }
      Self->CaretPhaseOn = !Self->CaretPhaseOn;
      if (Self->CaretPhaseOn) Self->BlinkedMs += S.CycleMs;
      Self->ScheduleBlink(Self->CaretPhaseOn ? S.CycleMs * 2 / 3 : S.CycleMs / 3);
      Self->InvalidateCaret();
    });
    return G_SOURCE_REMOVE;
  }

  // What the caret was before a paint, to tell afterwards whether the paint moved it.
  struct TCaretState {
    bool Exists, Shown;
    TRect Rect;
    bool operator==(const TCaretState&) const = default;
  };
  TCaretState CaretState() const { return {CaretExists, CaretShown, Caret}; }

  // After the control painted: a caret placed where it was keeps its blink and asks for
  // nothing; a moved one shows at once, and whichever of its old and new places the frame
  // did not cover is queued, as a change outside a paint would have.
  void SettleCaret(const TCaretState& Before, bool WasOn, cairo_t* Cr) {
    const TCaretState After = CaretState();
    if (After == Before) return;
    RestartBlink(false);
    const TRect Now = CaretOn() ? Caret : TRect{};
    const TRect Then = WasOn ? Before.Rect : TRect{};
    if (Then == Now) return;
    if (!Covered(Cr, Then)) QueueDraw(Then);
    if (!Covered(Cr, Now)) QueueDraw(Now);
  }

  // The rectangle lies wholly inside the clip of this draw.
  static bool Covered(cairo_t* Cr, const TRect& R) {
    if (R.Width() <= 0 || R.Height() <= 0) return true;
    cairo_rectangle_list_t* List = cairo_copy_clip_rectangle_list(Cr);
    bool Inside = false;
    if (List->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < List->num_rectangles && !Inside; ++i) {
        const cairo_rectangle_t& C = List->rectangles[i];
        Inside = C.x <= R.Left && C.y <= R.Top && C.x + C.width >= R.Right && C.y + C.height >= R.Bottom;
      }
    }
    cairo_rectangle_list_destroy(List);
    return Inside;
  }

  void ApplyCursor() {
    if (!Area || !gtk_widget_get_realized(Area)) return;
    GdkWindow* Window = gtk_widget_get_window(Area);
    const char* Name = Cursor == TCursorKind::crIBeam ? "text" : Cursor == TCursorKind::crHandPoint ? "pointer" : "default";
    GdkCursor* C = gdk_cursor_new_from_name(gdk_window_get_display(Window), Name);
    gdk_window_set_cursor(Window, C);
    if (C) g_object_unref(C);
  }

  void UpdateImCursor() {
    GdkRectangle R{Caret.Left, Caret.Top, Caret.Width(), Caret.Height()};
    gtk_im_context_set_cursor_location(Im, &R);
  }

  // --- signal handlers: each runs guarded ---

  static gboolean OnDraw(GtkWidget*, cairo_t* Cr, TImpl* Self) {
    GuardCall([&] {
      GdkRectangle Clip{0, 0, 0, 0};
      gdk_cairo_get_clip_rectangle(Cr, &Clip);
      if (Self->Events) {
        const TCaretState Before = Self->CaretState();
        const bool WasOn = Self->CaretOn();
        cairo_save(Cr);
        {
          TCanvas Canvas(Cr);
          const TRaised Painting(Self->Painting);
          Self->Events->HostPaint(Canvas, Rect(Clip.x, Clip.y, Clip.x + Clip.width, Clip.y + Clip.height));
        }
        cairo_restore(Cr);
        Self->SettleCaret(Before, WasOn, Cr);
      }
      // GTK has no system caret: it is drawn over the control's picture, inverting it.
      if (Self->CaretOn()) {
        cairo_save(Cr);
        cairo_set_operator(Cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(Cr, 1, 1, 1);
        cairo_rectangle(Cr, Self->Caret.Left, Self->Caret.Top, Self->Caret.Width(), Self->Caret.Height());
        cairo_fill(Cr);
        cairo_restore(Cr);
      }
    });
    return TRUE;
  }

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* Event, TImpl* Self) {
    gboolean Handled = TRUE;
    GuardCall([&] {
      Self->InputSeen();
      const uint16_t Key = VirtualKeyOf(Event);
      TShiftState Shift = ModifierShift(Event->state);
      // A modifier key's own press counts it held, as the key table's platform reports it.
      if (Key == VK_SHIFT) Shift |= ssShift;
      if (Key == VK_CONTROL) Shift |= ssCtrl;
      if (Key == VK_MENU) Shift |= ssAlt;
      // Every press goes to the control, one without a virtual key as 0 (it still ends a
      // chord); a key the control used never reaches the input method as well.
      if (Self->Events && Self->Events->HostKeyDown(Key, Shift)) return;
      if (gtk_im_context_filter_keypress(Self->Im, Event)) return;
      // The control takes every key except Ctrl+Tab, which is left to moving the focus.
      if (Key == VK_TAB && (Shift & ssCtrl)) Handled = FALSE;
    });
    return Handled;
  }

  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* Event, TImpl* Self) {
    gboolean Handled = FALSE;
    GuardCall([&] { Handled = gtk_im_context_filter_keypress(Self->Im, Event); });
    return Handled;
  }

  static void OnCommit(GtkIMContext*, const gchar* Text, TImpl* Self) {
    GuardCall([&] {
      if (Self->Events && Text && *Text) Self->Events->HostTextInput(Text);
    });
  }

  static gboolean OnButtonPress(GtkWidget* Widget, GdkEventButton* Event, TImpl* Self) {
    GuardCall([&] {
      TMouseButton Button;
      TShiftState Bit;
      if (!ButtonOf(Event->button, Button, Bit)) return;
      Self->InputSeen();
      if (Event->type == GDK_BUTTON_PRESS) {
        if (!gtk_widget_has_focus(Widget)) gtk_widget_grab_focus(Widget);
        if (Self->Events)
          Self->Events->HostMouseDown(Button, ModifierShift(Event->state) | ButtonShift(Event->state) | Bit,
                                      PixelOf(Event->x), PixelOf(Event->y));
      } else if (Event->type == GDK_2BUTTON_PRESS) {
        if (Self->Events) Self->Events->HostDoubleClick();
      }
    });
    return TRUE;
  }

  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* Event, TImpl* Self) {
    GuardCall([&] {
      TMouseButton Button;
      TShiftState Bit;
      if (!ButtonOf(Event->button, Button, Bit) || !Self->Events) return;
      Self->Events->HostMouseUp(Button, ModifierShift(Event->state) | ButtonShift(Event->state) | Bit,
                                PixelOf(Event->x), PixelOf(Event->y));
    });
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* Event, TImpl* Self) {
    GuardCall([&] {
      if (Self->Events)
        Self->Events->HostMouseMove(ModifierShift(Event->state) | ButtonShift(Event->state), PixelOf(Event->x),
                                    PixelOf(Event->y));
    });
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* Event, TImpl* Self) {
    GuardCall([&] {
      int Delta = 0;
      switch (Event->direction) {
        case GDK_SCROLL_UP: Delta = TWheelAccumulator::Notch(true); break;
        case GDK_SCROLL_DOWN: Delta = TWheelAccumulator::Notch(false); break;
        case GDK_SCROLL_SMOOTH: Delta = Self->Wheel.AddSmooth(Event->delta_y); break;
        default: break;
      }
      if (Delta != 0 && Self->Events)
        Self->Events->HostMouseWheel(ModifierShift(Event->state) | ButtonShift(Event->state), Delta,
                                     PixelOf(Event->x), PixelOf(Event->y));
    });
    return TRUE;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, TImpl* Self) {
    GuardCall([&] {
      gtk_im_context_focus_in(Self->Im);
      Self->BlinkedMs = 0;
      if (Self->Events) Self->Events->HostFocusEnter();
    });
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, TImpl* Self) {
    GuardCall([&] {
      gtk_im_context_focus_out(Self->Im);
      Self->Wheel.Reset();
      if (Self->Events) Self->Events->HostFocusExit();
    });
    return FALSE;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* Allocation, TImpl* Self) {
    GuardCall([&] {
      if (Allocation->width == Self->LastWidth && Allocation->height == Self->LastHeight) return;
      Self->LastWidth = Allocation->width;
      Self->LastHeight = Allocation->height;
      const TRaised Allocating(Self->Allocating);
      if (Self->Events) Self->Events->HostResize(Allocation->width, Allocation->height);
    });
  }

  static void OnRealize(GtkWidget* Widget, TImpl* Self) {
    GuardCall([&] {
      gtk_im_context_set_client_window(Self->Im, gtk_widget_get_window(Widget));
      Self->ApplyCursor();
    });
  }

  static void OnUnrealize(GtkWidget*, TImpl* Self) {
    GuardCall([&] { gtk_im_context_set_client_window(Self->Im, nullptr); });
  }

  // The bar reports what the user asked for; the control moves it (SetScrollInfo).
  static gboolean OnChangeValue(GtkRange* Range, GtkScrollType Scroll, gdouble Value, TImpl* Self) {
    GuardCall([&] {
      if (!Self->Events) return;
      const TScrollBarKind Bar =
          GTK_WIDGET(Range) == Self->HorzBar ? TScrollBarKind::sbHorizontal : TScrollBarKind::sbVertical;
      int Code = -1;
      switch (Scroll) {
        case GTK_SCROLL_STEP_BACKWARD:
        case GTK_SCROLL_STEP_UP:
        case GTK_SCROLL_STEP_LEFT: Code = SB_LINEUP; break;
        case GTK_SCROLL_STEP_FORWARD:
        case GTK_SCROLL_STEP_DOWN:
        case GTK_SCROLL_STEP_RIGHT: Code = SB_LINEDOWN; break;
        case GTK_SCROLL_PAGE_BACKWARD:
        case GTK_SCROLL_PAGE_UP:
        case GTK_SCROLL_PAGE_LEFT: Code = SB_PAGEUP; break;
        case GTK_SCROLL_PAGE_FORWARD:
        case GTK_SCROLL_PAGE_DOWN:
        case GTK_SCROLL_PAGE_RIGHT: Code = SB_PAGEDOWN; break;
        case GTK_SCROLL_JUMP: Code = SB_THUMBTRACK; break;
        case GTK_SCROLL_START: Code = SB_TOP; break;
        case GTK_SCROLL_END: Code = SB_BOTTOM; break;
        default: break;
      }
      if (Code >= 0) Self->Events->HostScroll(Bar, Code, static_cast<int>(std::lround(Value)));
    });
    return TRUE;
  }
};

TGtkControlHost::TGtkControlHost() : FImpl(std::make_unique<TImpl>()) {
  // Copy and paste of every control in a window go through the desktop.
  DesktopClipboard();
  TImpl& I = *FImpl;
  I.Area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(I.Area, TRUE);
  gtk_widget_set_hexpand(I.Area, TRUE);
  gtk_widget_set_vexpand(I.Area, TRUE);
  gtk_widget_add_events(I.Area, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                    GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
  I.HorzBar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 1000, 12, 50, 100));
  I.VertBar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, gtk_adjustment_new(0, 0, 1000, 12, 50, 100));
  // The control decides when a bar shows; showing the window must not show a hidden one.
  gtk_widget_set_no_show_all(I.HorzBar, TRUE);
  gtk_widget_set_no_show_all(I.VertBar, TRUE);

  I.Grid = gtk_grid_new();
  g_object_ref_sink(I.Grid);
  gtk_grid_attach(GTK_GRID(I.Grid), I.Area, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(I.Grid), I.VertBar, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(I.Grid), I.HorzBar, 0, 1, 1, 1);
  gtk_widget_show(I.Area);
  gtk_widget_show(I.Grid);

  I.Im = gtk_im_multicontext_new();
  g_signal_connect(I.Im, "commit", G_CALLBACK(&TImpl::OnCommit), &I);
  g_signal_connect(I.Area, "draw", G_CALLBACK(&TImpl::OnDraw), &I);
  g_signal_connect(I.Area, "key-press-event", G_CALLBACK(&TImpl::OnKeyPress), &I);
  g_signal_connect(I.Area, "key-release-event", G_CALLBACK(&TImpl::OnKeyRelease), &I);
  g_signal_connect(I.Area, "button-press-event", G_CALLBACK(&TImpl::OnButtonPress), &I);
  g_signal_connect(I.Area, "button-release-event", G_CALLBACK(&TImpl::OnButtonRelease), &I);
  g_signal_connect(I.Area, "motion-notify-event", G_CALLBACK(&TImpl::OnMotion), &I);
  g_signal_connect(I.Area, "scroll-event", G_CALLBACK(&TImpl::OnScroll), &I);
  g_signal_connect(I.Area, "focus-in-event", G_CALLBACK(&TImpl::OnFocusIn), &I);
  g_signal_connect(I.Area, "focus-out-event", G_CALLBACK(&TImpl::OnFocusOut), &I);
  g_signal_connect(I.Area, "size-allocate", G_CALLBACK(&TImpl::OnSizeAllocate), &I);
  g_signal_connect(I.Area, "realize", G_CALLBACK(&TImpl::OnRealize), &I);
  g_signal_connect(I.Area, "unrealize", G_CALLBACK(&TImpl::OnUnrealize), &I);
  g_signal_connect(I.HorzBar, "change-value", G_CALLBACK(&TImpl::OnChangeValue), &I);
  g_signal_connect(I.VertBar, "change-value", G_CALLBACK(&TImpl::OnChangeValue), &I);
}

TGtkControlHost::~TGtkControlHost() {
  TImpl& I = *FImpl;
  I.Events = nullptr;
  I.StopBlinkTimer();
  if (I.RelayoutSource) g_source_remove(I.RelayoutSource);
  g_signal_handlers_disconnect_by_data(I.Im, &I);
  for (GtkWidget* W : {I.Area, I.HorzBar, I.VertBar}) g_signal_handlers_disconnect_by_data(W, &I);
  gtk_im_context_set_client_window(I.Im, nullptr);
  g_object_unref(I.Im);
  gtk_widget_destroy(I.Grid);
  g_object_unref(I.Grid);
}

void* TGtkControlHost::Widget() const { return FImpl->Grid; }

void TGtkControlHost::SetEvents(TControlEvents* Events) { FImpl->Events = Events; }

int TGtkControlHost::ClientWidth() const { return gtk_widget_get_allocated_width(FImpl->Area); }
int TGtkControlHost::ClientHeight() const { return gtk_widget_get_allocated_height(FImpl->Area); }
bool TGtkControlHost::IsVisible() const { return gtk_widget_is_visible(FImpl->Area); }

void TGtkControlHost::ShowScrollBar(TScrollBarKind Bar, bool Show) {
  GtkWidget* Widget = Bar == TScrollBarKind::sbHorizontal ? FImpl->HorzBar : FImpl->VertBar;
  if (gtk_widget_get_visible(Widget) == static_cast<gboolean>(Show)) return;
  gtk_widget_set_visible(Widget, Show);
  FImpl->BarChanged();
}

void TGtkControlHost::SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool) {
  // The bar's value runs over Min..Max - Page, the control's own clamping.
  gtk_adjustment_configure(FImpl->Adjustment(Bar), Info.Pos, Info.Min, Info.Max, 12, Info.Page ? Info.Page : 1,
                           Info.Page);
  // Outside a layout GTK moves the slider itself, also under a dragging pointer.
  FImpl->BarChanged();
}

void TGtkControlHost::Invalidate() { gtk_widget_queue_draw(FImpl->Area); }

void TGtkControlHost::InvalidateRect(const TRect& R) {
  if (R.Width() > 0 && R.Height() > 0) gtk_widget_queue_draw_area(FImpl->Area, R.Left, R.Top, R.Width(), R.Height());
}

// GTK 3 paints on its frame clock: what is invalidated is painted at the next frame, which
// follows as soon as the main loop runs.
void TGtkControlHost::Update() {}

void TGtkControlHost::CreateCaret(int Width, int Height) {
  TImpl& I = *FImpl;
  I.InvalidateCaret();
  I.CaretExists = true;
  I.CaretShown = false;
  I.Caret.Right = I.Caret.Left + Width;
  I.Caret.Bottom = I.Caret.Top + Height;
  I.RestartBlink();
}

void TGtkControlHost::SetCaretPos(int X, int Y) {
  TImpl& I = *FImpl;
  I.InvalidateCaret();
  const int W = I.Caret.Width(), H = I.Caret.Height();
  I.Caret = Rect(X, Y, X + W, Y + H);
  I.UpdateImCursor();
  I.RestartBlink();
}

void TGtkControlHost::ShowCaret() {
  if (!FImpl->CaretExists) return;
  FImpl->CaretShown = true;
  FImpl->RestartBlink();
}

void TGtkControlHost::HideCaret() {
  FImpl->CaretShown = false;
  FImpl->RestartBlink();
}

void TGtkControlHost::DestroyCaret() {
  TImpl& I = *FImpl;
  I.InvalidateCaret();
  I.CaretExists = false;
  I.CaretShown = false;
  I.RestartBlink();
}

TPoint TGtkControlHost::OriginInWindow() const {
  int X = 0, Y = 0;
  GtkWidget* Top = gtk_widget_get_toplevel(FImpl->Area);
  if (Top != FImpl->Area && gtk_widget_is_toplevel(Top)) gtk_widget_translate_coordinates(FImpl->Area, Top, 0, 0, &X, &Y);
  return TPoint{X, Y};
}

bool TGtkControlHost::CaretVisible() const { return FImpl->CaretExists && FImpl->CaretShown && FImpl->CaretPhaseOn; }
TRect TGtkControlHost::CaretRect() const { return FImpl->Caret; }

void TGtkControlHost::SetCursor(TCursorKind Cursor) {
  if (FImpl->Cursor == Cursor) return;
  FImpl->Cursor = Cursor;
  FImpl->ApplyCursor();
}

void TGtkControlHost::SetFocus() { gtk_widget_grab_focus(FImpl->Area); }
bool TGtkControlHost::Focused() const { return gtk_widget_has_focus(FImpl->Area); }

std::unique_ptr<TPlatformTimer> TGtkControlHost::CreateTimer(unsigned IntervalMilliseconds,
                                                             std::function<void()> OnTimer) {
  return CreateGtkTimer(IntervalMilliseconds, std::move(OnTimer));
}

TClipboard& TGtkControlHost::Clipboard() { return DesktopClipboard(); }

void TGtkControlHost::ShowMessage(const std::string& Text) { ShowMessageBox(Text, false, FImpl->Area); }

}  // namespace zirk
