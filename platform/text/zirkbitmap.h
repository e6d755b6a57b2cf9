// A picture in memory: an ARGB32 cairo image surface with a canvas.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zirktypes.h"
#include "platform/text/zirkbmpcodec.h"

namespace zirk {

class TCanvas;

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Keeps the overlapping top-left content; new area is opaque white. Negative sizes
  // count as 0; a size beyond the picture limits raises Exception. With `like`, the pixels
  // are kept where copying them onto that surface is cheapest (for a window, memory the
  // display shares, so a copy to the window needs no upload of its own).
  void SetSize(int width, int height, cairo_surface_t* like = nullptr);
  void Assign(const TBitmap& source);

  // Stays the same object for the bitmap's life, across size changes and loads.
  TCanvas& Canvas();

  // The colour at (x, y) without its alpha; clNone outside the picture.
  TColor Pixel(int x, int y) const;

  // Any format GdkPixbuf reads, chosen by the file's content. On failure raises
  // EStreamError and leaves the bitmap unchanged.
  void LoadFromFile(const std::string& fileName);

  // The stored picture format. No bytes mean an empty bitmap and the other way round.
  void LoadFromBMP(std::span<const uint8_t> data);
  void LoadFromBMP(std::string_view data);
  std::vector<uint8_t> SaveToBMP() const;

  // PNG bytes; an empty bitmap gives none.
  std::vector<uint8_t> SaveToPNG() const;

  // For drawing by canvases and for handing the picture to the window toolkit.
  cairo_surface_t* Surface() const { return surface_; }

  TRasterImage ToRaster() const;
  void FromRaster(const TRasterImage& image);

 private:
  void Replace(cairo_surface_t* surface);

  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<TCanvas> canvas_;
};

// Reads one pixel of an image surface (any other surface or a point outside gives clNone).
TColor SurfacePixel(cairo_surface_t* surface, int x, int y);

}  // namespace zirk
