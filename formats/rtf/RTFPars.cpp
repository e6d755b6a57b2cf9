/*
 * Reads an RTF stream as tokens and dispatches them to handlers the caller sets per token class or
 * per destination. Bytes come through a 64 KiB buffer, and ScanToken turns them into groups, text
 * bytes and control words. Control words are found through a hash index built once from
 * ControlWordTable. ResetState installs five destination handlers: they fill the font, colour and
 * style tables or skip info and picture groups, and each then dispatches the token that ended its
 * group. The tables are built newest-first, and FontByNumber and ColorByNumber map RTF numbers
 * back to their entries.
 */
#include "formats/rtf/RTFPars.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "model/base/zirkascii.h"

namespace zirk {

// clang-format off
const TRTFControlWord ControlWordTable[] = {
    // special characters
    {rtfSpecialChar, 2, "chpict"}, {rtfSpecialChar, 3, "chdate"}, {rtfSpecialChar, 4, "chtime"},
    {rtfSpecialChar, 0, "chpgn"}, {rtfSpecialChar, 1, "chftn"}, {rtfSpecialChar, 19, "chatn"},
    {rtfSpecialChar, 17, "annotation"}, {rtfSpecialChar, 18, "atnid"}, {rtfSpecialChar, 20, "chftnsep"},
    {rtfSpecialChar, 21, "chftnsepc"}, {rtfSpecialChar, 5, "|"}, {rtfSpecialChar, 6, "~"},
    {rtfSpecialChar, 7, "-"}, {rtfSpecialChar, 8, "_"}, {rtfSpecialChar, 14, "cell"},
    {rtfSpecialChar, 15, "row"}, {rtfSpecialChar, 11, "par"}, {rtfSpecialChar, 11, "\n"},
    {rtfSpecialChar, 11, "\r"}, {rtfSpecialChar, 12, "sect"}, {rtfSpecialChar, 9, "page"},
    {rtfSpecialChar, 22, "column"}, {rtfSpecialChar, 10, "line"}, {rtfSpecialChar, 13, "tab"},
    {rtfSpecialChar, 23, "*"}, {rtfSpecialChar, 24, "vern"}, {rtfSpecialChar, 25, "creatim"},
    {rtfSpecialChar, 26, "revtim"}, {rtfSpecialChar, 27, "printim"}, {rtfSpecialChar, 28, "buptim"},
    {rtfSpecialChar, 29, "edmins"}, {rtfSpecialChar, 30, "yr"}, {rtfSpecialChar, 31, "mo"},
    {rtfSpecialChar, 32, "dy"}, {rtfSpecialChar, 33, "hr"}, {rtfSpecialChar, 34, "min"},
    {rtfSpecialChar, 35, "nofpages"}, {rtfSpecialChar, 36, "nofwords"}, {rtfSpecialChar, 37, "nofchars"},
    {rtfSpecialChar, 38, "id"},
    // character format
    {rtfCharAttr, 0, "plain"}, {rtfCharAttr, 1, "b"}, {rtfCharAttr, 2, "i"}, {rtfCharAttr, 3, "strike"},
    {rtfCharAttr, 4, "outl"}, {rtfCharAttr, 5, "shad"}, {rtfCharAttr, 6, "scaps"}, {rtfCharAttr, 7, "caps"},
    {rtfCharAttr, 8, "v"}, {rtfCharAttr, 9, "f"}, {rtfCharAttr, 10, "fs"}, {rtfCharAttr, 11, "expnd"},
    {rtfCharAttr, 12, "ul"}, {rtfCharAttr, 13, "ulw"}, {rtfCharAttr, 14, "uld"}, {rtfCharAttr, 15, "uldb"},
    {rtfCharAttr, 16, "ulnone"}, {rtfCharAttr, 17, "up"}, {rtfCharAttr, 18, "dn"}, {rtfCharAttr, 19, "revised"},
    {rtfCharAttr, 20, "cf"}, {rtfCharAttr, 21, "cb"}, {rtfCharAttr, 23, "chcbpat"}, {rtfCharAttr, 22, "gray"},
    // paragraph format
    {rtfParAttr, 0, "pard"}, {rtfParAttr, 1, "s"}, {rtfParAttr, 2, "ql"}, {rtfParAttr, 3, "qr"},
    {rtfParAttr, 4, "qj"}, {rtfParAttr, 5, "qc"}, {rtfParAttr, 6, "fi"}, {rtfParAttr, 7, "li"},
    {rtfParAttr, 8, "ri"}, {rtfParAttr, 9, "sb"}, {rtfParAttr, 10, "sa"}, {rtfParAttr, 11, "sl"},
    {rtfParAttr, 12, "intbl"}, {rtfParAttr, 13, "keep"}, {rtfParAttr, 14, "keepn"}, {rtfParAttr, 15, "sbys"},
    {rtfParAttr, 16, "pagebb"}, {rtfParAttr, 17, "noline"}, {rtfParAttr, 18, "tx"}, {rtfParAttr, 19, "tqr"},
    {rtfParAttr, 20, "tqc"}, {rtfParAttr, 21, "tqdec"}, {rtfParAttr, 22, "tb"}, {rtfParAttr, 23, "brdrt"},
    {rtfParAttr, 24, "brdrb"}, {rtfParAttr, 25, "brdrl"}, {rtfParAttr, 26, "brdrr"}, {rtfParAttr, 28, "bar"},
    {rtfParAttr, 27, "box"}, {rtfParAttr, 29, "brdrbtw"}, {rtfParAttr, 30, "brdrs"}, {rtfParAttr, 31, "brdrth"},
    {rtfParAttr, 32, "brdrsh"}, {rtfParAttr, 33, "brdrdb"}, {rtfParAttr, 34, "brdrdot"},
    {rtfParAttr, 35, "brdrhair"}, {rtfParAttr, 37, "tldot"}, {rtfParAttr, 38, "tlhyph"},
    {rtfParAttr, 39, "tlul"}, {rtfParAttr, 40, "tlth"}, {rtfParAttr, 36, "brsp"},
    // section format
    {rtfSectAttr, 0, "sectd"}, {rtfSectAttr, 1, "sbknone"}, {rtfSectAttr, 2, "sbkcol"},
    {rtfSectAttr, 3, "sbkpage"}, {rtfSectAttr, 4, "sbkeven"}, {rtfSectAttr, 5, "sbkodd"},
    {rtfSectAttr, 7, "pgncont"}, {rtfSectAttr, 6, "pgnstarts"}, {rtfSectAttr, 8, "pgnrestart"},
    {rtfSectAttr, 9, "pgndec"}, {rtfSectAttr, 10, "pgnucrm"}, {rtfSectAttr, 11, "pgnlcrm"},
    {rtfSectAttr, 12, "pgnucltr"}, {rtfSectAttr, 13, "pgnlcltr"}, {rtfSectAttr, 14, "pgnx"},
    {rtfSectAttr, 15, "pgny"}, {rtfSectAttr, 16, "headery"}, {rtfSectAttr, 17, "footery"},
    {rtfSectAttr, 18, "linemod"}, {rtfSectAttr, 19, "linex"}, {rtfSectAttr, 20, "linestarts"},
    {rtfSectAttr, 21, "linerestart"}, {rtfSectAttr, 22, "lineppage"}, {rtfSectAttr, 23, "linecont"},
    {rtfSectAttr, 24, "vertalt"}, {rtfSectAttr, 25, "vertal"}, {rtfSectAttr, 26, "vertalc"},
    {rtfSectAttr, 27, "vertalj"}, {rtfSectAttr, 28, "cols"}, {rtfSectAttr, 29, "colsx"},
    {rtfSectAttr, 30, "linebetcol"}, {rtfSectAttr, 31, "endnhere"}, {rtfSectAttr, 32, "titlepg"},
    // document format
    {rtfDocAttr, 0, "paperw"}, {rtfDocAttr, 1, "paperh"}, {rtfDocAttr, 2, "margl"}, {rtfDocAttr, 3, "margr"},
    {rtfDocAttr, 4, "margt"}, {rtfDocAttr, 5, "margb"}, {rtfDocAttr, 6, "facingp"}, {rtfDocAttr, 7, "gutter"},
    {rtfDocAttr, 8, "deftab"}, {rtfDocAttr, 9, "widowctrl"}, {rtfDocAttr, 10, "hyphhotz"},
    {rtfDocAttr, 11, "endnotes"}, {rtfDocAttr, 12, "enddoc"}, {rtfDocAttr, 14, "ftnbj"},
    {rtfDocAttr, 13, "ftntj"}, {rtfDocAttr, 15, "ftnstart"}, {rtfDocAttr, 16, "ftnrestart"},
    {rtfDocAttr, 17, "pgnstart"}, {rtfDocAttr, 18, "linestart"}, {rtfDocAttr, 19, "landscape"},
    {rtfDocAttr, 20, "fracwidth"}, {rtfDocAttr, 21, "nextfile"}, {rtfDocAttr, 22, "template"},
    {rtfDocAttr, 23, "makeback"}, {rtfDocAttr, 24, "defformat"}, {rtfDocAttr, 25, "revisions"},
    {rtfDocAttr, 26, "margmirror"}, {rtfDocAttr, 27, "revprop"}, {rtfDocAttr, 28, "revbar"},
    // style links
    {rtfStyleAttr, 0, "sbasedon"}, {rtfStyleAttr, 1, "snext"},
    // picture attributes
    {rtfPictAttr, 0, "macpict"}, {rtfPictAttr, 1, "wmetafile"}, {rtfPictAttr, 2, "wbitmap"},
    {rtfPictAttr, 3, "picw"}, {rtfPictAttr, 4, "pich"}, {rtfPictAttr, 5, "picwgoal"},
    {rtfPictAttr, 5, "picwGoal"}, {rtfPictAttr, 6, "pichgoal"}, {rtfPictAttr, 6, "pichGoal"},
    {rtfPictAttr, 7, "picscalex"}, {rtfPictAttr, 8, "picscaley"}, {rtfPictAttr, 9, "picscaled"},
    {rtfPictAttr, 10, "piccropt"}, {rtfPictAttr, 11, "piccropb"}, {rtfPictAttr, 12, "piccropl"},
    {rtfPictAttr, 13, "piccropr"}, {rtfPictAttr, 14, "wbmbitspixel"}, {rtfPictAttr, 15, "wbmplanes"},
    {rtfPictAttr, 16, "wbmwidthbytes"}, {rtfPictAttr, 17, "bin"},
    // graphic attributes
    {rtfNeXTGrAttr, 0, "width"}, {rtfNeXTGrAttr, 1, "height"},
    // destinations
    {rtfDestination, 0, "pict"}, {rtfDestination, 1, "NeXTGraphic"}, {rtfDestination, 2, "footnote"},
    {rtfDestination, 3, "header"}, {rtfDestination, 4, "headerl"}, {rtfDestination, 5, "headerr"},
    {rtfDestination, 6, "headerf"}, {rtfDestination, 7, "footer"}, {rtfDestination, 8, "footerl"},
    {rtfDestination, 9, "footerr"}, {rtfDestination, 10, "footerf"}, {rtfDestination, 11, "ftnsep"},
    {rtfDestination, 12, "ftnsepc"}, {rtfDestination, 13, "ftncn"}, {rtfDestination, 14, "info"},
    {rtfDestination, 15, "stylesheet"}, {rtfDestination, 16, "fonttbl"}, {rtfDestination, 17, "colortbl"},
    {rtfDestination, 18, "field"}, {rtfDestination, 19, "fldinst"}, {rtfDestination, 20, "fldrslt"},
    {rtfDestination, 21, "xe"}, {rtfDestination, 22, "bxe"}, {rtfDestination, 23, "ixe"},
    {rtfDestination, 24, "txe"}, {rtfDestination, 25, "rxe"}, {rtfDestination, 26, "tc"},
    {rtfDestination, 27, "bkmkstart"}, {rtfDestination, 28, "bkmkend"}, {rtfDestination, 29, "title"},
    {rtfDestination, 30, "subject"}, {rtfDestination, 31, "author"}, {rtfDestination, 32, "operator"},
    {rtfDestination, 33, "keywords"}, {rtfDestination, 34, "comment"}, {rtfDestination, 35, "version"},
    {rtfDestination, 36, "doccomm"}, {rtfDestination, 37, "company"},
    // table-of-contents attributes
    {rtfTOCAttr, 0, "tcf"}, {rtfTOCAttr, 1, "tcl"},
    // font families
    {rtfFontFamily, 0, "fnil"}, {rtfFontFamily, 1, "froman"}, {rtfFontFamily, 2, "fswiss"},
    {rtfFontFamily, 3, "fmodern"}, {rtfFontFamily, 4, "fscript"}, {rtfFontFamily, 5, "fdecor"},
    {rtfFontFamily, 6, "ftech"},
    // colour components
    {rtfColorName, 0, "red"}, {rtfColorName, 1, "green"}, {rtfColorName, 2, "blue"},
    // character sets
    {rtfCharSet, 1, "mac"}, {rtfCharSet, 0, "ansi"}, {rtfCharSet, 2, "pc"}, {rtfCharSet, 3, "pca"},
    // table format
    {rtfTblAttr, 0, "clbrdrb"}, {rtfTblAttr, 1, "clbrdrt"}, {rtfTblAttr, 2, "clbrdrl"},
    {rtfTblAttr, 3, "clbrdrr"}, {rtfTblAttr, 4, "trowd"}, {rtfTblAttr, 5, "trql"}, {rtfTblAttr, 6, "trqr"},
    {rtfTblAttr, 7, "trqc"}, {rtfTblAttr, 8, "trgaph"}, {rtfTblAttr, 9, "trrh"}, {rtfTblAttr, 10, "trleft"},
    {rtfTblAttr, 11, "trhdr"}, {rtfTblAttr, 12, "cellx"}, {rtfTblAttr, 13, "clcbpat"},
    {rtfTblAttr, 14, "clmgf"}, {rtfTblAttr, 15, "clmrg"},
    // field attributes
    {rtfFieldAttr, 0, "flddirty"}, {rtfFieldAttr, 1, "fldedit"}, {rtfFieldAttr, 2, "fldlock"},
    {rtfFieldAttr, 3, "fldpriv"},
    // position attributes
    {rtfPosAttr, 0, "posx"}, {rtfPosAttr, 1, "posxc"}, {rtfPosAttr, 2, "posxi"}, {rtfPosAttr, 3, "posxl"},
    {rtfPosAttr, 4, "posxo"}, {rtfPosAttr, 5, "posxr"}, {rtfPosAttr, 6, "posy"}, {rtfPosAttr, 7, "posyil"},
    {rtfPosAttr, 8, "posyt"}, {rtfPosAttr, 9, "posyc"}, {rtfPosAttr, 10, "posyb"}, {rtfPosAttr, 11, "absw"},
    {rtfPosAttr, 12, "dxfrtext"}, {rtfPosAttr, 13, "pvmrg"}, {rtfPosAttr, 14, "pvpg"},
    {rtfPosAttr, 15, "phmrg"}, {rtfPosAttr, 16, "phpg"}, {rtfPosAttr, 17, "phcol"},
    // version and default font
    {rtfVersion, -1, "rtf"}, {rtfDefFont, -1, "deff"},
    {0, 0, ""},
};
// clang-format on

int ControlWordCount() {
  // Counted once, on first call, by walking to the row whose name is empty; every loop over the
  // table depends on that last row.
  static const int count = [] {
    int n = 0;
    while (ControlWordTable[n].Name[0] != '\0') ++n;
    return n;
  }();
  return count;
}

// The plain byte sum, so words made of the same letters share a hash ("par" is 112 + 97 + 114 =
// 323); a match must therefore compare names as well.
int32_t WordHash(std::string_view Name) {
  int32_t hash = 0;
  for (unsigned char c : Name) hash += c;
  return hash;
}

namespace {

// The rows by hash, in table order within a bucket, and the spelling row of each major
// and minor: a 6 MB file holds hundreds of thousands of control words.
struct TWordIndex {
  static constexpr int Buckets = 512;
  std::array<std::vector<std::pair<int32_t, const TRTFControlWord*>>, Buckets> ByHash;
  std::vector<std::vector<const TRTFControlWord*>> Spelling;  // [major][minor + 1]

