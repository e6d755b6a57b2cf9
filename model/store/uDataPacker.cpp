/*
 * Reads and writes a stream of named entries, all little-endian: a header byte, the lower-cased
 * name, optional parameters with a two-byte length, a data length of 1, 2 or 4 bytes, then the
 * data. Writers append at the end of the stream, directly into memory when the stream is a
 * TMemoryStream. Readers either take the next entry in turn or search by name, and the search
 * wraps round to the start. TMemoryDataPacker can replace its whole content with a zlib stream and
 * back. Reading can instead inflate piece by piece into the memory stream through TInflater,
 * between ReadInflating and FinishInflating, with a limit on how many bytes may unfold.
 * TPackedWriter writes content plain while it stays within a threshold and deflates it once it
 * grows past.
 */
#include "model/store/uDataPacker.h"

#include "model/base/zirkascii.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zirk {

namespace {

// In the header byte, the low five bits hold the name length, 0x20 marks parameters, and 0x40 and
// 0x80 choose a 2- or 4-byte data length.
constexpr uint8_t kNameMask = 0x1F;
constexpr uint8_t kParamsBit = 0x20;
constexpr uint8_t kWordLengthBit = 0x40;
constexpr uint8_t kLongLengthBit = 0x80;

const char* const kTruncated = "TCustomDataPacker: Stream ends inside an entry";


// Writes the low Bytes bytes of Value at Out, least significant first; returns Bytes.
size_t PutLE(unsigned char* Out, uint64_t Value, int Bytes) {
  // For example, Value 0x1234 with Bytes 2 gives 34 12.
  for (int i = 0; i < Bytes; ++i) Out[i] = static_cast<unsigned char>((Value >> (8 * i)) & 0xFF);
  return static_cast<size_t>(Bytes);
}

// Reads bytes little-endian bytes, at most 8, by shifting them in from the last one.
uint64_t GetLE(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The long bit wins over the word bit: a size of 70000 sets both and gets 4 bytes, 300 gets 2
// bytes and 255 gets 1.
int LengthWidth(uint8_t header) { return (header & kLongLengthBit) ? 4 : (header & kWordLengthBit) ? 2 : 1; }

// Puts the stream back where it was when the returned guard goes, also when a scan fails.
[[nodiscard]] auto KeepPosition(TStream& S) {
  // The position is taken now. A failure to restore it is swallowed because the restore runs from
  // a destructor, possibly during unwinding.
  return ScopeExit([&S, at = S.Position()] {
    try {
      S.SetPosition(at);
    } catch (...) {
    }
  });
}

}  // namespace

// zlib's inflation state over compressed bytes held by the caller.
struct TCustomDataPacker::TInflater {
  // Z is zeroed before inflateInit, as zlib requires. The buffer's bytes are handed over in Step,
  // so Packed must outlive the inflater.
  TInflater(const uint8_t* Packed, size_t Size) : In(Packed), InLeft(Size) {
    if (inflateInit(&Z) != Z_OK) throw EDecompressionError("Decompression could not start");
  }
  // Reads the compressed bytes from Packed a piece at a time.
  explicit TInflater(TStream& Packed) : TInflater(nullptr, 0) {
    Source = &Packed;
    Chunk.resize(64 << 10);
  }
  ~TInflater() { inflateEnd(&Z); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Appends up to Piece inflated bytes to Out, of which Total bytes were inflated before.
  // Sets Ended at the end of the zlib stream; bad or cut data raises EDecompressionError.
  void Step(TMemoryStream& Out, size_t Piece, int64_t Total) {
    // New input is fetched only once zlib has used all of the last input. A failed or empty read
    // leaves avail_in at 0, so inflate can make no progress and the data is reported as ending too
    // early.
    if (Z.avail_in == 0 && Source) {
      Z.next_in = Chunk.data();
      const int64_t got = Source->Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));
      Z.avail_in = static_cast<uInt>(std::max<int64_t>(got, 0));
    } else if (Z.avail_in == 0 && InLeft > 0) {
      Z.next_in = const_cast<Bytef*>(In);
      // avail_in is a uInt, so a buffer larger than UINT_MAX is handed over in several steps.
      Z.avail_in = static_cast<uInt>(std::min<size_t>(InLeft, UINT_MAX));
      In += Z.avail_in;
      InLeft -= Z.avail_in;
    }
    const int64_t done = Out.Size();
    const int64_t at = Out.Offset();
    // Out grows by Piece bytes of output space for zlib. Its size is then cut to what was produced
    // and its read position put back, so unread bytes stay where a reader left them.
    Z.next_out = Out.Extend(Piece);
    Z.avail_out = static_cast<uInt>(Piece);
    const int rc = inflate(&Z, Z_NO_FLUSH);
    const auto produced = static_cast<int64_t>(Piece - Z.avail_out);
    Out.SetSize(done + produced);
    Out.SetPosition(at);
    // The check comes after inflating, so the bytes are already in Out when the limit throws.
    if (!Within(Total + produced))
      throw EInflatedTooLarge("Decompressed data exceeds " + std::to_string(LimitNow()) + " bytes");
    if (rc == Z_STREAM_END) Ended = true;
    if (rc == Z_STREAM_END || rc == Z_OK) return;
    // Z_BUF_ERROR here means the input ran out before the zlib stream ended.
    if (rc == Z_BUF_ERROR) throw EDecompressionError("Compressed data ends too early");
    throw EDecompressionError(std::string("Compressed data is corrupt") + (Z.msg ? std::string(": ") + Z.msg : ""));
  }

