// Taking HTML tags apart: the tag table, tag ids, attributes and a few text helpers.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

struct THtmlTag {
  int Id;
  const char* Name;  // upper case
};

constexpr int HtmlTagCount = 109;
// A closing tag's id is the opening id plus this; an unknown name (opening or closing) is 0.
constexpr int HtmlClosingTagOffset = 130;

enum HtmlTagId : int {
  tagUnknown = 0,
  tagBASE = 1, tagBODY = 2, tagDIV = 3, tagFRAME = 4, tagFRAMESET = 5, tagHEAD = 6, tagHTML = 7,
  tagIFRAME = 8, tagLINK = 9, tagMETA = 10, tagNOEMBED = 11, tagNOFRAMES = 12, tagNOSCRIPT = 13,
  tagSERVER = 14, tagSPAN = 15, tagTITLE = 16, tagA = 17, tagAPPLET = 18, tagAREA = 19,
  tagBGSOUND = 20, tagBR = 21, tagEMBED = 22, tagHR = 23, tagIMG = 24, tagMARQUEE = 25,
  tagPARAM = 26, tagSCRIPT = 27, tagSOUND = 28, tagPercent = 29, tagCommentMarker = 30, tagB = 31,
  tagBASEFONT = 32, tagBIG = 33, tagBLINK = 34, tagBLOCKQUOTE = 35, tagCENTER = 36, tagCITE = 37,
  tagCODE = 38, tagDFN = 39, tagEM = 40, tagFONT = 41, tagI = 42, tagKBD = 43, tagLISTING = 44,
  tagMULTICOL = 45, tagNOBR = 46, tagP = 47, tagPLAINTEXT = 48, tagPRE = 49, tagS = 50,
  tagSAMP = 51, tagSMALL = 52, tagSPACER = 53, tagSTRIKE = 54, tagSTRONG = 55, tagSUB = 56,
  tagSUP = 57, tagTT = 58, tagU = 59, tagXMP = 60, tagH1 = 61, tagH2 = 62, tagH3 = 63,
  tagH4 = 64, tagH5 = 65, tagH6 = 66, tagDD = 67, tagDIR = 68, tagDL = 69, tagDT = 70,
  tagLI = 71, tagMENU = 72, tagOL = 73, tagUL = 74, tagFORM = 75, tagINPUT = 76, tagLABEL = 77,
  tagOPTION = 78, tagSELECT = 79, tagTEXTAREA = 80, tagCAPTION = 81, tagCOL = 82,
  tagCOLGROUP = 83, tagTABLE = 84, tagTBODY = 85, tagTD = 86, tagTFOOT = 87, tagTH = 88,
  tagTHEAD = 89, tagTR = 90, tagACRONYM = 91, tagADDRESS = 92, tagBUTTON = 93, tagCOMMENT = 94,
  tagDEL = 95, tagFIELDSET = 96, tagILAYER = 97, tagINS = 98, tagISINDEX = 99, tagKEYGEN = 100,
  tagLAYER = 101, tagLEGEND = 102, tagMAP = 103, tagNEXTID = 104, tagOBJECT = 105, tagQ = 106,
  tagSTYLE = 107, tagVAR = 108, tagWBR = 109,
};

// Searched linearly in this order: the most frequent tags first, then ascending ids.
extern const std::array<THtmlTag, HtmlTagCount> HtmlTagTable;

// TagText runs from "<" to ">". Returns the tag id; Attributes gets the text after the tag
// name (without the final character), Name the lower-case name ("/p" for a closing P).
int ParseTag(std::string_view TagText, AnsiString& Attributes, AnsiString& Name);
// ParseTag without the attributes: the id, and Name as ParseTag gives it.
int ParseTagName(std::string_view TagText, AnsiString& Name);

// The piece of the lower-cased tag text holding attribute Name (lower case) and its value:
// name, "=" and the value with its quotes; empty when the tag has no such attribute.
AnsiString FindAttribute(std::string_view TagText, std::string_view Name);
// Like FindAttribute, but Name matches in any case and the piece keeps the case as written.
AnsiString FindAttributeKeepCase(std::string_view TagText, std::string_view Name);
// The value of a piece from FindAttribute, without quotes; empty without "=".
AnsiString ExtractAttributeValue(std::string_view Piece);
// The value of attribute Name with the case as written.
AnsiString GetTagAttribute(std::string_view TagText, std::string_view Name);
// ExtractAttributeValue(FindAttribute(TagText, Name)): the value in lower case.
AnsiString GetTagAttributeLower(std::string_view TagText, std::string_view Name);
// GetTagAttributeLower for each of the first 64 Names (given in lower case) into Values,
// in one walk.
void GetTagAttributesLower(std::string_view TagText, std::span<const std::string_view> Names,
                           std::span<AnsiString> Values);

AnsiString CopyFromPChar(const char* P, int Count);
// Every run of bytes of value 32 or less becomes one blank.
AnsiString CollapseBlanks(std::string_view S);

// "P" for 47, "/P" for 177; empty for ids the table does not hold.
AnsiString TagName(int Id);
AnsiString ExtractTagName(const AnsiString& S);
AnsiString NormalizeBlanks(const AnsiString& S, bool KeepLineBreaks);
// The trimmed value of property Name (lower case) in the text of a style attribute.
AnsiString GetStyleProperty(const AnsiString& StyleText, const AnsiString& Name);
// GetStyleProperty with a trailing "px" or "pt" split off into UnitText.
AnsiString GetStyleLength(const AnsiString& StyleText, const AnsiString& Name, AnsiString& UnitText);

}  // namespace zirk
