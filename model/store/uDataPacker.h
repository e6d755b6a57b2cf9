// A stream of length-prefixed entries with optional names and parameters; the memory
// packer can zlib-compress its whole content in place and undo that.
//
// Entry: header byte (bits 0-4 name length, bit 5 parameters follow, bit 6 length above
// 255, bit 7 length above 65535), the lower-cased name, [2-byte parameter length and
// parameter bytes], the data length in 1, 2 or 4 bytes (little-endian), the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "model/base/zirkstream.h"
#include "platform/zirktypes.h"

namespace zirk {

class EPackerError : public Exception {
 public:
  using Exception::Exception;
};

// Compressed content that does not inflate.
class EDecompressionError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Inflation that passed the most bytes it was allowed.
class EInflatedTooLarge : public EDecompressionError {
 public:
  using EDecompressionError::EDecompressionError;
};

class TCustomDataPacker {
 public:
  static constexpr size_t MaxNameLength = 31;
  static constexpr size_t MaxParamsLength = 65535;

  // The base is not made on its own: raises EPackerError "Do not instatiate this class directly".
  TCustomDataPacker();
  virtual ~TCustomDataPacker();
  TCustomDataPacker(const TCustomDataPacker&) = delete;
  TCustomDataPacker& operator=(const TCustomDataPacker&) = delete;

  // Writers append one entry at the end of the stream, whatever the position.
  void WriteString(std::string_view Value, std::string_view Name = {}, std::string_view Params = {}) {
    WriteEntry(Name, Params, Value.data(), Value.size());
  }
  // Value's UTF-8 form as a String entry, encoded straight into the stream.
  void WriteUtf8String(std::u16string_view Value, std::string_view Name = {}, std::string_view Params = {});
  void WriteInteger(int32_t Value, std::string_view Name = {}, std::string_view Params = {}) {
    const auto v = static_cast<uint32_t>(Value);
    const uint8_t data[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 24)};
    WriteEntry(Name, Params, data, sizeof data);
  }
  void WriteByte(uint8_t Value, std::string_view Name = {}, std::string_view Params = {}) {
    WriteEntry(Name, Params, &Value, 1);
  }
  void WriteBoolean(bool Value, std::string_view Name = {}, std::string_view Params = {});
  void WriteDouble(std::string_view Name, std::string_view Params, double Value);
  // Writes Source's whole content and sets its position to 0; an empty Source writes nothing.
  void WriteStream(TMemoryStream& Source, std::string_view Name = {}, std::string_view Params = {});
  void WriteStreamCopy(TStream& Source, std::string_view Name = {}, std::string_view Params = {});
  void WriteBuffer(const void* Buffer, size_t Size, std::string_view Name = {}, std::string_view Params = {});
  void WriteEntry(std::string_view Name, std::string_view Params, const void* Data, size_t Size) {
    // A document is mostly short entries without name or parameters: those go straight
    // into a memory stream that has room for them.
    if (FMemoryStream && Name.empty() && Params.empty() && Size <= 255 && FMemoryStream->Spare() >= 2 + Size) {
      uint8_t* out = FMemoryStream->Extend(2 + Size);
      out[0] = 0;
      out[1] = static_cast<uint8_t>(Size);
      if (Size) std::memcpy(out + 2, Data, Size);
      FHasParams = false;
      FLengthSize = 0;
      return;
    }
    WriteAnyEntry(Name, Params, Data, Size);
  }

