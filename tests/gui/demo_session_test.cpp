// The demonstration window driven by real X events (xdotool, xclip) through the GTK main
// loop: open, type, format from the toolbar, link, save in every format through the Save
// dialog, reopen, drop files, read the status line. A screenshot of each step goes to
// gui-shots/ in the folder the tests run in.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "demo/zirkdemoapp.h"
#include "formats/html/zirkstreamerhtml.h"
#include "formats/zirkstreamers.h"
#include "gui/guitest.h"
#include "model/base/zirkutf.h"
#include "model/store/zirkstreamerregistry.h"
#include "platform/gtk/zirkgtkguard.h"
#include "platform/gtk/zirkgtkwindow.h"

namespace zirk {
namespace {

// ---- outside tools, run from the driver thread (never GTK there) ----

std::string Output(const std::string& Command) {
  std::string out;
  if (FILE* p = popen(Command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

void Shell(const std::string& Command) {
  if (std::system(Command.c_str()) != 0) throw std::runtime_error("failed: " + Command);
}

void Pause(int Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

std::string Quote(const std::string& S) {
  std::string out = "'";
  for (char c : S) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The visible window titled exactly Title; 0 when there is none.
unsigned long FindWindow(const std::string& Title) {
  const std::string ids = Output("xdotool search --onlyvisible --name " + Quote("^" + Title + "$") + " 2>/dev/null");
  return ids.empty() ? 0 : std::stoul(ids);
}

unsigned long WaitForWindow(const std::string& Title) {
  for (int i = 0; i < 200; ++i) {
    if (unsigned long id = FindWindow(Title)) return id;
    Pause(50);
  }
  throw std::runtime_error("no window \"" + Title + "\" appeared");
}

void WaitWindowGone(const std::string& Title) {
  for (int i = 0; i < 200; ++i) {
    if (!FindWindow(Title)) return;
    Pause(50);
  }
  throw std::runtime_error("window \"" + Title + "\" stayed");
}

void Keys(const std::string& Keys) { Shell("xdotool key --delay 40 " + Keys); }

void ClickAt(int X, int Y) {
  Shell("xdotool mousemove --sync " + std::to_string(X) + " " + std::to_string(Y) + " click 1");
  Pause(100);
}

// Clipboard owners started for pasting; stopped when the session ends.
std::vector<int> ClipboardOwners;

void StopClipboardOwners() {
  for (int pid : ClipboardOwners) kill(pid, SIGTERM);
  ClipboardOwners.clear();
}

// A typed path is garbled by the chooser's completion: paste it into the location entry.
void ChooseFile(const std::string& Title, const std::string& Path) {
  const unsigned long dialog = WaitForWindow(Title);
  Shell("xdotool windowfocus --sync " + std::to_string(dialog) + " 2>/dev/null || true");
  // In the foreground (-quiet), so that its id is the one to stop; its output goes nowhere.
  const std::string pid =
      Output("printf %s " + Quote(Path) + " | xclip -quiet -selection clipboard >/dev/null 2>&1 & echo $!");
  ClipboardOwners.push_back(std::stoi(pid));
  Pause(300);
  Keys("ctrl+l");
  Pause(200);
  Keys("ctrl+a ctrl+v");
  Pause(300);
  Keys("Return");
  WaitWindowGone(Title);
}

// ---- the window, from the GUI thread ----

// Root coordinates of the middle of Widget.
std::pair<int, int> MiddleOf(GtkWidget* Widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(Widget, &a);
  GtkWidget* top = gtk_widget_get_toplevel(Widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(Widget, top, a.width / 2, a.height / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return {ox + x, oy + y};
}

GtkWidget* FindWidget(GtkWidget* Root, const std::function<bool(GtkWidget*)>& Match) {
  if (Match(Root)) return Root;
  if (!GTK_IS_CONTAINER(Root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(Root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = FindWidget(GTK_WIDGET(c->data), Match);
  g_list_free(children);
  return found;
}

GtkWidget* MenuItemLabelled(GtkWidget* Shell, const std::string& Label) {
  GtkWidget* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(Shell));
  for (GList* c = items; c && !found; c = c->next) {
    const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
    std::string plain;
    for (const char* p = text; p && *p; ++p)
      if (*p != '_') plain += *p;
    if (plain == Label) found = GTK_WIDGET(c->data);
  }
  g_list_free(items);
  if (!found) throw std::runtime_error("no menu item " + Label);
  return found;
}

class DemoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the window tests run under Xvfb (scripts/test)";
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps no settings
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(InitGtk());
    DesktopClipboard();
    RegisterStreamers();
    char tmpl[] = "/tmp/zirkguiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    Shots = gui::ScreenshotDir();
    App = std::make_unique<TDemoApp>();
    // An error box would wait for a click that never comes: the session records errors,
    // unless a test answers the box itself.
    if (!KeepErrorBox)
      FormerReporter = SetErrorReporter([this](const std::string& Message) { Errors.push_back(Message); });
    // GTK's critical warnings (a key event handed to a widget that is not realized, say)
    // fail the session.
    CriticalHandler = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL),
        +[](const gchar*, GLogLevelFlags, const gchar* Message, gpointer Self) {
          std::string note = Message ? Message : "";
          // The event being handled, when it is a key: what reached the widget.
          if (GdkEvent* event = gtk_get_current_event()) {
            if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE)
              note += std::string(event->type == GDK_KEY_PRESS ? " (key press " : " (key release ") +
                      (gdk_keyval_name(event->key.keyval) ? gdk_keyval_name(event->key.keyval) : "?") + ")";
            gdk_event_free(event);
          }
          static_cast<DemoSession*>(Self)->Criticals.push_back(note);
        },
        this);
    App->Window.Show();
    Pump(500);
    std::printf("screenshots in %s\n", Shots.c_str());
  }
  void TearDown() override {
    if (!App) return;
    App.reset();
    g_log_remove_handler("Gtk", CriticalHandler);
    EXPECT_TRUE(Criticals.empty()) << Criticals.front();
    StopClipboardOwners();
    if (!KeepErrorBox) SetErrorReporter(std::move(FormerReporter));
    std::system(("rm -rf " + Quote(Dir)).c_str());
  }

  void Pump(int Milliseconds) { gui::Pump(Milliseconds); }

  // Runs Steps on a driver thread (outside tools only) while this thread runs the main loop,
  // modal dialogs included; then lets the window settle.
  void Drive(const std::function<void()>& Steps) {
    std::atomic<bool> done = false;
    std::string failure;
    std::thread driver([&] {
      try {
        Steps();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    RunMainLoopUntil([&] { return done.load(); }, 60000);
    if (!done) Shell("xdotool key Escape");  // a dialog left open: give the loop back
    RunMainLoopUntil([&] { return done.load(); }, 10000);
    driver.join();
    Pump(300);
    ASSERT_EQ(failure, "");
  }

  void Shot(const std::string& Name) {
    Pump(200);
    Capture(Name);
  }
  // The screen as it is now; also from the driver thread (an outside tool only).
  void Capture(const std::string& Name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++ShotCount);
    const std::string file = Shots + "/" + (KeepErrorBox ? "demo-error-" : "demo-session-") + number + "-" + Name + ".png";
    if (std::system(("import -window root " + Quote(file) + " 2>/dev/null").c_str()) != 0)
      throw std::runtime_error("no screenshot " + file);
  }

  void Write(const std::string& Name, const std::string& Text) { std::ofstream(Dir + "/" + Name) << Text; }

  TZirkDocument& Doc() { return *App->Form1->Editor->Document; }
  std::string Text() { return WideToUtf8(GetPlainText(Doc())); }
  GtkWidget* Top() { return GTK_WIDGET(App->Window.Window()); }

  TTextItem* RunWith(const std::u16string& Text) {
    for (TNode* n = Doc().FirstChild(); n; n = n->NextNode())
      if (auto* run = NodeAs<TTextItem>(n); run && run->GetText().find(Text) != std::u16string::npos) return run;
    return nullptr;
  }

  std::pair<int, int> EditorPoint(int X, int Y) {
    GtkWidget* editor = GTK_WIDGET(App->EditorHost.Widget());
    auto [mx, my] = MiddleOf(editor);
    GtkAllocation a;
    gtk_widget_get_allocation(editor, &a);
    return {mx - a.width / 2 + X, my - a.height / 2 + Y};
  }

  // Opens the menu captioned Menu with a click and chooses Item with another; Then runs
  // on the driver thread after that (a dialog that opens).
  void ChooseMenu(const std::string& Menu, const std::string& Item, const std::function<void()>& Then) {
    GtkWidget* bar = FindWidget(Top(), [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); });
    ASSERT_NE(bar, nullptr);
    GtkWidget* top = MenuItemLabelled(bar, Menu);
    const auto [tx, ty] = MiddleOf(top);
    Drive([&, tx = tx, ty = ty] { ClickAt(tx, ty); });
    GtkWidget* entry = MenuItemLabelled(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)), Item);
    ASSERT_TRUE(gui::WaitFor([&] { return gtk_widget_get_mapped(entry) != 0; })) << Menu << " did not open";
    Pump(200);
    const auto [ix, iy] = MiddleOf(entry);
    Drive([&, ix = ix, iy = iy] {
      ClickAt(ix, iy);
      if (Then) Then();
    });
  }

  std::string Dir, Shots;
  int ShotCount = 0;
  std::unique_ptr<TDemoApp> App;
  std::vector<std::string> Errors;
  TErrorReporter FormerReporter;
  bool KeepErrorBox = false;
  guint CriticalHandler = 0;
  std::vector<std::string> Criticals;
};

class DemoErrorBox : public DemoSession {
 protected:
  void SetUp() override {
    KeepErrorBox = true;
    DemoSession::SetUp();
  }
};

constexpr char16_t Word[] = u"Zirkword";
constexpr char Href[] = "http://example.org/zirk";

TEST_F(DemoSession, OpenTypeFormatLinkSaveReopenDropAndStatus) {
  Write("start.html", "<html><head><title>Start</title></head><body><p>Start page text</p></body></html>");
  Shot("empty");

  // Open an HTML page through the Open dialog (Ctrl+O).
  const auto [cx, cy] = EditorPoint(200, 300);
  Drive([&, cx = cx, cy = cy] {
    ClickAt(cx, cy);
    Keys("ctrl+o");
    ChooseFile("Open", Dir + "/start.html");
  });
  EXPECT_EQ(Text(), "Start page text");
  Shot("opened-html");

  // Type a word at the start, select it and make it bold from the toolbar.
  Drive([] {
    Keys("ctrl+Home");
    Shell("xdotool type --delay 60 'Zirkword '");
    Pause(200);
    Keys("Home shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right");
  });
  EXPECT_EQ(Text(), "Zirkword Start page text");
  ASSERT_TRUE(Doc().Selection->HasRange());
  Shot("typed-and-selected");
  GtkWidget* bold = FindWidget(Top(), [](GtkWidget* w) {
    gchar* tip = gtk_widget_get_tooltip_text(w);
    const bool match = tip && std::string(tip) == "Bold";
    g_free(tip);
    return match;
  });
  ASSERT_NE(bold, nullptr);
  const auto [bx, by] = MiddleOf(bold);
  Drive([&, bx = bx, by = by] { ClickAt(bx, by); });
  TTextItem* word = RunWith(Word);
  ASSERT_NE(word, nullptr);
  // The layout hands the blank after the word to the word's run.
  EXPECT_EQ(word->GetText().substr(0, 8), Word);
  EXPECT_TRUE(word->GetFont()->Style & fsBold);
  Shot("bold");

  // Still selected: make it a hyperlink.
  ChooseMenu("Edit", "Selection as Hyperlink...", [] {
    WaitForWindow("Selection as HyperLink");
    Shell(std::string("xdotool type --delay 30 ") + Quote(Href));
    Keys("Return");
    WaitWindowGone("Selection as HyperLink");
  });
  word = RunWith(Word);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(WideToUtf8(word->GetExtension(ExtLinkTarget)), Href);
  EXPECT_EQ(word->GetFont()->Color, 0xFF0000);
  Shot("hyperlink");

  // Save in every format through the Save dialog; formats without a streamer here are skipped.
  std::vector<std::string> saved;
  for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
    const std::string path = Dir + "/saved" + ext;
    if (std::string(ext) != ".zrk" && !(FindStreamerClass(path) && FindStreamerClass(path)->CanSave())) {
      std::printf("[  SKIPPED ] saving and reopening %s: no streamer for it is registered in this build\n", ext);
      continue;
    }
    ChooseMenu("File", "Save as...", [&] { ChooseFile("Save as", path); });
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_GT(st.st_size, 0) << path;
    saved.push_back(path);
    Shot(std::string("saved-") + (ext + 1));
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front();

  // Reopen each and find the word.
  for (const std::string& path : saved) {
    Drive([&] {
      Keys("ctrl+o");
      ChooseFile("Open", path);
    });
    EXPECT_NE(Text().find("Zirkword Start page text"), std::string::npos) << path << ": " << Text();
    const std::string ext = path.substr(path.rfind('.') + 1);
    if (ext == "zrk" || ext == "html") {
      TTextItem* again = RunWith(Word);
      ASSERT_NE(again, nullptr) << path;
      EXPECT_EQ(WideToUtf8(again->GetExtension(ExtLinkTarget)), Href) << path;
      EXPECT_TRUE(again->GetFont()->Style & fsBold) << path;
    }
    Shot("reopened-" + ext);
  }

  // Drop three files from another window: the first opens.
  Write("drop1.html", "<p>First dropped file</p>");
  Write("drop2.html", "<p>Second dropped file</p>");
  Write("drop3.html", "<p>Third dropped file</p>");
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(source), "Drag source");
  gtk_window_move(GTK_WINDOW(source), 20, 20);
  gtk_window_set_default_size(GTK_WINDOW(source), 160, 120);
  GtkWidget* handle = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), handle);
  static const GtkTargetEntry uriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(handle, GDK_BUTTON1_MASK, uriList, 1, GDK_ACTION_COPY);
  std::string uris;
  for (const char* name : {"drop1.html", "drop2.html", "drop3.html"}) {
    gchar* uri = g_filename_to_uri((Dir + "/" + name).c_str(), nullptr, nullptr);
    uris += std::string(uri) + "\r\n";
    g_free(uri);
  }
  g_signal_connect(handle, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* Data, guint, guint, gpointer Uris) {
                     const auto* text = static_cast<std::string*>(Uris);
                     gtk_selection_data_set(Data, gtk_selection_data_get_target(Data), 8,
                                            reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
                   }),
                   &uris);
  gtk_widget_show_all(source);
  ASSERT_TRUE(gui::WaitFor([&] { return gtk_widget_get_mapped(handle) != 0; }));
  Pump(300);
  const auto [sx, sy] = MiddleOf(handle);
  const auto [dx, dy] = EditorPoint(300, 400);
  Drive([&, sx = sx, sy = sy, dx = dx, dy = dy] {
    Shell("xdotool mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy) + " mousedown 1");
    for (int i = 1; i <= 10; ++i) {
      Pause(60);
      Shell("xdotool mousemove --sync " + std::to_string(sx + (dx - sx) * i / 10) + " " +
          std::to_string(sy + (dy - sy) * i / 10));
    }
    Pause(200);
    Shell("xdotool mousemove --sync " + std::to_string(dx + 3) + " " + std::to_string(dy + 3));
    Pause(200);
    Shell("xdotool mouseup 1");
    Pause(500);
  });
  EXPECT_EQ(Text(), "First dropped file");
  Shot("dropped");
  gtk_widget_destroy(source);

  // The status line after the next ticks of the control's timer.
  Pump(1600);
  const std::string status = App->Window.StatusText();
  const std::string pages = std::to_string(Doc().PageCount);
  EXPECT_EQ(status, "Page: 1 of " + pages + " / Line: " + std::to_string(Doc().Caret->GetLineNo())) << status;
  EXPECT_EQ(status.rfind("Page: 1 of ", 0), 0u) << status;
  Shot("status-line");
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A Pascal source chosen in the Open dialog opens as highlighted text.
TEST_F(DemoSession, PascalSourceOpensHighlighted) {
  Write("Unit1.PAS", "unit Unit1;\n\ninterface\n\n{ a comment }\nprocedure Greet(const S: string);\n\n"
                     "implementation\n\nprocedure Greet(const S: string);\nbegin\n  if S <> '' then\n"
                     "    WriteLn('Hello, ', S);\nend;\n\nend.\n");
  const auto [cx, cy] = EditorPoint(200, 300);
  Drive([&, cx = cx, cy = cy] {
    ClickAt(cx, cy);
    Keys("ctrl+o");
    ChooseFile("Open", Dir + "/Unit1.PAS");
  });
  EXPECT_EQ(Text().substr(0, 11), "unit Unit1;");
  EXPECT_NE(Text().find("  if S <> '' then"), std::string::npos) << Text();
  TTextItem* keyword = RunWith(u"begin");
  ASSERT_NE(keyword, nullptr);
  EXPECT_NE(keyword->GetFont()->Color, clBlack);
  EXPECT_TRUE(keyword->GetFont()->Style & fsBold);
  Shot("pascal-source");
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// Saving under an extension no format takes says so in the error box; OK goes on.
TEST_F(DemoErrorBox, SaveUnderAnUnknownExtensionIsRefusedInTheErrorBox) {
  Doc().InsertText(u"kept text");
  const std::string path = Dir + "/notes.xyz";
  // The box waits inside the command, so the same driver run answers it.
  ChooseMenu("File", "Save as...", [&] {
    ChooseFile("Save as", path);
    const unsigned long id = WaitForWindow("Error");
    Pause(300);
    Capture("error-box");
    Shell("xdotool windowfocus --sync " + std::to_string(id) + " 2>/dev/null || true");
    Keys("Return");
    WaitWindowGone("Error");
  });
  struct stat st {};
  EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing is written";
  EXPECT_EQ(Text(), "kept text");
  // The application goes on: the editor still takes keys.
  const auto [cx, cy] = EditorPoint(300, 300);
  Drive([&, cx = cx, cy = cy] {
    ClickAt(cx, cy);
    Keys("End");
    Shell("xdotool type --delay 60 '!'");
  });
  EXPECT_EQ(Text(), "kept text!");
  Shot("after-error-box");
}

// Typing a character beyond U+FFFF and deleting it, typing after a paste from another
// clipboard owner, and bolding a word selected by keys: the saved file holds what the
// screen showed. Then a changed document asks before Open replaces it.
TEST_F(DemoSession, EditingAsAUserDoesIsSavedAsShown) {
  const auto [cx, cy] = EditorPoint(300, 300);
  Drive([&, cx = cx, cy = cy] {
    ClickAt(cx, cy);
    // A character the keyboard lacks is bound to a spare key for its press: a long press,
    // so that a busy machine still finds it bound.
    Shell("xdotool type --delay 60 a");
    Shell("xdotool type --delay 600 " + Quote("\U0001F600"));
    Shell("xdotool type --delay 60 b");
    Pause(200);
    Keys("Left BackSpace End");
    Shell("xdotool type --delay 60 ' abc '");
    const std::string pid =
        Output("printf %s XYZ | xclip -quiet -selection clipboard >/dev/null 2>&1 & echo $!");
    ClipboardOwners.push_back(std::stoi(pid));
    Pause(300);
    Keys("ctrl+v");
    Pause(200);
    Shell("xdotool type --delay 60 '!'");
    Keys("Return");
    Shell("xdotool type --delay 60 'Alpha beta'");
    Keys("Home shift+Right shift+Right shift+Right shift+Right shift+Right ctrl+b");
  });
  EXPECT_EQ(Text(), "ab abc XYZ!\nAlpha beta");
  Shot("typed-pasted-bolded");

  const std::string path = Dir + "/session.zrk";
  ChooseMenu("File", "Save as...", [&] { ChooseFile("Save as", path); });
  EXPECT_FALSE(Doc().Modified);
  TZirkDocument back;
  back.LoadFromFile(path);
  EXPECT_EQ(WideToUtf8(GetPlainText(back)), "ab abc XYZ!\nAlpha beta");
  ASSERT_EQ(back.ChildCount(), 2);
  std::vector<std::string> runs;
  for (TNode* n = back.Child(1)->FirstChild(); n; n = n->NextSibling())
    if (auto* run = NodeAs<TTextItem>(n))
      runs.push_back((run->GetFont()->Style & fsBold ? "*" : "") + WideToUtf8(run->GetText()));
  EXPECT_EQ(runs, (std::vector<std::string>{"*Alpha", " beta"}));

  // Changed again: Open asks first, and Escape (Cancel) keeps the document.
  Drive([&] {
    Keys("End");
    Shell("xdotool type --delay 60 '?'");
    Keys("ctrl+o");
    WaitForWindow("Save changes");
    Pause(300);
    Capture("save-question");
    Keys("Escape");
    WaitWindowGone("Save changes");
    Pause(300);
    if (FindWindow("Open")) throw std::runtime_error("the Open dialog came up after Cancel");
  });
  EXPECT_EQ(Text(), "ab abc XYZ!\nAlpha beta?");
  EXPECT_TRUE(Doc().Modified);

  // Saved, then typed, undone and redone: the edit is there, and Open asks before it goes.
  ChooseMenu("File", "Save as...", [&] { ChooseFile("Save as", Dir + "/session2.zrk"); });
  ASSERT_FALSE(Doc().Modified);
  Drive([&] {
    Shell("xdotool type --delay 60 ' hello world'");
    Keys("ctrl+z shift+ctrl+z");
    Pause(200);
    Keys("ctrl+o");
    WaitForWindow("Save changes");
    Keys("Escape");
    WaitWindowGone("Save changes");
  });
  EXPECT_EQ(Text(), "ab abc XYZ!\nAlpha beta? hello world");
  EXPECT_TRUE(Doc().Modified);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// The toolbar no longer sets the window's least width: at 480 pixels the window is that wide,
// the toolbar keeps what fits and offers the rest behind its overflow arrow.
TEST_F(DemoSession, TheWindowNarrowsToWhatTheToolbarShows) {
  GtkWidget* bar = FindWidget(Top(), [](GtkWidget* w) { return GTK_IS_TOOLBAR(w); });
  ASSERT_NE(bar, nullptr);
  const std::string id = std::to_string(FindWindow("Form1"));
  ASSERT_NE(id, "0");
  Drive([&] { Shell("xdotool windowsize --sync " + id + " 480 600"); });
  ASSERT_TRUE(gui::WaitFor([&] { return gtk_widget_get_allocated_width(Top()) == 480; }))
      << "the window stays " << gtk_widget_get_allocated_width(Top()) << " pixels wide";
  EXPECT_LE(gtk_widget_get_allocated_width(bar), 480);
  // The bold button is among those that fit; the last ones went behind the arrow.
  int shown = 0;
  const int items = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
  for (int i = 0; i < items; ++i)
    shown += gtk_widget_get_child_visible(GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i))) ? 1 : 0;
  EXPECT_GT(shown, 3);
  EXPECT_LT(shown, items);
  GtkWidget* last = gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), items - 1)));
  GtkWidget* proxy = gtk_tool_item_retrieve_proxy_menu_item(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), items - 1));
  ASSERT_NE(proxy, nullptr) << "a hidden button has an entry in the overflow menu";
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(proxy)), "View mode");
  // Choosing the entry is a click on the button.
  const bool before = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(last));
  gtk_menu_item_activate(GTK_MENU_ITEM(proxy));
  Pump(100);
  EXPECT_NE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(last)), before);
  Shot("narrow");
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// However often the window is narrowed and widened, every toolbar button is either shown
// whole, clear of the overflow arrow, or offered in the arrow's menu.
TEST_F(DemoSession, EveryToolbarButtonIsShownWholeOrInTheMenu) {
  GtkWidget* bar = FindWidget(Top(), [](GtkWidget* w) { return GTK_IS_TOOLBAR(w); });
  ASSERT_NE(bar, nullptr);
  const std::string id = std::to_string(FindWindow("Form1"));
  ASSERT_NE(id, "0");
  // The arrow is the toolbar's own button, beside its items.
  GtkWidget* arrow = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(bar),
      +[](GtkWidget* w, gpointer found) {
        if (GTK_IS_TOGGLE_BUTTON(w)) *static_cast<GtkWidget**>(found) = w;
      },
      &arrow);
  ASSERT_NE(arrow, nullptr);
  for (const int width : {480, 836, 480, 836, 500, 480}) {
    Drive([&] { Shell("xdotool windowsize --sync " + id + " " + std::to_string(width) + " 600"); });
    ASSERT_TRUE(gui::WaitFor([&] { return gtk_widget_get_allocated_width(Top()) == width; })) << width;
    Pump(300);
    GtkAllocation barBox, arrowBox;
    gtk_widget_get_allocation(bar, &barBox);
    gtk_widget_get_allocation(arrow, &arrowBox);
    const bool arrowShown = gtk_widget_get_mapped(arrow) && gtk_widget_get_child_visible(arrow);
    const int items = gtk_toolbar_get_n_items(GTK_TOOLBAR(bar));
    for (int i = 0; i < items; ++i) {
      GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i);
      if (GTK_IS_SEPARATOR_TOOL_ITEM(item)) continue;
      GtkAllocation box;
      gtk_widget_get_allocation(GTK_WIDGET(item), &box);
      if (gtk_widget_get_child_visible(GTK_WIDGET(item))) {
        EXPECT_LE(box.x + box.width, barBox.x + barBox.width) << "item " << i << " at " << width;
        if (arrowShown) {
          EXPECT_LE(box.x + box.width, arrowBox.x) << "item " << i << " under the arrow at " << width;
        }
      } else {
        EXPECT_NE(gtk_tool_item_retrieve_proxy_menu_item(item), nullptr) << "item " << i << " at " << width;
      }
    }
    Shot("toolbar-" + std::to_string(width));
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// A colour button looks pressed while its dialog is open, and is released when the dialog is
// cancelled.
TEST_F(DemoSession, AColourButtonIsReleasedWhenItsDialogIsCancelled) {
  for (const char* hint : {"Font colour", "Background colour"}) {
    GtkWidget* button = FindWidget(Top(), [hint](GtkWidget* w) {
      gchar* tip = GTK_IS_TOGGLE_BUTTON(w) ? gtk_widget_get_tooltip_text(w) : nullptr;
      const bool match = tip && std::string(tip) == hint;
      g_free(tip);
      return match;
    });
    ASSERT_NE(button, nullptr) << hint;
    const auto [bx, by] = MiddleOf(button);
    // Looked at from the main loop, which runs inside the dialog while it is open.
    struct TWatch {
      GtkWidget* Button;
      bool PressedWhileOpen = false;
    } watch{button};
    const guint source = g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
          auto* w = static_cast<TWatch*>(data);
          GList* tops = gtk_window_list_toplevels();
          for (GList* t = tops; t; t = t->next)
            if (GTK_IS_COLOR_CHOOSER_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data)))
              w->PressedWhileOpen = w->PressedWhileOpen || gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->Button));
          g_list_free(tops);
          return G_SOURCE_CONTINUE;
        },
        &watch);
    Drive([&, bx = bx, by = by] {
      ClickAt(bx, by);
      WaitForWindow("Colour");
      Pause(300);
      Capture("colour-dialog");
      Keys("Escape");
      WaitWindowGone("Colour");
    });
    g_source_remove(source);
    EXPECT_TRUE(watch.PressedWhileOpen) << hint;
    ASSERT_TRUE(gui::WaitFor([&] { return !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)); }, 2000))
        << hint << " stays pressed after Cancel";
    Pump(800);  // a tick of the control's timer sets nothing back
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) << hint;
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

}  // namespace
}  // namespace zirk
