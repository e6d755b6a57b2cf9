// Windows BMP reading and writing, independent of any graphics library.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zirk {

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct TRasterImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// Limits every picture this program builds or reads, so a hostile file cannot ask
// for gigabytes; a side also fits a cairo image surface.
constexpr int MaxPictureSide = 32767;
constexpr int64_t MaxPicturePixels = int64_t{64} * 1024 * 1024;
bool PictureSizeAllowed(int64_t width, int64_t height);

// Reads an uncompressed BMP (core, info, V4 and V5 headers; 1, 4, 8, 16, 24 or 32 bits;
// bottom-up or top-down; bit fields for 16 and 32 bits). No bytes give an empty image.
// Raises EStreamError for anything it cannot read.
TRasterImage DecodeBMP(std::span<const uint8_t> data);

// The size DecodeBMP gives, read from the headers alone (raises as DecodeBMP does for
// headers it cannot read): what a picture will take is known before it is decoded.
struct TPictureSize {
  int Width = 0;
  int Height = 0;
};
TPictureSize BMPSize(std::span<const uint8_t> data);

// Writes 24-bit when every pixel is opaque, else 32-bit with an alpha mask (V4 header).
// An empty image gives no bytes.
std::vector<uint8_t> EncodeBMP(const TRasterImage& image);

}  // namespace zirk