  z_stream Z{};
  const uint8_t* In;
  size_t InLeft;
  TStream* Source = nullptr;
  std::vector<uint8_t> Chunk;  // the compressed bytes read last from Source
  // The most inflated bytes: Limit, and with StringsWiden the strings' bytes read so far.
  int64_t LimitNow() const { return StringsWiden ? SaturatedAdd(Limit, Granted) : Limit; }
  // Whether Total inflated bytes stay within LimitNow and, with StringsWiden, the strings
  // among them (the lesser of Total and Granted) within StringsFloor or, from a larger
  // file, 64 times the compressed bytes read so far: more than text, names and pictures
  // pack into, so that a small file cannot unfold into gigabytes of one string.
  bool Within(int64_t Total) const {
    // For example, 1 MiB read compressed gives room for 64 MiB of strings, or StringsFloor if that
    // is larger. With 100 MiB granted and 80 MiB inflated, 80 MiB is checked and fails.
    if (Total > LimitNow()) return false;
    if (!StringsWiden) return true;
    constexpr int64_t kPlainRatio = 64;
    const auto in = static_cast<int64_t>(Z.total_in);
    const int64_t room = std::max(StringsFloor, in > INT64_MAX / kPlainRatio ? INT64_MAX : in * kPlainRatio);
    return std::min(Granted, Total) <= room;
  }
  // Whether Need bytes past Base may still be inflated, before they are.
  bool Allows(int64_t Base, size_t Need) const {
    // Granted grows only with StringsWiden, so otherwise this tests against Limit alone.
    return static_cast<uint64_t>(Base) + Need <= static_cast<uint64_t>(SaturatedAdd(Limit, Granted));
  }
  static int64_t SaturatedAdd(int64_t A, int64_t B) { return B > INT64_MAX - A ? INT64_MAX : A + B; }

  bool Ended = false;
  // Narrowed by the MaxSize given to ReadInflating.
  int64_t Limit = TMemoryDataPacker::MaxInflatedSize;
  bool StringsWiden = false;
  int64_t StringsFloor = TCustomDataPacker::StringsFloor;
  int64_t Granted = 0;  // the bytes of the strings read so far
};

// --- TCustomDataPacker ---

TCustomDataPacker::TCustomDataPacker() { throw EPackerError("Do not instatiate this class directly"); }

// FMemoryStream is set only when the stream is a TMemoryStream; it selects the in-place write and
// read paths.
TCustomDataPacker::TCustomDataPacker(std::unique_ptr<TStream> Stream)
    : FStream(std::move(Stream)), FMemoryStream(dynamic_cast<TMemoryStream*>(FStream.get())) {}

TCustomDataPacker::~TCustomDataPacker() = default;

