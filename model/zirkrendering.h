// The layout interface of the document. TDefaultRenderer lays nothing out yet: it only
// consumes the dirty range, so that the document and its commands can run without a
// layout pass.
#pragma once

#include <cstdint>

namespace zirk {

class TNode;
class TZirkDocument;

class TCustomRenderer {
 public:
  virtual ~TCustomRenderer() = default;

  // Lays out Document, starting at FirstDirty when that is a top-level block (nullptr:
  // the whole document), and sets both dirty fields back to nullptr.
  virtual void FormatDocument() = 0;

  TZirkDocument* Document = nullptr;  // not owned
  double ScaleX = 1.0;
  double ScaleY = 1.0;
  TNode* FirstDirty = nullptr;
  TNode* LastDirty = nullptr;
  bool Printing = false;
  int32_t ViewWidth = 0;
};

class TDefaultRenderer : public TCustomRenderer {
 public:
  void FormatDocument() override {
    FirstDirty = nullptr;
    LastDirty = nullptr;
  }
};

}  // namespace zirk
