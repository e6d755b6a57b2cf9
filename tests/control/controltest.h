// A control on a fake host with a document built for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/zirkcontrol.h"
#include "fakes/zirkfakehost.h"
#include "model/docfixture.h"
#include "model/base/zirkutf.h"
#include "model/fonts/zirkfontmanager.h"

namespace zirk::test {

inline TZirkFont* FontOf(const char* Name, int32_t Size, TColor Color = clBlack, TColor Back = clNone,
                         TFontStyles Style = 0, int32_t Underline = 0) {
  return MakeFont(Name, Size, Color, Back, Style, Underline);
}

struct ControlFixture : ::testing::Test {
  fakes::TFakeHost host{775, 754};
  std::unique_ptr<TZirkControl> control = std::make_unique<TZirkControl>(host);
  TZirkDocument& doc = *control->Document;

  // An empty document whose paragraphs the test adds; Finish lays it out.
  TParagraph* Para() { return doc.AddParagraph(); }
  void Start() { doc.Clear(false, false); }
  void Finish() {
    doc.Renderer->FirstDirty = nullptr;
    doc.Renderer->LastDirty = nullptr;
    doc.Relayout();
    control->UpdateScrollBars();
  }
  void Caret(TNode* Item, int Offset) {
    doc.Caret->SetPosition(Item, Offset, -1);
    control->CaretMoved();
  }
  bool Key(uint16_t Code, TShiftState Shift = 0) { return host.Events->HostKeyDown(Code, Shift); }
  void Type(const std::string& Utf8) { host.Events->HostTextInput(Utf8); }
  std::u16string Text() { return GetPlainText(doc); }
  // The ticks the main loop would deliver until the control has placed what the layout
  // left after a load; returns how many it took.
  int PlaceRest() {
    int ticks = 0;
    while (doc.Renderer->Unplaced() && control->PlaceTimer && control->PlaceTimer->Enabled() && ticks < 100000) {
      static_cast<fakes::TFakeTimer*>(control->PlaceTimer.get())->Fire();
      ++ticks;
    }
    EXPECT_EQ(doc.Renderer->Unplaced(), nullptr);
    return ticks;
  }
  // The main loop running until only the tool timer is left: every other timer that is
  // enabled ticks.
  void Idle() {
    for (int ticks = 0; ticks < 100000; ++ticks) {
      fakes::TFakeTimer* due = nullptr;
      for (fakes::TFakeTimer* t : host.Timers)
        if (t->Enabled() && t != control->SyncTimer.get()) due = t;
      if (!due) return;
      due->Fire();
      host.Update();
    }
    ADD_FAILURE() << "the timers never stopped";
  }
  // The scroll ranges are the document's height and page width, for the view's size.
  void ExpectDocumentsRange() {
    EXPECT_EQ(control->VertScrollInfo.Max, doc.SheetInfo->ContentHeight + 20);
    EXPECT_EQ(control->VertScrollInfo.Page, static_cast<uint32_t>(control->ClientHeight()));
    EXPECT_EQ(control->HorzScrollInfo.Max, doc.SheetInfo->PageWidth);
  }
};

}  // namespace zirk::test