// The header, lower-cased name, parameters and data length of an entry, checked.
class TCustomDataPacker::THeadToWrite {
 public:
  THeadToWrite(std::string_view Name, std::string_view Params, size_t Size) : FName(Name), FParams(Params), FSize(Size) {
    if (Name.size() > MaxNameLength)
      throw EPackerError("TCustomDataPacker: Name length exceeds " + std::to_string(MaxNameLength) + " chars");
    if (Params.size() > MaxParamsLength)
      throw EPackerError("TCustomDataPacker: Parameters length exceeds " + std::to_string(MaxParamsLength) +
                         " bytes");
    if (Size > UINT32_MAX)
      throw EPackerError("TCustomDataPacker: Data length exceeds " + std::to_string(UINT32_MAX) + " bytes");
    // For example, name "abc", no parameters and 300 data bytes give header 0x43 and a head of 1 +
    // 3 + 2 = 6 bytes.
    FHeader = static_cast<uint8_t>(Name.size());
    if (!Params.empty()) FHeader |= kParamsBit;
    if (Size > 255) FHeader |= kWordLengthBit;
    if (Size > 65535) FHeader |= kLongLengthBit;
  }

  size_t Size() const {
    return 1 + FName.size() + (FParams.empty() ? 0 : 2 + FParams.size()) + static_cast<size_t>(LengthWidth(FHeader));
  }

  // Puts the head at Out and returns where the data goes.
  unsigned char* Put(unsigned char* Out) const {
    *Out++ = FHeader;
    // Only ASCII A to Z are lower-cased; other bytes, UTF-8 included, are copied as they are.
    for (const char c : FName) *Out++ = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!FParams.empty()) {
      Out += PutLE(Out, FParams.size(), 2);
      std::memcpy(Out, FParams.data(), FParams.size());
      Out += FParams.size();
    }
    return Out + PutLE(Out, FSize, LengthWidth(FHeader));
  }

 private:
  // These are views, so a THeadToWrite must not outlive the strings it was made from.
  std::string_view FName, FParams;
  size_t FSize;
  uint8_t FHeader = 0;
};

// Keeps the same state that ReadHead sets from a header: whether there were parameters, and the
// data length's width as 0, 1 or 2 for 1, 2 or 4 bytes.
void TCustomDataPacker::Written(std::string_view Params, size_t Size) {
  FHasParams = !Params.empty();
  FLengthSize = Size > 65535 ? 2 : Size > 255 ? 1 : 0;
}

unsigned char* TCustomDataPacker::ExtendByEntry(std::string_view Name, std::string_view Params, size_t Size) {
  const THeadToWrite head(Name, Params, Size);
  // Room for head and data is made in one Extend. The head is written there, and the caller fills
  // the Size bytes that follow.
  unsigned char* data = head.Put(FMemoryStream->Extend(head.Size() + Size));
  Written(Params, Size);
  return data;
}

void TCustomDataPacker::WriteAnyEntry(std::string_view Name, std::string_view Params, const void* Data, size_t Size) {
  if (FMemoryStream) {
    const auto from = reinterpret_cast<uintptr_t>(Data);
    const auto start = reinterpret_cast<uintptr_t>(FMemoryStream->Memory());
    // Whether Data points into this stream's own memory is decided before Extend, which may
    // reallocate that memory; the offset is then applied to the new memory.
    const bool own = Size && start && from >= start && from < start + static_cast<size_t>(FMemoryStream->Size());
    unsigned char* out = ExtendByEntry(Name, Params, Size);
    // Data taken from this very stream has moved with it when the stream grew.
    if (own) Data = FMemoryStream->Memory() + (from - start);
    if (Size) std::memcpy(out, Data, Size);
    return;
  }
  const THeadToWrite head(Name, Params, Size);
  std::vector<unsigned char> bytes(head.Size());
  head.Put(bytes.data());
  // Other streams get the entry appended at the end. If either write fails, the stream is cut back
  // to its old size, a failure of that cut is ignored, and the first error is rethrown.
  const int64_t oldSize = FStream->Seek(0, TSeekOrigin::soEnd);
  try {
    FStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    FStream->WriteBuffer(Data, static_cast<int64_t>(Size));
  } catch (...) {
    try {
      FStream->SetSize(oldSize);
    } catch (...) {
    }
    throw;
  }
  Written(Params, Size);
}

