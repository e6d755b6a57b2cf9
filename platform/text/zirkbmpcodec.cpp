/*
 * Converts between BMP bytes and TRasterImage, whose pixels are straight 0xAARRGGBB. Decoding runs
 * CheckedHeader, then ReadMasks and, for 8 bits or fewer, ReadPalette, and then walks the rows,
 * flipping bottom-up files so image row 0 is the top. Every read goes through TByteReader, which
 * checks bounds and raises EStreamError. Encoding writes 24-bit uncompressed rows when every pixel
 * is opaque and 32-bit bit-field rows with a 108-byte header otherwise, bottom-up and padded to
 * four bytes. PictureSizeAllowed is the size limit both directions and the bitmap class share.
 */
#include "platform/text/zirkbmpcodec.h"

#include <algorithm>
#include <bit>
#include <string>

#include "platform/zirktypes.h"

namespace zirk {

namespace {

// The field offsets read below (10, 18, 22, 28, 30, 46) count from the start of the file, past
// this 14-byte file header.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dpi
// Alpha 255, ORed into pixels that carry none; alone it is opaque black.
constexpr uint32_t kOpaque = 0xFF000000u;

[[noreturn]] void Fail(const std::string& why) {
  throw EStreamError("Invalid BMP image: " + why);
}

// Every read goes through here, so no offset from the file can reach past the buffer.
class TByteReader {
 public:
  explicit TByteReader(std::span<const uint8_t> data) : data_(data) {}

  // Tests length against size - offset only after offset is known to fit, so offset + length is
  // never formed and cannot wrap around.
  void Need(uint64_t offset, uint64_t length, const char* what) const {
    if (offset > data_.size() || length > data_.size() - offset) Fail(std::string(what) + " truncated");
  }
  uint16_t U16(uint64_t at) const {
    Need(at, 2, "header");
    return uint16_t(data_[at] | data_[at + 1] << 8);
  }
  uint32_t U32(uint64_t at) const {
    Need(at, 4, "header");
    return uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16 |
           uint32_t(data_[at + 3]) << 24;
  }
  int32_t I32(uint64_t at) const { return int32_t(U32(at)); }
  // Unchecked; callers call Need first for the whole span they will read.
  const uint8_t* At(uint64_t at) const { return data_.data() + at; }

