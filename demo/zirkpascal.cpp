/*
 * Turns a Pascal file into a highlighted HTML page with the source-highlight library, then loads
 * that page through the HTML streamer. SourceText settles the encoding and line ends. PascalToHtml
 * runs the highlighter and corrects the declared charset. LoadPascalSource reads the file,
 * attaches a local streamer to the document for one load and detaches it again.
 */
#include "demo/zirkpascal.h"

#include <glib.h>

#include <sstream>
#include <srchilite/sourcehighlight.h>

#include "formats/html/zirkstreamerhtml.h"
#include "model/base/zirkfileio.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/store/zirkstreamer.h"

namespace zirk {

namespace {

// The highlighter raises its own exception types (and std::exception ones); the
// application shows a plain message.
[[noreturn]] void RaiseHighlightError(const std::string& What) {
  // Each exception the highlighter raises is re-raised here as one Exception with a fixed prefix.
  throw Exception("Cannot highlight the Pascal source: " + What);
}

// The source as UTF-8 with LF line ends: CR LF and a lone CR end a line too.
AnsiString SourceText(std::string_view Source) {
  // Valid UTF-8 is kept as it is; anything else is read as Latin-1, each byte one character, and
  // re-encoded.
  const AnsiString text = g_utf8_validate(Source.data(), static_cast<gssize>(Source.size()), nullptr)
                              ? AnsiString(Source)
                              : WideToUtf8(Latin1ToWide(Source));
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\r\nb\rc" becomes "a\nb\nc": a CR before an LF is dropped, and a lone CR, also a final
    // one, becomes an LF.
    if (text[i] != '\r') out += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
  }
  return out;
}

AnsiString NameOf(const AnsiString& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == AnsiString::npos ? FileName : FileName.substr(slash + 1);
}

}  // namespace

bool IsPascalSource(std::string_view FileName) { return FileExtLower(FileName) == ".pas"; }

AnsiString PascalToHtml(std::string_view Source, const AnsiString& Title) {
  std::istringstream in(SourceText(Source));
  std::ostringstream out;
  try {
    // "html.outlang" and "pascal.lang" name the library's output and language definitions; a
    // complete document is generated, titled with the file name.
    srchilite::SourceHighlight highlighter("html.outlang");
    highlighter.setTitle(Title);
    highlighter.setGenerateEntireDoc(true);
    highlighter.setGenerateVersion(false);
    highlighter.highlight(in, out, "pascal.lang");
  } catch (const std::exception& e) {
    RaiseHighlightError(e.what());
  }
  AnsiString page = out.str();
  // The page template declares Latin-1; the text is UTF-8.
  const AnsiString latin1 = "charset=iso-8859-1";
  // Only the first occurrence of the declaration is replaced.
  if (const size_t at = page.find(latin1); at != AnsiString::npos) page.replace(at, latin1.size(), "charset=UTF-8");
  return page;
}

void LoadPascalSource(TZirkDocument& Doc, const AnsiString& FileName) {
  CheckRegularFile(FileName);
  TMemoryStream source;
  source.LoadFromFile(FileName);
  // The stream's bytes are viewed in place, Size bytes long, without a copy.
  const AnsiString page = PascalToHtml(
      std::string_view(reinterpret_cast<const char*>(source.Memory()), static_cast<size_t>(source.Size())),
      NameOf(FileName));
  TMemoryStream html;
  StringToStream(page, &html);
  THTMLStreamer streamer(&Doc);
  streamer.BasePath = BasePathOf(FileName);
  Doc.SetStreamer(&streamer);
  // The streamer is a local, so it is detached from Doc on each way out, and Doc keeps no pointer
  // to it once it is gone.
  const auto detach = ScopeExit([&] { Doc.SetStreamer(nullptr); });
  Doc.LoadFromStream(html);
}

}  // namespace zirk
