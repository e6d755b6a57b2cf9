#include "formats/html/zirkstreamerhtml.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <type_traits>

#include "model/base/zirkascii.h"
#include "model/base/zirkhugepages.h"
#include "model/base/zirkstream.h"
#include "formats/html/htmlcolors.h"
#include "formats/html/htmltags.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/edit/zirkdocument.h"
#include "model/base/zirkutf.h"
#include "model/base/zirkdiag.h"

namespace zirk {

namespace {

// What a table's padding and spacing are when the page does not give them.
constexpr uint16_t DefaultCellPadding = 1;
constexpr uint16_t DefaultCellSpacing = 1;


constexpr size_t npos = std::string_view::npos;

const char* const BuiltInRules[] = {
    "h1 {font-size:23pt; font-weight:bold;margin-top:15px;margin-bottom:14px;}",
    "h2 {font-size:18pt; font-weight:bold;margin-top:15px;margin-bottom:14px;}",
    "h3 {font-size:14pt; font-weight:bold;margin-top:15px;margin-bottom:14px;}",
    "p {margin-top:11px;margin-bottom:11px;}",
    "div {display:block;margin-top:0px;margin-bottom:0px;}",
    "span {display:inline;margin-top:0px;margin-bottom:0px;}",
    "b {font-weight:bold;}",
    "i, em {font-style:italic;}",
    "var {font-style:italic;}",
    "strong {font-weight:bold;}",
    "u {text-decoration:underline;}",
    "center {text-align:center;}",
    "ul {margin-top:15px;margin-left:45px;}",
    "li {margin-top:0px;margin-left:27px;}",
    "a {text-decoration:underline; color:blue;}",
};

// The margin of the built-in P rule, which a cell's first paragraph drops.
constexpr int16_t PMargin = 11;

// Elements that never have content or a closing tag: they push no style frame.
bool IsVoidElement(int Id) {
  switch (Id) {
    case tagIMG: case tagBR: case tagMETA: case tagHR: case tagINPUT: case tagLINK:
    case tagBASE: case tagPARAM: case tagAREA: case tagCOL: case tagWBR: case tagEMBED:
    case tagBASEFONT: case tagISINDEX: case tagFRAME: case tagBGSOUND: case tagSPACER:
    case tagKEYGEN: case tagNEXTID:
      return true;
    default:
      return false;
  }
}

// The elements the import opens and closes itself (a frame, a block, a table part or a
// mode), which XHTML may write empty as "<x .../>".
bool HasClosingTag(int Id) {
  switch (Id) {
    case tagDIV: case tagP: case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
    case tagDL: case tagDT: case tagDD: case tagBLOCKQUOTE: case tagADDRESS: case tagCENTER:
    case tagCAPTION: case tagSPAN: case tagFONT: case tagA: case tagLI: case tagUL: case tagOL:
    case tagTABLE: case tagTR: case tagTD: case tagTH: case tagTITLE: case tagSTYLE: case tagPRE:
      return true;
    default:
      return false;
  }
}

// Whether a start tag ends with "/>" after its name or an attribute: an unquoted value may
// end in "/" itself ("<a href=/x/>").
bool ClosesItself(std::string_view TagText) {
  if (TagText.size() < 4 || !TagText.ends_with("/>")) return false;
  const char before = TagText[TagText.size() - 3];
  return IsBlankByte(before) || before == '"' || before == '\'';
}

// Block elements of newer HTML, which the tag table does not hold: known by name (lower
// case, a closing tag's with its "/").
bool IsBlockName(std::string_view Name) {
  if (Name.starts_with("/")) Name.remove_prefix(1);
  static constexpr std::string_view names[] = {"section", "article", "aside",      "nav",     "header", "footer",
                                               "main",    "figure",  "figcaption", "details", "summary"};
  return std::find(std::begin(names), std::end(names), Name) != std::end(names);
}

// How far browsers indent a DD or a BLOCKQUOTE from the block around it.
constexpr double BlockIndent = 40;

int16_t ToInt16(double V) { return ClampToInt16(RoundToInt(V)); }
uint16_t ToUInt16(double V) { return ClampToUInt16(RoundToInt(V)); }

double NumberOf(std::string_view Text) {
  AnsiString unit;
  return ParseNumber(Text, unit);
}

TParagraph* AddParagraphTo(TNode* Container) {
  if (auto* c = NodeAs<TContainer>(Container)) return c->AddParagraph();
  return Container->AppendChild(std::make_unique<TParagraph>());
}

template <class T>
T* AppendNew(TNode* Container) {
  return Container->AppendChild(std::make_unique<T>());
}

// The nearest table at or above Node.
TTable* TableOf(TNode* Node) {
  for (; Node != nullptr; Node = Node->Parent())
    if (auto* t = NodeAs<TTable>(Node)) return t;
  return nullptr;
}

// How text is collapsed into a run (units below the limit collapse).
constexpr WideChar CollapseBlanksAndControls = 33;  // wrapped text: every unit of 32 or less
constexpr WideChar CollapseControls = 32;           // preformatted text: blanks stay

// Copies the Count units of In to Out with every run of units below Limit made one blank;
// returns how many were written. Out may be In: it never gets ahead of it. Without
// branches, as blanks fall where they fall.
template <class TUnit>
size_t CollapseUnitsBelow(const TUnit* In, size_t Count, char16_t* Out, WideChar Limit) {
  size_t length = 0;
  unsigned inRun = 0;  // 1: the unit before was below Limit
  for (size_t i = 0; i < Count; ++i) {
    const unsigned c = static_cast<std::make_unsigned_t<TUnit>>(In[i]);
    const unsigned below = c < Limit;
    const unsigned mask = 0u - below;  // every bit set for a unit that becomes a blank
    Out[length] = static_cast<char16_t>((c & ~mask) | (u' ' & mask));
    length += 1 - (below & inRun);
    inRun = below;
  }
  return length;
}

// The file a LINK reference names, when it is a regular file of at most MaxSize bytes
// inside the page's directory tree; empty otherwise.
std::filesystem::path LocalStyleSheet(const AnsiString& Reference, const AnsiString& BaseDir,
                                      int64_t MaxSize) {
  namespace fs = std::filesystem;
  if (BaseDir.empty()) return {};
  std::string ref = TrimBlanks(Reference);
  if (const size_t cut = ref.find_first_of("?#"); cut != npos) ref.resize(cut);
  // A ":" before any "/" ends a scheme; of the schemes only file: names a local file.
  const size_t colon = ref.find(':');
  const size_t slash = ref.find('/');
  if (colon != npos && (slash == npos || colon < slash)) {
    if (!SameTextAscii(std::string_view(ref).substr(0, colon), "file")) return {};
    ref.erase(0, colon + 1);
    if (ref.starts_with("//")) {
      // Only an empty or "localhost" host names this machine.
      const size_t end = ref.find('/', 2);
      if (end == npos) return {};
      const std::string host = ref.substr(2, end - 2);
      if (!host.empty() && !SameTextAscii(host, "localhost")) return {};
      ref.erase(0, end);
    }
  }
  if (ref.empty()) return {};
  std::error_code ec;
  const fs::path base = fs::canonical(fs::path(BaseDir), ec);
  if (ec) return {};
  const fs::path wanted = ref.front() == '/' ? fs::path(ref) : fs::path(BaseDir) / ref;
  const fs::path file = fs::canonical(wanted, ec);
  if (ec) return {};
  // The resolved file (symbolic links followed) must lie below the page's directory.
  const auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (b != base.end() || f == file.end()) return {};
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxSize) return {};
  return file;
}

// Where Needle (lower case, starting with a byte that is no letter) next starts in Text
// at or after From, whatever the case of Text's letters; npos when nowhere.
size_t FindNoCase(std::string_view Text, std::string_view Needle, size_t From) {
  for (size_t at = Text.find(Needle[0], From); at != npos; at = Text.find(Needle[0], at + 1))
    if (StartsWithAscii(Text.substr(at), Needle)) return at;
  return npos;
}

// Whether the page holds a BODY start tag anywhere.
bool HasBodyStartTag(std::string_view Page) {
  for (size_t at = FindNoCase(Page, "<body", 0); at != npos; at = FindNoCase(Page, "<body", at + 1)) {
    const size_t after = at + 5;
    if (after >= Page.size() || Page[after] == '>' || Page[after] == '/' || IsBlankByte(Page[after])) return true;
  }
  return false;
}

// Start tags that open the body of a page without a BODY tag: every known element but
// those of the head and the page's frame.
bool OpensBody(int Id) {
  switch (Id) {
    case 0: case tagHTML: case tagHEAD: case tagTITLE: case tagMETA: case tagLINK: case tagSTYLE: case tagSCRIPT:
    case tagBASE: case tagPercent: case tagCommentMarker: case tagBODY:
      return false;
    default:
      return Id < HtmlClosingTagOffset;
  }
}

AnsiString ReadSmallFile(const std::filesystem::path& File, int64_t MaxSize) {
  try {
    // The stream refuses a file that was replaced by a FIFO or device since it was looked at.
    TFileStream in(File.string(), TFileMode::fmOpenRead);
    AnsiString text(static_cast<size_t>(MaxSize) + 1, '\0');
    text.resize(static_cast<size_t>(in.Read(text.data(), static_cast<int64_t>(text.size()))));
    if (static_cast<int64_t>(text.size()) > MaxSize) return {};  // grew since it was looked at
    return text;
  } catch (const EStreamError&) {
    return {};
  }
}

}  // namespace

