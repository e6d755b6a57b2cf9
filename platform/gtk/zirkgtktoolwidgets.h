// GTK 3 tool widgets for the toolbar and the ruler. No GTK type shows here: Widget() hands
// the GtkWidget to whoever packs it into a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/zirktoolwidgets.h"

namespace zirk {

// A row of flat buttons, drop-down lists and separators.
class TGtkToolStrip : public TToolStripWidget {
 public:
  TGtkToolStrip();
  ~TGtkToolStrip() override;
  TToolButtonWidget& AddButton(bool Check) override;
  TToolComboWidget& AddCombo(int Width) override;
  void AddSeparator(int Width) override;
  void SetHeight(int Height) override;
  bool Visible() const override;
  void* Widget() const;  // GtkWidget*

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

// A drawing area for a self-drawn tool, with a right-button menu.
class TGtkToolPanel : public TToolPanelWidget {
 public:
  TGtkToolPanel();
  ~TGtkToolPanel() override;
  void Invalidate() override;
  void SetEnabled(bool Enabled) override;
  bool Enabled() const override;
  void SetHeight(int Height) override;
  int Width() const override;
  void SetMenu(const std::vector<std::string>& Items) override;
  void* Widget() const;  // GtkWidget*

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

// The colour chooser, modal over Parent (a GtkWindow*, or nullptr).
class TGtkToolDialogs : public TToolDialogs {
 public:
  explicit TGtkToolDialogs(void* Parent = nullptr) : Parent_(Parent) {}
  bool ChooseColor(TColor& Color) override;

 private:
  void* Parent_;
};

// A canvas over a cairo context (cairo_t*) for self-drawn tools, text through the shared
// Pango set-up.
std::unique_ptr<TToolCanvas> NewCairoToolCanvas(void* Cairo);

}  // namespace zirk
