// The document that the editing control edits and streamers read and write: the tree with
// caret, selection, page format, layout, undo, redo and clipboard scratch tree. A document is
// used on one thread, the one that made it (its fonts are that thread's), and freed there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/text/zirkclipboard.h"
#include "model/tree/zirkcontainers.h"
#include "model/tree/zirkitems.h"
#include "model/edit/zirkpositions.h"
#include "model/layout/zirkrendering.h"
#include "model/edit/zirkselection.h"
#include "model/tree/zirksheetinfo.h"
#include "model/edit/zirkcodes.h"
#include "model/edit/zirknative.h"
#include "model/edit/zirkundo.h"
#include "platform/text/zirkbitmap.h"

namespace zirk {

// The most memory a document read from a file may take, in nodes of TNodeBudget::NodeBytes
// (135 MB): its paragraphs, runs, tabs, cells and the rest at that much each, and its
// text at two bytes a character. A generated 20 MB manual page takes about 90 MB. A
// reader holds what it reads besides (an OpenDocument file's parts, up to 3.5 times
// this with the tree), so that even a file of a few kilobytes that would unfold into
// more is refused within 500 MB.
constexpr int64_t MaxDocumentNodes = 900'000;

class TZirkDocument : public TDocument, public TPageFormatOwner {
  ZIRK_NODE_CLASS()
 public:
  // An empty tree with the default page format (A4 at the screen's resolution).
  TZirkDocument();
  ~TZirkDocument() override;

  // Empties the document. With RecordUndo and at least one top-level block, one undo
  // record of kind 1 spans the whole document first, with the whole document selected. With CreateEmpty, one paragraph with
  // an empty run in the default font is added and the caret put on it; otherwise the
  // caret loses its item.
  void Clear(bool CreateEmpty, bool RecordUndo);
  // Not owned; nullptr means the native format.
  void SetStreamer(TCustomStreamer* AStreamer) { Streamer = AStreamer; }
  // A new paragraph appended to the root (any document root: importers and the clipboard
  // build through it).
  TParagraph* AddParagraph() { return AddParagraph(*this); }
  static TParagraph* AddParagraph(TDocument& Root);
  // Lays out from the renderer's dirty range, unless LayoutLock is raised.
  void Relayout();
  // Empties the redo stack, then asks the undo stack for a record of Kind.
  void RecordUndo(int32_t Kind);

  // Loading reads into a fresh tree and replaces the document only when the whole load
  // succeeds: a failed load raises and leaves the document, its history and its page
  // format as they were. A successful load empties the undo and the redo stack and
  // leaves the caret without item; the caller lays out and places the caret. The attached
  // streamer must reach the document only through its Document field, which points at the
  // fresh tree while it loads.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  // Without an attached streamer, the file's name picks the format (ChooseFormat): ".zrk"
  // and an extension no registered streamer handles are native, any other extension goes
  // through the streamer that handles it, created for this one operation with the file's
  // directory as its BasePath; one that cannot load (save) the name raises. A streamer
  // that is not StreamCapable gets the name; otherwise the file is opened as a stream.
  // Saving writes the file only after the whole document has been written to memory, so a
  // failed save leaves an existing file untouched.
  virtual void LoadFromFile(const AnsiString& FileName);
  virtual void SaveToFile(const AnsiString& FileName);
  // What a load may build (see MaxDocumentNodes), and the most elements the parts of an
  // OpenDocument file may hold; past it the load raises EDocumentTooLarge and the document
  // stays as it was.
  int64_t MaxLoadNodes = MaxDocumentNodes;
  // A load's budget: on the way it may hold twice MaxLoadNodes (readers make runs that
  // Normalize takes out again); FinishLoad holds the tree to MaxLoadNodes as Normalize
  // would leave it, so that the same document costs the same from every format.
  TNodeBudget LoadBudget() const { return TNodeBudget(MaxLoadNodes, MaxLoadNodes > INT64_MAX / 2 ? MaxLoadNodes : 2 * MaxLoadNodes); }
  void FinishLoad(TNodeBudget& Budget) const;
  // Edits keep a document within what a load may build, so that whatever the user makes
  // saves to a file that opens again: a command that would add Bytes past it (by the load
  // budget's measure, TreeBytes) raises EDocumentTooLarge::Edit before it changes anything.
  void AffordGrowth(int64_t Bytes);
  // Raises as AffordGrowth would, without counting Bytes: a command made of several edits
  // asks once for what they add together, before the first of them changes anything.
  void AffordBeforehand(int64_t Bytes);
  // What Tab adds in a paragraph: the tab and the run after it.
  static constexpr int64_t TabBytes = 2 * TNodeBudget::NodeBytes;
  // Room left under that limit, in bytes.
  int64_t RoomToGrow();

