/*
 * Keeps a picture as a premultiplied ARGB32 cairo image surface that one TCanvas draws on, and
 * converts between that surface and TRasterImage, whose pixels are straight (not premultiplied)
 * 0xAARRGGBB. Every change of size or content builds a fresh surface with NewSurface, copies or
 * converts pixels into it, and hands it to Replace, which frees the old surface and points the
 * canvas at the new one. Files go through GdkPixbuf into a raster and then FromRaster; BMP bytes
 * go through DecodeBMP and EncodeBMP; PNG is written straight from the surface by cairo. Surface
 * memory is read only after cairo_surface_flush and reported with cairo_surface_mark_dirty after
 * it is written.
 */
#include "platform/text/zirkbitmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/text/zirkcanvas.h"

namespace zirk {

namespace {

// Alpha and all channels 255, which is the same value premultiplied or not.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Scales each channel by alpha/255 with rounding, the form cairo's ARGB32 stores; half-transparent
// red 0x80FF0000 gives red (255*128+127)/255 = 128, so 0x80800000. Opaque pixels pass through
// unchanged.
uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | scale(argb >> 16 & 0xFF) << 16 | scale(argb >> 8 & 0xFF) << 8 | scale(argb & 0xFF);
}

// Inverse of Premultiply: channel*255/alpha rounded, clamped at 255 for a channel larger than its
// alpha. 0x80800000 gives red (128*255+64)/128 = 255. Alpha 0 gives 0 whatever the channels held,
// so fully transparent pixels lose their colour.
uint32_t Unpremultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto scale = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
  return a << 24 | scale(argb >> 16 & 0xFF) << 16 | scale(argb >> 8 & 0xFF) << 8 | scale(argb & 0xFF);
}

// Rows are stride bytes apart, which may exceed 4*width; there is no bounds check, so callers keep
// y inside the surface.
uint32_t* Row(cairo_surface_t* surface, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                     size_t(y) * cairo_image_surface_get_stride(surface));
}

// A new surface of the given size filled with `fill`, an image suited to drawing onto `like`
// where that is given; raises when cairo cannot make it.
cairo_surface_t* NewSurface(int width, int height, uint32_t fill, cairo_surface_t* like = nullptr) {
  cairo_surface_t* s = nullptr;
  // A similar image may come back in another format or as a non-image surface; anything but an
  // ARGB32 image is dropped for a plain image surface, so Row and the 32-bit copies stay valid.
  // Zero sizes never ask for a similar image.
  if (like && width > 0 && height > 0) {
    s = cairo_surface_create_similar_image(like, CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
      cairo_surface_destroy(s);
      s = nullptr;
    }
  }
  if (!s) s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // cairo hands back an error surface rather than null, and it must still be destroyed before
  // throwing.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    throw Exception("Not enough memory for a picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");
  }
  // Filled row by row because the stride may hold padding past width pixels; mark_dirty tells
  // cairo its memory was written outside its own drawing.
  for (int y = 0; y < height; ++y) std::fill_n(Row(s, y), width, fill);
  cairo_surface_mark_dirty(s);
  return s;
}

// Raises Exception, not EStreamError; the 64-bit sizes keep the product tested by
// PictureSizeAllowed from overflowing int.
void CheckSize(int64_t width, int64_t height) {
  if (!PictureSizeAllowed(width, height))
    throw Exception("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is too large");
}

// Lets unique_ptr drop the pixbuf reference on every path, including when FailLoad throws.
struct TPixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using TPixbufPtr = std::unique_ptr<GdkPixbuf, TPixbufUnref>;

[[noreturn]] void FailLoad(const std::string& fileName, const std::string& why) {
  throw EStreamError("Cannot load the picture \"" + fileName + "\": " + why);
}

