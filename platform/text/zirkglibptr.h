// Owning pointers for the GLib, Pango and cairo objects of the platform layer.
#pragma once

#include <memory>

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

namespace zirk {

// Frees through the library's own release function.
template <auto Release>
struct LibraryRelease {
  template <typename T>
  void operator()(T* p) const {
    Release(p);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, LibraryRelease<g_object_unref>>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, LibraryRelease<pango_font_description_free>>;
using AttrListPtr = std::unique_ptr<PangoAttrList, LibraryRelease<pango_attr_list_unref>>;
using FontMetricsPtr = std::unique_ptr<PangoFontMetrics, LibraryRelease<pango_font_metrics_unref>>;
using CairoPtr = std::unique_ptr<cairo_t, LibraryRelease<cairo_destroy>>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, LibraryRelease<cairo_surface_destroy>>;

}  // namespace zirk
