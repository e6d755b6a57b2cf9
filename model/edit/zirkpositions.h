// A position in a document: a visible item (a text run or an image), a character offset in
// a run and the run's wrap line, and the caret moves over the laid-out lines. Every
// geometric answer is read from what the last layout pass stored in the items.
#pragma once

#include <cstdint>

#include "model/tree/zirkcontainers.h"

namespace zirk {

// Start and end offsets of a word within a run.
struct TWordRange {
  int32_t Start = 0;
  int32_t End = 0;
};

// The caret stops next to offset I of a run's text: the end (start) of the character, as a
// reader counts characters (a flag, an emoji with its modifiers, a letter with its
// combining marks), that starts (ends) at I.
int32_t NextCaretStop(const TTextReader& Text, int32_t I);
int32_t PrevCaretStop(const TTextReader& Text, int32_t I);

// The characters that end a word for a double click.
bool IsWordDelimiter(WideChar C);

// A position does not keep its item alive. An item that is no longer in the position's
// document counts as no item: every operation but the ones that set the item then does
// nothing, so commands that take nodes out can re-point the positions afterwards.
class TItemInfo {
 public:
  explicit TItemInfo(TDocument* ADocument) : Document(ADocument) {}
  TItemInfo(const TItemInfo& Source) { Assign(Source); }
  TItemInfo& operator=(const TItemInfo& Source) {
    Assign(Source);
    return *this;
  }

  // Item, Document, then offset, line and AtLineEnd.
  void Assign(const TItemInfo& Source);
  // Line and Offset are left alone when -1; the offset decides the line when both are given.
  void SetPosition(TNode* AItem, int32_t AOffset, int32_t ALine);
  // Drops the item: offset and line 0.
  void Reset();

  // The item is set and lies in the document (any tree when Document is nullptr).
  bool HasItem() const;
  // The item is Node or lies below it.
  bool LiesWithin(const TNode* Node) const;

  // Offset for a text run, -1 otherwise.
  int32_t GetOffset();
  // Line for a text run, -1 otherwise.
  int32_t GetLine() const;
  // Offset within the current wrap line; -1 without a run.
  int32_t GetColumn() const;
  // The line number of the position's segment; 0 without a visible item.
  int32_t GetLineNo();
  // The nearest paragraph above the item; nullptr when none.
  TParagraph* GetParagraph() const;
  // The first paragraph after (before) the position's own in document order; nullptr when none.
  TParagraph* NextParagraph() const;
  TParagraph* PrevParagraph() const;
  // Index of the item among its parent's children; -1 without item or parent.
  int GetItemIndex() const;

  // Sets Offset (kept within the run's text) and finds its wrap line.
  void SetOffset(int32_t O);
  void SetLine(int32_t L);
  // Offset := the start of the current wrap line + C.
  void SetColumn(int32_t C);

  bool IsFirstItem() const;
  bool IsLastItem() const;
  bool IsInFirstLine() const;
  bool IsInLastLine() const;
  bool IsAtDocumentStart() const;
  bool IsAtDocumentEnd() const;
  bool IsAtLastCharacter() const;
  bool IsAtItemStart() const;
  bool IsAtItemEnd() const;
  // The position's segment is the first (last) segment of its line.
  bool StartsLine();
  bool EndsLine();

  // One caret step; moves over one character, an image, a tab or a line end.
  void MoveLeft();
  void MoveRight();
  // To the previous (next) line, keeping the caret's pixel x.
  void MoveUp();
  void MoveDown();
  void MoveToLineStart();
  void MoveToLineEnd();
  // The first (last) visible item of the document, at its start (end); no item when the
  // document has none.
  void MoveToDocumentStart();
  void MoveToDocumentEnd();

  // Building blocks of the moves.
  void CharLeft();
  void CharRight();
  // To the end of the previous segment (start of the next one); they stay at the document's
  // first (last) visible item.
  void PrevLine();
  void NextLine();
  // To the previous (next) node in document order, which may be one that is not visible.
  void PrevItem();
  void NextItem();
  void ToItemStart();
  void ToItemEnd();

  // The column on the current wrap line nearest to page x X; unchanged when X lies at or
  // beyond the line's end.
  void SetCaretX(int32_t X);
  // The segment under the page point; the caller then calls SetCaretX(X).
  void SetFromPoint(int32_t X, int32_t Y);
  // The word around the caret; the caret moves to the word's end. False outside a run.
  bool GetWordBounds(TWordRange& Range);

  // Pixel width of the current wrap line's text before the position; -1 without a run.
  int32_t GetCaretX();
  void GetCaretRect(TRect& R);
  // The segment's rectangle; False without a visible item.
  bool GetItemRect(TRect& R);
  // Top and bottom of the highest segment on the position's line.
  void GetLineExtent(int32_t& Top, int32_t& Bottom);

  TNode* Item = nullptr;  // a TTextItem or TImageItem; not kept alive
  TDocument* Document = nullptr;
  int32_t Offset = 0;
  int32_t Line = 0;
  // 1: an offset at a soft wrap belongs to the earlier wrap line.
  int32_t AtLineEnd = 0;

 private:
  TTextItem* Run() const;
  TVisibleItem* Visible() const;
  TNode* Root() const;
  void LineFromOffset();
  void SyncLine();
  // Offset of the first character of wrap line L.
  int32_t LineStart(int32_t L) const;
  // End of the current segment: before a soft wrap's break character.
  void ToSegmentEnd();
  bool SearchLine(int32_t X, int32_t Y, bool Down);
  void ScanToY(int32_t Y);
  bool InSegment(int32_t X, int32_t Y, int32_t WidenY);
  void WalkLine(int32_t X, int32_t Y, int32_t L, int32_t WidenY);
  // Beside a line placed by direction (X left of all its segments or right of them), moves
  // to the line's start or end on X's side and answers true; otherwise stays.
  bool ToVisualLineEnd(int32_t X);
  // One caret place left (right) on screen on a line placed by direction, or on to the
  // next line that way.
  void StepOnScreen(bool ToRight);
  // On a line placed by direction, to its caret place nearest page x X, answering true;
  // other lines are left to SetCaretX.
  bool ToNearestStop(int32_t X);
};

// The paragraph itself or its nearest paragraph ancestor; nullptr when none.
TParagraph* ParagraphOf(TNode* Node);
// Both positions are in the same item.
bool SameItem(const TItemInfo& A, const TItemInfo& B);
// 1 when A lies after B in document order, -1 before, 0 at the same place or when either has
// no visible item. Items are ordered by the tree, offsets within one run.
int ComparePositions(TItemInfo& A, TItemInfo& B);

}  // namespace zirk