// ---- class operations and registration

const TStreamerClass HTMLStreamerClass = MakeStreamerClass<THTMLStreamer>("THTMLStreamer");

void RegisterHtmlStreamer() {
  RegisterStreamerOnce(&HTMLStreamerClass);
}

THTMLStreamer::THTMLStreamer(TZirkDocument* ADocument) : TCustomStreamer(ADocument) {}

THTMLStreamer::~THTMLStreamer() = default;

bool THTMLStreamer::CanHandle(const AnsiString& FileName) { return HasFileExt(FileName, {".html", ".htm"}); }

// ---- the import

void THTMLStreamer::ImportPage(std::string_view Page, TDocument& Root, TSheetInfo& Format) {
  PageFormat = &Format;
  Format.WebLayout = 1;
  Format.LeftMargin = Format.TopMargin = Format.BottomMargin = Format.RightMargin = 10;
  Format.SetZoom(1.0);

  Set(hfHidden | hfBlockStart);
  Rules.Clear();
  Paragraph = nullptr;
  FlatDepth = 0;
  Tidied_ = 0;
  OuterLists_.clear();
  FontManager->ResetDefaultFont();
  CSSParser = std::make_unique<TCSSParser>();
  ForgetTagRules();
  ContextFrames_.clear();
  LinkedSheets_.clear();
  LinkedBytes_ = 0;
  RootStack = std::make_unique<TRootStack<TNode>>();
  RootStack->Push(&Root);
  StyleStack = std::make_unique<TStyleStack>();
  struct Cleanup {
    THTMLStreamer& S;
    ~Cleanup() {
      S.StyleStack.reset();
      S.RootStack.reset();
      S.CSSParser.reset();
      S.ForgetTagRules();
      S.ContextFrames_.clear();
      S.Rules.Clear();
      S.Paragraph = nullptr;
      S.OwnStyleOf_ = nullptr;
      S.PageFormat = nullptr;
    }
  } cleanup{*this};

  for (const char* rule : BuiltInRules) ParseStyleSheet(rule);
  ParseHTML(Page);
}

void THTMLStreamer::ParseHTML(std::string_view Text) {
  // A NUL byte is read as U+FFFD, and the page goes on after it.
  AnsiString withoutNul;
  if (Text.find('\0') != npos) {
    withoutNul.reserve(Text.size() + 16);
    for (const char c : Text) {
      if (c == '\0')
        withoutNul += "\xEF\xBF\xBD";
      else
        withoutNul += c;
    }
    Text = withoutNul;
  }
  ImpliedBody_ = !HasBodyStartTag(Text);
  const size_t n = Text.size();
  // Once a search for an end marker fails, every later one would fail too.
  bool noCommentEnd = false, noScriptEnd = false;
  size_t p = 0;
  while (true) {
    size_t s = p;
    p = std::min(Text.find('<', p), n);
    if (p >= n) {
      if (p > s) HandleText(Text.substr(s, p - s));  // text after the last tag
      return;
    }
    bool handed = false, skipped = false;
    // Comments and scripts are passed over whole; an unclosed one is remembered, so later
    // openings are not searched again.
    const auto skip = [&](std::string_view Open, std::string_view Close, bool& NoEnd) {
      if (!StartsWithAscii(Text.substr(p), Open)) return;
      if (!handed && p > s) HandleText(Text.substr(s, p - s));
      handed = true;
      const size_t e = NoEnd ? npos : FindNoCase(Text, Close, p);
      if (e != npos) {
        p = e + Close.size();
        s = p;
        skipped = true;
      } else {
        NoEnd = true;
      }
    };
    skip("<!--", "-->", noCommentEnd);
    // An empty script ("<script src=x />") has no end tag: only the tag itself goes.
    if (StartsWithAscii(Text.substr(p), "<script")) {
      const size_t end = Text.find('>', p);
      if (end != npos && ClosesItself(Text.substr(p, end - p + 1))) {
        if (!handed && p > s) HandleText(Text.substr(s, p - s));
        handed = skipped = true;
        p = s = end + 1;
      }
    }
    skip("<script", "</script>", noScriptEnd);
    if (!handed && p > s) HandleText(Text.substr(s, p - s));
    if (skipped) {
      if (p >= n) return;
      continue;
    }
    // The tag ends at the first ">" outside quotes.
    size_t q = p + 1;
    while (q < n) {
      // A plain loop: a search for a set of bytes looks each byte up in the set.
      while (q < n && Text[q] != '>' && Text[q] != '"' && Text[q] != '\'') ++q;
      if (q >= n || Text[q] == '>') break;
      q = Text.find(Text[q], q + 1);
      q = q == npos ? n : q + 1;
    }
    if (q >= n) return;  // an unfinished tag is dropped
    HandleTag(Text.substr(p, q - p + 1));
    p = q + 1;
    if (p >= n) return;
  }
}

void THTMLStreamer::CountTidied(const TTextItem* Run) {
  if (Run == nullptr) return;
  // What Normalize drops, or more: an empty run may go, and a run goes into the run
  // before it (empty runs between go anyway) when they join. Counting more only refuses later.
  const TNode* before = Run->PreviousSibling();
  for (const TTextItem* r; (r = NodeAs<TTextItem>(before)) != nullptr && r->Wrap.TextSize() == 0;)
    before = before->PreviousSibling();
  if (Run->Wrap.TextSize() == 0 || TZirkDocument::JoinsRunBefore(NodeAs<TTextItem>(before), Run)) ++Tidied_;
}

void THTMLStreamer::CheckSize() const {
  TNodeBudget::FinishEarly(Tidied_ > INT64_MAX / TNodeBudget::NodeBytes ? INT64_MAX : Tidied_ * TNodeBudget::NodeBytes);
}

TParagraph* THTMLStreamer::NewParagraph() {
  TNode* top = TopContainer();
  if (NodeAs<TTable>(top) == nullptr && NodeAs<TTableRow>(top) == nullptr)
    return AddParagraphTo(top);
  // Tables and rows hold no paragraphs: one that arrives there goes before the table.
  TTable* table = TableOf(top);
  return table->Parent()->InsertBefore(std::make_unique<TParagraph>(), table);
}

bool THTMLStreamer::TopFrameHas(std::string_view Line) const {
  const TStyleFrame* top = StyleStack->Top();
  if (top == nullptr) return false;
  for (const AnsiString& l : top->Lines)
    if (SameTextAscii(l, Line)) return true;
  return false;
}

void THTMLStreamer::SetHiddenByContainer() {
  // Text directly inside a table or a row, outside cells, is dropped.
  TNode* top = TopContainer();
  SetTo(hfHidden, NodeAs<TTable>(top) != nullptr || NodeAs<TTableRow>(top) != nullptr);
}

bool THTMLStreamer::FlattenContainer(int Needed) {
  if (RootStack->Count() + Needed <= MaxContainerDepth) return false;
  ++FlatDepth;
  Paragraph = nullptr;
  Set(hfBlockStart);
  return true;
}