TPixbufPtr ReadPixbuf(const std::string& fileName) {
  int width = 0;
  int height = 0;
  // Asking for the size first keeps a huge picture from being decoded at all.
  if (gdk_pixbuf_get_file_info(fileName.c_str(), &width, &height) && width > 0 && height > 0 &&
      !PictureSizeAllowed(width, height))
    FailLoad(fileName, "it is too large");
  GError* error = nullptr;
  // error is set only on failure and is freed here before the message is passed on.
  TPixbufPtr loaded(gdk_pixbuf_new_from_file(fileName.c_str(), &error));
  if (!loaded) {
    const std::string why = error ? error->message : "unknown picture format";
    if (error) g_error_free(error);
    FailLoad(fileName, why);
  }
  // Rotates or flips the picture as its embedded orientation says; both references are held so
  // neither is lost whichever pointer is used.
  TPixbufPtr oriented(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  GdkPixbuf* p = oriented ? oriented.get() : loaded.get();
  // PixbufToRaster reads bytes 0 to 2 as red, green, blue and byte 3 as alpha, so only 8-bit RGB
  // with three or more channels is accepted.
  const bool usable = gdk_pixbuf_get_colorspace(p) == GDK_COLORSPACE_RGB &&
                      gdk_pixbuf_get_bits_per_sample(p) == 8 && gdk_pixbuf_get_n_channels(p) >= 3;
  if (!usable) FailLoad(fileName, "unsupported pixel layout");
  // The first check runs only when file info gave a size; this one holds for every decoded
  // picture.
  if (!PictureSizeAllowed(gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)))
    FailLoad(fileName, "it is too large");
  return oriented ? std::move(oriented) : std::move(loaded);
}

// Each pixel becomes straight 0xAARRGGBB, alpha 255 when the pixbuf has none; src steps by the
// channel count and each row starts at the rowstride, which may exceed width*channels.
TRasterImage PixbufToRaster(GdkPixbuf* p) {
  TRasterImage image;
  image.Width = gdk_pixbuf_get_width(p);
  image.Height = gdk_pixbuf_get_height(p);
  image.Pixels.resize(size_t(image.Width) * image.Height);
  const int channels = gdk_pixbuf_get_n_channels(p);
  const bool alpha = gdk_pixbuf_get_has_alpha(p);
  const int stride = gdk_pixbuf_get_rowstride(p);
  const guint8* pixels = gdk_pixbuf_read_pixels(p);
  for (int y = 0; y < image.Height; ++y) {
    const guint8* src = pixels + size_t(y) * stride;
    uint32_t* dst = image.Pixels.data() + size_t(y) * image.Width;
    for (int x = 0; x < image.Width; ++x, src += channels) {
      const uint32_t a = alpha ? src[3] : 255;
      dst[x] = a << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
  }
  return image;
}

// cairo's write callback: appends each chunk to the vector passed as closure and never reports an
// error.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Starts as a 0 x 0 picture, so surface_ and canvas_ are set from construction on.
TBitmap::TBitmap() { Replace(NewSurface(0, 0, kOpaqueWhite)); }

// The canvas is released before the surface it was drawing on is destroyed.
TBitmap::~TBitmap() {
  canvas_.reset();
  cairo_surface_destroy(surface_);
}

// Takes ownership of surface. The existing canvas gets a context on it through Attach, a new
// canvas only the first time, which keeps Canvas() returning the same object; the local context
// reference is dropped right after.
void TBitmap::Replace(cairo_surface_t* surface) {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = surface;
  width_ = cairo_image_surface_get_width(surface);
  height_ = cairo_image_surface_get_height(surface);
  cairo_t* cr = cairo_create(surface);
  if (canvas_)
    canvas_->Attach(cr);
  else
    canvas_ = std::make_unique<TCanvas>(cr);
  cairo_destroy(cr);
}

// Negatives clamp to 0 and an unchanged size returns early, keeping surface and content. Otherwise
// the overlap is copied: 100 x 50 to 80 x 60 copies 50 rows of 80 pixels and leaves the bottom 10
// rows white. CheckSize runs before any allocation, so a refused size leaves the bitmap as it was.
void TBitmap::SetSize(int width, int height, cairo_surface_t* like) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  CheckSize(width, height);
  cairo_surface_t* s = NewSurface(width, height, kOpaqueWhite, like);
  // Pending cairo drawing must reach memory before rows are copied from it.
  cairo_surface_flush(surface_);
  const int w = std::min(width, width_);
  for (int y = 0; y < std::min(height, height_); ++y) std::copy_n(Row(surface_, y), w, Row(s, y));
  cairo_surface_mark_dirty(s);
  Replace(s);
}

