#include "platform/gtk/zirkgtkclipboard.h"

#include <gtk/gtk.h>

#include <map>

#include "platform/gtk/zirkgtkguard.h"

namespace zirk {

namespace {

constexpr const char* PlainTextMime = "text/plain";
constexpr guint TextInfo = 0xFFFFFFFFu;  // the target info of the desktop's text targets

GtkClipboard* Desktop() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

bool IsPlainText(TClipboardFormat Format) { return ClipboardFormatName(Format) == PlainTextMime; }

// Some programs offer HTML as UTF-16 with a byte order mark.
AnsiString HtmlAsUtf8(const AnsiString& Bytes) {
  if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFF && static_cast<unsigned char>(Bytes[1]) == 0xFE) {
    gsize Written = 0;
    gchar* Utf8 = g_convert(Bytes.data() + 2, static_cast<gssize>(Bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                            &Written, nullptr);
    if (Utf8) {
      AnsiString Result(Utf8, Written);
      g_free(Utf8);
      return Result;
    }
  }
  return Bytes;
}

}  // namespace

// The bytes one SetFormats offered, alive while the desktop clipboard holds them.
struct TGtkClipboard::TOffer {
  TGtkClipboard* Owner;
  std::map<guint, AnsiString> Data;  // by format id; TextInfo for the text targets

  static void Get(GtkClipboard*, GtkSelectionData* Selection, guint Info, gpointer UserData) {
    GuardCall([&] {
      auto* Self = static_cast<TOffer*>(UserData);
      auto It = Self->Data.find(Info);
      if (It == Self->Data.end()) return;
      if (Info == TextInfo) {
        gtk_selection_data_set_text(Selection, It->second.data(), static_cast<gint>(It->second.size()));
      } else {
        gtk_selection_data_set(Selection, gtk_selection_data_get_target(Selection), 8,
                               reinterpret_cast<const guchar*>(It->second.data()),
                               static_cast<gint>(It->second.size()));
      }
    });
  }

  // Another owner took the clipboard, or this process offered something new.
  static void Release(GtkClipboard*, gpointer UserData) {
    auto* Self = static_cast<TOffer*>(UserData);
    if (Self->Owner && Self->Owner->FOffer == Self) Self->Owner->FOffer = nullptr;
    delete Self;
  }
};

TGtkClipboard::TGtkClipboard() = default;

TGtkClipboard::~TGtkClipboard() {
  // The desktop clipboard keeps the offer until another owner comes; it must not call back
  // into this object.
  if (FOffer) FOffer->Owner = nullptr;
}

void TGtkClipboard::SetFormats(const std::vector<TClipboardData>& Formats) {
  auto* Offer = new TOffer{this, {}};
  GtkTargetList* Targets = gtk_target_list_new(nullptr, 0);
  for (const TClipboardData& F : Formats) {
    const AnsiString Name = ClipboardFormatName(F.Format);
    if (Name.empty()) continue;
    if (!Offer->Data.count(F.Format)) gtk_target_list_add(Targets, gdk_atom_intern(Name.c_str(), FALSE), 0, F.Format);
    Offer->Data[F.Format] = F.Bytes;
    if (Name == PlainTextMime) {
      if (!Offer->Data.count(TextInfo)) gtk_target_list_add_text_targets(Targets, TextInfo);
      Offer->Data[TextInfo] = F.Bytes;
    }
  }
  gint Count = 0;
  GtkTargetEntry* Entries = gtk_target_table_new_from_list(Targets, &Count);
  gtk_target_list_unref(Targets);
  if (Count == 0) {
    delete Offer;
    Clear();
    return;
  }
  // Setting releases the previous offer (Release runs for it) before the new one is held.
  if (gtk_clipboard_set_with_data(Desktop(), Entries, static_cast<guint>(Count), &TOffer::Get, &TOffer::Release,
                                  Offer)) {
    FOffer = Offer;
    gtk_clipboard_set_can_store(Desktop(), nullptr, 0);
  } else {
    delete Offer;
  }
  gtk_target_table_free(Entries, Count);
}

bool TGtkClipboard::HasFormat(TClipboardFormat Format) {
  if (FOffer) return FOffer->Data.count(Format) > 0;
  if (IsPlainText(Format) && gtk_clipboard_wait_is_text_available(Desktop())) return true;
  const AnsiString Name = ClipboardFormatName(Format);
  return !Name.empty() && gtk_clipboard_wait_is_target_available(Desktop(), gdk_atom_intern(Name.c_str(), FALSE));
}

std::optional<AnsiString> TGtkClipboard::GetFormat(TClipboardFormat Format) {
  // Our own offer is read directly: asking the X server for it would wait on this very loop.
  if (FOffer) {
    auto It = FOffer->Data.find(Format);
    if (It == FOffer->Data.end()) return std::nullopt;
    return It->second;
  }
  const AnsiString Name = ClipboardFormatName(Format);
  if (Name.empty()) return std::nullopt;
  if (Name == PlainTextMime) {
    // The desktop's text targets first (converted to UTF-8), then a bare "text/plain".
    if (gchar* Text = gtk_clipboard_wait_for_text(Desktop())) {
      AnsiString Result(Text);
      g_free(Text);
      return Result;
    }
  }
  // Some owners answer any target with their text: ask only for what they list.
  const GdkAtom Target = gdk_atom_intern(Name.c_str(), FALSE);
  if (!gtk_clipboard_wait_is_target_available(Desktop(), Target)) return std::nullopt;
  GtkSelectionData* Data = gtk_clipboard_wait_for_contents(Desktop(), Target);
  if (!Data) return std::nullopt;
  std::optional<AnsiString> Result;
  const gint Length = gtk_selection_data_get_length(Data);
  if (Length >= 0) {
    const guchar* Bytes = gtk_selection_data_get_data(Data);
    const AnsiString Got(reinterpret_cast<const char*>(Bytes), static_cast<size_t>(Length));
    Result = Name == "text/html" ? HtmlAsUtf8(Got) : Got;
  }
  gtk_selection_data_free(Data);
  return Result;
}

void TGtkClipboard::Clear() {
  if (FOffer) gtk_clipboard_clear(Desktop());
  FOffer = nullptr;
}

}  // namespace zirk
