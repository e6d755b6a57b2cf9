#include "formats/rtf/zirkstreamerrtf.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/html/zirkstreamerhtml.h"
#include "model/base/zirkascii.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontfinder.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/tree/zirksheetinfo.h"
#include "platform/text/zirkfont.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

const TStreamerClass RTFStreamerClass = MakeStreamerClass<TRTFStreamer>("TRTFStreamer");

void RegisterRtfStreamer() {
  RegisterStreamerOnce(&RTFStreamerClass);
}

namespace {

// Code page 1252 in 0x80 to 0x9F; the five unassigned bytes keep their Latin-1 value.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int16_t Saturate16(int32_t V) {
  return static_cast<int16_t>(std::clamp<int32_t>(V, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// A parameter that a length word may lack counts as 0.
int32_t LengthParam(int32_t Param) { return Param == NoParameter ? 0 : Param; }

bool IsBlank(char16_t C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// The target of a HYPERLINK field instruction: the address, "#anchor" for \l "anchor", or
// both; empty for any other instruction.
WideString HyperlinkTarget(const WideString& Instruction) {
  std::vector<WideString> words;
  for (size_t i = 0; i < Instruction.size();) {
    if (IsBlank(Instruction[i])) {
      ++i;
      continue;
    }
    WideString word;
    if (Instruction[i] == '"') {
      // A quoted argument; a backslash takes the next character as it is.
      for (++i; i < Instruction.size() && Instruction[i] != '"'; ++i) {
        if (Instruction[i] == '\\' && i + 1 < Instruction.size()) ++i;
        word += Instruction[i];
      }
      ++i;
      words.push_back(std::move(word));
      continue;
    }
    while (i < Instruction.size() && !IsBlank(Instruction[i])) word += Instruction[i++];
    words.push_back(std::move(word));
  }
  if (words.empty() || LowerAscii(WideToUtf8(words[0])) != "hyperlink") return {};
  WideString address, anchor;
  for (size_t i = 1; i < words.size(); ++i) {
    const WideString& w = words[i];
    if (w.size() == 2 && w[0] == '\\') {
      // \l names the anchor; \o (tip) and \t (frame) take an argument that is no target.
      const char16_t option = static_cast<char16_t>(w[1] | 0x20);
      if ((option == 'l' || option == 'o' || option == 't') && i + 1 < words.size()) {
        if (option == 'l') anchor = words[i + 1];
        ++i;
      }
      continue;
    }
    if (address.empty()) address = w;
  }
  if (anchor.empty()) return address;
  return address + u"#" + anchor;
}

// The character a typographic control word names; 0 for any other word.
char16_t TypographicChar(std::string_view Word) {
  static constexpr std::pair<std::string_view, char16_t> words[] = {
      {"emdash", u'\u2014'},    {"endash", u'\u2013'},    {"bullet", u'\u2022'},  {"lquote", u'\u2018'},
      {"rquote", u'\u2019'},    {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"emspace", u'\u2003'},
      {"enspace", u'\u2002'},   {"qmspace", u'\u2005'},   {"zwj", u'\u200D'},     {"zwnj", u'\u200C'},
  };
  for (const auto& [name, c] : words)
    if (name == Word) return c;
  return 0;
}

// Page lengths that lay out: a page of 1 to 22 inches (the largest RTF page) and margins
// that leave half an inch between them.
constexpr int32_t MaxPageInches = 22;

}  // namespace

TRTFStreamer::TRTFStreamer(TZirkDocument* ADocument) : TCustomStreamer(ADocument) {}

TRTFStreamer::~TRTFStreamer() = default;

bool TRTFStreamer::CanHandle(const AnsiString& FileName) { return HasFileExt(FileName, {".rtf"}); }

int32_t TRTFStreamer::TwipsToPixels(int32_t Twips) {
  if (Twips == 0) return 0;
  return MulDivRound(Twips, ScreenDPI(), 1440);
}

// ---- the import ----

void TRTFStreamer::LoadFromStream(TStream& Stream) {
  CheckSignature(Stream);
  FrameStack.assign(1, TStyleStackInfo{});
  HiddenDepth = 0;
  GroupSeen = false;
  Charset = rtfAnsiCharSet;
  DefaultFont = -1;
  SkipCount = 0;
  DocCodePage = 0;
  InstructionDepth = 0;
  CodePages.Reset();
  PendingText.clear();
  Document->Clear(false, true);
  FontManager->ResetDefaultFont();
  FallbackFontName = FontManager->WorkFont->Name;

  Parser = std::make_unique<TRTFParser>(&Stream);
  TScopeExit release([this] {
    Parser.reset();
    FrameStack.clear();
    CurrentParagraph = nullptr;
  });
  Parser->SetClassHandler(rtfText, [this] { OnText(); });
  Parser->SetClassHandler(rtfGroup, [this] { OnGroup(); });
  Parser->SetClassHandler(rtfControl, [this] { OnControl(); });
  Parser->SetClassHandler(rtfUnknown, [this] { OnUnknown(); });
  Parser->OnParseError = [this](const std::string& Message) { OnError(Message); };
  CurrentParagraph = Document->AddParagraph();
  Parser->ReadDocument();
  // A file cut short keeps the text after its last group.
  CodePages.EndLead(PendingText);
  if (InstructionDepth != 0) PendingText.clear();
  InstructionDepth = 0;
  if (!PendingText.empty()) FlushText();
  DropTrailingParagraph();
  FitPageFormat();
}

void TRTFStreamer::CheckSignature(TStream& Stream) {
  // Any bytes would read as text: a file given the extension by mistake is told for what it is.
  static constexpr std::string_view signature = "{\\rtf";
  Stream.SetPosition(0);
  char buffer[4096];
  size_t matched = 0;
  bool text = false;
  while (matched < signature.size()) {
    const int64_t count = Stream.Read(buffer, sizeof buffer);
    if (count <= 0) break;
    for (int64_t i = 0; i < count && matched < signature.size(); ++i) {
      const char c = buffer[i];
      if (!text && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')) continue;
      text = true;
      if (c != signature[matched]) throw ERTFError(AnsiString(NotRtfMessage));
      ++matched;
    }
  }
  if (matched < signature.size()) throw ERTFError(AnsiString(NotRtfMessage));
  Stream.SetPosition(0);
}

void TRTFStreamer::DropTrailingParagraph() {
  // Files end their last paragraph with \par; what follows it is no paragraph of its own
  // unless it holds something (an export then import keeps the paragraph count).
  if (Document->ChildCount() < 2 || Document->LastChild() != CurrentParagraph) return;
  for (int i = 0; i < CurrentParagraph->ChildCount(); ++i) {
    const auto* run = NodeAs<TTextItem>(CurrentParagraph->Child(i));
    if (!run || !run->GetText().empty()) return;
  }
  Document->DeleteChild(CurrentParagraph);
  CurrentParagraph = nullptr;
}

void TRTFStreamer::FitPageFormat() {
  TSheetInfo& page = Document->GetPageFormat();
  const int32_t gap = ScreenDPI() / 2;
  auto fit = [gap](int32_t& A, int32_t& B, int32_t Size) {
    const int64_t room = std::max<int64_t>(int64_t{Size} - gap, 0);
    const int64_t sum = int64_t{A} + B;
    if (sum <= room) return;
    A = static_cast<int32_t>(room * A / sum);
    B = static_cast<int32_t>(room * B / sum);
  };
  fit(page.LeftMargin, page.RightMargin, page.PageWidth);
  fit(page.TopMargin, page.BottomMargin, page.PageHeight);
  page.SetZoom(page.Zoom);
}

void TRTFStreamer::OnGroup() {
  GroupSeen = true;
  CodePages.EndLead(PendingText);
  const bool instruction = InstructionDepth != 0;
  if (!instruction) {
    DiagLine(WideToUtf8(PendingText));
    FlushText();
  }
  SkipCount = 0;
  if (Parser->TokMajor == rtfBeginGroup) {
    DiagLine("beggroup");
    if (FrameStack.size() < MaxFrameDepth) {
      TStyleStackInfo copy = Top();
      FrameStack.push_back(std::move(copy));
    } else {
      ++HiddenDepth;
    }
  } else {
    // A "}" without its "{" leaves the bottom frame: every flush reads the top one.
    if (HiddenDepth > 0) {
      --HiddenDepth;
    } else if (FrameStack.size() > 1) {
      FrameStack.pop_back();
    }
    DiagLine("endgroup");
    if (instruction && Depth() < InstructionDepth) EndInstruction();
  }
}

void TRTFStreamer::OnText() {
  // Before the first group stands only the white space the signature check let pass (a
  // tab there reads as a tab character).
  if (!GroupSeen) return;
  if (SkipCount > 0) {
    --SkipCount;
    return;
  }
  const auto code = static_cast<unsigned char>(Parser->TokMajor & 0xFF);
  // The code page of the font or the document, where the system converts it; else the
  // table of CodePageWindowsLatin, the Mac one or Latin-1.
  int32_t page = 0;
  if (code >= 0x80 || CodePages.LeadPending()) {
    page = TextCodePage();
    if (page != CodePageWindowsLatin && page != CodePageMacRoman) {
      if (page != 0 && CodePages.Decode(page, code, PendingText)) return;
      page = 0;
    }
  }
  if (page == 0 && Charset == rtfMacCharSet) page = CodePageMacRoman;
  if (page == 0 && Charset == rtfAnsiCharSet) page = CodePageWindowsLatin;
  if (page == CodePageMacRoman) {
    PendingText += MacRomanChar(code);
  } else if (page == CodePageWindowsLatin && code >= 0x80 && code <= 0x9F) {
    PendingText += Cp1252High[code - 0x80];
  } else {
    PendingText += static_cast<char16_t>(code);
  }
}

void TRTFStreamer::OnUnknown() {
  if (Parser->TokKind != 3) return;
  if (const char16_t c = TypographicChar(Parser->WordName())) {
    CodePages.EndLead(PendingText);
    PendingText += c;
    return;
  }
  if (Parser->WordName() == "deleted") {
    // The text read so far keeps its own state.
    CodePages.EndLead(PendingText);
    if (InstructionDepth == 0) FlushText();
    Top().Deleted = Parser->TokParam != 0;
    return;
  }
  // A field instruction is read for its text alone.
  if (InstructionDepth == 0 && OnAssociatedAttr(Parser->WordName())) return;
  if (Parser->TokParam == NoParameter) return;
  CodePages.EndLead(PendingText);
  const std::string_view word = Parser->WordName();
  if (word == "u") {
    // \uN is a signed 16-bit code unit; the next \uc characters are its fallback.
    int32_t unit = Parser->TokParam;
    if (unit < -32768 || unit > 0xFFFF) unit = 0xFFFD;
    if (unit < 0) unit += 65536;
    PendingText += static_cast<char16_t>(unit);
    SkipCount = Top().UnicodeSkip;
  } else if (word == "uc") {
    Top().UnicodeSkip = std::clamp<int32_t>(Parser->TokParam, 0, 16);
  } else if (word == "ansicpg") {
    DocCodePage = std::max<int32_t>(Parser->TokParam, 0);
  }
}

void TRTFStreamer::OnControl() {
  if (!GroupSeen) return;
  CodePages.EndLead(PendingText);
  if (InstructionDepth != 0) {
    // A field instruction is read for its text alone.
    if (Parser->TokMajor == rtfDestination) SkipGroup("DoDestination Group Skipped");
    if (Parser->TokMajor == rtfSpecialChar && Parser->TokMinor == rtfOptDest) SkipGroup("OptDest Group Skipped");
    return;
  }
  switch (Parser->TokMajor) {
    case rtfDefFont:
      DefaultFont = Parser->TokParam;
      break;
    case rtfCharSet:
      Charset = static_cast<uint8_t>(Parser->TokMinor);
      break;
    case rtfDestination:
      OnDestination();
      break;
    case rtfSpecialChar:
      OnSpecial();
      break;
    case rtfDocAttr:
      OnDocAttr();
      break;
    case rtfParAttr:
      OnParAttr();
      break;
    case rtfCharAttr:
      OnCharAttr();
      break;
    default:
      break;
  }
}

void TRTFStreamer::OnDestination() {
  // A field shows its result as ordinary text; its instruction gives a hyperlink's target.
  const int32_t minor = Parser->TokMinor;
  if (minor == rtfField) {
    Top().InField = true;
    return;
  }
  if (Top().InField && minor == rtfFieldInst) {
    FlushText();
    InstructionDepth = Depth();
    return;
  }
  if (Top().InField && minor == rtfFieldResult) return;
  SkipGroup("DoDestination Group Skipped");
}

void TRTFStreamer::EndInstruction() {
  InstructionDepth = 0;
  WideString link = HyperlinkTarget(PendingText);
  PendingText.clear();
  if (!link.empty()) Top().Link = std::move(link);
}

void TRTFStreamer::OnOptionalDestination() {
  // The word after "\*" decides: the parts of a field are read, anything else is skipped.
  Parser->NextToken();
  if (Parser->TokClass == rtfControl && Parser->TokMajor == rtfDestination &&
      (Parser->TokMinor == rtfField || Parser->TokMinor == rtfFieldInst || Parser->TokMinor == rtfFieldResult)) {
    OnDestination();
    return;
  }
  DiagLine("OptDest Group Skipped");
  if (Parser->TokClass == rtfEOF) return;
  if (Parser->TokClass == rtfGroup) {
    if (Parser->TokMajor == rtfEndGroup) {
      OnGroup();
      return;
    }
    Parser->SkipCurrentGroup();
    if (Parser->TokClass == rtfEOF) return;
  }
  Parser->SkipCurrentGroup();
  if (Parser->TokClass == rtfGroup) OnGroup();
}

void TRTFStreamer::SkipGroup(std::string_view Diagnostic) {
  DiagLine(Diagnostic);
  Parser->SkipCurrentGroup();
  if (Parser->TokClass == rtfGroup) OnGroup();
}

void TRTFStreamer::OnSpecial() {
  DiagLine(std::to_string(Parser->TokMinor));
  switch (Parser->TokMinor) {
    case rtfLine:
      FlushText();
      if (!Top().Deleted) CurrentParagraph->AddLineBreak();
      break;
    case rtfPar:
      FlushText();
      // A deleted paragraph mark joins the paragraphs it stood between.
      if (!Top().Deleted) NewParagraph();
      break;
    case rtfRow:  // a row's cells stay one paragraph, ended here
      FlushText();
      NewParagraph();
      break;
    case rtfTab:
      FlushText();
      if (!Top().Deleted) CurrentParagraph->AddTab();
      break;
    case rtfCell:  // keeps the cells of a row apart
      FlushText();
      CurrentParagraph->AddTab();
      break;
    case rtfOptDest:
      OnOptionalDestination();
      break;
    // Words would otherwise run together where a writer put a non-breaking space.
    case rtfNoBrkSpace:
      PendingText += u'\u00A0';
      break;
    case rtfNoBrkHyphen:
      PendingText += u'\u2011';
      break;
    default:
      break;
  }
}

void TRTFStreamer::NewParagraph() {
  // The paragraph properties hold on until \pard or the end of their group.
  CurrentParagraph = Document->AddParagraph();
  LastScript = TScriptKind::Weak;
}

void TRTFStreamer::ResetParagraphFrame() {
  TStyleStackInfo& f = Top();
  f.FirstIndent = f.LeftIndent = f.RightIndent = f.SpaceBefore = f.SpaceAfter = 0;
  f.Alignment = paLeft;
  f.TabStops.clear();
}

void TRTFStreamer::OnDocAttr() {
  TSheetInfo& page = Document->GetPageFormat();
  const int32_t twips = LengthParam(Parser->TokParam);
  const int32_t pixels = TwipsToPixels(twips);
  const int32_t largest = MaxPageInches * ScreenDPI();
  switch (Parser->TokMinor) {
    case rtfPaperWidth:
    case rtfPaperHeight: {
      if (twips <= 0) break;  // no page at all: keep the default
      const int32_t size = std::clamp(pixels, ScreenDPI(), largest);
      (Parser->TokMinor == rtfPaperWidth ? page.PageWidth : page.PageHeight) = size;
      break;
    }
    case rtfLeftMargin:
      page.LeftMargin = std::clamp(pixels, 0, largest);
      break;
    case rtfRightMargin:
      page.RightMargin = std::clamp(pixels, 0, largest);
      break;
    case rtfTopMargin:
      page.TopMargin = std::clamp(pixels, 0, largest);
      break;
    case rtfBottomMargin:
      page.BottomMargin = std::clamp(pixels, 0, largest);
      break;
    default:
      break;
  }
}

void TRTFStreamer::OnParAttr() {
  TStyleStackInfo& f = Top();
  const int32_t pixels = TwipsToPixels(LengthParam(Parser->TokParam));
  switch (Parser->TokMinor) {
    case rtfParDef:
      ResetParagraphFrame();
      break;
    case rtfQuadLeft:
      f.Alignment = paLeft;
      break;
    case rtfQuadRight:
      f.Alignment = paRight;
      break;
    case rtfQuadCenter:
      f.Alignment = paCenter;
      break;
    case rtfFirstIndent:
      f.FirstIndent = pixels;
      break;
    case rtfLeftIndent:
      f.LeftIndent = pixels;
      break;
    case rtfRightIndent:
      f.RightIndent = pixels;
      break;
    case rtfSpaceBefore:
      f.SpaceBefore = pixels;
      break;
    case rtfSpaceAfter:
      f.SpaceAfter = pixels;
      break;
    case rtfTabPos: {
      // Stops are measured from the left margin in RTF, from the page's edge here.
      if (f.TabStops.size() >= MaxTabStops) break;
      const int32_t x = ClampToInt(int64_t{pixels} + Document->GetPageFormat().LeftMargin);
      f.TabStops.insert(std::upper_bound(f.TabStops.begin(), f.TabStops.end(), x), x);
      break;
    }
    default:
      break;
  }
}

void TRTFStreamer::OnCharAttr() {
  FlushText();
  TStyleStackInfo& f = Top();
  const int32_t param = Parser->TokParam;
  const bool on = param == 1 || param == NoParameter;
  auto setStyle = [&](TFontStyles Bit) { f.FontStyle = on ? (f.FontStyle | Bit) : (f.FontStyle & ~Bit); };
  auto colorOf = [&](TColor& Target) {
    const TRTFColor* c = Parser->ColorByNumber(param);
    if (!c || c->Red < 0 || c->Green < 0 || c->Blue < 0) return;
    Target = std::min(c->Red, 255) + std::min(c->Green, 255) * 256 + std::min(c->Blue, 255) * 65536;
  };
  switch (Parser->TokMinor) {
    case rtfPlain: {
      // Every character property goes back to its default, the size and font too: writers
      // put "plain" before each paragraph's own formatting.
      const TStyleStackInfo defaults;
      f.FontName = defaults.FontName;
      f.FontCodePage = defaults.FontCodePage;
      f.FontSize = defaults.FontSize;
      f.FontStyle = defaults.FontStyle;
      f.Underline = defaults.Underline;
      f.Color = defaults.Color;
      f.BackColor = defaults.BackColor;
      f.Deleted = defaults.Deleted;
      f.ComplexFontName = defaults.ComplexFontName;
      f.ComplexFontSize = defaults.ComplexFontSize;
      f.ComplexBold = defaults.ComplexBold;
      f.ComplexItalic = defaults.ComplexItalic;
      f.RightToLeftChars = defaults.RightToLeftChars;
      break;
    }
    case rtfBold:
      setStyle(fsBold);
      break;
    case rtfItalic:
      setStyle(fsItalic);
      break;
    case rtfStrikeThru:
      setStyle(fsStrikeOut);
      break;
    case rtfUnderline:
      f.Underline = on;
      break;
    case rtfNoUnderline:  // other writers end an underline with it
      f.Underline = false;
      break;
    case rtfFontNum:
      if (const TRTFFont* font = Parser->FontByNumber(param)) {
        f.FontName = FontNameOf(*font);
        f.FontCodePage = FontCodePage(*font);
      }
      break;
    case rtfFontSize:
      // A size that shows: half-points, at most the largest size word processors offer.
      if (param != NoParameter && param >= 2) f.FontSize = std::min(param / 2, 1638);
      break;
    case rtfForeColor:
      colorOf(f.Color);
      break;
    case rtfBackColor:
    case rtfCharShading:
      colorOf(f.BackColor);
      break;
    default:
      break;
  }
}

bool TRTFStreamer::OnAssociatedAttr(std::string_view Word) {
  static constexpr std::string_view words[] = {"rtlch", "ltrch", "ab", "ai", "af", "afs"};
  if (std::find(std::begin(words), std::end(words), Word) == std::end(words)) return false;
  TStyleStackInfo& f = Top();
  const int32_t param = Parser->TokParam;
  if (Word == "rtlch" || Word == "ltrch") {
    f.RightToLeftChars = Word == "rtlch";
    return true;
  }
  // Under \ltrch the associated properties describe no text of this document's scripts.
  if (!f.RightToLeftChars) return true;
  FlushText();
  const bool on = param == 1 || param == NoParameter;
  if (Word == "ab") f.ComplexBold = on ? 1 : 0;
  if (Word == "ai") f.ComplexItalic = on ? 1 : 0;
  if (Word == "af")
    if (const TRTFFont* font = Parser->FontByNumber(param)) f.ComplexFontName = FontNameOf(*font);
  if (Word == "afs" && param != NoParameter && param >= 2) f.ComplexFontSize = std::min(param / 2, 1638);
  return true;
}

void TRTFStreamer::OnError(const std::string& Message) { DiagLine("ERROR: " + Message); }

AnsiString TRTFStreamer::DefaultFontName() {
  if (DefaultFont != NoParameter && DefaultFont >= 0)
    if (const TRTFFont* font = Parser->FontByNumber(DefaultFont); font && !font->Name.empty())
      return FontNameOf(*font);
  return FallbackFontName;
}

int32_t TRTFStreamer::FontCodePage(const TRTFFont& Font) const {
  return Font.CodePage > 0 ? Font.CodePage : CodePageOfCharset(Font.Charset);
}

int32_t TRTFStreamer::TextCodePage() {
  int32_t page = Top().FontCodePage;
  if (page < 0) {
    const TRTFFont* font =
        DefaultFont != NoParameter && DefaultFont >= 0 ? Parser->FontByNumber(DefaultFont) : nullptr;
    page = font ? FontCodePage(*font) : 0;
  }
  return page != 0 ? page : DocCodePage;
}

AnsiString TRTFStreamer::FontNameOf(const TRTFFont& Font) {
  const int32_t own = FontCodePage(Font);
  const int32_t page = own != 0 ? own : DocCodePage;
  // Only the bytes of a name that is kept are decoded: each byte makes at least one UTF-8 byte.
  const std::string_view bytes = std::string_view(Font.Name).substr(0, kMaxFontNameLength);
  WideString name;
  if (page == CodePageMacRoman || (page == 0 && Charset == rtfMacCharSet))
    for (const char c : bytes) name += MacRomanChar(static_cast<uint8_t>(c));
  else if (page == CodePageWindowsLatin || !CodePages.DecodeAll(page, bytes, name))
    name = Latin1ToWide(bytes);
  return AnsiString(ShortFontName(WideToUtf8(name)));
}

void TRTFStreamer::FlushText() {
  const TStyleStackInfo& f = Top();
  TZirkFont& work = *FontManager->WorkFont;
  work.Style = f.FontStyle;
  work.Size = f.FontSize;
  work.Name = f.FontName.empty() ? DefaultFontName() : f.FontName;
  work.Color = f.Color;
  work.BackColor = f.BackColor;
  work.Underline = f.Underline ? 1 : 0;

  TParagraph& p = *CurrentParagraph;
  p.Alignment = f.Alignment;
  p.MarginLeft = Saturate16(f.LeftIndent);
  p.FirstIndent = Saturate16(f.FirstIndent);
  p.MarginRight = Saturate16(f.RightIndent);
  p.MarginTop = Saturate16(f.SpaceBefore);
  p.MarginBottom = Saturate16(f.SpaceAfter);
  if (f.TabStops.empty()) {
    p.ClearTabStops();
  } else {
    p.TabStops = f.TabStops;
  }

  if (f.Deleted) PendingText.clear();
  MapSymbolFontText(work.Name, PendingText);
  // Empty runs only carry a paragraph's font until normalisation; one in a row is enough.
  if (PendingText.empty()) {
    const auto* last = NodeAs<TTextItem>(p.LastChild());
    if (last && last->GetText().empty()) return;
  }
  const auto addRun = [&](std::u16string_view Text, TZirkFont* Font) {
    TTextItem* run = p.AddText(WideString(Text), Font);
    if (run && !f.Link.empty() && !Text.empty()) run->SetExtension(ExtLinkTarget, f.Link);
  };
  // Complex-script text takes the associated properties; Asian and Western text the others.
  const TFontStyles complexStyle =
      (f.ComplexBold < 0 ? work.Style & fsBold : f.ComplexBold ? fsBold : 0) |
      (f.ComplexItalic < 0 ? work.Style & fsItalic : f.ComplexItalic ? fsItalic : 0) |
      (work.Style & ~(fsBold | fsItalic));
  const bool complexOwn = (!f.ComplexFontName.empty() && f.ComplexFontName != work.Name) ||
                          (f.ComplexFontSize > 0 && f.ComplexFontSize != work.Size) || complexStyle != work.Style;
  if (!complexOwn) {
    addRun(PendingText, FontManager->GetFont());
    if (const TScriptKind kind = LastScriptKind(PendingText); kind != TScriptKind::Weak) LastScript = kind;
  } else {
    const std::vector<TScriptPiece> pieces = SplitByScript(PendingText, LastScript);
    TZirkFont* western = FontManager->GetFont();
    TZirkFont* complex = western;
    // Made only for text drawn in it, and before the runs, which leave their font as the working font.
    if (std::any_of(pieces.begin(), pieces.end(), [](const TScriptPiece& P) { return P.Kind == TScriptKind::Complex; })) {
      if (!f.ComplexFontName.empty()) work.Name = f.ComplexFontName;
      if (f.ComplexFontSize > 0) work.Size = f.ComplexFontSize;
      work.Style = complexStyle;
      complex = FontManager->GetFont();
      work.Name = western->Name;
      work.Size = western->Size;
      work.Style = western->Style;
    }
    for (const TScriptPiece& piece : pieces)
      addRun(std::u16string_view(PendingText).substr(piece.Start, piece.Length),
             piece.Kind == TScriptKind::Complex ? complex : western);
  }
  PendingText.clear();
}

// ---- the export ----

void TRTFStreamer::SaveToStream(TStream& Stream) {
  TZirkRTFWriter writer;
  writer.Clock = Clock;
  ExportRTF(writer, Stream, *Document, Document->GetPageFormat());
}

}  // namespace zirk
