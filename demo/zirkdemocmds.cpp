/*
 * Helpers behind the main window's commands: the open dialog's filter, the save error text, a
 * status line built from the caret's page and line, and hyperlink and anchor marking. Marking sets
 * extensions on the document's items, walking the selection from its first item to its last.
 */
#include "demo/zirkdemocmds.h"

#include "formats/html/zirkstreamerhtml.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkcodes.h"
#include "model/store/zirkstreamerregistry.h"

namespace zirk {

namespace {
// Blue as the platform's colour value: blue in the third byte.
constexpr TColor LinkColor = 0xFF0000;
constexpr int32_t LinkUnderline = 1;
}  // namespace

// One more "description|pattern" pair is appended to the registry's filter.
AnsiString DemoOpenFilter() { return GetOpenFilter() + "|PAS|*.pas"; }

AnsiString NoSaveFormatMessage(const AnsiString& FileName) {
  const AnsiString ext = FileExtLower(FileName);
  const size_t slash = FileName.rfind('/');
  // Only the part after the last '/' is shown, so "/tmp/a.xyz" is named "a.xyz"; a name without a
  // slash is shown whole.
  const AnsiString name = slash == AnsiString::npos ? FileName : FileName.substr(slash + 1);
  // A name with no extension gets its own message, pointing to the file type list.
  if (ext.empty())
    return "Cannot save \"" + name + "\": the name has no extension that says the format. Use one of the " +
           "extensions in the file type list.";
  return "Cannot save \"" + name + "\": no format is known for the extension \"" + ext + "\".";
}

WideString StatusLineText(int32_t Page, int32_t PageCount, int32_t Line, const WideString& HoverLink) {
  AnsiString text =
      "Page: " + std::to_string(Page) + " of " + std::to_string(PageCount) + " / Line: " + std::to_string(Line);
  WideString result = Utf8ToWide(text);
  if (!HoverLink.empty()) result += u" -> " + HoverLink;
  return result;
}

std::optional<WideString> DocumentStatusLine(TZirkDocument& Doc, const WideString& HoverLink) {
  if (!Doc.Caret->HasItem()) return std::nullopt;
  const TParagraph* paragraph = Doc.Caret->GetParagraph();
  if (!paragraph) return std::nullopt;
  return StatusLineText(paragraph->PageNo, Doc.PageCount, Doc.Caret->GetLineNo(), HoverLink);
}

void MakeSelectionHyperlink(TZirkDocument& Doc, const WideString& Href) {
  if (Href.empty() || !Doc.Selection->HasRange()) return;
  Doc.ChangeFont(fcColor | fcUnderlineSet, "", 0, LinkColor, LinkUnderline);
  // The whole blue underlined text is the link: every run the selection touches, not only
  // the caret's.
  TSelection& selection = *Doc.Selection;
  // The range is checked again after ChangeFont, before its ends are read.
  if (!selection.HasRange()) return;
  // Order and Unorder bracket the walk, which runs forward from GetFirst's item to GetLast's.
  selection.Order();
  TItemInfo& first = selection.GetFirst();
  TItemInfo& last = selection.GetLast();
  for (TNode* n = first.Item; n; n = n->NextNode()) {
    auto* run = NodeAs<TTextItem>(n);
    const bool atLast = n == last.Item;
    if (run) {
      // A last run that the selection ends at offset 0 holds none of the selected text, and
      // neither does a first run whose start offset is at or past its length; both get no link.
      const bool startsAfterEnd = atLast && last.GetOffset() == 0;
      const bool endsBeforeStart = n == first.Item && first.GetOffset() >= TextLength(*run);
      if (!startsAfterEnd && !endsBeforeStart) run->SetExtension(ExtLinkTarget, Href);
    }
    // The walk stops at the last item; a null NextNode ends it earlier.
    if (atLast) break;
  }
  selection.Unorder();
}

void NameLinkTarget(TZirkDocument& Doc, const WideString& Name) {
  if (Name.empty() || !Doc.Caret->HasItem()) return;
  // Only a TSourceItem caret item takes the name; items of other kinds are left alone.
  if (auto* item = NodeAs<TSourceItem>(Doc.Caret->Item)) {
    item->SetExtension(ExtAnchorName, Name);
    Doc.Modified = true;  // setting an extension records no undo, which would mark it
  }
}

}  // namespace zirk