void TCustomDataPacker::WriteUtf8String(std::u16string_view Value, std::string_view Name, std::string_view Params) {
  if (!FMemoryStream) {
    const AnsiString text = WideToUtf8(Value);
    WriteAnyEntry(Name, Params, text.data(), text.size());
    return;
  }
  // In memory, the UTF-8 is encoded straight into the entry's room, sized beforehand by
  // Utf8Length.
  PutUtf8(reinterpret_cast<char*>(ExtendByEntry(Name, Params, Utf8Length(Value))), Value);
}

void TCustomDataPacker::WriteBoolean(bool Value, std::string_view Name, std::string_view Params) {
  WriteByte(Value ? 1 : 0, Name, Params);
}

void TCustomDataPacker::WriteDouble(std::string_view Name, std::string_view Params, double Value) {
  // Stores the double's bits as 8 little-endian bytes, which ReadDouble turns back into the value.
  uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  unsigned char data[8];
  WriteEntry(Name, Params, data, PutLE(data, bits, 8));
}

void TCustomDataPacker::WriteStream(TMemoryStream& Source, std::string_view Name, std::string_view Params) {
  Source.SetPosition(0);
  // An empty source writes no entry at all, so a later read by this name will not find it.
  if (Source.Size() == 0) return;
  WriteEntry(Name, Params, Source.Memory(), static_cast<size_t>(Source.Size()));
}

void TCustomDataPacker::WriteStreamCopy(TStream& Source, std::string_view Name, std::string_view Params) {
  TMemoryStream copy;
  // The whole source is copied to memory first so that WriteStream can hand over one contiguous
  // block.
  copy.CopyFrom(Source, 0);
  WriteStream(copy, Name, Params);
}

void TCustomDataPacker::WriteBuffer(const void* Buffer, size_t Size, std::string_view Name, std::string_view Params) {
  WriteEntry(Name, Params, Buffer, Size);
}

// --- reading ---

// Inflated bytes are taken this many at least at a time while reading inflates.
constexpr size_t kWindowPiece = size_t{256} << 10;

// Makes sure Need unread bytes are in the memory stream while inflating; FMemoryStream and
// FInflater must both be set. It returns false only once the zlib stream has ended short of Need.
bool TCustomDataPacker::Refill(size_t Need) {
  TMemoryStream& m = *FMemoryStream;
  if (m.Left() >= Need) return true;
  TInflater& z = *FInflater;
  if (z.Ended) return false;
  // What was read goes; what is left moves to the front for more to follow it.
  const auto at = static_cast<size_t>(std::min<int64_t>(m.Offset(), m.Size()));
  if (at > 0) {
    const size_t left = m.Left();
    if (left) std::memmove(m.Memory(), m.Memory() + at, left);
    // FBase counts the inflated bytes dropped from the front, so FBase plus a position in the
    // window is a position in the whole inflated data.
    FBase += static_cast<int64_t>(at);
    m.SetSize(static_cast<int64_t>(left));
    m.SetPosition(0);
  }
  // An entry that says it is longer than the stream may be is not made room for.
  if (!z.Allows(FBase, Need))
    throw EInflatedTooLarge("Decompressed data exceeds " + std::to_string(z.LimitNow()) + " bytes");
  // At least 256 KiB are inflated at once, each step asking for what is still missing but no less
  // than 4096. With 3 bytes left and Need 10, the window is filled to 256 KiB unread or to the end
  // of the data.
  const size_t want = std::max(Need, kWindowPiece);
  while (m.Left() < want && !z.Ended) z.Step(m, std::max<size_t>(want - m.Left(), 4096), FBase + m.Size());
  return m.Left() >= Need;
}

// A non-positive count always counts as available. While inflating, asking may itself inflate
// more.
bool TCustomDataPacker::HasBytes(int64_t Count) {
  if (Count <= 0) return true;
  if (FMemoryStream && FInflater) return Refill(static_cast<size_t>(Count));
  return Remaining() >= Count;
}

