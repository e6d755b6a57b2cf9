// Printing through GTK's print operation: the pages are recorded while the print routine
// draws them, then handed to the print dialog (or, with an export file, written as PDF
// without a dialog).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/zirkprinter.h"

namespace zirk {

class TGtkPrinter : public TPrinter {
 public:
  // Parent: the GtkWindow* the dialog belongs to, or nullptr. Dpi: the resolution pages
  // are drawn at before GTK scales them to the printer's.
  explicit TGtkPrinter(void* Parent = nullptr, int Dpi = 300);
  ~TGtkPrinter() override;
  // Writes the job to this PDF file instead of showing the print dialog.
  std::string ExportFile;

  void BeginDoc() override;
  void NewPage() override;
  // Runs the print operation; a printing error raises Exception. A cancelled dialog is no
  // error.
  void EndDoc() override;
  void Abort() noexcept override;
  int XDPI() const override { return Dpi_; }
  TPrinterCanvas& Canvas() override;

 private:
  void StartPage();
  void* Parent_;
  int Dpi_;
  struct TState;
  std::unique_ptr<TState> State_;
};

}  // namespace zirk