  // The first visible item in document order whose rectangle (a run's wrap line
  // rectangles) holds the point, right and bottom edges excluded; nullptr when none, and
  // HotItem then keeps the last hit.
  TVisibleItem* ItemAtPoint(int32_t X, int32_t Y);
  // The first visible item with extensions whose extension Name equals Value exactly.
  TVisibleItem* FindByExtension(const AnsiString& Name, const WideString& Value);
  // Tidies every paragraph and makes each begin with a visible item; a document without a
  // visible item gets the empty paragraph of a new document.
  void Normalize();
  // Within Node's paragraph: drops empty runs next to another run.
  void RemoveEmptyTextItems(TNode* Node);
  // Within Node's paragraph: joins neighbouring runs of the same font without extensions.
  void MergeTextItems(TNode* Node);
  // Whether Run joins Before, the run kept before it, when a paragraph is tidied.
  static bool JoinsRunBefore(const TTextItem* Before, const TTextItem* Run);
  // The nodes Normalize would take out of Paragraph, less those it would add.
  static int64_t NormalizeDrops(const TParagraph& Paragraph);

  void Undo();
  void Redo();
  void ClearUndo() { UndoStack->Clear(); }

  // The root record: the TNode entries and the page format.
  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  // LoadNativeTree: a malformed stream raises EPackerError.
  void LoadDocument() override;
  TSheetInfo& GetPageFormat() override { return *SheetInfo; }

  std::unique_ptr<TItemInfo> Caret;
  std::unique_ptr<TCustomRenderer> Renderer;
  std::unique_ptr<TSheetInfo> SheetInfo;
  std::unique_ptr<TSelection> Selection;
  std::unique_ptr<TDocument> ClipDoc;
  TClipboardFormat NativeFormat = 0;
  TClipboardFormat HtmlFormat = 0;
  TClipboardFormat PlainTextFormat = 0;
  bool ShowGlyphs = false;
  TVisibleItem* HotItem = nullptr;  // not owned
  std::unique_ptr<TUndo> UndoStack;
  int32_t UndoLock = 0;
  std::unique_ptr<TRedo> RedoStack;
  int32_t LayoutLock = 0;
  TCustomStreamer* Streamer = nullptr;  // not owned
  int32_t PageCount = 0;
  bool ReadOnly = false;
  // Changed since the document was created, cleared, loaded or saved to a file: every
  // command's undo record, undo and redo set it.
  bool Modified = false;
  // Set by an owner that calls FreeDroppedPiece when it is idle: a load then drops the
  // tree it replaces whole, at no cost, instead of freeing it node by node.
  bool FreeInPieces = false;
  // Frees a piece of what a load dropped; true while some of it is left. The next load,
  // and the document's end, free what is left.
  bool FreeDroppedPiece() { return Dropped_.FreeSome(DroppedPiece); }
  bool HasDropped() const { return !Dropped_.Empty(); }
  static constexpr size_t DroppedPiece = 10000;  // nodes: about a millisecond

  // ---- Editing commands: typing and deleting (zirkediting.cpp), paragraph, font and
  // insert commands (zirkcommands.cpp). Each does nothing, and records nothing, while the
  // caret has no item. ----
  void InsertChar(WideChar Ch);
  void InsertText(const WideString& Text);
  void DeleteBackward();
  void DeleteForward();
  void DeleteSelection();
  // Remove the white space (and an empty run beyond it) next to the caret's item; True
  // when white space went.
  bool DeleteWhiteSpaceBefore();
  bool DeleteWhiteSpaceAfter();
  // Join the caret's paragraph with the paragraph before (after) it in document order.
  void MergeWithPreviousParagraph(bool DoRelayout);
  void MergeWithNextParagraph(bool DoRelayout);
  void SetParagraphProperty(int32_t Prop, int32_t Value, const std::vector<int32_t>& TabList);
  void ChangeFont(int32_t Mask, const AnsiString& FontName, int32_t Size, TColor Color, int32_t Underline);
  void GoToPreviousCell();
  void InsertTabOrNextCell();
  void InsertLineBreak();
  void InsertImage(const TBitmap& Picture);
  void SplitParagraph();
  // Points the renderer at this document's tree and page format, and lets positions follow
  // the blanks a pass hands from one run to the run before.
  void AttachRenderer();