  TWordIndex() {
    for (int i = 0; i < ControlWordCount(); ++i) {
      const TRTFControlWord& row = ControlWordTable[i];
      const int32_t hash = WordHash(row.Name);
      // Sums of bytes are never negative, so the bucket is just hash % 512: "par" goes to bucket
      // 323.
      ByHash[static_cast<size_t>(hash) % Buckets].push_back({hash, &row});
      // Spelling grows on demand for each major and is indexed by minor + 1, so a minor of -1
      // lands at index 0.
      if (static_cast<size_t>(row.Major) >= Spelling.size()) Spelling.resize(static_cast<size_t>(row.Major) + 1);
      auto& minors = Spelling[static_cast<size_t>(row.Major)];
      const auto at = static_cast<size_t>(row.Minor + 1);
      if (at >= minors.size()) minors.resize(at + 1, nullptr);
      // The first row in table order wins: special char 11 is spelled "par", not "\n" or "\r", and
      // picture attribute 5 is spelled "picwgoal".
      if (!minors[at]) minors[at] = &row;
    }
  }
};

// Built on first use and shared by every parser afterwards.
const TWordIndex& WordIndex() {
  static const TWordIndex index;
  return index;
}

bool IsLetter(int C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(int C) { return C >= '0' && C <= '9'; }

// Only valid for a byte already checked as a hex digit: 'B' gives (66 | 0x20) - 87 = 11, and '7'
// gives 55 - 48 = 7.
int HexValue(int C) {
  if (IsLetter(C)) return (C | 0x20) - 87;
  return C - 48;
}

}  // namespace

TRTFParser::TRTFParser(TStream* Stream) : FStream(Stream) {
  // Builds the shared index now rather than at the first control word.
  WordIndex();
  ResetState();
}

TRTFParser::~TRTFParser() = default;

// Drops every caller handler, reinstalls the five built-in destination readers, empties the tables
// and rewinds the stream. A parser reused for another document needs this call first.
void TRTFParser::ResetState() {
  for (auto& h : ClassHandlers) h = nullptr;
  for (auto& h : DestinationHandlers) h = nullptr;
  DestinationHandlers[rtfFontTbl] = [this] { ReadFontTableGroup(); };
  DestinationHandlers[rtfColorTbl] = [this] { ReadColorTableGroup(); };
  DestinationHandlers[rtfStyleSheet] = [this] { ReadStyleSheetGroup(); };
  DestinationHandlers[rtfInfo] = [this] { SkipInfoGroup(); };
  DestinationHandlers[rtfPict] = [this] { SkipPictureGroup(); };
  Fonts.clear();
  Colors.clear();
  Styles.clear();
  FFontSerials.clear();
  FColorCount = 0;
  TokClass = -1;
  PendingChar = rtfEOFChar;
  FBufferPos = FBufferLen = 0;
  FStreamEnded = false;
  if (FStream) FStream->SetPosition(0);
}

void TRTFParser::SetClassHandler(int32_t Class, THandler Handler) {
  // A class outside 0..rtfMaxClass-1 is silently ignored, as is an out-of-range destination below.
  if (Class >= 0 && Class < rtfMaxClass) ClassHandlers[static_cast<size_t>(Class)] = std::move(Handler);
}

void TRTFParser::SetDestinationHandler(int32_t Destination, THandler Handler) {
  if (Destination >= 0 && Destination < rtfMaxDestination)
    DestinationHandlers[static_cast<size_t>(Destination)] = std::move(Handler);
}

void TRTFParser::ReadDocument() {
  // Rewinds the stream and the buffer, but the tables and handlers are kept. Each token is
  // dispatched until the end of the stream.
  if (FStream) FStream->SetPosition(0);
  FBufferPos = FBufferLen = 0;
  FStreamEnded = false;
  PendingChar = rtfEOFChar;
  while (NextToken() != rtfEOF) Dispatch();
}

void TRTFParser::Error(const std::string& Message) {
  // Only reports the problem. The caller's reader carries on from the token it is at.
  if (OnParseError) OnParseError(Message);
}

// ---- reading bytes ----

int TRTFParser::RawByte() {
  // The buffer is used up: refill it from the stream. Once a read returns nothing, FStreamEnded
  // stays set and the stream is never read again.
  if (FBufferPos == FBufferLen) {
    if (!FStream || FStreamEnded) return rtfEOFChar;
    if (FBuffer.empty()) FBuffer.resize(1 << 16);
    const int64_t got = FStream->Read(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    if (got <= 0) {
      FStreamEnded = true;
      return rtfEOFChar;
    }
    FBufferPos = 0;
    FBufferLen = static_cast<size_t>(got);
  }
  return FBuffer[FBufferPos++];
}

void TRTFParser::AppendText(int C) {
  // Only the first MaxTokText bytes are stored, but TokTextLen counts every byte, so the true
  // length survives truncation.
  if (TokTextUsed < MaxTokText) TokText[static_cast<size_t>(TokTextUsed++)] = static_cast<char>(C);
  ++TokTextLen;
}

void TRTFParser::DropLastText() {
  // The last byte was counted past MaxTokText and never stored, so only the length shrinks.
  if (TokTextLen > TokTextUsed) {
    --TokTextLen;  // the byte was counted but did not fit
    return;
  }
  if (TokTextUsed > 0) --TokTextUsed;
  --TokTextLen;
}

int TRTFParser::ReadByte() {
  int c = RawByte();
  if (c == rtfEOFChar) return c;
  // A byte above 127 is kept: as text it is read in the document's code page, as the same
  // byte written \'hh is.
  AppendText(c);
  return c;
}

int64_t TRTFParser::BytesLeft() {
  // Unread buffered bytes, plus a pending byte, plus what the stream holds beyond its position;
  // none of this is read or consumed.
  int64_t left = static_cast<int64_t>(FBufferLen - FBufferPos) + (PendingChar != rtfEOFChar ? 1 : 0);
  if (FStream && !FStreamEnded)
    left += std::max<int64_t>(FStream->Size() - FStream->Seek(0, TSeekOrigin::soCurrent), 0);
  return left;
}

void TRTFParser::SkipBinary(int64_t Count) {
  // A byte held back after the number is the first data byte, so it counts toward Count.
  if (Count > 0 && PendingChar != rtfEOFChar) {
    PendingChar = rtfEOFChar;
    --Count;
  }
  while (Count > 0) {
    // An empty buffer is refilled by RawByte, which also consumes one byte; later bytes are
    // skipped by advancing the position, a bufferful at a time.
    if (FBufferPos == FBufferLen) {
      if (RawByte() == rtfEOFChar) return;
      --Count;
      continue;
    }
    const int64_t take = std::min<int64_t>(Count, static_cast<int64_t>(FBufferLen - FBufferPos));
    FBufferPos += static_cast<size_t>(take);
    Count -= take;
  }
}

// ---- tokens ----

void TRTFParser::FindControlWord() {
  // The token text without its backslash. A word is found only when both its hash and its name
  // match; anything not in the table is rtfUnknown.
  const std::string_view word = Text().substr(1);
  const int32_t hash = WordHash(word);
  for (const auto& [h, row] : WordIndex().ByHash[static_cast<size_t>(hash) % TWordIndex::Buckets]) {
    if (h == hash && word == row->Name) {
      TokClass = rtfControl;
      TokMajor = row->Major;
      TokMinor = row->Minor;
      return;
    }
  }
  TokClass = rtfUnknown;
}

void TRTFParser::ScanToken() {
  // Every field of the previous token is cleared first, so a token that ends early, say at the end
  // of the stream, is rtfUnknown with only its text.
  TokClass = rtfUnknown;
  TokMajor = TokMinor = 0;
  TokParam = NoParameter;
  TokTextUsed = TokTextLen = 0;
  TokKind = 0;
  int c;
  // A byte held back by the previous token comes first and is added to this token's text.
  if (PendingChar != rtfEOFChar) {
    c = PendingChar;
    PendingChar = rtfEOFChar;
    AppendText(c);
  } else {
    c = ReadByte();
  }
  if (c == rtfEOFChar) {
    TokClass = rtfEOF;
    return;
  }
  if (c == '{' || c == '}') {
    TokClass = rtfGroup;
    TokMajor = c == '{' ? rtfBeginGroup : rtfEndGroup;
    return;
  }
  // A literal tab byte is the same token as the \tab word.
  if (c == '\t') {
    TokClass = rtfControl;
    TokMajor = rtfSpecialChar;
    TokMinor = rtfTab;
    return;
  }
  if (c != '\\') {
    TokClass = rtfText;
    TokMajor = c;
    return;
  }

  c = ReadByte();
  // A backslash at the end of the stream leaves an rtfUnknown token whose text is just "\".
  if (c == rtfEOFChar) return;
  if (IsLetter(c)) {
    while (IsLetter(c = ReadByte())) {
    }
    // The byte that ends the letters is taken off the text, so the lookup sees "\letters" only.
    if (c != rtfEOFChar) DropLastText();
    FindControlWord();
    TokKind = 3;
    if (c == rtfEOFChar) return;
    // The ending byte goes back on the text. For "\fs24 " the word is found as "\fs", then '2' is
    // restored and '4' and ' ' follow. The text ends as "\fs24" with TokParam 24.
    AppendText(c);
    bool negative = false;
    if (c == '-') {
      negative = true;
      c = ReadByte();
    }
    if (IsDigit(c)) {
      // Saturates: a parameter of any length stays a sane 32-bit number.
      int64_t value = 0;
      while (IsDigit(c)) {
        // Digits past 2^40 are read but no longer added. The clamp then turns "\fs99999999999"
        // into INT32_MAX, and a minus sign into INT32_MIN.
        if (value < (int64_t{1} << 40)) value = value * 10 + (c - '0');
        c = ReadByte();
      }
      if (negative) value = -value;
      TokParam = static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
    }
    if (c != rtfEOFChar) {
      // A space ending a word is consumed; any other byte is held back and begins the next token.
      if (c != ' ') PendingChar = c;
      DropLastText();
    }
    // The raw bytes of \binN are data, not RTF: they may hold any brace or backslash. A
    // count beyond the end of the file is no count of data: what follows is read as RTF.
    if (TokClass == rtfControl && TokMajor == rtfPictAttr && TokMinor == rtfBinary && TokParam > 0 &&
        TokParam <= BytesLeft())
      SkipBinary(TokParam);
    return;
  }
  if (c == '\'') {
    // A byte that is no hexadecimal digit ends the escape and is read again: a brace
    // after it still opens or closes its group.
    const int h1 = ReadByte();
    if (h1 == rtfEOFChar) return;
    if (!IsHexDigitChar(static_cast<char>(h1))) {
      DropLastText();
      PendingChar = h1;
      return;
    }
    const int h2 = ReadByte();
    if (h2 == rtfEOFChar) return;
    if (!IsHexDigitChar(static_cast<char>(h2))) {
      DropLastText();
      PendingChar = h2;
      return;
    }
    TokClass = rtfText;
    // The escaped byte as text: "\'e9" gives 16 * 14 + 9 = 233.
    TokMajor = 16 * HexValue(h1) + HexValue(h2);
    return;
  }
  // An escaped brace, backslash, colon or semicolon is a literal text byte and opens or closes
  // nothing.
  if (c == ':' || c == '{' || c == '}' || c == ';' || c == '\\') {
    TokClass = rtfText;
    TokMajor = c;
    return;
  }
  // Any other escaped byte is a control symbol looked up by that one byte: "\~" is special char 6,
  // and a backslash before a newline is found as "\n", special char 11.
  FindControlWord();
  TokKind = 3;
}

int32_t TRTFParser::NextToken() {
  do {
    ScanToken();
  } while (TokClass == rtfText && (TokMajor == '\r' || TokMajor == '\n'));
  return TokClass;
}

void TRTFParser::Dispatch() {
  // A class outside the handler array is reported with the token's text and then dropped.
  if (TokClass < 0 || TokClass >= rtfMaxClass) {
    Error("No such class : " + std::string(Text()));
    return;
  }
  // A destination word with a handler goes only to that handler, which reads the rest of the
  // group. Other tokens go to their class handler, and a token with no handler is dropped.
  if (TokClass == rtfControl && TokMajor == rtfDestination && TokMinor >= 0 && TokMinor < rtfMaxDestination) {
    if (const THandler& h = DestinationHandlers[static_cast<size_t>(TokMinor)]) {
      h();
      return;
    }
  }
  if (const THandler& h = ClassHandlers[static_cast<size_t>(TokClass)]) h();
}

void TRTFParser::SkipCurrentGroup() {
  // Called just inside a group, after its "{" or destination word. It reads up to the matching "}"
  // and leaves that token current, or rtfEOF when the stream ends first.
  int64_t level = 1;
  for (;;) {
    if (NextToken() == rtfEOF) return;
    if (TokClass != rtfGroup) continue;
    if (TokMajor == rtfBeginGroup) {
      ++level;
    } else if (--level == 0) {
      return;
    }
  }
}

// Builds a token from its parts, as a writer does: ("\fs", 24) gives the text "\fs24". Past
// MaxTokText the text is cut, while TokTextLen keeps counting and stops at INT32_MAX.
void TRTFParser::SetCurrentToken(int32_t Class, int32_t Major, int32_t Minor, int32_t Param, std::string_view Text) {
  TokClass = Class;
  TokMajor = Major;
  TokMinor = Minor;
  TokParam = Param;
  TokKind = 0;
  // The writer sets a token per character: no allocation here.
  TokTextUsed = TokTextLen = 0;
  auto append = [this](std::string_view Part) {
    const size_t room = static_cast<size_t>(MaxTokText - TokTextUsed);
    const size_t n = std::min(Part.size(), room);
    std::copy_n(Part.data(), n, TokText.data() + TokTextUsed);
    TokTextUsed += static_cast<int32_t>(n);
    TokTextLen = static_cast<int32_t>(std::min<int64_t>(int64_t{TokTextLen} + static_cast<int64_t>(Part.size()),
                                                        std::numeric_limits<int32_t>::max()));
  };
  append(Text);
  if (Param != NoParameter) {
    // Sixteen bytes hold any int32 in decimal with its sign.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, Param).ptr;
    append(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
}

// The letters after the backslash: "\fcharset0" gives "fcharset". Text that does not start with a
// backslash gives an empty view.
std::string_view TRTFParser::WordName() const {
  std::string_view text = Text();
  if (text.empty() || text[0] != '\\') return {};
  text.remove_prefix(1);
  size_t n = 0;
  while (n < text.size() && IsLetter(static_cast<unsigned char>(text[n]))) ++n;
  return text.substr(0, n);
}

const TRTFFont* TRTFParser::FontByNumber(int32_t Number) const {
  // Fonts are added at the front, so -1 means the font read last. A number maps to the entry's
  // reading order: with three fonts read, the first one (serial 0) is at index 3 - 1 - 0 = 2.
  if (Number == -1) return Fonts.empty() ? nullptr : &Fonts.front();
  const auto it = FFontSerials.find(Number);
  return it == FFontSerials.end() ? nullptr : &Fonts[Fonts.size() - 1 - it->second];
}

const TRTFColor* TRTFParser::ColorByNumber(int32_t Number) const {
  if (Number == -1) return Colors.empty() ? nullptr : &Colors.front();
  // Entries are numbered from 0 in reading order.
  if (Number < 0 || static_cast<size_t>(Number) >= Colors.size()) return nullptr;
  // Same layout as the fonts. With colours numbered 0, 1, 2, number 0 is at index 2.
  return &Colors[Colors.size() - 1 - static_cast<size_t>(Number)];
}

// The first row in table order for this pair, or null when there is none. The index is taken in 64
// bits, so a minor of INT32_MIN is refused, not wrapped.
const TRTFControlWord* TRTFParser::FindSpelling(int32_t Major, int32_t Minor) {
  const auto& spelling = WordIndex().Spelling;
  if (Major < 0 || static_cast<size_t>(Major) >= spelling.size()) return nullptr;
  const auto& minors = spelling[static_cast<size_t>(Major)];
  const int64_t at = int64_t{Minor} + 1;
  if (at < 0 || static_cast<size_t>(at) >= minors.size()) return nullptr;
  return minors[static_cast<size_t>(at)];
}

// ---- the table readers ----

void TRTFParser::FinishReader() {
  // The token that ended a table, usually its "}", is dispatched in turn, so the class handler
  // still sees the group close. The end of the stream is not dispatched.
  if (TokClass != rtfEOF) Dispatch();
}

// Runs just after \fonttbl. The first entry decides the layout: bare ("\f0\froman Times;\f1...")
// or braced ("{\f0...;}{\f1...;}"). The loop ends at the table's "}".
void TRTFParser::ReadFontTableGroup() {
  enum { Undecided, Bare, Braced } form = Undecided;
  NextToken();
  while (TokClass != rtfEOF && !IsGroup(rtfEndGroup)) {
    if (form == Undecided) {
      if (TokClass == rtfControl && TokMajor == rtfCharAttr && TokMinor == rtfFontNum) {
        form = Bare;
      } else if (IsGroup(rtfBeginGroup)) {
        form = Braced;
      } else {
        Error("FTErr - Cannot determine format");
        NextToken();
        continue;
      }
    }
    // An entry without its "{" is read as one of a table without braces: the "}" after it
    // is the table's.
    bool opened = false;
    if (form == Braced) {
      opened = IsGroup(rtfBeginGroup);
      if (opened) {
        NextToken();
      } else {
        Error("FTErr - missing {");
      }
    }
    Fonts.emplace_front();
    TRTFFont& font = Fonts.front();
    const bool numbered = TokClass == rtfControl && TokMajor == rtfCharAttr && TokMinor == rtfFontNum;
    // Taken from the current token even when it is no \f, and recorded by reading order. A number
    // seen twice maps to its later font.
    font.Number = TokParam;
    FFontSerials[font.Number] = Fonts.size() - 1;
    // A word that is missing leaves the token in place: it may be the name.
    if (numbered) {
      NextToken();
    } else {
      Error("FTErr - missing font number");
    }
    if (TokClass == rtfControl && TokMajor == rtfFontFamily) {
      font.Family = TokMinor;
      NextToken();
    } else {
      Error("FTErr - missing font family ");
    }
    // Extra words and groups before the name are passed over; \fcharset and \cpg are not in the
    // table, so they arrive as unknown words with a parameter.
    while (TokClass == rtfControl || TokClass == rtfUnknown || IsGroup(rtfBeginGroup)) {
      if (IsGroup(rtfBeginGroup)) {
        SkipCurrentGroup();
        if (TokClass == rtfEOF) break;
      } else if (TokClass == rtfUnknown && TokParam != NoParameter) {
        if (WordName() == "fcharset") font.Charset = TokParam;
        if (WordName() == "cpg") font.CodePage = TokParam;
      }
      NextToken();
    }
    // The name is all text up to ";": a group inside it (an alternative name) is skipped,
    // and a font number begins the next entry of a table without braces.
    while (TokClass != rtfEOF && !IsText(';') && !IsGroup(rtfEndGroup) &&
           !(TokClass == rtfControl && TokMajor == rtfCharAttr && TokMinor == rtfFontNum)) {
      if (TokClass == rtfText) {
        font.Name += static_cast<char>(TokMajor);
      } else if (IsGroup(rtfBeginGroup)) {
        SkipCurrentGroup();
        if (TokClass == rtfEOF) break;
      }
      NextToken();
    }
    if (font.Name.empty()) Error("FTErr - missing font name");
    if (IsText(';')) NextToken();
    // A group after the ";" is skipped with its closing "}".
    if (IsGroup(rtfBeginGroup)) {
      SkipCurrentGroup();
      NextToken();
    }
    if (opened) {
      if (!IsGroup(rtfEndGroup)) {
        Error("FTErr - missing }");
      } else {
        NextToken();
      }
    }
  }
  FinishReader();
}

// Each entry is numbered in reading order, and a component it lacks stays -1.
// "{\colortbl;\red255\green0\blue0;}" gives entry 0 with all -1 and entry 1 as (255, 0, 0).
void TRTFParser::ReadColorTableGroup() {
  NextToken();
  while (TokClass != rtfEOF && !IsGroup(rtfEndGroup)) {
    Colors.push_front(TRTFColor{FColorCount++, -1, -1, -1});
    TRTFColor& color = Colors.front();
    while (TokClass == rtfControl && TokMajor == rtfColorName) {
      if (TokMinor == rtfRed) color.Red = TokParam;
      if (TokMinor == rtfGreen) color.Green = TokParam;
      if (TokMinor == rtfBlue) color.Blue = TokParam;
      NextToken();
    }
    // A malformed entry is still kept. A "}" here ends the table, and any other token is skipped
    // by the NextToken below.
    if (!IsText(';')) {
      Error("CTErr - malformed entry");
      // A nested group would otherwise end the table early.
      if (IsGroup(rtfBeginGroup))
        SkipCurrentGroup();
      else if (IsGroup(rtfEndGroup))
        continue;
    }
    if (TokClass != rtfEOF) NextToken();
  }
  FinishReader();
}

// Each entry should be a group; a missing "{" is reported and the token is passed over anyway. The
// formatting words of an entry are kept in order for replay, and unknown words are passed over.
void TRTFParser::ReadStyleSheetGroup() {
  NextToken();
  while (TokClass != rtfEOF && !IsGroup(rtfEndGroup)) {
    if (!IsGroup(rtfBeginGroup)) Error("SSErr - missing {");
    Styles.emplace_front();
    TRTFStyle& style = Styles.front();
    bool hasNext = false;
    NextToken();
    while (TokClass == rtfControl || TokClass == rtfGroup || TokKind == 3) {
      if (IsGroup(rtfEndGroup) || TokClass == rtfEOF) break;
      if (IsGroup(rtfBeginGroup)) {
        SkipCurrentGroup();
        if (TokClass == rtfEOF) break;
      } else if (TokClass == rtfControl) {
        if (TokMajor == rtfParAttr && TokMinor == rtfStyleNum) {
          style.Number = TokParam;
        } else if (TokMajor == rtfStyleAttr && TokMinor == rtfBasedOn) {
          style.BasedOn = TokParam;
        } else if (TokMajor == rtfStyleAttr && TokMinor == rtfNext) {
          style.NextPar = TokParam;
          hasNext = true;
        } else {
          // Words other than \s, \sbasedon and \snext are kept with their text, to be replayed
          // when the style is applied.
          style.Tokens.push_back({TokClass, TokMajor, TokMinor, TokParam, std::string(Text())});
        }
      }
      NextToken();
    }
    while (TokClass == rtfText && TokMajor != ';') {
      style.Name += static_cast<char>(TokMajor);
      NextToken();
    }
    if (IsText(';')) NextToken();
    if (style.Name.empty()) Error("SSErr - missing style name");
    // A style without \s becomes number 0, which is reported unless its name is "Normal".
    if (style.Number == -1) {
      style.Number = 0;
      if (style.Name != "Normal") Error("SSErr - missing style number");
    }
    // Without \snext, a paragraph after this style keeps this style.
    if (!hasNext) style.NextPar = style.Number;
    if (!IsGroup(rtfEndGroup)) {
      Error("SSErr - missing }");
      // A missing "}" is reported. Text or a control word in its place is skipped, but a "{" is
      // left to begin the next entry.
      if (TokClass == rtfText || TokClass == rtfControl) NextToken();
    } else {
      NextToken();
    }
  }
  FinishReader();
}

void TRTFParser::SkipInfoGroup() {
  // The whole group is discarded, and its "}" is dispatched like any table's end.
  SkipCurrentGroup();
  FinishReader();
}

void TRTFParser::SkipPictureGroup() {
  // Binary data given by \binN was already skipped by ScanToken, so braces within it do not throw
  // off the count of groups.
  SkipCurrentGroup();
  FinishReader();
}

}  // namespace zirk
