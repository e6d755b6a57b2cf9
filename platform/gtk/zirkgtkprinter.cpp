/*
 * Records each page of a print job on an unbounded Cairo recording surface, then replays the
 * recordings through a GtkPrintOperation when the job ends. BeginDoc creates the job state with
 * its first page, NewPage opens the next surface, and Canvas draws into whichever page is open;
 * all three need a running job or throw. EndDoc takes the job out of the printer before running
 * the operation, whose draw-page handler scales each recording from the job's resolution to the
 * print context's.
 */
#include "platform/gtk/zirkgtkprinter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "platform/gtk/zirkgtkguard.h"
#include "platform/text/zirkpdfprinter.h"

namespace zirk {

// Pages holds one recording surface per page, in order; Cr and Canvas belong only to the last page
// and are dropped by EndPage before another page starts.
struct TGtkPrinter::TState {
  std::vector<cairo_surface_t*> Pages;
  cairo_t* Cr = nullptr;
  std::unique_ptr<TCairoPrinterCanvas> Canvas;

  // The canvas goes first because it was built on Cr; the recorded surfaces stay.
  void EndPage() {
    Canvas.reset();
    if (Cr) cairo_destroy(Cr);
    Cr = nullptr;
  }
  ~TState() {
    EndPage();
    for (cairo_surface_t* s : Pages) cairo_surface_destroy(s);
  }
};

// Clamped so the scale in draw-page never divides by zero: 0 becomes 1 and 5000 becomes 2400.
TGtkPrinter::TGtkPrinter(void* Parent, int Dpi) : Parent_(Parent), Dpi_(std::clamp(Dpi, 1, 2400)) {}

TGtkPrinter::~TGtkPrinter() = default;

void TGtkPrinter::StartPage() {
  State_->EndPage();
  // Unbounded, in printer pixels; GTK scales each page to the printer when it draws it.
  cairo_surface_t* page = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  State_->Pages.push_back(page);
  State_->Cr = cairo_create(page);
  State_->Canvas = std::make_unique<TCairoPrinterCanvas>(State_->Cr, Dpi_);
}

void TGtkPrinter::BeginDoc() {
  if (State_) throw Exception("A print job is already running");
  State_ = std::make_unique<TState>();
  StartPage();
}

void TGtkPrinter::NewPage() {
  if (!State_) throw Exception("No print job is running");
  StartPage();
}

TPrinterCanvas& TGtkPrinter::Canvas() {
  if (!State_) throw Exception("No print job is running");
  return *State_->Canvas;
}

void TGtkPrinter::Abort() noexcept { State_.reset(); }

void TGtkPrinter::EndDoc() {
  if (!State_) throw Exception("No print job is running");
  // With the state moved out first, the printer shows no running job even if the operation throws,
  // while the job lives until this method returns.
  std::unique_ptr<TState> job = std::move(State_);
  job->EndPage();
  GtkPrintOperation* op = gtk_print_operation_new();
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_print_operation_set_default_page_setup(op, setup);
  g_object_unref(setup);
  // The document's page already holds its margins.
  gtk_print_operation_set_use_full_page(op, TRUE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_n_pages(op, static_cast<int>(job->Pages.size()));
  struct TDraw {
    TState* Job;
    int Dpi;
  } draw{job.get(), Dpi_};
  g_signal_connect(op, "draw-page", G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
                     GuardCall([&] {
                       auto* d = static_cast<TDraw*>(data);
                       // A page number outside the recorded pages draws nothing.
                       if (page < 0 || page >= static_cast<int>(d->Job->Pages.size())) return;
                       cairo_t* cr = gtk_print_context_get_cairo_context(context);
                       cairo_save(cr);
                       // Recordings are in Dpi pixels; with Dpi 300 and a 600 dpi context the
                       // scale is 2.
                       cairo_scale(cr, gtk_print_context_get_dpi_x(context) / d->Dpi,
                                   gtk_print_context_get_dpi_y(context) / d->Dpi);
                       cairo_set_source_surface(cr, d->Job->Pages[static_cast<size_t>(page)], 0, 0);
                       cairo_paint(cr);
                       cairo_restore(cr);
                     });
                   }),
                   &draw);
  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  if (!ExportFile.empty()) {
    gtk_print_operation_set_export_filename(op, ExportFile.c_str());
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  }
  GError* error = nullptr;
  const GtkPrintOperationResult result =
      gtk_print_operation_run(op, action, Parent_ ? GTK_WINDOW(Parent_) : nullptr, &error);
  g_object_unref(op);
  // A cancelled dialog gives a result other than ERROR, so it passes without a throw.
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    const std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw Exception("Printing failed: " + why);
  }
}

}  // namespace zirk
