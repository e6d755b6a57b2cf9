// Reading and writing HTML pages: the import with CSS and the export with inline styles.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/html/css.h"
#include "formats/html/htmlent.h"
#include "formats/html/zirkhtmlstyles.h"
#include "model/tree/zirkcontainers.h"
#include "model/base/zirklib.h"
#include "model/tree/zirksheetinfo.h"
#include "model/store/zirkstreamer.h"

namespace zirk {

// Bits of THTMLStreamer::Flags, the scanner's state.
enum HtmlImportFlags : int32_t {
  hfInStyle = 1,          // text is style-sheet text
  hfHidden = 2,           // text is not imported
  hfInTitle = 4,          // text goes to standard output
  hfInPre = 8,            // text is preformatted
  hfBlockStart = 0x10,    // leading blanks of the next text go
  hfBlockClosed = 0x20,   // the next paragraph keeps its margin-top
  hfInListItem = 0x40,
  hfInUnorderedList = 0x80,
  hfInOrderedList = 0x100,
  hfInLink = 0x200,
};

// Extension names of items.
inline constexpr const char* ExtLinkTarget = "10";
inline constexpr const char* ExtAnchorName = "20";
inline constexpr const char* ExtParagraphStyle = "30";

class THTMLStreamer : public TCustomStreamer {
 public:
  // Open containers beyond this depth are not made: their tables, rows and cells become
  // plain paragraph breaks, which keeps the tree shallow enough to store and walk.
  static constexpr int MaxContainerDepth = 49;
  // A style sheet named by LINK larger than this is not read.
  static constexpr int64_t MaxStyleSheetSize = 1 << 20;
  // What the style sheets a page links may hold together: each file is read once per
  // load, and the links of a page cost at most this much reading and parsing.
  static constexpr int64_t MaxLinkedStyleBytes = 8 * MaxStyleSheetSize;

  explicit THTMLStreamer(TZirkDocument* ADocument);
  ~THTMLStreamer() override;

  static bool CanHandle(const AnsiString& FileName);
  static AnsiString GetFilter() { return "HTML|*.html;*.htm"; }
  static bool CanLoad() { return true; }
  static bool CanSave() { return true; }

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

  // The import into Root (empty) and its page format; Page is UTF-8.
  void ImportPage(std::string_view Page, TDocument& Root, TSheetInfo& Format);
  // The export of Root's tree with its page format.
  void ExportPage(TStream& Stream, const TNode& Root, const TSheetInfo& Format);

  int32_t Flags = 0;
  int32_t ListIndent = 0;
  WideString LinkTarget;
  THTMLEntities Entities;

 private:
  // The import.
  void ParseHTML(std::string_view Text);
  void HandleTag(std::string_view TagText);
  void HandleText(std::string_view Text);
  void HandlePreText(std::string_view Text);
  // A closing PRE: the text after it is not preformatted.
  void EndPreformatted();
  bool OpenTextParagraph(std::string_view Text);
  WideString DecodeText(std::string_view Text, WideChar CollapseBelow);
  // Steps shared by both text handlers; false when the text is not to be imported.
  bool PrepareText(std::string_view Text);
  void AddRun(const AnsiString& Text);
  void LinkStyleSheet();
  void HandleBody();
  // DIV, P, H1-H6 (ParagraphOfItsOwn false) and the other block elements: the block's
  // styles go to the paragraph its text starts.
  void OpenBlock(bool ParagraphOfItsOwn);
  void CloseBlock();
  // HR: the text after it starts a new paragraph.
  void EndParagraphAtRule();
  // Ends the DT or DD items an opening DT, DD or closing DL implies the end of.
  void CloseOpenDefinitionItems();
  // DD and BLOCKQUOTE without a margin of their own are indented from the enclosing block.
  void IndentTopFrame();
  // The margins of the tag's style attribute and its white-space, for the paragraph it opened.
  void ApplyOwnBlockStyle();
  void OpenCaption();
  void CloseCaption();
  // A page without a BODY start tag: its first content outside the head opens the body.
  void OpenImpliedBody();
  void HandleTable();
  void HandleRow();
  void HandleCell();
  void CloseCell();
  // An empty cell gets a blank; its first paragraph drops the P margins.
  void FinishCell(TTableCell& Cell);
  void CloseTableRow();
  // Closes the innermost open container of class Class (and any left open inside it).
  void CloseContainer(TNodeClass Class);
  // True when a TABLE, TR or TD is flattened because Needed more containers would not
  // fit on the container stack; counts it.
  bool FlattenContainer(int Needed);
  void SetHiddenByContainer();
  TNode* TopContainer() const { return RootStack->Peek(); }
  TParagraph* NewParagraph();
  // Counts Run toward what the tidy-up after the load takes out again.
  void CountTidied(const TTextItem* Run);
  // Refuses the page as soon as what it has built, less what the tidy-up gives back, passes
  // the load's limit.
  void CheckSize() const;
  bool Has(int32_t Flag) const { return (Flags & Flag) != 0; }
  void Set(int32_t Flag) { Flags |= Flag; }
  void Clear(int32_t Flag) { Flags &= ~Flag; }
  void SetTo(int32_t Flag, bool On) { On ? Set(Flag) : Clear(Flag); }