void THTMLStreamer::CloseContainer(TNodeClass Class) {
  // Pops up to and including the innermost container of Class; nothing when none is open.
  TRootStack<TNode>& stack = *RootStack;
  std::vector<TNode*>& popped = Popped_;  // kept from call to call
  popped.clear();
  bool found = false;
  while (!found && stack.Count() > 1) {
    popped.push_back(stack.Pop());
    found = popped.back()->InheritsFrom(Class);
  }
  if (!found)
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) stack.Push(*it);
  Paragraph = nullptr;
  Set(hfBlockStart);
  SetHiddenByContainer();
}

void THTMLStreamer::OpenImpliedBody() {
  ImpliedBody_ = false;
  HandleTag("<body>");
}

void THTMLStreamer::HandleTag(std::string_view TagText) {
  CheckSize();
  AnsiString name;
  const int id = ParseTagName(TagText, name);
  if (id == tagUnknown && name.size() > 1 && name.back() == '/' && name.front() != '/') {
    // "<x/>": the element x, empty (a page's frame left as it is).
    const AnsiString open = "<" + name.substr(0, name.size() - 1) + ">";
    AnsiString bare;
    const int bareId = ParseTagName(open, bare);
    if (bareId != tagUnknown && bareId != tagBODY && bareId != tagHTML && bareId != tagHEAD) {
      HandleTag(open);
      if (!IsVoidElement(bareId)) HandleTag("</" + bare + ">");
      return;
    }
  }
  if (ImpliedBody_ && (OpensBody(id) || (id == tagUnknown && IsBlockName(name) && !name.starts_with("/"))))
    OpenImpliedBody();
  TagText_ = TagText;
  TagName_ = name;
  TagId_ = id;
  switch (id) {
    case tagBODY:
      HandleBody();
      break;
    case tagBODY + HtmlClosingTagOffset:
      Set(hfHidden);
      PopStyle();
      break;
    case tagDIV: case tagP: case tagH1: case tagH2: case tagH3: case tagH4: case tagH5: case tagH6:
      OpenBlock(false);
      break;
    case tagDIV + HtmlClosingTagOffset: case tagP + HtmlClosingTagOffset:
    case tagH1 + HtmlClosingTagOffset: case tagH2 + HtmlClosingTagOffset:
    case tagH3 + HtmlClosingTagOffset: case tagH4 + HtmlClosingTagOffset:
    case tagH5 + HtmlClosingTagOffset: case tagH6 + HtmlClosingTagOffset:
      CloseBlock();
      break;
    case tagDL: case tagDT: case tagDD: case tagBLOCKQUOTE: case tagADDRESS: case tagCENTER:
      if (id != tagDL) CloseOpenDefinitionItems();
      OpenBlock(true);
      break;
    case tagDL + HtmlClosingTagOffset:
      CloseOpenDefinitionItems();
      CloseBlock();
      break;
    case tagDT + HtmlClosingTagOffset: case tagDD + HtmlClosingTagOffset:
    case tagBLOCKQUOTE + HtmlClosingTagOffset: case tagADDRESS + HtmlClosingTagOffset:
    case tagCENTER + HtmlClosingTagOffset:
      CloseBlock();
      break;
    case tagHR:
      EndParagraphAtRule();
      break;
    case tagCAPTION:
      OpenCaption();
      break;
    case tagCAPTION + HtmlClosingTagOffset:
      CloseCaption();
      break;
    case tagSPAN:
      OpenTag("");
      SetTo(hfHidden, TopFrameHas("display=none"));
      if (TopFrameHas("display=block")) {
        Paragraph = NewParagraph();
        ApplyStyles(tagSPAN);
        Set(hfBlockStart);
      }
      break;
    case tagFONT: {
      Rules.Clear();
      const AnsiString color = GetTagAttribute(TagText, "color");
      if (!color.empty()) Rules.Add("color=" + color);
      const AnsiString face = GetTagAttribute(TagText, "face");
      if (!face.empty()) Rules.Add("font-family=" + face);
      StyleStack->PushFrame(Rules);
      ApplyStyles(tagFONT);
      break;
    }
    case tagA: {
      OpenTag("link");
      const AnsiString href = GetTagAttribute(TagText, "href");
      if (!href.empty()) {
        Set(hfInLink);
        LinkTarget = Entities.DecodeEntities(href);  // attribute values hold references too
      }
      break;
    }
    case tagA + HtmlClosingTagOffset:
      Clear(hfInLink);
      PopStyle();
      break;
    case tagLINK:
      LinkStyleSheet();
      break;
    case tagBR:
      if (!Has(hfHidden)) {
        if (Paragraph != nullptr) {
          Paragraph->AddLineBreak();
          CountTidied(Paragraph->AddText(u"", FontManager->GetFont()));
        } else {
          Paragraph = NewParagraph();
        }
      }
      Set(hfBlockStart);
      break;
    case tagLI:
      if (Has(hfInListItem)) PopStyle();
      PushTagStyle("");
      ApplyTopFont();
      Set(hfInListItem | hfBlockStart);
      Paragraph = NewParagraph();
      ApplyParagraphStyle(tagLI);
      Paragraph->MarginLeft = ToInt16(ListIndent - 18);
      if (Has(hfInUnorderedList))
        Paragraph->ListStyle = lsBullets;
      else if (Has(hfInOrderedList))
        Paragraph->ListStyle = lsNumbered;
      break;
    case tagLI + HtmlClosingTagOffset:
      if (Has(hfInListItem)) PopStyle();
      Clear(hfInListItem);
      Set(hfBlockStart);  // blanks before the next item are no text of this one
      break;
    case tagUL: case tagOL:
      // A list makes no paragraph of its own: its items do.
      PushTagStyle("");
      ApplyTopFont();
      OuterLists_.push_back({ListIndent, Flags & (hfInListItem | hfInUnorderedList | hfInOrderedList)});
      Clear(hfInListItem | hfInUnorderedList | hfInOrderedList);
      Set((id == tagUL ? hfInUnorderedList : hfInOrderedList) | hfBlockStart);
      Paragraph = nullptr;
      ListIndent = 45;
      break;
    case tagUL + HtmlClosingTagOffset: case tagOL + HtmlClosingTagOffset:
      ListIndent = 0;
      if (Has(hfInListItem)) PopStyle();
      Clear(hfInListItem | hfInUnorderedList | hfInOrderedList);
      PopStyle();
      // The items after a nested list are the enclosing list's again.
      if (!OuterLists_.empty()) {
        ListIndent = OuterLists_.back().Indent;
        Set(OuterLists_.back().Flags);
        OuterLists_.pop_back();
      }
      Paragraph = nullptr;
      Set(hfBlockStart);
      break;
    case tagTABLE:
      HandleTable();
      break;
    case tagTABLE + HtmlClosingTagOffset:
      PopStyle();
      if (FlatDepth > 0) {
        --FlatDepth;
        Paragraph = nullptr;
        Set(hfBlockStart);
      } else {
        CloseContainer(TTable::StaticClass());
      }
      break;
    case tagTR:
      HandleRow();
      break;
    case tagTR + HtmlClosingTagOffset:
      CloseTableRow();
      break;
    // A header cell is a cell too: otherwise its text would fall into the hidden row.
    case tagTD:
    case tagTH:
      HandleCell();
      break;
    case tagTD + HtmlClosingTagOffset:
    case tagTH + HtmlClosingTagOffset:
      CloseCell();
      break;
    case tagTITLE: Set(hfInTitle); break;
    case tagTITLE + HtmlClosingTagOffset: Clear(hfInTitle); break;
    case tagSTYLE: Set(hfInStyle); break;
    case tagSTYLE + HtmlClosingTagOffset: Clear(hfInStyle); break;
    case tagPRE: Set(hfInPre); break;
    case tagPRE + HtmlClosingTagOffset:
      Clear(hfInPre);
      EndPreformatted();
      break;
    default:
      if (id == tagUnknown && IsBlockName(name)) {
        if (name.starts_with("/"))
          CloseBlock();
        else if (!TagText.ends_with("/>"))
          OpenBlock(true);
      } else if (id > HtmlClosingTagOffset || name.starts_with("/")) {
        PopStyle();  // also an unknown closing tag, which pops what its opening tag pushed
      } else if (!IsVoidElement(id) && !TagText.ends_with("/>")) {
        OpenTag("");
      }
      break;
  }
  // An element written empty ends where it starts: an anchor before a heading's text
  // must not make the heading a link.
  if (HasClosingTag(id) && ClosesItself(TagText)) HandleTag("</" + name + ">");
}