  // ---- Clipboard and plain text (zirkclipboard.cpp), through the application's
  // Clipboard(). Each does nothing while the caret has no item. ----
  // The selection's nodes as the native payload (compressed above 80 bytes) and as UTF-8
  // plain text, both put at once. The document is not changed.
  void CopyToClipboard();
  // Copy, then delete the selected range; a selected image alone is not cut.
  void CutToClipboard();
  // Prefers the native payload, falls back to plain text; one undo record of kind 7. A
  // payload that cannot be read raises and leaves the document, its history and UndoLock
  // as they were.
  void PasteFromClipboard();
  // One paragraph per line of Text (UTF-8; CR, LF and CR LF end lines) appended to Target,
  // tabs as tab items, every run in the font manager's current working font.
  static void SetPlainText(const AnsiString& Text, TDocument& Target);

 private:
  void FollowHandOver(TTextItem& Receiver, TTextItem& Donor, int32_t Count);
  // The caret's item when it is a live visible item (a run or an image).
  TVisibleItem* CaretItem() const;
  TTextItem* CaretRun() const;
  // Moves the caret, the selection ends, the hover item and the dirty marks off Node and
  // everything below it, so that Node can be freed.
  void ReleaseNode(TNode* Node);
  // ReleaseNode, then frees Node.
  void RemoveNode(TNode* Node);
  // Frees an image or white-space item of a paragraph; a paragraph left without a visible
  // item gets an empty run, and positions on the item go to its neighbour in the paragraph.
  void RemoveInlineItem(TNode* Item);
  // Run keeps the text before Offset; the rest goes into a new run right after it, in Font
  // (Run's own when nullptr). Positions past Offset follow the text.
  TTextItem* SplitRun(TTextItem* Run, int32_t Offset, const TZirkFont* Font = nullptr);
  // Cuts the caret's run at the caret and puts Item between the halves; the caret goes to
  // the second half.
  TTextItem* InsertAtCaret(std::unique_ptr<TNode> Item);
  // Gives Run the interned font that the FontChangeMask bits make of its own.
  void ApplyFontMask(TTextItem* Run, int32_t Mask, const AnsiString& FontName, int32_t Size, TColor Color,
                     int32_t Underline);
  // Keeps the selection ends on Run in step with Delta characters inserted (removed) at At.
  void ShiftPositions(TTextItem* Run, int32_t At, int32_t Delta);
  // The renderer's dirty range: the top-level blocks of First and Last (nullptr: none).
  void MarkDirty(TNode* First, TNode* Last = nullptr);
  // RemoveEmptyTextItems on Node's paragraph, never leaving the hover item dangling.
  void TidyRuns(TNode* Node);
  void ForgetHotItemIn(TNode* Paragraph);
  // Removes the empty runs right before (Step -1) or after (Step 1) Run in its paragraph.
  void DropEmptyRunsBeside(TTextItem* Run, int Step);
  // Steps the caret back (forward) past Image, then removes Image.
  void RemoveImageStepping(TVisibleItem* Image, bool Forward);
  // Removes everything between the two runs of a selection and joins the last run's
  // paragraph to the first run's.
  void DeleteBetween(TTextItem* FirstRun, TTextItem* LastRun);
  // The two paragraph joins: the caret's paragraph with the one before (after) it.
  void JoinParagraphs(bool WithPrevious, bool DoRelayout);
  // Kept takes Gone's children, Gone goes, and Kept's runs are tidied.
  void JoinParagraph(TParagraph& Kept, TParagraph& Gone);

  // At least TreeBytes(*this) while not below 0; -1 when not known (after loads, undo
  // and redo): the next growth counts it again.
  int64_t FSizeBound = -1;
  // NormalizeDrops over the tree, as the last native load counted it; -1 when not counted.
  int64_t FLoadDrops = -1;

  TDroppedNodes Dropped_;
  // Clear's part that lets the tree go; with FreeLater it goes to Dropped_.
  void DropTree(bool FreeLater);

  template <class Op>
  void LoadWith(Op&& Load);
  class TStreamerByName;
  void TakeLoaded(TZirkDocument& Loaded);
  // One paragraph with an empty run in the default font, appended.
  void AddEmptyParagraph();
  // Positions standing on Item move to the neighbouring run before Item is removed.
  void MovePositionsOff(TNode* Item);
};

// The text of Root's subtree: runs, 9 for a tab, 10 for a line break and after every
// paragraph that has children; trailing line ends removed.
WideString GetPlainText(const TNode& Root);
// The same text handed to Out in pieces of about Piece units or more, so that a writer
// need not hold it whole; no piece ends inside a surrogate pair.
void WritePlainText(const TNode& Root, size_t Piece, const std::function<void(std::u16string_view)>& Out);

}  // namespace zirk