  // The rules of a tag by pseudo-class, name, class and id: its own (from the style
  // sheets) and the frame kept for them with the bookkeeping lines.
  struct TTagRules {
    AnsiString Key;  // what TagRules_ keeps them by
    TStyleFrame Own;
    TStyleEntryPtr Plain;
  };
  // The rules a tag gets from descendant rules; holding the rules that key it keeps their
  // addresses from being reused.
  struct TContextFrame {
    std::vector<std::shared_ptr<const TStyleFrame>> Pins;
    TStyleEntryPtr Rules;
  };

  // The style side.
  void PushTagStyle(const AnsiString& Pseudo);
  void AddContextRules(TStyleFrame& Rules, const AnsiString& TagName);
  const TTagRules& TagRules(const AnsiString& Pseudo, const AnsiString& Cls, const AnsiString& Id);
  const TTagRules& FindTagRules(const AnsiString& Pseudo, const AnsiString& Cls, const AnsiString& Id);
  // Empties TagRules_ and what points into it.
  void ForgetTagRules();
  // Appends the bookkeeping lines that name the tag being handled.
  void AddTagLines(TStyleFrame& Frame, const AnsiString& Cls, const AnsiString& Id) const;
  // The descendant rules for TagName below Entry's tag (an empty list when none).
  const std::shared_ptr<const TStyleFrame>& ContextRulesOf(TStyleEntry& Entry, const AnsiString& TagName);
  // The kept rules of the tag being handled with the descendant rules the open frames give
  // it (its style attribute aside).
  TStyleEntryPtr RulesInContext(const TTagRules& TagRules, const AnsiString& Cls, const AnsiString& Id);
  void AddInlineStyle(TStyleFrame& Rules);
  // The declarations of the tag's style attribute; false when it has none.
  bool InlineDeclarations(TStyleFrame& Declarations) const;
  void ParseStyleSheet(std::string_view Text);
  void OpenTag(const AnsiString& Pseudo);
  void ApplyAlignAttribute();
  void PopStyle();
  // ApplyTextStyle with the top frame.
  void ApplyTopFont();
  void ApplyStyles(int TagId);
  void ApplyParagraphStyle(int TagId);
  bool TopFrameHas(std::string_view Line) const;

  // The export.
  void EnterNode(const TNode& Node);
  void LeaveNode(const TNode& Node);
  void CloseList();
  void OpenParagraph(const TParagraph& P);
  void CloseParagraph(const TParagraph& P);
  void ExportItem(const TNode& Node);
  void WriteText(std::string_view Text);
  // A run's text, escaped, with its blanks written so that they survive.
  void WriteRunText(const TTextItem& Run);
  void WriteLine(std::string_view Text);

  // State of one import.
  // The list levels around the open one: what closing it gives back to the items after it.
  struct TListLevel {
    int32_t Indent;
    int32_t Flags;  // hfInListItem, hfInUnorderedList, hfInOrderedList
  };
  std::vector<TListLevel> OuterLists_;
  TParagraph* Paragraph = nullptr;
  std::unique_ptr<TCSSParser> CSSParser;
  // Emptied whenever a style sheet adds rules.
  std::unordered_map<AnsiString, TTagRules> TagRules_;
  // Entries of TagRules_ for known tags without pseudo-class, class or id, by tag id.
  std::array<const TTagRules*, 128> PlainTagRules_{};
  AnsiString RulesKey_;  // TagRules' lookup key, kept from call to call
  AnsiString ContextKey_;
  // Emptied whenever a style sheet adds rules.
  std::unordered_map<AnsiString, TContextFrame> ContextFrames_;
  uint64_t StyleGeneration_ = 1;  // counts the style sheets read
  std::unordered_set<std::string> LinkedSheets_;  // the files this load has read, resolved
  int64_t LinkedBytes_ = 0;                       // their size together
  TStyleFrame Rules;
  std::unique_ptr<TRootStack<TNode>> RootStack;
  std::unique_ptr<TStyleStack> StyleStack;
  TSheetInfo* PageFormat = nullptr;
  int FlatDepth = 0;  // open tables, rows and cells that were flattened
  int64_t Tidied_ = 0;  // runs the tidy-up may take out again: every empty run, every joining one
  bool ImpliedBody_ = false;  // the page has no BODY start tag, and its body has not begun
  // The tag being handled: its text, lower-case name and id.
  AnsiString TagText_;
  AnsiString TagName_;
  int TagId_ = 0;
  WideString TextBuffer_;  // the text of the run being made
  std::vector<TNode*> Popped_;  // containers CloseContainer took off the stack
  // The margins a block's style attribute gave OwnStyleOf_, which its inline elements keep.
  TParagraphStyle OwnStyle_;
  const TParagraph* OwnStyleOf_ = nullptr;

  // State of one export.
  TStream* Output = nullptr;
  bool ContentWritten = false;
  bool LineStart_ = true;   // nothing has been written on the paragraph's line yet
  bool PrevBlank_ = false;  // the last character written is a plain blank
  AnsiString PageText_;     // the page text of the run being written
  AnsiString ListTag_;  // "ul" or "ol" while a list is open
};

// The class descriptor, for the registry.
extern const TStreamerClass HTMLStreamerClass;
// Adds the HTML streamer to the registry (once).
void RegisterHtmlStreamer();

}  // namespace zirk