void THTMLStreamer::HandleBody() {
  Clear(hfHidden);
  Set(hfBlockStart);
  PushTagStyle("");
  ApplyTopFont();
  const TStyleFrame& top = *StyleStack->Top();
  TColor color = HTMLToColor(top.Value("background-color"));
  if (color != NoHTMLColor) PageFormat->PageColor = color;
  color = HTMLToColor(GetTagAttribute(TagText_, "bgcolor"));
  if (color != NoHTMLColor) PageFormat->PageColor = color;
  const auto margin = [&](const char* name, int32_t& field) {
    const AnsiString v = top.Value(name);
    if (!v.empty()) field = std::clamp(RoundToInt(CSSLengthToPixels(v, 0)), 0, 100000);
  };
  margin("margin-top", PageFormat->TopMargin);
  margin("margin-bottom", PageFormat->BottomMargin);
  margin("margin-left", PageFormat->LeftMargin);
  margin("margin-right", PageFormat->RightMargin);
  PageFormat->SetZoom(PageFormat->Zoom);
  TStyleFrame withoutMargins = top;
  RemoveBodyMargins(withoutMargins);
  StyleStack->ReplaceTop(withoutMargins);
}

void THTMLStreamer::OpenBlock(bool ParagraphOfItsOwn) {
  if (ParagraphOfItsOwn && Paragraph != nullptr && Paragraph->HasChildNodes()) Paragraph = nullptr;
  PushTagStyle("");
  if (TagId_ == tagDD || TagId_ == tagBLOCKQUOTE) IndentTopFrame();
  ApplyStyles(TagId_);
  ApplyAlignAttribute();
  if (TopFrameHas("display=none")) {
    Set(hfHidden);
  } else {
    Clear(hfHidden);
    if (Paragraph != nullptr && Paragraph->HasChildNodes()) Paragraph = NewParagraph();
    ApplyOwnBlockStyle();
  }
  Set(hfBlockStart);
}

void THTMLStreamer::EndParagraphAtRule() {
  // A rule stands between two paragraphs.
  if (Paragraph != nullptr && Paragraph->HasChildNodes()) Paragraph = nullptr;
  Set(hfBlockStart);
}

void THTMLStreamer::CloseBlock() {
  PopStyle();
  Paragraph = nullptr;
  Set(hfBlockStart | hfBlockClosed);
}

void THTMLStreamer::CloseOpenDefinitionItems() {
  // Pages often leave a DT or DD unclosed; beyond the stack's depth the top frame is no
  // tag's own.
  while (StyleStack->Overflow() == 0 && StyleStack->Count() > 1) {
    const AnsiString& tag = StyleStack->TopEntry()->TagNames()[0];
    if (tag != "dt" && tag != "dd") break;
    CloseBlock();
  }
}

void THTMLStreamer::IndentTopFrame() {
  if (StyleStack->Overflow() > 0 || StyleStack->Count() < 2) return;
  const TStyleFrame& top = *StyleStack->Top();
  const TStyleFrame& outer = *StyleStack->Frames(StyleStack->Count() - 2);
  TStyleFrame indented = top;
  bool changed = false;
  const auto indent = [&](std::string_view Name) {
    // A margin that differs from the inherited one is the element's own.
    const std::string_view inherited = outer.ValueView(Name);
    if (top.ValueView(Name) != inherited) return;
    const double base = inherited.empty() ? 0 : CSSLengthToPixels(inherited, 0);
    indented.SetValue(Name, std::to_string(RoundToInt(base + BlockIndent)) + "px");
    changed = true;
  };
  indent("margin-left");
  if (TagId_ == tagBLOCKQUOTE) indent("margin-right");
  if (changed) StyleStack->ReplaceTop(indented);
}

void THTMLStreamer::ApplyOwnBlockStyle() {
  OwnStyleOf_ = nullptr;
  if (Paragraph == nullptr) return;
  const std::string_view space = StyleStack->Top() != nullptr ? StyleStack->Top()->ValueView("white-space") : "";
  if (space == "pre" || space == "nowrap") Paragraph->WordWrap = false;
  TStyleFrame own;
  if (!InlineDeclarations(own)) return;
  // Written on the element itself, a margin holds after a closed block too, and with its
  // sign.
  const auto margin = [&](std::string_view Name, std::optional<int16_t>& Field) {
    std::string_view v = own.ValueView(Name);
    if (v.empty()) return;
    const bool negative = v.starts_with('-');
    if (negative) v.remove_prefix(1);
    const double px = CSSLengthToPixels(v, 0);
    Field = ToInt16(negative ? -px : px);
  };
  OwnStyle_ = {};
  margin("margin-top", OwnStyle_.MarginTop);
  margin("margin-bottom", OwnStyle_.MarginBottom);
  margin("margin-left", OwnStyle_.MarginLeft);
  margin("margin-right", OwnStyle_.MarginRight);
  OwnStyleOf_ = Paragraph;
  ApplyParagraphStyle(TagId_);
}

void THTMLStreamer::OpenCaption() {
  PushTagStyle("");
  // The caption is a paragraph before its table, whose own text is hidden.
  if (NodeAs<TTable>(TopContainer()) != nullptr) Clear(hfHidden);
  Paragraph = Has(hfHidden) ? nullptr : NewParagraph();
  ApplyStyles(tagCAPTION);
  Set(hfBlockStart);
}

void THTMLStreamer::CloseCaption() {
  PopStyle();
  Paragraph = nullptr;
  Set(hfBlockStart);
  if (NodeAs<TTable>(TopContainer()) != nullptr) Set(hfHidden);
}

void THTMLStreamer::HandleTable() {
  Set(hfBlockStart);
  PushTagStyle("");
  if (FlattenContainer(1)) return;
  auto table = std::make_unique<TTable>();
  const TColor back = HTMLToColor(StyleStack->Top()->Value("background-color"));
  if (back != NoHTMLColor) table->BackColor = back;
  const AnsiString width = GetTagAttributeLower(TagText_, "width");
  if (!width.empty()) {
    AnsiString unit;
    const int32_t value = RoundToInt(ParseNumber(width, unit));
    table->WidthInfo.Value = ToInt16(value);
    table->WidthInfo.Kind = unit == "%" ? vkPercent : vkPixels;
    DiagLine(" TABELLLLL" + std::to_string(value) + ' ' + unit);
  }
  const auto number = [&](const char* name, uint16_t otherwise) {
    const AnsiString v = GetTagAttribute(TagText_, name);
    return v.empty() ? otherwise : ToUInt16(NumberOf(v));
  };
  table->Border = number("border", 0);
  table->CellPadding = number("cellpadding", DefaultCellPadding);
  table->CellSpacing = number("cellspacing", DefaultCellSpacing);
  table->Columns.clear();
  // Tables and rows hold no table: one that arrives there goes before the table.
  TNode* top = TopContainer();
  if (NodeAs<TTable>(top) != nullptr || NodeAs<TTableRow>(top) != nullptr) {
    TTable* outer = TableOf(top);
    RootStack->Push(outer->Parent()->InsertBefore(std::move(table), outer));
  } else {
    RootStack->Push(top->AppendChild(std::move(table)));
  }
  Set(hfHidden);
}

void THTMLStreamer::HandleRow() {
  // A new row ends the row and cells left open in the innermost table.
  while (RootStack->Count() > 1 && (NodeAs<TTableRow>(TopContainer()) != nullptr ||
                                    NodeAs<TTableCell>(TopContainer()) != nullptr)) {
    if (auto* cell = NodeAs<TTableCell>(TopContainer())) FinishCell(*cell);
    RootStack->Pop();
  }
  const bool inTable = NodeAs<TTable>(TopContainer()) != nullptr;
  if (FlattenContainer(inTable ? 1 : 2)) return;
  Set(hfBlockStart);
  if (!inTable) RootStack->Push(AppendNew<TTable>(TopContainer()));
  RootStack->Push(AppendNew<TTableRow>(TopContainer()));
  Set(hfHidden);
}