// The memory stream, which must exist, is emptied and becomes the window of inflated bytes; reads
// then draw from it through Refill.
void TCustomDataPacker::ReadInflating(TStream& Packed, int64_t MaxSize, bool StringsWiden, int64_t StringsFloor) {
  FInflater = std::make_unique<TInflater>(Packed);
  FInflater->Limit = std::min(FInflater->Limit, MaxSize);
  FInflater->StringsWiden = StringsWiden;
  FInflater->StringsFloor = StringsFloor;
  FBase = 0;
  FMemoryStream->SetSize(0);
}

// The buffer is read in place while inflating, so it must stay alive until FinishInflating.
// Strings do not widen the limit here.
void TCustomDataPacker::ReadInflating(const uint8_t* Packed, size_t Size, int64_t MaxSize) {
  FInflater = std::make_unique<TInflater>(Packed, Size);
  FInflater->Limit = std::min(FInflater->Limit, MaxSize);
  FBase = 0;
  FMemoryStream->SetSize(0);
}

// Lets a string entry's length raise the limit. With StringsWiden off, Granted stays 0.
void TCustomDataPacker::WidenInflateLimit(int64_t Bytes) {
  if (!FInflater || !FInflater->StringsWiden || Bytes <= 0) return;
  FInflater->Granted = TInflater::SaturatedAdd(FInflater->Granted, Bytes);
}

void TCustomDataPacker::FinishInflating() {
  // The guard resets the inflater, FBase and the window even when a step throws.
  const auto done = ScopeExit([this] {
    FInflater.reset();
    FBase = 0;
    FMemoryStream->Clear();
  });
  if (!FInflater) return;
  TMemoryStream& m = *FMemoryStream;
  // The rest is inflated and dropped piece by piece, with FBase keeping the total, so corrupt or
  // oversized data after the last read still raises.
  while (!FInflater->Ended) {
    FBase += m.Size();
    m.SetSize(0);
    FInflater->Step(m, kWindowPiece, FBase);
  }
}

// While inflating, this counts only bytes already inflated. For other streams it is size minus
// position, never below 0.
int64_t TCustomDataPacker::Remaining() {
  if (FMemoryStream) return static_cast<int64_t>(FMemoryStream->Left());
  const int64_t left = FStream->Size() - FStream->Position();
  return left > 0 ? left : 0;
}

void TCustomDataPacker::Take(void* Buffer, size_t Size) {
  if (FMemoryStream) {
    // If TakeInPlace cannot give Size bytes, the window is refilled once and the take tried again;
    // if it is still short, the entry is cut off.
    const uint8_t* p = FMemoryStream->TakeInPlace(Size);
    if (!p && FInflater && Refill(Size)) p = FMemoryStream->TakeInPlace(Size);
    if (!p) throw EPackerError(kTruncated);
    if (Size) std::memcpy(Buffer, p, Size);
    return;
  }
  // Checked first so that a short stream raises the packer's own error.
  if (static_cast<uint64_t>(Remaining()) < Size) throw EPackerError(kTruncated);
  FStream->ReadBuffer(Buffer, static_cast<int64_t>(Size));
}

// Reads the next entry. From memory, the view points into the stream's memory and is valid only
// until that memory next changes. Otherwise it views FViewed, which the next call overwrites.
std::string_view TCustomDataPacker::ReadAnyStringView() {
  const uint32_t length = BeginRead({}, nullptr, true);
  if (FMemoryStream) return {reinterpret_cast<const char*>(FMemoryStream->TakeInPlace(length)), length};
  FViewed.resize(length);
  Take(FViewed.data(), length);
  return FViewed;
}

TCustomDataPacker::EntryHead TCustomDataPacker::ReadHead() {
  EntryHead head;
  Take(&head.Header, 1);
  // Sets the same state Written keeps, now for the entry just read; the name is 0 to 31 bytes
  // long.
  FHasParams = (head.Header & kParamsBit) != 0;
  FLengthSize = (head.Header & kLongLengthBit) ? 2 : (head.Header & kWordLengthBit) ? 1 : 0;
  head.Name.resize(head.Header & kNameMask);
  Take(head.Name.data(), head.Name.size());
  return head;
}

AnsiString TCustomDataPacker::ReadParams(uint8_t Header) {
  if (!(Header & kParamsBit)) return {};
  unsigned char len[2];
  Take(len, 2);
  const auto size = static_cast<size_t>(GetLE(len, 2));
  // The length is checked before allocating, so a length beyond the stream fails before the string
  // is made.
  if (!HasBytes(static_cast<int64_t>(size)))
    throw EPackerError("TCustomDataPacker: Parameters of " + std::to_string(size) + " bytes run past the end of the stream");
  AnsiString params(size, '\0');
  Take(params.data(), size);
  return params;
}

