/*
 * The main window's behaviour. The constructor describes the window and wires its events, then
 * FormCreate builds the editor, toolbar and ruler and links them. The menu handlers act on the
 * editor's document, mostly through the command helpers. Open and drop both pass
 * CanReplaceDocument first, and closing the window asks it too, so unsaved changes can lead into
 * the Save as flow. UpdateStatusBar runs whenever the editor raises its update event.
 */
#include "demo/unit1.h"

#include "demo/zirkdemocmds.h"
#include "demo/zirkpascal.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkbitmap.h"

namespace zirk {

TForm1::TForm1(const TParts& Parts) : FParts(Parts) {
  TFormHost& form = FParts.Form;
  form.SetCaption("Form1");
  form.SetBounds(496, 123, 775, 779);
  form.SetMenus({
      {"&File",
       {{"Open", 'o', [this] { MenuItem2Click(); }}, {"Save as...", 0, [this] { SaveasClick(); }}}},
      {"Edit",
       {{"Insert Image...", 0, [this] { MenuItem4Click(); }},
        {"Selection as Hyperlink...", 0, [this] { MenuItem5Click(); }},
        {"Selection as Link Target...", 0, [this] { MenuItem6Click(); }}}},
  });
  // These handlers capture this; the destructor clears them, so the host, which outlives the form,
  // cannot call into a destroyed form.
  form.OnDropFiles = [this](const std::vector<std::string>& FileNames) { FormDropFiles(FileNames); };
  form.OnShow = [this] { FormShow(); };
  form.OnCloseQuery = [this] { return CanReplaceDocument(); };
  // FormCreate runs last, after the menus and handlers exist; until it returns Editor is null,
  // which FormShow, CanReplaceDocument and UpdateStatusBar check.
  FormCreate();
}

TForm1::~TForm1() {
  FParts.Form.OnDropFiles = nullptr;
  FParts.Form.OnShow = nullptr;
  FParts.Form.OnCloseQuery = nullptr;
}

void TForm1::FormCreate() {
  Editor = std::make_unique<TZirkControl>(FParts.EditorHost);
  Editor->SetShowGlyphs(true);
  Bar = std::make_unique<TZirkBar>(FParts.BarStrip, FParts.BarDialogs);
  Ruler = std::make_unique<TZirkRuler>(FParts.RulerPanel);
  Editor->SetRuler(Ruler.get());
  Editor->SetBar(Bar.get());
  Editor->OnUpdateGUI = [this](TCustomZirkControl&) { UpdateStatusBar(); };
}

void TForm1::FormShow() {
  if (Editor) Editor->SetFocus();
}

bool TForm1::CanReplaceDocument() {
  // Without an editor, or with an unmodified document, no question is asked.
  if (!Editor || !Editor->Document->Modified) return true;
  switch (FParts.Form.Dialogs().AskSaveChanges("The document has changed. Save the changes?")) {
    case TSaveChoice::Discard: return true;
    case TSaveChoice::Cancel: return false;
    // Save falls out of the switch into the save flow below.
    case TSaveChoice::Save: break;
  }
  // Saving clears the mark; a cancelled save dialog keeps the document.
  SaveasClick();
  // If SaveasClick raises for an unknown extension, the exception leaves this method too, and
  // nothing is replaced or closed.
  return !Editor->Document->Modified;
}

void TForm1::FormDropFiles(const std::vector<std::string>& FileNames) {
  // Only the first dropped file opens; any others are ignored.
  if (FileNames.empty() || !CanReplaceDocument()) return;
  Editor->LoadFromFile(Utf8ToWide(FileNames.front()), true);
  Editor->SetFocus();
}

void TForm1::MenuItem2Click() {
  // The guard gives the focus back to the editor on each return, cancelled dialogs included.
  const auto focus = ScopeExit([this] { Editor->SetFocus(); });
  if (!CanReplaceDocument()) return;
  const auto name = FParts.Form.Dialogs().OpenFile(ParseFileFilters(DemoOpenFilter()));
  if (!name) return;
  // A .pas name goes through the highlighter into the document; every other file goes to the
  // editor's own loader.
  if (IsPascalSource(*name)) LoadPascalSource(*name);
  else Editor->LoadFromFile(Utf8ToWide(*name), true);
}

void TForm1::SaveasClick() {
  const auto name = FParts.Form.Dialogs().SaveFile(ParseFileFilters(GetSaveFilter()));
  if (!name) return;
  // A false result becomes an exception whose text names the file and its extension.
  if (!Editor->SaveToFile(Utf8ToWide(*name))) throw Exception(NoSaveFormatMessage(*name));
}

void TForm1::MenuItem4Click() {
  const auto name = FParts.Form.Dialogs().OpenPicture();
  if (!name) return;
  TBitmap picture;
  picture.LoadFromFile(*name);
  Editor->Document->InsertImage(picture);
  Editor->UpdateScrollBars();
  Editor->SetFocus();
  FParts.Form.Invalidate();
  Editor->Invalidate();
}

void TForm1::MenuItem5Click() {
  // Without a selected range there is nothing to link, so no dialog opens.
  if (!Editor->Document->Selection->HasRange()) return;
  const std::string href = FParts.Form.Dialogs().InputBox("Selection as HyperLink", "HREF", "");
  // An empty answer leaves the text unchanged.
  if (href.empty()) return;
  MakeSelectionHyperlink(*Editor->Document, Utf8ToWide(href));
  FParts.Form.Invalidate();
  Editor->Invalidate();
  Editor->SetFocus();
}

void TForm1::MenuItem6Click() {
  const std::string name = FParts.Form.Dialogs().InputBox("Insert Anchor", "Anchor", "");
  // An empty name is passed on; NameLinkTarget ignores it, as it does when the caret has no item.
  NameLinkTarget(*Editor->Document, Utf8ToWide(name));
}

void TForm1::UpdateStatusBar() {
  if (!Editor) return;
  // When nothing comes back, the status bar keeps its previous text.
  if (const auto text = DocumentStatusLine(*Editor->Document, Editor->HoverLink))
    FParts.Form.SetStatusText(WideToUtf8(*text));
}

void TForm1::LoadPascalSource(const AnsiString& FileName) {
  // The qualified call reaches the free function of the same name, not this member; that function
  // leaves layout and caret to its caller, which the branch below supplies.
  zirk::LoadPascalSource(*Editor->Document, FileName);
  if (FParts.Form.IsVisible()) Editor->ResetView();
  else Editor->Document->Normalize();
}

}  // namespace zirk
