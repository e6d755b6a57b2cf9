/*
 * Tests TBitmap's BMP reading and writing, PNG output, file loading, resizing and copying.
 * BmpBuilder assembles BMP byte streams field by field, so LoadFromBMP is checked across header
 * sizes, bit depths, masks and row orders. Patched overwrites one header field of a valid file to
 * produce corrupt inputs. Round-trip tests compare whole pixel vectors from Pattern, and TempFile
 * gives each file test its own path, removed on destruction. Each failure test expects an
 * EStreamError and checks that the bitmap still holds the picture it had before.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"

using namespace zirk;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds BMP files by hand, field by field, so the reader is tested against the layout
// rather than against our own writer.
class BmpBuilder {
 public:
  // Width and height are signed so that a case can pass a negative height, which the tests use for
  // top-down rows; compression 0 is uncompressed.
  BmpBuilder(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0)
      : width_(width), height_(height), bits_(bits), compression_(compression) {}

  // A size of 12 selects the core header with 16-bit fields. Any other size writes the 40 info
  // bytes and pads them with zeros up to that size, such as 108 or 124.
  BmpBuilder& HeaderSize(uint32_t size) { headerSize_ = size; return *this; }
  // This value goes into the colour-count field; the default 0 leaves the palette length to the
  // reader.
  BmpBuilder& ColorsUsed(uint32_t n) { colorsUsed_ = n; return *this; }
  // Masks are written straight after the 40 info bytes. With a 108-byte header they sit inside the
  // header; with the default 40 they follow it.
  BmpBuilder& Masks(std::vector<uint32_t> m) { masks_ = std::move(m); return *this; }
  // Colours as 0xRRGGBB.
  BmpBuilder& Palette(std::vector<uint32_t> rgb) { palette_ = std::move(rgb); return *this; }
  // Rows in file order, each without padding; Build pads them to four bytes.
  BmpBuilder& Rows(std::vector<Bytes> rows) { rows_ = std::move(rows); return *this; }

  Bytes Build() const {
    Bytes header;
    if (headerSize_ == 12) {
      // Two 16-bit writes of 12 and 0 form the 32-bit header-size field. Width, height, plane
      // count and bit depth then take 16 bits each, giving exactly 12 bytes.
      Put16(header, 12), Put16(header, 0), Put16(header, uint16_t(width_)), Put16(header, uint16_t(height_));
      Put16(header, 1), Put16(header, bits_);
      header.resize(12);
    } else {
      // This writes the header size, width, height, one plane, bit depth, compression, an image
      // size of 0, the two resolution fields, the colour count and an important-colour count of 0,
      // which is 40 bytes.
      Put32(header, headerSize_), Put32(header, uint32_t(width_)), Put32(header, uint32_t(height_));
      Put16(header, 1), Put16(header, bits_), Put32(header, compression_), Put32(header, 0);
      Put32(header, 2835), Put32(header, 2835), Put32(header, colorsUsed_), Put32(header, 0);
      for (uint32_t m : masks_) Put32(header, m);  // inside the header, or right after it
      // The header only grows, so masks that run past the header size are kept. For example, three
      // masks after a 40-byte header give 52 bytes, and the pixel offset below counts them.
      header.resize(std::max<size_t>(header.size(), headerSize_));
    }
    for (uint32_t c : palette_) {
      // Each 0xRRGGBB entry is stored blue, green, red; only the core header omits the fourth zero
      // byte.
      header.push_back(uint8_t(c)), header.push_back(uint8_t(c >> 8)), header.push_back(uint8_t(c >> 16));
      if (headerSize_ != 12) header.push_back(0);
    }
    Bytes out = {'B', 'M'};
    Bytes pixels;
    for (const Bytes& row : rows_) {
      pixels.insert(pixels.end(), row.begin(), row.end());
      // Rounding the running total pads the row just added, because every earlier row already
      // ended on a four-byte boundary. For example, a 9-byte row of three 24-bit pixels becomes 12
      // bytes.
      pixels.resize((pixels.size() + 3) / 4 * 4);
    }
    // The file size is 14 file-header bytes plus the header, palette and pixels; the pixel offset
    // written two fields later points just past the palette.
    Put32(out, uint32_t(14 + header.size() + pixels.size()));
    Put32(out, 0);
    Put32(out, uint32_t(14 + header.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }

  // Both helpers write little-endian, as every BMP field is stored.
  static void Put16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
  static void Put32(Bytes& b, uint32_t v) { Put16(b, uint16_t(v)), Put16(b, uint16_t(v >> 16)); }

 private:
  int32_t width_, height_;
  uint16_t bits_;
  uint32_t compression_;
  uint32_t headerSize_ = 40;
  uint32_t colorsUsed_ = 0;
  std::vector<uint32_t> masks_;
  std::vector<uint32_t> palette_;
  std::vector<Bytes> rows_;
};

uint32_t U32At(const Bytes& b, size_t at) {
  // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does
  // not shift into an int's sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint32_t> GreyRamp() {
  std::vector<uint32_t> p;
  // Entry k is grey level k, so an 8-bit index reads back as that grey.
  for (uint32_t k = 0; k < 256; ++k) p.push_back(k << 16 | k << 8 | k);
  return p;
}

TColor Grey(int k) { return k | k << 8 | k << 16; }

// The raster holds 0xAARRGGBB, while TColor keeps red in the low byte. Alpha is dropped and red
// and blue swap, so 0xFF112233 becomes 0x332211.
TColor ToColor(uint32_t argb) { return TColor((argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16); }

// A picture with a different opaque colour at every pixel.
TRasterImage Pattern(int w, int h) {
  TRasterImage image{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.Pixels.push_back(0xFF000000u | uint32_t(x * 37 + y * 11) << 16 | uint32_t(x * 5) << 8 | uint32_t(y * 29 & 0xFF));
  return image;
}

class TempFile {
 public:
  explicit TempFile(const std::string& suffix) {
    // The process id and a per-process counter make each path distinct; nothing is created on disk
    // until Write.
    path_ = (std::filesystem::temp_directory_path() / ("zirk_bitmap_" + std::to_string(getpid()) + "_" +
                                                       std::to_string(counter_++) + suffix)).string();
  }
  // std::remove's result is ignored, so a file that was never written is not an error.
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  void Write(const Bytes& data) const {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any test reads it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

TEST(BitmapBmp, RoundTripsAtSeveralSizesWithRowPadding) {
  // The widths give 24-bit rows of 3, 6, 9, 15, 27, 51 and 192 bytes, so every padding amount from
  // 0 to 3 bytes is exercised.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 7}, {9, 13}, {17, 4}, {64, 1}, {1, 64}};
  for (auto [w, h] : sizes) {
    TBitmap b;
    b.FromRaster(Pattern(w, h));
    const Bytes bmp = b.SaveToBMP();
    // For w = 5: 15 bytes round up to a 16-byte row.
    const uint32_t stride = (w * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header, with no palette for 24 bits.
    ASSERT_EQ(bmp.size(), 54 + stride * h) << w << "x" << h;
    // Byte 28 is the bit-depth field and bytes 2 to 5 hold the file size.
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(U32At(bmp, 2), bmp.size());
    TBitmap again;
    again.LoadFromBMP(bmp);
    EXPECT_EQ(again.ToRaster().Pixels, Pattern(w, h).Pixels) << w << "x" << h;
  }
}

TEST(BitmapBmp, KeepsTransparencyIn32Bits) {
  TBitmap b;
  b.FromRaster({3, 1, {0xFF102030, 0x80C86432, 0x00000000}});
  const Bytes bmp = b.SaveToBMP();
  EXPECT_EQ(bmp[28], 32);
  // Byte 14 starts the header-size field.
  EXPECT_EQ(U32At(bmp, 14), 108u);  // header carrying an alpha mask
  TBitmap again;
  again.LoadFromBMP(bmp);
  const TRasterImage got = again.ToRaster();
  EXPECT_EQ(got.Pixels, b.ToRaster().Pixels);
  EXPECT_EQ(got.Pixels[1] >> 24, 0x80u);
  // Rereading and saving again must reproduce the same bytes.
  EXPECT_EQ(again.SaveToBMP(), bmp);
}

TEST(BitmapBmp, EmptyPictureIsNoBytes) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.SaveToBMP().empty());
  b.SetSize(3, 3);
  // Empty input empties a picture that had a size rather than throwing, unlike a single byte,
  // which the corruption test expects to raise.
  b.LoadFromBMP(Bytes{});
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  // A picture with zero height saves as no bytes even though its width is 4.
  b.SetSize(4, 0);
  EXPECT_TRUE(b.SaveToBMP().empty());
}

// The ruler's marker pictures: 8-bit, grey-ramp palette, so a pixel's index is its grey.
TEST(BitmapBmp, ReadsEightBitGreyRampMarkers) {
  struct Marker { int w; std::vector<std::string> rows; };
  const Marker markers[] = {
      {6, {"KKBBBB", "KKBBBB", "KKBBBB", "KKBBBB", "KKKKKK", "KKKKKK"}},
      {9, {"BBBKDKBBB", "BBKWFDKBB", "BKWFFFDKB", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK", "KKKKKKKKK",
           "KWWWWWWDK", "KWFFFFFDK", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK", "KKKKKKKKK"}},
  };
  auto level = [](char c) {
    switch (c) {
      case 'K': return 0;
      case 'D': return 131;
      case 'F': return 196;
      case 'W': return 255;
      // Any other letter, here 'B', maps to 233.
      default: return 233;
    }
  };
  for (const auto& m : markers) {
    std::vector<Bytes> stored;  // bottom row first
    // The rows are reversed because a positive height stores the bottom row first. The check below
    // indexes the strings top first, so the reader must flip the rows.
    for (auto it = m.rows.rbegin(); it != m.rows.rend(); ++it) {
      Bytes row;
      for (char c : *it) row.push_back(uint8_t(level(c)));
      stored.push_back(row);
    }
    TBitmap b;
    b.LoadFromBMP(BmpBuilder(m.w, int(m.rows.size()), 8).Palette(GreyRamp()).Rows(stored).Build());
    ASSERT_EQ(b.Width(), m.w);
    ASSERT_EQ(b.Height(), int(m.rows.size()));
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(b.Pixel(x, y), Grey(level(m.rows[y][x]))) << x << "," << y;
  }
}

TEST(BitmapBmp, ReadsEveryUncompressedLayout) {
  // Each picture is 3 x 2: top row red, green, blue; bottom row white, black, grey 128.
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0, M = 0x808080;
  const std::vector<uint32_t> palette = {K, R, G, B, W, M};
  std::vector<uint32_t> fullPalette = palette;  // a core header has no colour count
  // With no colour count, an 8-bit palette is read as 256 entries, so the six colours are padded
  // out; without that the palette would be too short.
  fullPalette.resize(256);
  // Each triple is blue, green, red: bgrTop holds red, green and blue.
  const Bytes bgrTop = {0, 0, 255, 0, 255, 0, 255, 0, 0}, bgrBottom = {255, 255, 255, 0, 0, 0, 128, 128, 128};
  // Writes each 16-bit value little-endian; the 5-5-5 case uses it too.
  auto rgb565 = [](std::initializer_list<uint16_t> px) {
    Bytes b;
    for (uint16_t p : px) b.push_back(uint8_t(p)), b.push_back(uint8_t(p >> 8));
    return b;
  };
  struct Case { const char* name; Bytes bmp; };
  const Case cases[] = {
      {"4-bit", BmpBuilder(3, 2, 4).ColorsUsed(6).Palette(palette).Rows({{0x40, 0x50}, {0x12, 0x30}}).Build()},
      {"8-bit, few colours", BmpBuilder(3, 2, 8).ColorsUsed(6).Palette(palette).Rows({{4, 0, 5}, {1, 2, 3}}).Build()},
      {"8-bit top-down", BmpBuilder(3, -2, 8).Palette(fullPalette).Rows({{1, 2, 3}, {4, 0, 5}}).Build()},
      {"16-bit 5-5-5", BmpBuilder(3, 2, 16).Rows({rgb565({0x7FFF, 0, 0x4210}), rgb565({0x7C00, 0x03E0, 0x001F})}).Build()},
      {"16-bit 5-6-5 fields", BmpBuilder(3, 2, 16, 3).Masks({0xF800, 0x07E0, 0x001F})
           .Rows({rgb565({0xFFFF, 0, 0x8410}), rgb565({0xF800, 0x07E0, 0x001F})}).Build()},
      {"24-bit", BmpBuilder(3, 2, 24).Rows({bgrBottom, bgrTop}).Build()},
      {"24-bit top-down", BmpBuilder(3, -2, 24).Rows({bgrTop, bgrBottom}).Build()},
      {"24-bit V5 header", BmpBuilder(3, 2, 24).HeaderSize(124).Rows({bgrBottom, bgrTop}).Build()},
      {"24-bit core header", BmpBuilder(3, 2, 24).HeaderSize(12).Rows({bgrBottom, bgrTop}).Build()},
      {"8-bit core header", BmpBuilder(3, 2, 8).HeaderSize(12).Palette(fullPalette).Rows({{4, 0, 5}, {1, 2, 3}}).Build()},
      {"32-bit, fourth byte unused", BmpBuilder(3, 2, 32).Rows({{255, 255, 255, 9, 0, 0, 0, 9, 128, 128, 128, 9},
                                                               {0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9}}).Build()},
      {"32-bit fields, alpha mask all zero", BmpBuilder(3, 2, 32, 3).HeaderSize(108)
           .Masks({0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF})
           .Rows({{0, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128}, {0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}}).Build()},
  };
  // These are TColor values with red in the low byte, so 0x0000FF is red.
  const TColor expected[2][3] = {{0x0000FF, 0x00FF00, 0xFF0000}, {0xFFFFFF, 0x000000, 0x808080}};
  for (const auto& c : cases) {
    TBitmap b;
    b.LoadFromBMP(c.bmp);
    ASSERT_EQ(b.Width(), 3) << c.name;
    ASSERT_EQ(b.Height(), 2) << c.name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const TColor got = b.Pixel(x, y);
        // Only the red channel is checked, within 4 of 0x80. In 0x4210 each 5-bit channel is 16,
        // which scales to about 132, while the 8-bit and 24-bit layouts give 128 exactly.
        if (expected[y][x] == 0x808080) {  // 5-bit channels round to 132
          EXPECT_NEAR(got & 0xFF, 0x80, 4) << c.name;
        } else {
          EXPECT_EQ(got, expected[y][x]) << c.name << " at " << x << "," << y;
        }
      }
  }
}

TEST(BitmapBmp, ReadsOneBitPictures) {
  TBitmap b;
  // Palette: blue, red.
  b.LoadFromBMP(BmpBuilder(3, 2, 1).Palette({0x0000FF, 0xFF0000}).Rows({{0b10100000}, {0b01000000}}).Build());
  // The palette's 0xFF0000 reads back as TColor 0x0000FF. The bottom row, stored first, has bits
  // 1, 0, 1 and so gives red, blue, red. The bits after the third pixel are padding.
  const TColor red = 0x0000FF, blue = 0xFF0000;
  const TColor expected[2][3] = {{blue, red, blue}, {red, blue, red}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(BitmapBmp, ReadsAlphaFromBitFields) {
  // Four masks with compression 6 follow the 40-byte header. The first pixel's bytes form
  // 0xFFFF0000, which is opaque red; the second pixel's top byte is 0, so its alpha is 0.
  const Bytes bmp = BmpBuilder(2, 1, 32, 6).Masks({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})
                        .Rows({{0, 0, 255, 255, 0, 0, 255, 0}}).Build();
  TBitmap b;
  b.LoadFromBMP(bmp);
  const TRasterImage got = b.ToRaster();
  EXPECT_EQ(got.Pixels[0], 0xFFFF0000u);
  EXPECT_EQ(got.Pixels[1] >> 24, 0u);
}

TEST(BitmapBmp, PaletteIndexBeyondThePaletteIsBlack) {
  TBitmap b;
  // Index 7 is past the one-entry palette and reads as black instead of failing.
  b.LoadFromBMP(BmpBuilder(2, 1, 8).ColorsUsed(1).Palette({0xFFFFFF}).Rows({{0, 7}}).Build());
  EXPECT_EQ(b.Pixel(0, 0), clWhite);
  EXPECT_EQ(b.Pixel(1, 0), clBlack);
}

TEST(BitmapBmp, LastRowWithoutPaddingIsAccepted) {
  Bytes bmp = BmpBuilder(1, 2, 24).Rows({{1, 2, 3}, {4, 5, 6}}).Build();
  // Only one padding byte of the last stored row is dropped. That row is the top one, stored blue
  // 4, green 5, red 6, which gives TColor 0x040506.
  bmp.pop_back();
  TBitmap b;
  b.LoadFromBMP(bmp);
  EXPECT_EQ(b.Pixel(0, 0), 0x040506);
}

Bytes Patched(Bytes b, size_t at, uint32_t value) {
  // The bytes are written little-endian into a copy, so good is never changed.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
  return b;
}

TEST(BitmapBmp, CorruptOrHostileDataRaisesAndKeepsThePicture) {
  const Bytes good = BmpBuilder(2, 2, 24).Rows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}).Build();
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + ptrdiff_t(n)); };
  struct Case { const char* name; Bytes bmp; const char* message; };
  // Header field offsets: 0 signature, 10 pixel offset, 14 header size, 18 width, 22 height, 28
  // bit depth, 30 compression. Patching offset 0 also overwrites the low half of the file-size
  // field.
  const Case cases[] = {
      {"one byte", {'B'}, "header truncated"},
      {"signature only", {'B', 'M'}, "header truncated"},
      {"file header only", cut(14), "header truncated"},
      {"info header cut", cut(30), "header truncated"},
      {"pixels cut", cut(good.size() - 4), "pixel data truncated"},
      {"wrong signature", Patched(good, 0, 0x0000584D), "missing \"BM\" signature"},
      {"unknown header size", Patched(good, 14, 64), "unsupported header size 64"},
      {"header size past the end", Patched(good, 14, 0xFFFFFFF0), "unsupported header size"},
      {"V5 header cut", Patched(cut(60), 14, 124), "header truncated"},
      {"pixel offset past the end", Patched(good, 10, 0xFFFFFFF0), "pixel data truncated"},
      {"negative width", Patched(good, 18, uint32_t(-2)), "negative width"},
      {"side too long", Patched(good, 18, 40000), "40000 x 2 pixels is too large"},
      {"too many pixels", Patched(Patched(good, 18, 10000), 22, 10000), "too large"},
      {"height too large", Patched(good, 22, 0x7FFFFFFF), "too large"},
      {"most negative height", Patched(good, 22, 0x80000000), "too large"},
      {"7 bits", Patched(good, 28, 0x00000007), "7 bits per pixel are not supported"},
      {"run-length compression", Patched(good, 30, 1), "compression 1 is not supported"},
      {"bit fields with 24 bits", Patched(good, 30, 3), "bit fields need 16 or 32 bits"},
      {"masks missing", BmpBuilder(1, 1, 16, 3).Build(), "colour masks truncated"},
      {"8-bit palette cut", BmpBuilder(2, 1, 8).Palette({0, 1, 2}).Rows({{0, 1}}).Build(), "palette truncated"},
      {"palette count huge", BmpBuilder(2, 1, 8).ColorsUsed(0xFFFFFFFF).Rows({{0, 1}}).Build(), "palette truncated"},
      {"large picture, few bytes", BmpBuilder(8000, 8000, 1).Palette({0, 0xFFFFFF}).Rows({{0}}).Build(), "pixel data truncated"},
  };
  // Each case starts from a 2 x 2 pattern. After the throw, the width and pixels must be
  // unchanged, so the reader may not alter the picture before the whole input validates.
  for (const auto& c : cases) {
    TBitmap b;
    b.FromRaster(Pattern(2, 2));
    try {
      b.LoadFromBMP(c.bmp);
      // Without a throw the case is recorded as failed, and the picture checks below still run.
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EStreamError& e) {
      const std::string message = e.what();
      // rfind at position 0 tests that the message starts with the prefix.
      EXPECT_EQ(message.rfind("Invalid BMP image: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_EQ(b.Width(), 2) << c.name;
    EXPECT_EQ(b.ToRaster().Pixels, Pattern(2, 2).Pixels) << c.name;
  }
}

TEST(BitmapFile, GdkPixbufReadsWhatWeWrite) {
  TBitmap b;
  b.FromRaster(Pattern(7, 5));
  TempFile bmp(".bmp");
  bmp.Write(b.SaveToBMP());
  TBitmap fromBmp;
  fromBmp.LoadFromFile(bmp.Path());
  EXPECT_EQ(fromBmp.ToRaster().Pixels, Pattern(7, 5).Pixels);

  TBitmap translucent;
  translucent.FromRaster({2, 2, {0xFF102030, 0x80C86432, 0x00000000, 0x40FFFFFF}});
  const Bytes png = translucent.SaveToPNG();
  ASSERT_GT(png.size(), 8u);
  // The PNG signature starts with these four bytes.
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
  TempFile pngFile(".png");
  pngFile.Write(png);
  TBitmap fromPng;
  fromPng.LoadFromFile(pngFile.Path());
  EXPECT_EQ(fromPng.ToRaster().Pixels, translucent.ToRaster().Pixels);
}

TEST(BitmapFile, WeReadWhatGdkPixbufWrites) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 3);
  guint8* px = gdk_pixbuf_get_pixels(p);
  // The row stride can exceed width times 3, so pixels are addressed through it.
  const int stride = gdk_pixbuf_get_rowstride(p);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      guint8* q = px + y * stride + x * 3;
      // The red, green and blue bytes are x*50, y*100 and x*y*20; the check below expects them
      // with red in TColor's low byte.
      q[0] = uint8_t(x * 50), q[1] = uint8_t(y * 100), q[2] = uint8_t(x * y * 20);
    }
  gchar* data = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(p, &data, &size, "bmp", nullptr, nullptr));
  TBitmap b;
  b.LoadFromBMP(std::string_view(data, size));
  g_free(data);
  g_object_unref(p);
  ASSERT_EQ(b.Width(), 5);
  ASSERT_EQ(b.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.Pixel(x, y), x * 50 | y * 100 << 8 | (x * y * 20) << 16);
}

TEST(BitmapFile, LoadFailuresNameTheFileAndKeepThePicture) {
  TempFile text(".png");
  text.Write(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  // One path does not exist and the other is text under a .png name. Both must raise with the path
  // in the message and leave the previous picture in place.
  for (const std::string& name : {std::string("/nonexistent/zirk.png"), text.Path()}) {
    TBitmap b;
    b.FromRaster(Pattern(2, 1));
    try {
      b.LoadFromFile(name);
      ADD_FAILURE() << name;
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_EQ(b.ToRaster().Pixels, Pattern(2, 1).Pixels);
  }
}

TEST(BitmapPng, ThumbnailPicture) {
  TBitmap b;
  EXPECT_TRUE(b.SaveToPNG().empty());
  b.SetSize(90, 128);
  b.Canvas().Brush.Color = clWhite;
  b.Canvas().FillRect({0, 0, 90, 128});
  const Bytes png = b.SaveToPNG();
  ASSERT_GT(png.size(), 24u);
  // Reads big-endian, the order of PNG fields. Width and height follow the 8-byte signature and
  // the IHDR chunk's length and type.
  auto be32 = [&](size_t at) { return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  EXPECT_EQ(be32(16), 90u);  // IHDR width and height
  EXPECT_EQ(be32(20), 128u);
}

TEST(BitmapSize, SetSizeKeepsTheTopLeftAndWhitensTheRest) {
  TBitmap b;
  b.FromRaster(Pattern(3, 2));
  TCanvas* canvas = &b.Canvas();
  b.SetSize(4, 3);
  // Resizing keeps the same TCanvas object, so a held reference stays valid.
  EXPECT_EQ(&b.Canvas(), canvas);
  // Pixel (2, 1) of the 3-wide pattern is raster index 1 * 3 + 2 = 5.
  EXPECT_EQ(b.Pixel(2, 1), ToColor(Pattern(3, 2).Pixels[5]));
  EXPECT_EQ(b.Pixel(3, 0), clWhite);
  EXPECT_EQ(b.Pixel(0, 2), clWhite);
  // Coordinates outside the picture read as clNone.
  EXPECT_EQ(b.Pixel(4, 0), clNone);
  EXPECT_EQ(b.Pixel(-1, 0), clNone);
  b.SetSize(1, 1);
  EXPECT_EQ(b.ToRaster().Pixels, std::vector<uint32_t>{Pattern(3, 2).Pixels[0]});
  // A negative width empties the picture, yet the height is still reported as 3.
  b.SetSize(-5, 3);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Height(), 3);
}

TEST(BitmapSize, RefusesHugeSizes) {
  TBitmap b;
  b.SetSize(2, 2);
  // A failed SetSize throws and keeps the old size. 32767 is accepted and 40000 refused, as is a
  // 10000 x 10000 area.
  EXPECT_THROW(b.SetSize(40000, 1), Exception);
  EXPECT_THROW(b.SetSize(10000, 10000), Exception);
  EXPECT_EQ(b.Width(), 2);
  b.SetSize(32767, 1);
  EXPECT_EQ(b.Width(), 32767);
}

TEST(BitmapSize, AssignIsADeepCopy) {
  TBitmap a;
  a.FromRaster(Pattern(3, 3));
  TBitmap b;
  b.Assign(a);
  b.Canvas().Brush.Color = clBlack;
  b.Canvas().FillRect({0, 0, 3, 3});
  EXPECT_EQ(a.ToRaster().Pixels, Pattern(3, 3).Pixels);
  EXPECT_EQ(b.Pixel(1, 1), clBlack);
  TBitmap empty;
  // Assigning an empty bitmap empties the target; a later self-assignment must leave the pixels as
  // they were.
  b.Assign(empty);
  EXPECT_TRUE(b.Empty());
  b.Canvas().FillRect({0, 0, 3, 3});  // drawing on an empty picture is harmless
  a.Assign(a);
  EXPECT_EQ(a.ToRaster().Pixels, Pattern(3, 3).Pixels);
}

}  // namespace