uint32_t TCustomDataPacker::ReadDataLength(uint8_t Header, bool Widens) {
  unsigned char len[4];
  const int width = LengthWidth(Header);
  Take(len, static_cast<size_t>(width));
  const auto size = static_cast<uint32_t>(GetLE(len, width));
  // A string entry first adds its length to the allowance, so HasBytes may inflate past Limit for
  // it, kept within Within's ratio to the compressed size.
  if (Widens) WidenInflateLimit(size);
  if (!HasBytes(static_cast<int64_t>(size)))
    throw EPackerError("TCustomDataPacker: Entry data of " + std::to_string(size) + " bytes runs past the end of the stream");
  return size;
}

// Moves the raw stream past the parameters and the data; ReadDataLength checks the data length
// against the bytes left.
void TCustomDataPacker::SkipEntryRest(uint8_t Header) {
  if (Header & kParamsBit) {
    unsigned char len[2];
    Take(len, 2);
    const auto size = static_cast<int64_t>(GetLE(len, 2));
    if (Remaining() < size)
      throw EPackerError("TCustomDataPacker: Parameters of " + std::to_string(size) + " bytes run past the end of the stream");
    FStream->Seek(size, TSeekOrigin::soCurrent);
  }
  FStream->Seek(ReadDataLength(Header), TSeekOrigin::soCurrent);
}

// Compares exact bytes from the current position to the end, so LowerName must be lower-case like
// the stored names. On a match, the position is just after the name.
bool TCustomDataPacker::ScanFor(const AnsiString& LowerName, uint8_t& Header) {
  while (FStream->Position() < FStream->Size()) {
    const EntryHead head = ReadHead();
    if (head.Name == LowerName) {
      Header = head.Header;
      return true;
    }
    SkipEntryRest(head.Header);
  }
  return false;
}

// A search from the middle first scans to the end, then rescans from the start. With entries a, b,
// c and the position after b, a search for a passes c, rewinds and finds a. Errors in the second
// scan are not caught.
bool TCustomDataPacker::Find(const AnsiString& LowerName, uint8_t& Header) {
  if (FStream->Position() == FStream->Size()) FStream->SetPosition(0);
  if (FStream->Position() == 0) return ScanFor(LowerName, Header);
  // The position may lie inside an entry (FindEntry stops after a name): what a scan from
  // there trips over is not an error as long as the scan of the whole stream finds nothing wrong.
  try {
    if (ScanFor(LowerName, Header)) return true;
  } catch (const EPackerError&) {
  }
  FStream->SetPosition(0);
  return ScanFor(LowerName, Header);
}

int64_t TCustomDataPacker::FindEntry(const AnsiString& Name) {
  uint8_t header = 0;
  // On a match, returns the position just after the name, before the parameters and length;
  // otherwise returns the stream's size.
  if (Find(LowerAscii(Name), header)) return FStream->Position();
  return FStream->Size();
}

uint32_t TCustomDataPacker::BeginRead(const AnsiString& Name, AnsiString* Params, bool Widens) {
  uint8_t header = 0;
  // An empty name reads the next entry in turn rather than searching.
  if (Name.empty()) {
    // Reading on past the last entry is an error: starting again at the first entry would
    // hand a loader data of the wrong field.
    if (AtEnd())
      throw EPackerError("TCustomDataPacker: No entry left to read at the end of the stream");
    header = ReadHead().Header;
  } else if (!Find(LowerAscii(Name), header)) {
    throw EPackerError("TCustomDataPacker: Name " + Name + " not found");
  }
  AnsiString params = ReadParams(header);
  if (Params) *Params = std::move(params);
  // The position is then at the data, and the returned length has been checked to be available.
  return ReadDataLength(header, Widens);
}

