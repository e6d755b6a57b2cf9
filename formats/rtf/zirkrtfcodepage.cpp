#include "formats/rtf/zirkrtfcodepage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace zirk {

int32_t CodePageOfCharset(int32_t Charset) {
  switch (Charset) {
    case 0: return CodePageWindowsLatin;
    case 77: return CodePageMacRoman;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// The code pages RTF writers name (a fixed set: a file may name another in every font).
bool IsWindowsCodePage(int32_t CodePage) {
  switch (CodePage) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861: case 862:
    case 863: case 864: case 865: case 866: case 869: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258: case 1361:
    case CodePageUtf8:
      return true;
    default:
      return false;
  }
}

}  // namespace

TRTFCodePages::~TRTFCodePages() {
  for (auto& [page, converter] : FConverters)
    if (converter) iconv_close(static_cast<iconv_t>(converter));
}

void* TRTFCodePages::Converter(int32_t CodePage) {
  const auto found = FConverters.find(CodePage);
  if (found != FConverters.end()) return found->second;
  void* converter = nullptr;
  if (IsWindowsCodePage(CodePage)) {
    const std::string name = CodePage == CodePageUtf8 ? "UTF-8" : "CP" + std::to_string(CodePage);
    const iconv_t c = iconv_open("UTF-16LE", name.c_str());
    if (c != NoConverter) converter = c;
  }
  FConverters.emplace(CodePage, converter);
  return converter;
}

int TRTFCodePages::Convert(void* Converter, const char* Bytes, size_t Count, WideString& Out) {
  const auto cd = static_cast<iconv_t>(Converter);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(Bytes);
  size_t inLeft = Count;
  char buffer[32];
  char* out = buffer;
  size_t outLeft = sizeof buffer;
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return errno == EINVAL ? 0 : -1;
  // Some converters hold a base letter back for a combining mark that may follow.
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return -1;
  for (const char* p = buffer; p + 1 < out; p += 2)
    Out += static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
  return 1;
}

bool TRTFCodePages::Decode(int32_t CodePage, uint8_t Byte, WideString& Out) {
  if (!FLead.empty()) {
    FLead += static_cast<char>(Byte);
    void* converter = Converter(FLeadPage);
    const int done = converter ? Convert(converter, FLead.data(), FLead.size(), Out) : -1;
    if (done == 0 && FLead.size() < MaxSequence) return true;
    FLead.clear();
    if (done == 1) return true;
    Out += u'\uFFFD';
    // The byte after a broken lead byte is read on its own.
    if (Byte < 0x80) {
      Out += static_cast<char16_t>(Byte);
      return true;
    }
  }
  void* converter = Converter(CodePage);
  if (!converter) return false;
  const char one = static_cast<char>(Byte);
  switch (Convert(converter, &one, 1, Out)) {
    case 1:
      break;
    case 0:
      FLead.assign(1, static_cast<char>(Byte));
      FLeadPage = CodePage;
      break;
    default:
      Out += u'\uFFFD';
      break;
  }
  return true;
}

void TRTFCodePages::EndLead(WideString& Out) {
  if (FLead.empty()) return;
  FLead.clear();
  Out += u'\uFFFD';
}

bool TRTFCodePages::DecodeAll(int32_t CodePage, std::string_view Bytes, WideString& Out) {
  if (!Converter(CodePage)) return false;
  std::string lead = std::move(FLead);
  const int32_t leadPage = FLeadPage;
  FLead.clear();
  for (const char c : Bytes) Decode(CodePage, static_cast<uint8_t>(c), Out);
  EndLead(Out);
  FLead = std::move(lead);
  FLeadPage = leadPage;
  return true;
}

}  // namespace zirk
