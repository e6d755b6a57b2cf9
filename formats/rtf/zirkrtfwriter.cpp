/*
 * Writes a document tree as RTF. ExportRTF drives TRTFExport over the nodes, and TRTFExport turns
 * each paragraph and run into tokens through TZirkRTFWriter. Each token goes through the parser's
 * Dispatch back to OnGroup, OnText or OnControl, which spell it into the one of four buffers that
 * Target selects. The font and colour tables grow as runs ask for indices, so they are held apart
 * while the body is written; a long body goes straight to the output and is moved back later.
 * BeginDocument must come first and EndDocument last, which closes the open groups and puts
 * header, tables and body at the output's start.
 */
#include "formats/rtf/zirkrtfwriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <string>

#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/tree/zirkcontainers.h"
#include "model/tree/zirksheetinfo.h"
#include "platform/text/zirkfont.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

// Year and month are shifted from struct tm's counting (years since 1900, months from 0) to
// calendar values.
TRTFTime LocalRTFClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Writes a byte as \'XY with two upper-case hex digits, e.g. 0xE9 as \'E9.
void AppendHexEscape(std::string& Out, unsigned char Byte) {
  Out += "\\'";
  Out += HexDigits[Byte >> 4];
  Out += HexDigits[Byte & 15];
}