  // Readers take the next entry when Name is empty, else the entry found by name (case
  // does not matter). The forms with Params also hand back the entry's parameter bytes.
  AnsiString ReadString(const AnsiString& Name = {}) { return ReadString(Name, nullptr); }
  AnsiString ReadString(const AnsiString& Name, AnsiString& Params) { return ReadString(Name, &Params); }
  // The next entry's data as ReadString reads it, without a copy: valid until the next
  // read or until the stream changes.
  std::string_view ReadStringView() {
    if (const uint8_t* p = ShortEntryHere()) {
      const size_t length = p[1];
      if (length <= FMemoryStream->Left() - 2) {
        WidenInflateLimit(static_cast<int64_t>(length));
        return TakeShortEntry(length);
      }
    }
    return ReadAnyStringView();
  }
  int32_t ReadInteger(const AnsiString& Name = {}) {
    if (Name.empty())
      if (const uint8_t* p = ShortEntryOf(4))
        return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    return ReadInteger(Name, nullptr);
  }
  int32_t ReadInteger(const AnsiString& Name, AnsiString& Params) { return ReadInteger(Name, &Params); }
  uint8_t ReadByte(const AnsiString& Name = {}) {
    if (Name.empty())
      if (const uint8_t* p = ShortEntryOf(1)) return p[0];
    return ReadByte(Name, nullptr);
  }
  uint8_t ReadByte(const AnsiString& Name, AnsiString& Params) { return ReadByte(Name, &Params); }
  bool ReadBoolean(const AnsiString& Name = {}) {
    if (Name.empty())
      if (const uint8_t* p = ShortEntryOf(1)) return p[0] != 0;
    return ReadBoolean(Name, nullptr);
  }
  bool ReadBoolean(const AnsiString& Name, AnsiString& Params) { return ReadBoolean(Name, &Params); }
  double ReadDouble(const AnsiString& Name = {}) { return ReadDouble(Name, nullptr); }
  double ReadDouble(const AnsiString& Name, AnsiString& Params) { return ReadDouble(Name, &Params); }
  // Target gets exactly the entry's data, position 0; returns the data length.
  int64_t ReadStream(TMemoryStream& Target, const AnsiString& Name = {}) { return ReadStream(Target, Name, nullptr); }
  int64_t ReadStream(TMemoryStream& Target, const AnsiString& Name, AnsiString& Params) {
    return ReadStream(Target, Name, &Params);
  }
  // The entry must hold exactly Size bytes (EPackerError otherwise); returns Size.
  size_t ReadBuffer(void* Buffer, size_t Size, const AnsiString& Name = {}) {
    if (Name.empty() && Size <= 255)
      if (const uint8_t* p = ShortEntryOf(Size)) {
        if (Size) std::memcpy(Buffer, p, Size);
        return Size;
      }
    return ReadBuffer(Buffer, Size, Name, nullptr);
  }
  size_t ReadBuffer(void* Buffer, size_t Size, const AnsiString& Name, AnsiString& Params) {
    return ReadBuffer(Buffer, Size, Name, &Params);
  }

  // Counted from the start; the position is restored afterwards.
  int EntryCount();
  // The stored (lower-case) name of entry Index; empty when there is no such entry.
  AnsiString EntryName(int Index);
  // Positions the stream just after the name of the entry called Name and returns that
  // position; returns the stream size when there is none. The search starts at the
  // position and, failing there, scans the whole stream once from its start.
  int64_t FindEntry(const AnsiString& Name);

  TStream& Stream() { return *FStream; }
  // Where the next read starts, and whether an entry is left there; without a virtual
  // call on a memory stream.
  int64_t ReadPosition() { return FMemoryStream ? FBase + FMemoryStream->Offset() : FStream->Position(); }
  bool AtEnd() {
    if (!FMemoryStream) return FStream->Position() >= FStream->Size();
    return FMemoryStream->Left() == 0 && !(FInflater && Refill(1));
  }
  // Whether Count more bytes can be read from the position (inflated first, while
  // reading inflates). True for a Count below 1.
  bool HasBytes(int64_t Count);