void THTMLStreamer::HandleCell() {
  // A cell opened in an open cell ends that one first, as browsers do: cells stand in rows.
  if (FlatDepth == 0)
    if (auto* open = NodeAs<TTableCell>(TopContainer())) {
      if (StyleStack->Overflow() == 0 && StyleStack->Count() > 1) {
        const AnsiString& tag = StyleStack->TopEntry()->TagNames()[0];
        if (tag == "td" || tag == "th") PopStyle();
      }
      FinishCell(*open);
      RootStack->Pop();
    }
  OpenTag("");
  Set(hfBlockStart);
  // A cell outside a row gets the row, and outside a table the table, that it lacks.
  TNode* top = TopContainer();
  const bool inRow = NodeAs<TTableRow>(top) != nullptr;
  const bool inTable = inRow || NodeAs<TTable>(top) != nullptr;
  if (FlattenContainer(1 + !inRow + !inTable)) {
    Clear(hfHidden);
    return;
  }
  if (!inTable) RootStack->Push(AppendNew<TTable>(TopContainer()));
  if (!inRow) RootStack->Push(AppendNew<TTableRow>(TopContainer()));
  TNode* row = TopContainer();
  TTableCell* cell = AppendNew<TTableCell>(row);
  const TColor back = HTMLToColor(GetTagAttributeLower(TagText_, "bgcolor"));
  if (back != NoHTMLColor) cell->BackColor = back;
  const AnsiString span = GetTagAttribute(TagText_, "colspan");
  if (!span.empty()) cell->ColSpan = ToInt16(NumberOf(span));
  const AnsiString align = GetTagAttribute(TagText_, "align");
  if (align == "center")
    cell->Alignment = paCenter;
  else if (align == "right")
    cell->Alignment = paRight;
  // A column for each cell beyond those the table has (so the first row makes them).
  if (TTable* table = cell->GetTable(); table != nullptr && row->ChildCount() > int(table->Columns.size())) {
    const AnsiString width = TrimBlanks(GetTagAttributeLower(TagText_, "width"));
    if (!width.empty()) {
      AnsiString unit;
      const int32_t value = RoundToInt(ParseNumber(width, unit));
      table->AddColumn(value, unit == "%" ? vkPercent : vkPixels);
    } else {
      table->AddColumn(-1, vkNone);
    }
  }
  Paragraph = nullptr;
  Set(hfBlockStart);
  Clear(hfHidden);
  RootStack->Push(cell);
}

void THTMLStreamer::CloseCell() {
  PopStyle();
  if (FlatDepth > 0) {
    --FlatDepth;
    Paragraph = nullptr;
    Set(hfBlockStart);
    return;
  }
  auto* cell = NodeAs<TTableCell>(TopContainer());
  if (cell == nullptr) return;  // a stray closing TD
  FinishCell(*cell);
  Clear(hfBlockClosed);
  RootStack->PopKeepRoot();
  // Text after the cell must not continue its last paragraph.
  Paragraph = nullptr;
  Set(hfBlockStart);
  SetHiddenByContainer();
}

void THTMLStreamer::FinishCell(TTableCell& Cell) {
  if (!Cell.HasChildNodes()) AddParagraphTo(&Cell)->AddText(u" ", nullptr);
  if (auto* first = NodeAs<TParagraph>(Cell.FirstChild())) {
    if (first->MarginTop == PMargin) first->MarginTop = 0;
    if (first->MarginBottom == PMargin) first->MarginBottom = 0;
  }
  Cell.PropagateAlignment();
}

void THTMLStreamer::CloseTableRow() {
  if (FlatDepth > 0) {
    --FlatDepth;
    Paragraph = nullptr;
    Set(hfBlockStart);
    return;
  }
  DiagLine("--- table ----");
  if (TTable* table = TableOf(TopContainer()))
    for (const auto& column : table->Columns) DiagLine(std::to_string(column->Value));
  CloseContainer(TTableRow::StaticClass());
}

void THTMLStreamer::LinkStyleSheet() {
  // The reference keeps its case: file names are case-sensitive.
  const AnsiString ref = GetTagAttribute(TagText_, "href");
  if (TrimBlanks(ref).empty()) return;
  const auto file = LocalStyleSheet(ref, WideToUtf8(BasePath), MaxStyleSheetSize);
  // A sheet linked again adds nothing it has not added already.
  if (file.empty() || !LinkedSheets_.insert(file.string()).second) return;
  const AnsiString text = ReadSmallFile(file, MaxStyleSheetSize);
  if (LinkedBytes_ + static_cast<int64_t>(text.size()) > MaxLinkedStyleBytes) return;
  LinkedBytes_ += static_cast<int64_t>(text.size());
  ParseStyleSheet(text);
}

bool THTMLStreamer::PrepareText(std::string_view Text) {
  if (Has(hfInStyle)) ParseStyleSheet(Text);
  if (Has(hfInTitle)) {
    DiagLine(Text);
    return false;
  }
  return true;
}

void THTMLStreamer::HandleText(std::string_view Text) {
  CheckSize();
  if (ImpliedBody_ && !Has(hfInTitle) && !Has(hfInStyle) && !TrimBlanksView(Text).empty()) OpenImpliedBody();
  if (!PrepareText(Text)) return;
  if (Has(hfInPre)) {
    HandlePreText(Text);
    return;
  }
  if (!OpenTextParagraph(Text)) return;
  // Only the text of a PRE keeps its white space (EndPreformatted ends its paragraphs).
  std::string_view s = Text;
  if (Has(hfBlockStart)) {
    size_t i = 0;
    while (i < s.size() && IsBlankByte(s[i])) ++i;
    s.remove_prefix(i);
  }
  TTextItem* run = Paragraph->AddText(DecodeText(s, CollapseBlanksAndControls), FontManager->GetFont());
  if (Has(hfInLink) && run != nullptr) run->SetExtension(ExtLinkTarget, LinkTarget);
  CountTidied(run);
  Clear(hfBlockStart);
}

// The text of a run: Text as UTF-16, every run of units below CollapseBelow made one
// blank, references decoded. Worked on in one buffer kept from run to run, and handed out
// at its exact size, as the run keeps it.
WideString THTMLStreamer::DecodeText(std::string_view Text, WideChar CollapseBelow) {
  // Plain ASCII, most of a page's text, is widened and collapsed in one pass.
  unsigned char high = 0;
  for (const char byte : Text) high |= static_cast<unsigned char>(byte);
  if (high < 0x80) {
    TextBuffer_.resize(Text.size());
    TextBuffer_.resize(CollapseUnitsBelow(Text.data(), Text.size(), TextBuffer_.data(), CollapseBelow));
  } else {
    Utf8ToWideInto(Text, TextBuffer_);
    // UTF-8 decodes every byte below 128 to itself and no other sequence to a unit below
    // 128, so collapsing after the decoding gives what collapsing the bytes would.
    if (CollapseBelow > 0)
      TextBuffer_.resize(CollapseUnitsBelow(TextBuffer_.data(), TextBuffer_.size(), TextBuffer_.data(), CollapseBelow));
  }
  if (Text.find('&') != npos) Entities.DecodeEntitiesInPlace(TextBuffer_);
  return TextBuffer_;
}

// The paragraph Text goes into, opened when there is none; false when Text is dropped
// (hidden, or only blanks where a block starts).
bool THTMLStreamer::OpenTextParagraph(std::string_view Text) {
  if (Has(hfHidden)) return false;
  if (TrimBlanksView(Text).empty() && Has(hfBlockStart)) return false;
  Clear(hfBlockClosed);
  if (Paragraph == nullptr) {
    Paragraph = NewParagraph();
    ApplyStyles(0);
  }
  return true;
}

void THTMLStreamer::HandlePreText(std::string_view Text) {
  if (!OpenTextParagraph(Text)) return;
  Paragraph->WordWrap = false;
  Clear(hfBlockStart);
  TTextItem* last = nullptr;
  size_t pos = 0;
  while (pos <= Text.size()) {
    const size_t lf = Text.find('\n', pos);
    const std::string_view piece = Text.substr(pos, lf == npos ? npos : lf - pos);
    if (!piece.empty())
      if (TTextItem* run = Paragraph->AddText(DecodeText(piece, CollapseControls), FontManager->GetFont())) {
        last = run;
        CountTidied(run);
      }
    if (lf == npos) break;
    Paragraph = NewParagraph();
    ApplyStyles(0);
    Paragraph->WordWrap = false;
    Set(hfBlockStart);
    pos = lf + 1;
  }
  if (Has(hfInLink) && last != nullptr) last->SetExtension(ExtLinkTarget, LinkTarget);
}