uint64_t TCustomDataPacker::ReadFixed(size_t Size, const char* TypeName, const AnsiString& Name, AnsiString* Params) {
  // The entry must hold exactly Size bytes, at most 8; a longer or shorter entry is a type
  // mismatch.
  if (BeginRead(Name, Params) != Size) throw EPackerError(std::string("TCustomDataPacker: ") + TypeName + " expected");
  unsigned char bytes[8];
  Take(bytes, Size);
  return GetLE(bytes, static_cast<int>(Size));
}

AnsiString TCustomDataPacker::ReadString(const AnsiString& Name, AnsiString* Params) {
  const uint32_t length = BeginRead(Name, Params, true);
  if (FMemoryStream) return AnsiString(reinterpret_cast<const char*>(FMemoryStream->TakeInPlace(length)), length);
  AnsiString value(length, '\0');
  Take(value.data(), value.size());
  return value;
}

int32_t TCustomDataPacker::ReadInteger(const AnsiString& Name, AnsiString* Params) {
  // Four little-endian bytes read as two's complement: FF FF FF FF gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(ReadFixed(4, "Integer", Name, Params)));
}

uint8_t TCustomDataPacker::ReadByte(const AnsiString& Name, AnsiString* Params) {
  return static_cast<uint8_t>(ReadFixed(1, "Byte", Name, Params));
}

bool TCustomDataPacker::ReadBoolean(const AnsiString& Name, AnsiString* Params) {
  // Any nonzero byte reads as true.
  return ReadFixed(1, "Boolean", Name, Params) != 0;
}