  // Reads the zlib stream from Packed's position without inflating it whole first: the
  // memory stream becomes a window over the inflated bytes, which the readers fill as
  // they need them, and read positions count from the start of the inflated bytes. The
  // compressed bytes are read a piece at a time, so they are never held whole either;
  // Packed must last until FinishInflating. Only unnamed entries are read so. Inflating
  // past MaxSize bytes (here or in FinishInflating) raises EInflatedTooLarge.
  // With StringsWiden, MaxSize bounds the stream less its strings and streams, which the
  // content decides: each one read widens the limit by its length, up to StringsFloor
  // more, or from a larger file up to 64 times its compressed bytes (plain content packs
  // less).
  static constexpr int64_t StringsFloor = int64_t{64} << 20;
  void ReadInflating(TStream& Packed, int64_t MaxSize = INT64_MAX, bool StringsWiden = false,
                     int64_t StringsFloor = TCustomDataPacker::StringsFloor);
  // The same over Size compressed bytes at Packed, which must last until FinishInflating.
  void ReadInflating(const uint8_t* Packed, size_t Size, int64_t MaxSize = INT64_MAX);
  // While reading inflates with StringsWiden: Bytes more may be inflated, for entries the
  // content decides (a reader that checks ahead for many fixed entries says so first).
  void WidenInflateLimit(int64_t Bytes);
  // Inflates what was left unread, only to find whether the compressed data is sound:
  // EDecompressionError when it is not. The window is emptied either way.
  void FinishInflating();
  // Of the entry written or read last: parameters present, width of its length (0: 1 byte,
  // 1: 2 bytes, 2: 4 bytes).
  bool HasParams() const { return FHasParams; }
  int LengthSize() const { return FLengthSize; }

 protected:
  explicit TCustomDataPacker(std::unique_ptr<TStream> Stream);
  struct TInflater;

 private:
  class THeadToWrite;
  void WriteAnyEntry(std::string_view Name, std::string_view Params, const void* Data, size_t Size);
  // Appends the head of an entry of Size data bytes to the memory stream and returns
  // where the data goes.
  unsigned char* ExtendByEntry(std::string_view Name, std::string_view Params, size_t Size);
  void Written(std::string_view Params, size_t Size);
  struct EntryHead {
    uint8_t Header = 0;
    AnsiString Name;
  };
  EntryHead ReadHead();
  AnsiString ReadParams(uint8_t Header);
  // With Widens, a string's or a stream's: see ReadInflating.
  uint32_t ReadDataLength(uint8_t Header, bool Widens = false);
  void SkipEntryRest(uint8_t Header);
  bool Find(const AnsiString& LowerName, uint8_t& Header);
  bool ScanFor(const AnsiString& LowerName, uint8_t& Header);
  // Reads up to the data of the next or the named entry; returns the checked data length.
  uint32_t BeginRead(const AnsiString& Name, AnsiString* Params, bool Widens = false);
  // The data of an entry that must be Size bytes long, as a little-endian number.
  uint64_t ReadFixed(size_t Size, const char* TypeName, const AnsiString& Name, AnsiString* Params);
  AnsiString ReadString(const AnsiString& Name, AnsiString* Params);
  int32_t ReadInteger(const AnsiString& Name, AnsiString* Params);
  uint8_t ReadByte(const AnsiString& Name, AnsiString* Params);
  bool ReadBoolean(const AnsiString& Name, AnsiString* Params);
  double ReadDouble(const AnsiString& Name, AnsiString* Params);
  int64_t ReadStream(TMemoryStream& Target, const AnsiString& Name, AnsiString* Params);
  size_t ReadBuffer(void* Buffer, size_t Size, const AnsiString& Name, AnsiString* Params);
  void Take(void* Buffer, size_t Size);
  // Reading a memory stream in place. A document is mostly short entries without name or
  // parameters (header 00, one length byte): ShortEntryHere gives the bytes at the
  // position when such an entry's head is there, ShortEntryOf the data of one of Size
  // bytes that is there whole (moving past it), and nullptr sends the reader the general way,
  // which also reports what is wrong.
  const uint8_t* ShortEntryHere() {
    if (!FMemoryStream) return nullptr;
    if (FInflater && FMemoryStream->Left() < 2 + 255) Refill(2 + 255);
    if (FMemoryStream->Left() < 2) return nullptr;
    const uint8_t* p = FMemoryStream->Here();
    return p[0] == 0 ? p : nullptr;
  }
  const uint8_t* ShortEntryOf(size_t Size) {
    const uint8_t* p = ShortEntryHere();
    if (!p || p[1] != Size || FMemoryStream->Left() - 2 < Size) return nullptr;
    return reinterpret_cast<const uint8_t*>(TakeShortEntry(Size).data());
  }
  std::string_view TakeShortEntry(size_t Size) {
    const uint8_t* p = FMemoryStream->TakeInPlace(2 + Size);
    FHasParams = false;
    FLengthSize = 0;
    return {reinterpret_cast<const char*>(p + 2), Size};
  }
  std::string_view ReadAnyStringView();
  // While reading inflates: drops the bytes before the position from the window and
  // inflates until Need bytes are left or the data ends; whether Need bytes are left.
  bool Refill(size_t Need);
  // Bytes between the position and the end of the stream; 0 past the end.
  int64_t Remaining();