 private:
  std::span<const uint8_t> data_;
};

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits.
class TChannel {
 public:
  // Mask 0x7C00 gives shift 10 and max 31; Extract then scales 0..31 to 0..255 with rounding, so
  // 31 gives 255 and 16 gives (16*255+15)/31 = 132. A zero mask leaves max 0 and Extract returns
  // 0.
  explicit TChannel(uint32_t mask) : mask_(mask) {
    if (mask_ == 0) return;
    shift_ = std::countr_zero(mask_);
    max_ = mask_ >> shift_;
  }
  bool Present() const { return mask_ != 0; }
  uint32_t Extract(uint32_t pixel) const {
    if (max_ == 0) return 0;
    // 64-bit so v*255 cannot overflow for a full 32-bit mask.
    const uint64_t v = (pixel & mask_) >> shift_;
    return uint32_t((v * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0;
  uint32_t max_ = 0;
};

struct TMasks {
  TChannel Red{0}, Green{0}, Blue{0}, Alpha{0};
};

struct THeader {
  int64_t Width = 0;
  int64_t Height = 0;  // absolute
  bool TopDown = false;
  uint32_t Bits = 0;
  uint32_t Compression = kBiRgb;
  uint32_t ColorsUsed = 0;
  // 3 bytes per entry for the 12-byte core header, 4 otherwise; ReadPalette uses bytes 0 to 2 as
  // blue, green, red.
  uint32_t PaletteEntrySize = 4;
  uint64_t AfterHeader = 0;  // where the masks or the palette start
  TMasks Masks;
};

THeader ReadHeader(const TByteReader& in) {
  // 0x4D42 is the signature read little-endian; then the header size decides which fields exist,
  // and Need makes sure the whole header is present before any field is read.
  if (in.U16(0) != 0x4D42) Fail("missing \"BM\" signature");
  const uint32_t size = in.U32(kFileHeaderSize);
  THeader h;
  h.AfterHeader = uint64_t{kFileHeaderSize} + size;
  const bool known = size == kCoreHeaderSize || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
  if (!known) Fail("unsupported header size " + std::to_string(size));
  in.Need(kFileHeaderSize, size, "header");
  // The core header has 16-bit unsigned sizes and no compression or colour count; the longer ones
  // have signed 32-bit sizes, a negative height meaning rows stored top first.
  if (size == kCoreHeaderSize) {
    h.Width = in.U16(18);
    h.Height = in.U16(20);
    h.Bits = in.U16(24);
    h.PaletteEntrySize = 3;
    return h;
  }
  h.Width = in.I32(18);
  const int64_t height = in.I32(22);
  h.TopDown = height < 0;
  // Height is int64, so negating INT32_MIN cannot overflow.
  h.Height = height < 0 ? -height : height;
  h.Bits = in.U16(28);
  h.Compression = in.U32(30);
  h.ColorsUsed = in.U32(46);
  return h;
}

// Masks live inside headers of 52 bytes and more, else right after the 40-byte header.
void ReadMasks(const TByteReader& in, THeader& h) {
  const bool bitfields = h.Compression == kBiBitfields || h.Compression == kBiAlphaBitfields;
  // Without bit fields only code 0 is accepted; 16- and 32-bit pixels then get fixed 5-5-5 and
  // 8-8-8 masks without alpha, and other depths keep absent masks since they use the palette or
  // the 24-bit path.
  if (!bitfields) {
    if (h.Compression != kBiRgb) Fail("compression " + std::to_string(h.Compression) + " is not supported");
    if (h.Bits == 16) h.Masks = {TChannel(0x7C00), TChannel(0x03E0), TChannel(0x001F), TChannel(0)};
    if (h.Bits == 32) h.Masks = {TChannel(0xFF0000), TChannel(0xFF00), TChannel(0xFF), TChannel(0)};
    return;
  }
  if (h.Bits != 16 && h.Bits != 32) Fail("bit fields need 16 or 32 bits per pixel");
  // With a header past 40 bytes the masks sit inside it at file offset 54 and AfterHeader is
  // already past them; with exactly 40 they follow the header, and AfterHeader moves past them so
  // the palette is read after. A 52-byte header holds three masks at 54..66, its very end.
  const uint32_t headerSize = uint32_t(h.AfterHeader - kFileHeaderSize);
  const bool inHeader = headerSize > kInfoHeaderSize;
  const bool withAlpha = h.Compression == kBiAlphaBitfields || headerSize >= 56;
  const uint64_t at = inHeader ? kFileHeaderSize + kInfoHeaderSize : h.AfterHeader;
  in.Need(at, withAlpha ? 16 : 12, "colour masks");
  h.Masks = {TChannel(in.U32(at)), TChannel(in.U32(at + 4)), TChannel(in.U32(at + 8)),
             TChannel(withAlpha ? in.U32(at + 12) : 0)};
  if (!inHeader) h.AfterHeader += withAlpha ? 16 : 12;
}

std::vector<uint32_t> ReadPalette(const TByteReader& in, const THeader& h) {
  // Only called for 8 bits or fewer, so most is 2, 16 or 256; ColorsUsed 0 means the full count
  // and larger values are capped, so a file cannot make the palette grow past that.
  const uint32_t most = 1u << h.Bits;
  const uint32_t count = h.ColorsUsed == 0 ? most : std::min(h.ColorsUsed, most);
  in.Need(h.AfterHeader, uint64_t{count} * h.PaletteEntrySize, "palette");
  std::vector<uint32_t> palette(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = in.At(h.AfterHeader + uint64_t{i} * h.PaletteEntrySize);
    palette[i] = kOpaque | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  return palette;
}

// Indexed pixels are packed from each byte's high bit: at 4 bits, x = 3 is bit 12, in byte 1,
// shift 8 - 4 - 4 = 0, the low nibble.
uint32_t IndexAt(const uint8_t* row, int64_t x, uint32_t bits) {
  const uint64_t bit = uint64_t(x) * bits;
  const uint32_t byte = row[bit / 8];
  return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// 24-bit pixels are stored blue, green, red; 16- and 32-bit pixels are read as little-endian words
// and split by the masks, alpha 255 without an alpha mask.
uint32_t DirectAt(const uint8_t* row, int64_t x, const THeader& h) {
  if (h.Bits == 24) {
    const uint8_t* p = row + x * 3;
    return kOpaque | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  uint32_t v;
  if (h.Bits == 16) {
    const uint8_t* p = row + x * 2;
    v = uint32_t(p[0] | p[1] << 8);
  } else {
    const uint8_t* p = row + x * 4;
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  const TMasks& m = h.Masks;
  const uint32_t a = m.Alpha.Present() ? m.Alpha.Extract(v) : 255;
  return a << 24 | m.Red.Extract(v) << 16 | m.Green.Extract(v) << 8 | m.Blue.Extract(v);
}

// Many writers declare an alpha mask and leave it zero; such a picture is meant opaque.
void OpaqueWhenAlphaUnused(TRasterImage& image) {
  // One pixel with non-zero alpha keeps every value as read.
  const bool unused = std::all_of(image.Pixels.begin(), image.Pixels.end(),
                                  [](uint32_t p) { return (p & kOpaque) == 0; });
  if (!unused) return;
  for (uint32_t& p : image.Pixels) p |= kOpaque;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

}  // namespace

// Inclusive limits evaluated in int64; any negative side gives false.
bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= MaxPictureSide && height <= MaxPictureSide &&
         width * height <= MaxPicturePixels;
}

namespace {

// Depth and size are checked before anything is allocated; the height is already absolute here.
THeader CheckedHeader(const TByteReader& in) {
  THeader h = ReadHeader(in);
  if (h.Bits != 1 && h.Bits != 4 && h.Bits != 8 && h.Bits != 16 && h.Bits != 24 && h.Bits != 32)
    Fail(std::to_string(h.Bits) + " bits per pixel are not supported");
  if (h.Width < 0) Fail("negative width");
  if (!PictureSizeAllowed(h.Width, h.Height))
    Fail("picture of " + std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels is too large");
  return h;
}

}  // namespace

// Empty data or a zero side gives a default-constructed size; a malformed header raises as
// DecodeBMP would.
TPictureSize BMPSize(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  const THeader h = CheckedHeader(TByteReader(data));
  if (h.Width == 0 || h.Height == 0) return {};
  return {int(h.Width), int(h.Height)};
}

TRasterImage DecodeBMP(std::span<const uint8_t> data) {
  TRasterImage image;
  // No bytes give an empty image without error, matching EncodeBMP's empty output for an empty
  // image.
  if (data.empty()) return image;
  const TByteReader in(data);
  THeader h = CheckedHeader(in);
  ReadMasks(in, h);
  // Masks and palette are read before the zero-size return, so a declared empty picture with bad
  // compression or a short palette still raises.
  const std::vector<uint32_t> palette = h.Bits <= 8 ? ReadPalette(in, h) : std::vector<uint32_t>{};
  if (h.Width == 0 || h.Height == 0) return image;

  // Stored rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes and a stride
  // of 12; 10 pixels at 1 bit take 2 bytes and a stride of 4.
  const uint64_t stride = (uint64_t(h.Width) * h.Bits + 31) / 32 * 4;
  const uint64_t rowBytes = (uint64_t(h.Width) * h.Bits + 7) / 8;
  const uint64_t offset = in.U32(10);
  // The last row's padding is often left out, so only its pixels must be there.
  in.Need(offset, (uint64_t(h.Height) - 1) * stride + rowBytes, "pixel data");

  image.Width = int(h.Width);
  image.Height = int(h.Height);
  image.Pixels.resize(size_t(h.Width * h.Height));
  for (int64_t y = 0; y < h.Height; ++y) {
    // Bottom-up files store the top row last, so image row y reads stored row Height - 1 - y.
    const int64_t stored = h.TopDown ? y : h.Height - 1 - y;
    const uint8_t* row = in.At(offset + uint64_t(stored) * stride);
    uint32_t* dst = image.Pixels.data() + y * h.Width;
    for (int64_t x = 0; x < h.Width; ++x) {
      if (h.Bits > 8) {
        dst[x] = DirectAt(row, x, h);
        continue;
      }
      const uint32_t index = IndexAt(row, x, h.Bits);
      // An index past a short palette becomes opaque black instead of reading outside it.
      dst[x] = index < palette.size() ? palette[index] : kOpaque;
    }
  }
  // Without an alpha mask every pixel already carries 255.
  if (h.Masks.Alpha.Present()) OpaqueWhenAlphaUnused(image);
  return image;
}

std::vector<uint8_t> EncodeBMP(const TRasterImage& image) {
  std::vector<uint8_t> out;
  // Empty images give no bytes; a size past the limits or a pixel count not matching it raises
  // EStreamError.
  if (image.Width <= 0 || image.Height <= 0) return out;
  if (!PictureSizeAllowed(image.Width, image.Height) ||
      image.Pixels.size() != size_t(image.Width) * size_t(image.Height))
    throw EStreamError("Cannot write BMP image: bad picture size");
  // A fully opaque picture drops alpha for 24 bits and the 40-byte header; any other gets 32 bits
  // and the 108-byte header holding the masks.
  const bool opaque = std::all_of(image.Pixels.begin(), image.Pixels.end(),
                                  [](uint32_t p) { return (p & kOpaque) == kOpaque; });
  const uint32_t bits = opaque ? 24 : 32;
  const uint32_t headerSize = opaque ? kInfoHeaderSize : kV4HeaderSize;
  const uint32_t stride = (uint32_t(image.Width) * bits + 31) / 32 * 4;
  const uint32_t imageSize = stride * uint32_t(image.Height);
  const uint32_t offset = kFileHeaderSize + headerSize;
  out.reserve(offset + imageSize);

  // Fields in file order, matching the offsets the reader uses: signature, file size, reserved,
  // pixel offset, header size, width, height, one plane, bits, compression, image size, two
  // resolutions, then zero at offset 46 for the colour count and one more zero field.
  PutU16(out, 0x4D42);
  PutU32(out, offset + imageSize);
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, headerSize);
  PutU32(out, uint32_t(image.Width));
  PutU32(out, uint32_t(image.Height));  // bottom-up
  PutU16(out, 1);
  PutU16(out, bits);
  PutU32(out, opaque ? kBiRgb : kBiBitfields);
  PutU32(out, imageSize);
  PutU32(out, kPixelsPerMetre);
  PutU32(out, kPixelsPerMetre);
  PutU32(out, 0);
  PutU32(out, 0);
  // Masks matching the 0xAARRGGBB bytes written below, the colour-space tag and 48 zero bytes
  // bring the header to 40 + 16 + 4 + 48 = 108.
  if (!opaque) {
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) PutU32(out, mask);
    PutU32(out, 0x73524742);  // 'sRGB'
    out.resize(out.size() + 36 + 12, 0);  // end points and gamma, unused for sRGB
  }

  // Rows go out last first, as the positive height says, each pixel as blue, green, red and alpha
  // when kept, then zero padding up to stride.
  for (int y = image.Height - 1; y >= 0; --y) {
    const uint32_t* src = image.Pixels.data() + size_t(y) * image.Width;
    const size_t rowStart = out.size();
    for (int x = 0; x < image.Width; ++x) {
      const uint32_t p = src[x];
      out.push_back(uint8_t(p));
      out.push_back(uint8_t(p >> 8));
      out.push_back(uint8_t(p >> 16));
      if (!opaque) out.push_back(uint8_t(p >> 24));
    }
    out.resize(rowStart + stride, 0);
  }
  return out;
}

}  // namespace zirk