void THTMLStreamer::EndPreformatted() {
  if (Paragraph == nullptr || Paragraph->WordWrap) return;  // the PRE made no paragraph
  // The PRE is a block: what follows it is wrapped text again, in a paragraph of its own;
  // the empty one its last line feed opened serves.
  if (Paragraph->HasChildNodes())
    Paragraph = nullptr;
  else
    Paragraph->WordWrap = true;
  Set(hfBlockStart);
}

// ---- the style side

void THTMLStreamer::PushTagStyle(const AnsiString& Pseudo) {
  static constexpr std::string_view names[] = {"class", "id", "style"};
  std::array<AnsiString, 3> values;
  GetTagAttributesLower(TagText_, names, values);
  const AnsiString& cls = values[0];
  const AnsiString& id = values[1];
  const TTagRules& tagRules = TagRules(Pseudo, cls, id);
  if (TrimBlanksView(values[2]).empty()) {
    if (TStyleEntryPtr rules = RulesInContext(tagRules, cls, id)) {
      StyleStack->PushEntry(rules);
      return;
    }
  }
  Rules = tagRules.Own;
  AddContextRules(Rules, TagName_);
  AddInlineStyle(Rules);
  AddTagLines(Rules, cls, id);
  StyleStack->PushFrame(Rules);
}

TStyleEntryPtr THTMLStreamer::RulesInContext(const TTagRules& TagRules, const AnsiString& Cls,
                                             const AnsiString& Id) {
  // Most tags have no descendant rule at all: no frame can then add anything.
  if (!CSSParser->HasContext(TagName_)) return TagRules.Plain;
  // The rules depend only on the tag and on which descendant rules the frames give.
  AnsiString& key = ContextKey_;
  key = TagRules.Key;
  bool any = false;
  for (int i = 0; i < StyleStack->Count(); ++i) {
    const TStyleFrame* work = ContextRulesOf(*StyleStack->Entry(i), TagName_).get();
    if (work->Empty()) continue;
    key.append(reinterpret_cast<const char*>(&work), sizeof work);
    any = true;
  }
  if (!any) return TagRules.Plain;
  if (auto it = ContextFrames_.find(key); it != ContextFrames_.end()) return it->second.Rules;
  if (ContextFrames_.size() >= TStyleStack::MaxKept) ContextFrames_.clear();
  TContextFrame made;
  for (int i = 0; i < StyleStack->Count(); ++i)
    if (const auto& work = ContextRulesOf(*StyleStack->Entry(i), TagName_); !work->Empty()) made.Pins.push_back(work);
  Rules = TagRules.Own;
  AddContextRules(Rules, TagName_);
  AddTagLines(Rules, Cls, Id);
  made.Rules = StyleStack->Keep(Rules);
  return ContextFrames_.emplace(key, std::move(made)).first->second.Rules;
}

void THTMLStreamer::ForgetTagRules() {
  TagRules_.clear();
  PlainTagRules_.fill(nullptr);
}

const THTMLStreamer::TTagRules& THTMLStreamer::TagRules(const AnsiString& Pseudo, const AnsiString& Cls,
                                                        const AnsiString& Id) {
  // A known tag without pseudo-class, class or id, most tags of a page, is found by its id.
  const bool plain = Pseudo.empty() && Cls.empty() && Id.empty() && TagId_ > tagUnknown &&
                     TagId_ < static_cast<int>(PlainTagRules_.size());
  if (plain && PlainTagRules_[static_cast<size_t>(TagId_)]) return *PlainTagRules_[static_cast<size_t>(TagId_)];
  const TTagRules& found = FindTagRules(Pseudo, Cls, Id);
  if (plain) PlainTagRules_[static_cast<size_t>(TagId_)] = &found;
  return found;
}

const THTMLStreamer::TTagRules& THTMLStreamer::FindTagRules(const AnsiString& Pseudo, const AnsiString& Cls,
                                                            const AnsiString& Id) {
  AnsiString& key = RulesKey_;
  key.clear();
  for (std::string_view part : {std::string_view(Pseudo), std::string_view(TagName_), std::string_view(Cls),
                                std::string_view(Id)})
    AppendKeyPart(key, part);
  if (auto it = TagRules_.find(key); it != TagRules_.end()) return it->second;
  if (TagRules_.size() >= TStyleStack::MaxKept) ForgetTagRules();
  TTagRules rules;
  rules.Key = key;
  CSSParser->GetStyle(rules.Own, TagName_, Cls, Id, Pseudo, "", true);
  TStyleFrame plain = rules.Own;
  AddTagLines(plain, Cls, Id);
  rules.Plain = StyleStack->Keep(plain);
  return TagRules_.emplace(key, std::move(rules)).first->second;
}

void THTMLStreamer::AddTagLines(TStyleFrame& Frame, const AnsiString& Cls, const AnsiString& Id) const {
  Frame.Add("zirk-sele=" + TagName_);
  Frame.Add("zirk-class=" + Cls);
  Frame.Add("zirk-id=" + Id);
}

const std::shared_ptr<const TStyleFrame>& THTMLStreamer::ContextRulesOf(TStyleEntry& Entry,
                                                                       const AnsiString& TagName) {
  if (Entry.ContextGeneration != StyleGeneration_) {
    Entry.ContextRules.clear();
    Entry.ContextGeneration = StyleGeneration_;
  }
  for (const auto& [tag, rules] : Entry.ContextRules)
    if (tag == TagName) return rules;
  const auto& names = Entry.TagNames();
  auto found = std::make_shared<TStyleFrame>();
  CSSParser->GetStyle(*found, names[0], names[1], names[2], "", TagName, true);
  Entry.ContextRules.emplace_back(TagName, std::move(found));
  return Entry.ContextRules.back().second;
}

void THTMLStreamer::AddContextRules(TStyleFrame& ARules, const AnsiString& TagName) {
  if (!CSSParser->HasContext(TagName)) return;
  for (int i = 0; i < StyleStack->Count(); ++i) {
    const TStyleFrame& work = *ContextRulesOf(*StyleStack->Entry(i), TagName);
    if (work.Empty()) continue;
    TStyleFrame merged;
    InheritStyle(ARules, work, merged);
    ARules = std::move(merged);
  }
}

void THTMLStreamer::ParseStyleSheet(std::string_view Text) {
  CSSParser->Parse(Text);
  // What was looked up before may have changed.
  ++StyleGeneration_;
  ForgetTagRules();
  ContextFrames_.clear();
}

bool THTMLStreamer::InlineDeclarations(TStyleFrame& Declarations) const {
  AnsiString v = TrimBlanks(GetTagAttributeLower(TagText_, "style"));
  if (v.empty()) return false;
  if (!v.starts_with("{")) v.insert(0, "{");
  if (!v.ends_with("}")) v += '}';
  v.insert(0, "inline ");
  TCSSParser inlineParser;
  inlineParser.Parse(v);
  inlineParser.GetStyle(Declarations, "inline", "", "", "", "", true);
  return true;
}

void THTMLStreamer::AddInlineStyle(TStyleFrame& ARules) {
  TStyleFrame work;
  if (!InlineDeclarations(work)) return;
  TStyleFrame merged;
  InheritStyle(ARules, work, merged);
  ARules = std::move(merged);
}

void THTMLStreamer::OpenTag(const AnsiString& Pseudo) {
  PushTagStyle(Pseudo);
  ApplyStyles(TagId_);
}

void THTMLStreamer::ApplyAlignAttribute() {
  const AnsiString align = GetTagAttribute(TagText_, "align");
  if (align.empty()) return;
  // The alignment joins the tag's own frame, so that its closing tag, which pops one frame,
  // ends it too. A tag beyond the stack's depth has no frame of its own to join.
  if (StyleStack->Overflow() > 0 || StyleStack->Top() == nullptr) return;
  TStyleFrame frame = *StyleStack->Top();
  frame.SetValue("text-align", LowerAscii(align));
  StyleStack->ReplaceTop(frame);
  ApplyStyles(TagId_);
}