  std::unique_ptr<TStream> FStream;
  // FStream when it is a memory stream: entries are then built in place.
  TMemoryStream* FMemoryStream = nullptr;
  AnsiString FViewed;  // what ReadStringView hands out from a stream that is not in memory
  std::unique_ptr<TInflater> FInflater;  // while reading inflates
  int64_t FBase = 0;  // where the window starts in the inflated bytes
  bool FHasParams = false;
  int FLengthSize = 0;
};

class TMemoryDataPacker : public TCustomDataPacker {
 public:
  static constexpr int32_t DefaultCompressThreshold = 80;
  // Inflation stops with EDecompressionError beyond this many bytes.
  static constexpr int64_t MaxInflatedSize = int64_t{1} << 30;

  TMemoryDataPacker();
  explicit TMemoryDataPacker(int32_t Threshold);

  TMemoryStream& Stream() { return *FMemory; }

  // Replaces a content larger than CompressThreshold by its zlib form (default level)
  // and returns True; otherwise returns False. Position 0 afterwards.
  bool Compress();
  // At least two bytes and they are 78 9C. Position 0 afterwards.
  bool IsCompressed();
  // Whether Size bytes at Bytes begin with the zlib header that compressed content carries.
  static bool IsZlib(const uint8_t* Bytes, size_t Size) { return Size >= 2 && Bytes[0] == 0x78 && Bytes[1] == 0x9C; }
  // Inflates the content when IsCompressed; position 0 afterwards. Bad data raises
  // EDecompressionError and leaves the content as it was.
  void Decompress();

  int32_t CompressThreshold = DefaultCompressThreshold;

 private:
  TMemoryStream* FMemory;  // the base's stream
};

// Writes content to Target as TMemoryDataPacker::Compress leaves it, byte for byte, as
// the content comes: content of at most Threshold bytes as it is, longer content
// deflated a piece at a time, so that neither it nor its zlib form is held whole.
class TPackedWriter {
 public:
  explicit TPackedWriter(TStream& Target, int32_t Threshold = TMemoryDataPacker::DefaultCompressThreshold);
  ~TPackedWriter();
  TPackedWriter(const TPackedWriter&) = delete;
  TPackedWriter& operator=(const TPackedWriter&) = delete;

  void Write(const uint8_t* Data, size_t Size);
  // Ends the content; nothing may be written after.
  void Finish();

 private:
  struct TDeflater;
  void Deflate(const uint8_t* Data, size_t Size, bool Last);

  TStream& FTarget;
  const size_t FThreshold;
  std::vector<uint8_t> FHead;  // the content while it is no longer than the threshold
  std::unique_ptr<TDeflater> FDeflater;  // once it is longer
};

class TFileDataPacker : public TCustomDataPacker {
 public:
  TFileDataPacker(const AnsiString& FileName, TFileMode Mode);
};

}  // namespace zirk