double TCustomDataPacker::ReadDouble(const AnsiString& Name, AnsiString* Params) {
  const uint64_t bits = ReadFixed(8, "Double", Name, Params);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int64_t TCustomDataPacker::ReadStream(TMemoryStream& Target, const AnsiString& Name, AnsiString* Params) {
  // Target is resized to the entry and left at position 0; its old content is replaced.
  const uint32_t length = BeginRead(Name, Params, true);
  Target.SetPosition(0);
  Target.SetSize(length);
  Take(Target.Memory(), length);
  Target.SetPosition(0);
  return length;
}

size_t TCustomDataPacker::ReadBuffer(void* Buffer, size_t Size, const AnsiString& Name, AnsiString* Params) {
  // Unlike strings and streams, buffers do not widen the inflate limit, and the entry must match
  // Size exactly.
  const uint32_t length = BeginRead(Name, Params);
  if (length != Size)
    throw EPackerError("TCustomDataPacker: Buffer of " + std::to_string(Size) + " bytes expected, the entry holds " +
                       std::to_string(length));
  Take(Buffer, Size);
  return Size;
}

int TCustomDataPacker::EntryCount() {
  // Walks the entries from the start and restores the position afterwards, also when a cut-off
  // entry throws.
  const auto keep = KeepPosition(*FStream);
  FStream->SetPosition(0);
  int count = 0;
  while (FStream->Position() < FStream->Size()) {
    SkipEntryRest(ReadHead().Header);
    ++count;
  }
  return count;
}

AnsiString TCustomDataPacker::EntryName(int Index) {
  // Names are returned as stored, in lower case. An index past the last entry gives an empty name.
  if (Index < 0) return {};
  const auto keep = KeepPosition(*FStream);
  FStream->SetPosition(0);
  for (int i = 0; FStream->Position() < FStream->Size(); ++i) {
    EntryHead head = ReadHead();
    if (i == Index) return std::move(head.Name);
    SkipEntryRest(head.Header);
  }
  return {};
}

// --- TMemoryDataPacker ---

TMemoryDataPacker::TMemoryDataPacker() : TMemoryDataPacker(DefaultCompressThreshold) {}

TMemoryDataPacker::TMemoryDataPacker(int32_t Threshold)
    : TCustomDataPacker(std::make_unique<TMemoryStream>()),
      CompressThreshold(Threshold),
      FMemory(static_cast<TMemoryStream*>(&TCustomDataPacker::Stream())) {}

bool TMemoryDataPacker::Compress() {
  TMemoryStream& m = *FMemory;
  m.SetPosition(0);
  // Content of at most CompressThreshold bytes stays plain and false is returned; one byte more is
  // compressed.
  if (m.Size() <= CompressThreshold) return false;
  // compressBound gives the worst case; compress2 then sets packedSize to the bytes it wrote.
  uLongf packedSize = compressBound(static_cast<uLong>(m.Size()));
  // Room for the worst case, of which only the pages deflate writes are ever touched.
  TMemoryStream packed;
  if (compress2(packed.Extend(packedSize), &packedSize, m.Memory(), static_cast<uLong>(m.Size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EStreamError("Compression failed");
  // The stream keeps its memory for the next content written into it.
  m.SetSize(0);
  m.WriteBuffer(packed.Memory(), static_cast<int64_t>(packedSize));
  m.SetPosition(0);
  return true;
}

bool TMemoryDataPacker::IsCompressed() {
  TMemoryStream& m = *FMemory;
  m.SetPosition(0);
  // Also moves the position to 0.
  return IsZlib(m.Memory(), static_cast<size_t>(m.Size()));
}

void TMemoryDataPacker::Decompress() {
  if (!IsCompressed()) return;
  TMemoryStream& m = *FMemory;
  // Inflation is limited by the default MaxInflatedSize. Swap puts the inflated bytes in place of
  // the packed ones.
  TInflater z(m.Memory(), static_cast<size_t>(m.Size()));
  constexpr size_t kPiece = 4096;
  // Inflated straight into the memory that becomes the content.
  TMemoryStream out;
  while (!z.Ended) z.Step(out, kPiece, out.Size());
  m.Swap(out);
  m.SetPosition(0);
}

// --- TPackedWriter ---

struct TPackedWriter::TDeflater {
  // The level and parameters compress2 uses, so the bytes are Compress's.
  TDeflater() {
    if (deflateInit(&Z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EStreamError("Compression failed");
  }
  ~TDeflater() { deflateEnd(&Z); }
  z_stream Z{};
  std::vector<uint8_t> Out = std::vector<uint8_t>(256 << 10);
};

TPackedWriter::TPackedWriter(TStream& Target, int32_t Threshold)
    : FTarget(Target), FThreshold(static_cast<size_t>(std::max(Threshold, 0))) {}

TPackedWriter::~TPackedWriter() = default;

void TPackedWriter::Write(const uint8_t* Data, size_t Size) {
  if (FDeflater) return Deflate(Data, Size, false);
  // Bytes are held while the total stays within the threshold. The write that would pass it starts
  // the deflater and feeds it the held bytes, then its own. With threshold 100, writes of 60 and
  // 30 are held, and a write of 20 deflates all 110.
  if (FHead.size() + Size <= FThreshold) {
    FHead.insert(FHead.end(), Data, Data + Size);
    return;
  }
  FDeflater = std::make_unique<TDeflater>();
  Deflate(FHead.data(), FHead.size(), false);
  // Frees the held bytes' memory.
  FHead = {};
  Deflate(Data, Size, false);
}

// Must be called last. It finishes the zlib stream, or writes the held bytes plain, which matches
// Compress leaving content within its threshold uncompressed.
void TPackedWriter::Finish() {
  if (FDeflater)
    Deflate(nullptr, 0, true);
  else if (!FHead.empty())
    FTarget.WriteBuffer(FHead.data(), static_cast<int64_t>(FHead.size()));
}

void TPackedWriter::Deflate(const uint8_t* Data, size_t Size, bool Last) {
  z_stream& z = FDeflater->Z;
  std::vector<uint8_t>& out = FDeflater->Out;
  do {
    // avail_in is a uInt, so input is handed over in pieces of at most UINT_MAX; only the last
    // piece gets Z_FINISH.
    const size_t take = std::min<size_t>(Size, UINT_MAX);
    z.next_in = const_cast<Bytef*>(Data);
    z.avail_in = static_cast<uInt>(take);
    Data += take;
    Size -= take;
    const int flush = Last && Size == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // Output is drained while deflate fills the whole buffer, since more may be pending; when
    // finishing, it is drained until Z_STREAM_END.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw EStreamError("Compression failed");
      FTarget.WriteBuffer(out.data(), static_cast<int64_t>(out.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  } while (Size > 0);
}

// --- TFileDataPacker ---

TFileDataPacker::TFileDataPacker(const AnsiString& FileName, TFileMode Mode)
    : TCustomDataPacker(std::make_unique<TFileStream>(FileName, Mode)) {}

}  // namespace zirk