void THTMLStreamer::PopStyle() {
  FontManager->ResetDefaultFont();
  StyleStack->Pop();
  ApplyTopFont();
}

void THTMLStreamer::ApplyTopFont() {
  if (TStyleEntry* top = StyleStack->TopEntry())
    top->ApplyFont();
  else
    FontManager->ResetDefaultFont();
}

void THTMLStreamer::ApplyStyles(int TagId) {
  ApplyTopFont();
  ApplyParagraphStyle(TagId);
}

void THTMLStreamer::ApplyParagraphStyle(int TagId) {
  if (TagId == tagBODY || TagId == tagTABLE || TagId == tagTD || TagId == tagTH || TagId == tagTR) return;
  if (Paragraph == nullptr) {
    if (Has(hfHidden)) return;
    Paragraph = NewParagraph();
  }
  TStyleEntry* top = StyleStack->TopEntry();
  if (top == nullptr) return;  // no frame asks for anything
  const auto apply = [this](const TParagraphStyle& Style) {
    if (Style.MarginTop) Paragraph->MarginTop = *Style.MarginTop;
    if (Style.MarginBottom) Paragraph->MarginBottom = *Style.MarginBottom;
    if (Style.MarginLeft) Paragraph->MarginLeft = *Style.MarginLeft;
    if (Style.MarginRight) Paragraph->MarginRight = *Style.MarginRight;
    if (Style.Alignment) Paragraph->Alignment = *Style.Alignment;
  };
  apply(top->ParagraphStyle(Has(hfBlockClosed)));
  if (Paragraph == OwnStyleOf_) apply(OwnStyle_);
}

}  // namespace zirk

// ---- the export

namespace zirk {

namespace {

// Escapes an attribute value: &, <, > and the double quote. Control bytes, which no
// attribute can carry, are left out.
AnsiString EscapeHtml(std::string_view S) {
  AnsiString out;
  out.reserve(S.size());
  for (char c : S) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\0') || c == 0x7F) continue;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A family name fit for a CSS declaration: characters that could end the value, the
// declaration or the attribute are left out.
AnsiString CSSFamilyName(std::string_view Name) {
  AnsiString out;
  for (char c : Name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        c == ' ' || c == '-' || c == '_' || c == '.')
      out += c;
  }
  AnsiString family(TrimBlanksView(out));
  if (family.empty()) family = "helvetica";
  // The stand-in names are no installed families: a generic family lets the import (and
  // any browser) find them again.
  const TFontFinder& finder = *FontManager->FontFinder;
  if (family == finder.SansFamily()) return family + ", sans-serif";
  if (family == finder.SerifFamily()) return family + ", serif";
  if (family == finder.MonoFamily()) return family + ", monospace";
  return family;
}

AnsiString Num(int64_t V) { return std::to_string(V); }

// Characters HTML 4 cannot carry: the control characters but white space (and NUL, which
// the page gets as U+FFFD), and the two non-characters of the basic plane. A run's text
// gets a blank for each.
bool IsUnusedInHtml(uint32_t C) {
  return (C < 0x20 && C != 0 && C != '\t' && C != '\n' && C != '\r') || (C >= 0x7F && C <= 0x9F) ||
         C == 0xFFFE || C == 0xFFFF;
}

bool IsBlankUnit(uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// True when the line ends after Item: nothing but empty runs follows it up to the end of
// its paragraph or a line break.
bool LineEndsAfter(const TNode& Item) {
  for (const TNode* next = Item.NextSibling(); next != nullptr; next = next->NextSibling()) {
    if (const auto* run = NodeAs<TTextItem>(next)) {
      if (!run->GetText().empty()) return false;
    } else if (const auto* ws = NodeAs<TWhiteSpace>(next)) {
      return ws->Kind != wsTab;
    } else {
      return false;
    }
  }
  return true;
}

const char* ListTagOf(const TParagraph& P) { return P.ListStyle == lsNumbered ? "ol" : "ul"; }

}  // namespace

void THTMLStreamer::WriteText(std::string_view Text) {
  // A NUL would end the text for many readers: it is written as U+FFFD, and the rest follows.
  static constexpr std::string_view Replacement = "\xEF\xBF\xBD";
  size_t pos = 0;
  while (pos <= Text.size()) {
    const size_t nul = std::min(Text.size(), Text.find('\0', pos));
    Output->WriteBuffer(Text.data() + pos, static_cast<int64_t>(nul - pos));
    if (nul == Text.size()) break;
    Output->WriteBuffer(Replacement.data(), static_cast<int64_t>(Replacement.size()));
    pos = nul + 1;
  }
}

void THTMLStreamer::WriteLine(std::string_view Text) {
  WriteText(Text);
  WriteText("\r\n");
}

void THTMLStreamer::ExportPage(TStream& Stream, const TNode& Root, const TSheetInfo& Format) {
  Output = &Stream;
  ContentWritten = false;
  ListTag_.clear();
  struct Reset {
    THTMLStreamer& S;
    ~Reset() {
      S.Output = nullptr;
      S.PageText_ = AnsiString();
    }
  } reset{*this};

  WriteLine(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
      "\"http://www.w3.org/TR/html4/loose.dtd\">");
  WriteLine("<html><head><title>Telvax Test</title>");
  WriteLine("<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">");
  WriteLine("<meta name=\"generator\" content=\"Morvane 0.8\">");
  WriteLine("<meta name=\"morvaneinfo-pageformat\" content=\"A4\">");
  WriteLine("</head><body style=\"margin-left:" + Num(Format.LeftMargin) + "px;margin-right:" +
            Num(Format.RightMargin) + "px;margin-top:" + Num(Format.TopMargin) + "px;\">");
  if (Root.HasChildNodes()) {
    // Walked with an explicit stack, so that no nesting depth can exhaust the call stack.
    std::vector<std::pair<const TNode*, int>> stack;
    for (int i = 0; i < Root.ChildCount(); ++i) {
      stack.push_back({Root.Child(i), 0});
      EnterNode(*Root.Child(i));
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->ChildCount()) {
          const TNode* child = node->Child(next++);
          EnterNode(*child);
          stack.push_back({child, 0});
        } else {
          LeaveNode(*node);
          stack.pop_back();
        }
      }
    }
    CloseList();
  }
  WriteText("</body></html>");
}

void THTMLStreamer::CloseList() {
  if (ListTag_.empty()) return;
  WriteLine("</" + ListTag_ + ">");
  ListTag_.clear();
}

void THTMLStreamer::EnterNode(const TNode& Node) {
  if (const auto* p = NodeAs<TParagraph>(&Node)) {
    OpenParagraph(*p);
  } else if (const auto* table = NodeAs<TTable>(&Node)) {
    CloseList();
    // Padding and spacing are written only where they differ from what a reader takes
    // without them: LibreOffice sizes the columns of a table that states them below the
    // words of its cells.
    AnsiString tag = "<table border=\"" + Num(table->Border) + "\"";
    if (table->CellPadding != DefaultCellPadding) tag += " cellpadding=\"" + Num(table->CellPadding) + "\"";
    if (table->CellSpacing != DefaultCellSpacing) tag += " cellspacing=\"" + Num(table->CellSpacing) + "\"";
    if (table->WidthInfo.Kind != vkNone)
      tag += " width=\"" + Num(table->WidthInfo.Value) + (table->WidthInfo.Kind == vkPercent ? "%" : "") + "\"";
    if (table->BackColor != clNone) tag += " style=\"background-color:#" + ColorToHex(table->BackColor) + ";\"";
    WriteLine(tag + ">");
  } else if (NodeAs<TTableRow>(&Node) != nullptr) {
    CloseList();
    WriteLine("<tr>");
  } else if (const auto* cell = NodeAs<TTableCell>(&Node)) {
    CloseList();
    AnsiString tag = "<td";
    if (cell->ColSpan != 1) tag += " colspan=\"" + Num(cell->ColSpan) + "\"";
    if (cell->BackColor != clNone) tag += " bgcolor=\"#" + ColorToHex(cell->BackColor) + "\"";
    if (cell->Alignment == paCenter) tag += " align=\"center\"";
    if (cell->Alignment == paRight) tag += " align=\"right\"";
    // The first row carries the column widths.
    const TTable* table = cell->GetTable();
    const TNode* row = cell->Parent();
    if (table != nullptr && row != nullptr && row->Parent() == table && table->FirstChild() == row) {
      const int index = row->Children().IndexOf(cell);
      if (index >= 0 && index < int(table->Columns.size())) {
        const TValueInfo& column = *table->Columns[size_t(index)];
        if (column.Kind != vkNone)
          tag += " width=\"" + Num(column.Value) + (column.Kind == vkPercent ? "%" : "") + "\"";
      }
    }
    WriteText(tag + ">");
  } else {
    ExportItem(Node);
  }
}

void THTMLStreamer::LeaveNode(const TNode& Node) {
  if (const auto* p = NodeAs<TParagraph>(&Node)) {
    CloseParagraph(*p);
  } else if (NodeAs<TTable>(&Node) != nullptr) {
    CloseList();
    WriteLine("</table>");
  } else if (NodeAs<TTableRow>(&Node) != nullptr) {
    CloseList();
    WriteLine("</tr>");
  } else if (NodeAs<TTableCell>(&Node) != nullptr) {
    CloseList();
    WriteLine("</td>");
  }
}

void THTMLStreamer::WriteRunText(const TTextItem& Run) {
  const std::u16string_view text = Run.GetText();
  // A character the page cannot carry is written as a blank, so that the words on either
  // side stay apart.
  const auto blank = [](uint32_t C) { return IsBlankUnit(C) || IsUnusedInHtml(C); };
  const size_t last = text.size();
  const bool lineEnd = last > 0 && blank(text[last - 1]) && LineEndsAfter(Run);
  // Written through a pointer into room for the longest form of every unit ("&nbsp;").
  AnsiString& out = PageText_;
  if (out.size() < text.size() * 6) out.resize(text.size() * 6);
  char* at = out.data();
  const auto put = [&](std::string_view Piece) {
    std::memcpy(at, Piece.data(), Piece.size());
    at += Piece.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c > ' ' && c < 0x7F && c != '&' && c != '<' && c != '>') {
      *at++ = static_cast<char>(c);
      LineStart_ = PrevBlank_ = false;
      continue;
    }
    if (blank(c)) {
      // Readers collapse a blank at the start or end of a line and one after another: such
      // blanks are no-break spaces, so that plain ones and these alternate. Other white
      // space reads as a blank.
      const bool keep = LineStart_ || PrevBlank_ || (i + 1 == last && lineEnd);
      put(keep ? "&nbsp;" : " ");
      PrevBlank_ = !keep;
      LineStart_ = false;
      continue;
    }
    if (c >= 0x80) c = CodePointAt(text, i);
    LineStart_ = PrevBlank_ = false;
    switch (c) {
      case '&': put("&amp;"); break;
      case '<': put("&lt;"); break;
      case '>': put("&gt;"); break;
      case 0: at = PutUtf8(at, 0xFFFD); break;
      default: at = PutUtf8(at, c);
    }
  }
  WriteText(std::string_view(out.data(), static_cast<size_t>(at - out.data())));
}