// Matches ASCII case only: each byte is lowered through tolower on its unsigned value, and names
// of different byte length never match.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// A font name as table text: Latin-1 bytes, escaped so that it cannot end the entry or
// the table early; ";" cannot be escaped in a name, so it goes.
std::string FontNameText(const AnsiString& Name) {
  // The UTF-8 name is widened first, so a character above 0xFF becomes one '?' rather than several
  // bytes. Backslash and braces take a backslash, and control characters and 0x80 to 0xFF go as
  // hex escapes, e.g. U+00E9 as \'E9.
  std::string out;
  for (char16_t c : Utf8ToWide(Name)) {
    if (c == ';') continue;
    if (c > 0xFF) c = '?';
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x80 || c < 0x20) {
      AppendHexEscape(out, static_cast<unsigned char>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// The parser gets no stream: here it only dispatches the tokens WriteToken sets and looks up
// control-word spellings.
TZirkRTFWriter::TZirkRTFWriter() : Parser(std::make_unique<TRTFParser>(nullptr)) {}

TZirkRTFWriter::~TZirkRTFWriter() = default;

// There are 1440 twips to the inch, so at 96 DPI, 10 pixels give 150 twips. Zero returns early
// without asking for the screen's DPI.
int32_t TZirkRTFWriter::PixelsToTwips(int32_t Pixels) {
  if (Pixels == 0) return 0;
  return MulDivRound(Pixels, 1440, ScreenDPI());
}

// Only the body can overflow its buffer; the header and tables stay in memory until EndDocument.
void TZirkRTFWriter::WriteOut(std::string_view S) {
  switch (Target) {
    case ToHeader:
      HeaderText += S;
      break;
    case ToFontTable:
      FontTableText += S;
      break;
    case ToColorTable:
      ColorTableText += S;
      break;
    default:
      Body += S;
      if (Body.size() >= BodyInMemory) SpillBody();
      break;
  }
}

// Spilled bytes lie at the output's start, where EndDocument later puts the header. Each spill
// therefore writes after the ones before it, and MoveSpilled shifts them all at the end.
void TZirkRTFWriter::SpillBody() {
  Output->SetPosition(FSpilled);
  Output->WriteBuffer(Body.data(), static_cast<int64_t>(Body.size()));
  FSpilled += static_cast<int64_t>(Body.size());
  Body.clear();
}

// Copies pieces from the end towards the start, so that with By positive a piece's destination
// never overwrites bytes not yet read. With FSpilled 10000 and a 4096-byte piece, it moves 5904 to
// 10000, then 1808 to 5904, then 0 to 1808.
void TZirkRTFWriter::MoveSpilled(int64_t By) {
  std::vector<char> piece(std::max<size_t>(BodyInMemory, 4096));
  for (int64_t end = FSpilled; end > 0;) {
    const int64_t n = std::min<int64_t>(end, static_cast<int64_t>(piece.size()));
    end -= n;
    Output->SetPosition(end);
    Output->ReadBuffer(piece.data(), n);
    Output->SetPosition(end + By);
    Output->WriteBuffer(piece.data(), n);
  }
}

// The parser's Dispatch calls this back for every group token WriteToken sets, as it calls OnText
// and OnControl for theirs.
void TZirkRTFWriter::OnGroup() { WriteOut(Parser->TokMajor == rtfBeginGroup ? "{" : "}"); }

void TZirkRTFWriter::OnText() {
  const int32_t code = Parser->TokMajor;
  // Readers drop control characters, as \u or as raw bytes, and would join the words
  // around them: a line end inside a run is a blank (a \line would break the line where
  // the document does not), a line or page tabulation breaks the line, any other is a
  // blank. A tab comes back as a tab.
  if (code >= 0 && code < 0x20 && code != '\t') {
    WriteOut(code == '\v' || code == '\f' ? "\\line " : " ");
    return;
  }
  // Bytes 0x80 to 0x9F mean other characters in the code page "ansi" names, and a tab
  // byte is not text: these go as \u as well.
  if (code > 0xFF || (code >= 0x80 && code <= 0x9F) || code == '\t') {
    // Signed, as the oldest readers expect; the "?" stands in for readers without \u. The
    // blank ends the word, so that no reader takes the "?" for part of it.
    const auto unit = static_cast<int16_t>(static_cast<uint16_t>(code));
    char word[16] = {'\\', 'u'};
    char* end = std::to_chars(word + 2, word + 13, unit).ptr;
    *end++ = ' ';
    *end++ = '?';
    WriteOut(std::string_view(word, static_cast<size_t>(end - word)));
    return;
  }
  // What reaches here is 0x20 to 0x7F or 0xA0 to 0xFF. RTF's own characters take a backslash, high
  // bytes go as hex, and the rest go as they are.
  const auto byte = static_cast<unsigned char>(code & 0xFF);
  char escaped[2] = {'\\', static_cast<char>(byte)};
  if (byte == '\\' || byte == '{' || byte == '}') {
    WriteOut(std::string_view(escaped, 2));
  } else if (byte >= 128) {
    const char hex[4] = {'\\', '\'', HexDigits[byte >> 4], HexDigits[byte & 15]};
    WriteOut(std::string_view(hex, 4));
  } else {
    WriteOut(std::string_view(escaped + 1, 1));
  }
}

void TZirkRTFWriter::OnControl() {
  // A line end goes before each \par so that paragraphs start new lines in the file; RTF readers
  // ignore it.
  if (Parser->TokMajor == rtfSpecialChar && Parser->TokMinor == rtfPar) WriteLineEnd();
  const TRTFControlWord* row = TRTFParser::FindSpelling(Parser->TokMajor, Parser->TokMinor);
  // A token with no spelling in the table writes nothing.
  if (!row) return;
  char word[48] = {'\\'};
  // The name is cut to 23 characters so that the backslash, the name, an int32 parameter of up to
  // 11 characters and the blank fit the 48-byte buffer.
  const size_t name = std::min<size_t>(std::char_traits<char>::length(row->Name), 23);
  std::copy_n(row->Name, name, word + 1);
  char* end = word + 1 + name;
  if (Parser->TokParam != NoParameter) end = std::to_chars(end, word + sizeof word - 1, Parser->TokParam).ptr;
  // The blank ends the word; none follows "\*", as the destination word comes right after it.
  if (std::string_view(row->Name) != "*") *end++ = ' ';
  WriteOut(std::string_view(word, static_cast<size_t>(end - word)));
}

// Text, such as a font entry's name, is written after whatever the handlers spell for the token
// itself.
void TZirkRTFWriter::WriteToken(int32_t Class, int32_t Major, int32_t Minor, int32_t Param, std::string_view Text) {
  Parser->SetCurrentToken(Class, Major, Minor, Param, Text);
  Parser->Dispatch();
  if (!Text.empty()) WriteOut(Text);
}

void TZirkRTFWriter::WriteControl(int32_t Major, int32_t Minor, int32_t Param) {
  WriteToken(rtfControl, Major, Minor, Param, {});
}

// Spelled as OnControl does, with the parameter if any and a closing blank: WriteWord("afs", 24)
// gives "\afs24 ".
void TZirkRTFWriter::WriteWord(std::string_view Name, int32_t Param) {
  AnsiString word = "\\";
  word += Name;
  if (Param != NoParameter) word += std::to_string(Param);
  word += ' ';
  WriteOut(word);
}

void TZirkRTFWriter::WriteText(std::string_view Text) {
  for (unsigned char c : Text) WriteToken(rtfText, c, 0, NoParameter, {});
}

void TZirkRTFWriter::WriteWideText(std::u16string_view Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    // A carriage return and line feed are one line end.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
    // "a\r\nb" thus gives "a b": only the LF becomes a blank.
    WriteToken(rtfText, Text[i], 0, NoParameter, {});
  }
}

void TZirkRTFWriter::BeginGroup() { WriteToken(rtfGroup, rtfBeginGroup, 0, NoParameter, {}); }

void TZirkRTFWriter::EndGroup() { WriteToken(rtfGroup, rtfEndGroup, 0, NoParameter, {}); }

// Everything a previous document left is cleared and the handlers are set again, so one writer can
// produce several documents in turn.
void TZirkRTFWriter::BeginDocument(TStream& AOutput) {
  Output = &AOutput;
  Body.clear();
  FSpilled = 0;
  HeaderText.clear();
  FontTableText.clear();
  ColorTableText.clear();
  Colors.clear();
  Fonts.clear();

  Parser->ResetState();
  Parser->SetClassHandler(rtfGroup, [this] { OnGroup(); });
  Parser->SetClassHandler(rtfText, [this] { OnText(); });
  Parser->SetClassHandler(rtfControl, [this] { OnControl(); });
  Parser->SetDestinationHandler(rtfFontTbl, nullptr);
  Parser->SetDestinationHandler(rtfColorTbl, nullptr);
  Parser->SetDestinationHandler(rtfInfo, nullptr);
  Parser->OnParseError = [](const std::string& Message) { throw Exception(Message); };

  Target = ToHeader;
  // The outer group opened here, with \rtf1 and \ansi, stays open until EndDocument closes it in
  // the body.
  BeginGroup();
  WriteControl(rtfVersion, -1, 1);
  WriteControl(rtfCharSet, rtfAnsiCharSet);
  // An empty Clock falls back to local time.
  const TRTFTime now = Clock ? Clock() : LocalRTFClock();
  BeginGroup();
  WriteControl(rtfDestination, rtfInfo);
  BeginGroup();
  WriteControl(rtfSpecialChar, rtfCreateTime);
  WriteControl(rtfSpecialChar, rtfYear, now.Year);
  WriteControl(rtfSpecialChar, rtfMonth, now.Month);
  WriteControl(rtfSpecialChar, rtfDay, now.Day);
  WriteControl(rtfSpecialChar, rtfHour, now.Hour);
  WriteControl(rtfSpecialChar, rtfMinute, now.Minute);
  EndGroup();
  EndGroup();
  Target = ToBody;
}

// Indices are positions in Fonts, matching the \fN number AddFont writes. A name already there, in
// any ASCII case, gives its first index.
int32_t TZirkRTFWriter::FontIndex(const AnsiString& Name, int32_t Family) {
  for (size_t i = 0; i < Fonts.size(); ++i)
    if (SameNameIgnoringCase(Fonts[i], Name)) return static_cast<int32_t>(i);
  Target = ToFontTable;
  // The first font opens the table, with \deff0 before it; EndDocument closes the group.
  if (FontTableText.empty()) {
    WriteControl(rtfDefFont, -1, 0);
    BeginGroup();
    WriteControl(rtfDestination, rtfFontTbl);
  }
  AddFont(Name, Family);
  // Target goes back to the body, whatever it was before the call.
  Target = ToBody;
  return static_cast<int32_t>(Fonts.size()) - 1;
}

void TZirkRTFWriter::AddFont(const AnsiString& Name, int32_t Family) {
  BeginGroup();
  // Written before the push, so Fonts.size() is the new entry's number; the name and its ";"
  // follow the family word as the token's text.
  WriteControl(rtfCharAttr, rtfFontNum, static_cast<int32_t>(Fonts.size()));
  WriteToken(rtfControl, rtfFontFamily, Family, NoParameter, FontNameText(Name) + ";");
  EndGroup();
  Fonts.push_back(Name);
}

// Colours match on exact value. Index 0 is the first colour asked for, since no empty entry is
// written before it.
int32_t TZirkRTFWriter::ColorIndex(TColor Color) {
  for (size_t i = 0; i < Colors.size(); ++i)
    if (Colors[i] == Color) return static_cast<int32_t>(i);
  Target = ToColorTable;
  if (ColorTableText.empty()) {
    BeginGroup();
    WriteControl(rtfDestination, rtfColorTbl);
  }
  AddColor(Color);
  Target = ToBody;
  return static_cast<int32_t>(Colors.size()) - 1;
}

void TZirkRTFWriter::AddColor(TColor Color) {
  Colors.push_back(Color);
  // TColor keeps red in the low byte, then green, then blue: 0x0000FF gives \red255\green0\blue0,
  // and each entry ends with ";".
  WriteControl(rtfColorName, rtfRed, Color & 255);
  WriteControl(rtfColorName, rtfGreen, (Color >> 8) & 255);
  WriteControl(rtfColorName, rtfBlue, (Color >> 16) & 255);
  WriteOut(";");
}

void TZirkRTFWriter::EndDocument() {
  // Each table still open gets its "}" and a line end; then the body gets the "}" of the outer
  // group from BeginDocument.
  if (!HeaderText.empty()) HeaderText += "\r\n";
  for (uint8_t table : {ToFontTable, ToColorTable}) {
    if ((table == ToFontTable ? FontTableText : ColorTableText).empty()) continue;
    Target = table;
    EndGroup();
    WriteLineEnd();
  }
  Target = ToBody;
  WriteLineEnd();
  EndGroup();
  // head is where the body starts in the finished file. A 120-byte header and 80 bytes of tables
  // give 200: spilled bytes move from 0 to 200, and the rest of Body goes at 200 plus FSpilled.
  const int64_t head =
      static_cast<int64_t>(HeaderText.size() + FontTableText.size() + ColorTableText.size());
  // A body that went out first makes room for what comes before it.
  if (FSpilled) MoveSpilled(head);
  Output->SetPosition(0);
  auto put = [this](const std::string& S) { Output->WriteBuffer(S.data(), static_cast<int64_t>(S.size())); };
  put(HeaderText);
  put(FontTableText);
  put(ColorTableText);
  Output->SetPosition(head + FSpilled);
  put(Body);
  // HeaderText and the table texts stay until the next BeginDocument; the lists are cleared so
  // that indices restart.
  FSpilled = 0;
  Colors.clear();
  Fonts.clear();
  Body.clear();
}

// ---- the export walk ----

namespace {

// Walks the tree once, keeping track across paragraphs and runs of which formatting words are
// still in force, so that a word is written again only to undo it.
class TRTFExport {
 public:
  TRTFExport(TZirkRTFWriter& Writer, const TSheetInfo& Format) : W(Writer), Page(Format) {}

  // A node that is not a paragraph writes neither format nor \par, only its own item and its
  // children's.
  void Paragraph(const TNode& Node) {
    const auto* p = NodeAs<TParagraph>(&Node);
    if (p) ParagraphFormat(*p);
    ExportItems(Node);
    for (int i = 0; i < Node.ChildCount(); ++i) Paragraph(*Node.Child(i));
    if (p) W.WriteControl(rtfSpecialChar, rtfPar);
  }

 private:
  void ParagraphFormat(const TParagraph& P) {
    // Other readers keep tab stops until "pard"; this paragraph starts without them.
    if (TabsWritten) W.WriteControl(rtfParAttr, rtfParDef);
    if (P.Alignment == paCenter) W.WriteControl(rtfParAttr, rtfQuadCenter);
    if (P.Alignment == paLeft) W.WriteControl(rtfParAttr, rtfQuadLeft);
    if (P.Alignment == paRight) W.WriteControl(rtfParAttr, rtfQuadRight);
    // Indents and spacing are written for every paragraph, zero included, so none carries over
    // from the paragraph before.
    W.WriteControl(rtfParAttr, rtfLeftIndent, TZirkRTFWriter::PixelsToTwips(P.DocumentMarginLeft()));
    W.WriteControl(rtfParAttr, rtfRightIndent, TZirkRTFWriter::PixelsToTwips(P.DocumentMarginRight()));
    W.WriteControl(rtfParAttr, rtfSpaceBefore, TZirkRTFWriter::PixelsToTwips(P.MarginTop));
    W.WriteControl(rtfParAttr, rtfSpaceAfter, TZirkRTFWriter::PixelsToTwips(P.MarginBottom));
    // \fi is written when set, or once at zero to undo the previous paragraph's: indents 20, 0, 0
    // write \fi, then \fi0, then nothing.
    if (P.FirstIndent != 0 || FirstIndentWritten) {
      W.WriteControl(rtfParAttr, rtfFirstIndent, TZirkRTFWriter::PixelsToTwips(P.FirstIndent));
      FirstIndentWritten = P.FirstIndent != 0;
    }
    // Stops are kept from the page's edge and RTF measures from the left margin, so the margin is
    // subtracted, as TRTFStreamer::OnParAttr adds it back on import. For example, x 196 with
    // margin 96 gives 100 pixels, which is 1500 twips at 96 DPI.
    TabsWritten = P.TabStops && !P.TabStops->empty();
    if (TabsWritten)
      for (int32_t x : *P.TabStops)
        W.WriteControl(rtfParAttr, rtfTabPos,
                       TZirkRTFWriter::PixelsToTwips(ClampToInt(int64_t{x} - Page.LeftMargin)));
  }

  void ExportItems(const TNode& Node) {
    // A tab becomes \tab, and a line or other break becomes \line; other white space writes
    // nothing.
    if (const auto* ws = NodeAs<TWhiteSpace>(&Node)) {
      if (ws->Kind == wsTab) W.WriteControl(rtfSpecialChar, rtfTab);
      if (ws->Kind == wsLineBreak || ws->Kind == wsBreak) W.WriteControl(rtfSpecialChar, rtfLine);
      return;
    }
    const auto* run = NodeAs<TTextItem>(&Node);
    // Runs with no text or no font write nothing, not even formatting.
    if (!run || run->GetText().empty() || !run->GetFont()) return;
    const TZirkFont& f = *run->GetFont();
    // RTF has no word for "no background": a run with one is a group of its own.
    const bool back = f.BackColor != clNone;
    // Saved because the group's "}" undoes any \strike written inside it.
    const bool strikeBefore = StrikeWritten;
    if (back) W.BeginGroup();
    const int32_t font = W.FontIndex(f.Name, rtfFontFamilySwiss);
    // Doubled in 64 bits and clamped, as \fs counts half-points: 12 gives 24.
    const int32_t halfPoints = ClampToInt(int64_t{f.Size} * 2);
    // The run's font serves every script: complex-script text takes the associated
    // properties that follow \rtlch, Asian text the font that follows \dbch.
    W.WriteWord("rtlch");
    // These words have no row in the parser's table and go through WriteWord. The importer's
    // OnAssociatedAttr reads \af, \afs, \ab and \ai only after \rtlch.
    W.WriteWord("af", font);
    W.WriteWord("afs", halfPoints);
    W.WriteWord("ab", (f.Style & fsBold) ? 1 : 0);
    W.WriteWord("ai", (f.Style & fsItalic) ? 1 : 0);
    W.WriteWord("ltrch");
    W.WriteWord("dbch");
    W.WriteControl(rtfCharAttr, rtfFontNum, font);
    W.WriteWord("loch");
    W.WriteControl(rtfCharAttr, rtfFontNum, font);
    // The colour is always written, so the first run's colour takes index 0.
    W.WriteControl(rtfCharAttr, rtfForeColor, W.ColorIndex(f.Color));
    if (back) {
      const int32_t index = W.ColorIndex(f.BackColor);
      // Both words carry one index; the importer reads either into BackColor.
      W.WriteControl(rtfCharAttr, rtfCharShading, index);
      W.WriteControl(rtfCharAttr, rtfBackColor, index);
    }
    W.WriteControl(rtfCharAttr, rtfFontSize, halfPoints);
    // Bold, italic and underline are written on or off for every run, so none depends on the run
    // before. Strike-out is written only when on, or when the previous run left it on.
    W.WriteControl(rtfCharAttr, rtfBold, (f.Style & fsBold) ? 1 : 0);
    W.WriteControl(rtfCharAttr, rtfItalic, (f.Style & fsItalic) ? 1 : 0);
    W.WriteControl(rtfCharAttr, rtfUnderline, f.Underline != 0 ? 1 : 0);
    const bool strike = (f.Style & fsStrikeOut) != 0;
    if (strike || StrikeWritten) {
      W.WriteControl(rtfCharAttr, rtfStrikeThru, strike ? 1 : 0);
      StrikeWritten = strike;
    }
    W.WriteWideText(run->GetText());
    if (back) {
      W.EndGroup();
      // The "}" undid any strike word inside the group, so the state from before it is restored.
      StrikeWritten = strikeBefore;
    }
  }

  TZirkRTFWriter& W;
  const TSheetInfo& Page;
  bool TabsWritten = false;
  bool FirstIndentWritten = false;
  bool StrikeWritten = false;
};

}  // namespace

void ExportRTF(TZirkRTFWriter& Writer, TStream& Output, const TNode& Root, const TSheetInfo& Format) {
  Writer.BeginDocument(Output);
  // Page size and margins come first in the body, straight after the tables.
  Writer.WriteControl(rtfDocAttr, rtfPaperWidth, TZirkRTFWriter::PixelsToTwips(Format.PageWidth));
  Writer.WriteControl(rtfDocAttr, rtfPaperHeight, TZirkRTFWriter::PixelsToTwips(Format.PageHeight));
  Writer.WriteControl(rtfDocAttr, rtfLeftMargin, TZirkRTFWriter::PixelsToTwips(Format.LeftMargin));
  Writer.WriteControl(rtfDocAttr, rtfRightMargin, TZirkRTFWriter::PixelsToTwips(Format.RightMargin));
  Writer.WriteControl(rtfDocAttr, rtfTopMargin, TZirkRTFWriter::PixelsToTwips(Format.TopMargin));
  Writer.WriteControl(rtfDocAttr, rtfBottomMargin, TZirkRTFWriter::PixelsToTwips(Format.BottomMargin));
  Writer.WriteLineEnd();
  // A root without children writes just the header and the page format.
  if (Root.ChildCount() > 0) TRTFExport(Writer, Format).Paragraph(Root);
  Writer.EndDocument();
}

}  // namespace zirk