// Deep copy of the source's premultiplied rows into a surface of its size; assigning a bitmap to
// itself does nothing.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  cairo_surface_t* s = NewSurface(source.width_, source.height_, kOpaqueWhite);
  cairo_surface_flush(source.surface_);
  for (int y = 0; y < source.height_; ++y)
    std::copy_n(Row(source.surface_, y), source.width_, Row(s, y));
  cairo_surface_mark_dirty(s);
  Replace(s);
}

TCanvas& TBitmap::Canvas() { return *canvas_; }

TColor TBitmap::Pixel(int x, int y) const { return SurfacePixel(surface_, x, y); }

// Each row is converted from cairo's premultiplied form to straight alpha.
TRasterImage TBitmap::ToRaster() const {
  TRasterImage image;
  image.Width = width_;
  image.Height = height_;
  image.Pixels.resize(size_t(width_) * height_);
  cairo_surface_flush(surface_);
  for (int y = 0; y < height_; ++y) {
    const uint32_t* src = Row(surface_, y);
    std::transform(src, src + width_, image.Pixels.begin() + ptrdiff_t(y) * width_, Unpremultiply);
  }
  return image;
}

// Both the size limits and an exact Width*Height pixel count are checked before a surface is made,
// so bad input raises and leaves the bitmap unchanged; the fill 0 is overwritten by the
// conversion.
void TBitmap::FromRaster(const TRasterImage& image) {
  CheckSize(image.Width, image.Height);
  if (image.Pixels.size() != size_t(image.Width) * image.Height)
    throw Exception("Picture data does not match its size");
  cairo_surface_t* s = NewSurface(image.Width, image.Height, 0);
  for (int y = 0; y < image.Height; ++y) {
    const auto src = image.Pixels.begin() + ptrdiff_t(y) * image.Width;
    std::transform(src, src + image.Width, Row(s, y), Premultiply);
  }
  cairo_surface_mark_dirty(s);
  Replace(s);
}

// The file is decoded fully before FromRaster replaces anything, so a failed load keeps the old
// picture.
void TBitmap::LoadFromFile(const std::string& fileName) {
  const TPixbufPtr pixbuf = ReadPixbuf(fileName);
  FromRaster(PixbufToRaster(pixbuf.get()));
}

void TBitmap::LoadFromBMP(std::span<const uint8_t> data) { FromRaster(DecodeBMP(data)); }

void TBitmap::LoadFromBMP(std::string_view data) {
  LoadFromBMP(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

std::vector<uint8_t> TBitmap::SaveToBMP() const { return EncodeBMP(ToRaster()); }

// An empty bitmap returns no bytes without calling cairo.
std::vector<uint8_t> TBitmap::SaveToPNG() const {
  std::vector<uint8_t> out;
  if (Empty()) return out;
  cairo_surface_flush(surface_);
  if (cairo_surface_write_to_png_stream(surface_, AppendBytes, &out) != CAIRO_STATUS_SUCCESS)
    throw EStreamError("Cannot write the picture as PNG");
  return out;
}

// ARGB32 and RGB24 both store 32 bits per pixel; only ARGB32 is unpremultiplied. The return swaps
// red and blue: surface 0x00RRGGBB becomes TColor 0x00BBGGRR, alpha dropped.
TColor SurfacePixel(cairo_surface_t* surface, int x, int y) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return clNone;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
    return clNone;
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return clNone;
  cairo_surface_flush(surface);
  uint32_t p = Row(surface, y)[x];
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) p = Unpremultiply(p);
  return TColor((p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16);
}

}  // namespace zirk