void THTMLStreamer::OpenParagraph(const TParagraph& P) {
  LineStart_ = true;
  PrevBlank_ = false;
  if (P.ListStyle != lsNone) {
    const AnsiString tag = ListTagOf(P);
    if (ListTag_ != tag) {
      CloseList();
      WriteLine("<" + tag + ">");
      ListTag_ = tag;
    }
    WriteText("<li>");
    return;
  }
  CloseList();
  if (P.GetExtension(ExtParagraphStyle) == u"h1") {
    WriteText("<h1>");
    return;
  }
  AnsiString style;
  if (P.Alignment == paCenter) style = " text-align:center;";
  if (P.Alignment == paRight) style = " text-align:right;";
  // LibreOffice gives a cell's paragraphs the body's margins too, but sizes the columns
  // without them, so that long words break inside the cell: a paragraph in a cell says
  // that its side margins are its own, also when they are 0.
  const bool inCell = NodeAs<TTableCell>(P.Parent()) != nullptr;
  const auto margin = [&](const char* name, int16_t value, bool always = false) {
    if (value != 0 || always) style += AnsiString(" ") + name + ":" + Num(value) + "px;";
  };
  margin("margin-left", P.DocumentMarginLeft(), inCell);
  margin("margin-right", P.DocumentMarginRight(), inCell);
  margin("margin-top", P.MarginTop);
  margin("margin-bottom", P.MarginBottom);
  if (!P.WordWrap) style += " white-space:pre;";
  style += " padding:0px; border:0px;";
  WriteText("<div style=\"" + style.substr(1) + "\">");
  ContentWritten = false;
}

void THTMLStreamer::CloseParagraph(const TParagraph& P) {
  if (P.ListStyle != lsNone)
    WriteLine("</li>");
  else if (P.GetExtension(ExtParagraphStyle) == u"h1")
    WriteText("</h1>");
  else
    WriteLine(ContentWritten ? "</div>" : "&nbsp;</div>");
}

void THTMLStreamer::ExportItem(const TNode& Node) {
  const auto* p = NodeAs<TParagraph>(Node.Parent());
  const bool bare = p != nullptr && p->ListStyle == lsNone && p->GetExtension(ExtParagraphStyle) == u"h1";
  if (const auto* run = NodeAs<TTextItem>(&Node)) {
    if (run->GetText().empty()) return;
    ContentWritten = true;
    const WideString link = run->GetExtension(ExtLinkTarget);
    if (!link.empty()) WriteText("<a href=\"" + EscapeHtml(WideToUtf8(link)) + "\">");
    const TZirkFont* font = run->GetFont();
    const bool styled = !bare && font != nullptr;
    if (styled) {
      // The size the import maps back to the font's (unzoomed) size.
      WriteText("<span style=\"font-family:" + EscapeHtml(CSSFamilyName(font->Name)) +
                ";font-size:" + Num(std::max<int64_t>(int64_t(font->Size) - 2, 0)) + "pt;color:#" +
                ColorToHex(font->Color) + ";\">");
      if (font->Style & fsBold) WriteText("<strong>");
      if (font->Style & fsItalic) WriteText("<i>");
      if (font->Underline != 0) WriteText("<u>");
    }
    WriteRunText(*run);
    if (styled) {
      if (font->Underline != 0) WriteText("</u>");
      if (font->Style & fsItalic) WriteText("</i>");
      if (font->Style & fsBold) WriteText("</strong>");
      WriteText("</span>");
    }
    if (!link.empty()) WriteText("</a>");
  } else if (const auto* ws = NodeAs<TWhiteSpace>(&Node)) {
    LineStart_ = ws->Kind != wsTab;
    PrevBlank_ = false;
    if (ws->Kind == wsTab)
      WriteText("<span class=\"zirktab\">&nbsp;&nbsp;&nbsp;&nbsp;</span>");
    else if (p != nullptr && !p->WordWrap)
      WriteText("<br />");  // a line end there would be a second break
    else
      WriteLine("<br />");
  } else if (const auto* image = NodeAs<TImageItem>(&Node)) {
    LineStart_ = PrevBlank_ = false;
    WriteLine("<img src=\"" + EscapeHtml(image->Source) + "\" width=\"" + Num(image->GetWidth()) +
              "\" height=\"" + Num(image->GetHeight()) + "\" border=\"" + Num(image->Border) + "\" />");
  }
}

// ---- the document's entry points

void THTMLStreamer::LoadFromStream(TStream& Stream) {
  const int64_t size = Stream.Size();
  Stream.SetPosition(0);
  // Read straight into memory the program does not fill first; a large page into huge
  // pages, each touched with one fault.
  const auto length = static_cast<size_t>(std::max<int64_t>(size, 0));
  const THugeBuffer page(length);
  if (length > 0) Stream.ReadBuffer(page.Data(), size);
  Stream.SetPosition(0);
  ImportPage(std::string_view(page.Data(), length), *Document, Document->GetPageFormat());
}

void THTMLStreamer::SaveToStream(TStream& Stream) { ExportPage(Stream, *Document, Document->GetPageFormat()); }

}  // namespace zirk
