/*
 * Keeps a fixed table of named character references and converts text to and from them. The
 * constructor fills the table from kEntities through Add. DecodeEntities turns UTF-8 into UTF-16
 * and, only when an "&" is present, passes it to DecodeEntitiesInPlace, which tries each "&name;"
 * against the table by FindName and then as a numeric reference. EncodeEntities goes the other
 * way, writing "&name;" for each character FindCode finds, and records in AmpersandKept and
 * MarkupKept whether any "&" or "<"/">" was passed through. Both lookups scan the first Count
 * entries in order, so the first entry added with a name or code wins.
 */
#include "formats/html/htmlent.h"

#include "model/base/zirkutf.h"

namespace zirk {

namespace {

// One row of the built-in table: the name with its case significant ("Auml" and "auml" are
// different rows) and its code point.
struct EntityDef {
  const char* Name;
  uint16_t Code;
};

const EntityDef kEntities[] = {
    {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"nbsp", 160}, {"iexcl", 161}, {"cent", 162},
    {"pound", 163}, {"curren", 164}, {"yen", 165}, {"brvbar", 166}, {"sect", 167}, {"uml", 168},
    {"copy", 169}, {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174},
    {"macr", 175}, {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179}, {"acute", 180},
    {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184}, {"sup1", 185}, {"ordm", 186},
    {"raquo", 187}, {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191},
    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194}, {"Atilde", 195}, {"Auml", 196}, {"Aring", 197},
    {"AElig", 198}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203},
    {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214}, {"times", 215},
    {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219}, {"Uuml", 220},
    {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224}, {"aacute", 225},
    {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229}, {"aelig", 230}, {"ccedil", 231},
    {"egrave", 232}, {"eacute", 233}, {"ecirc", 234}, {"euml", 235}, {"igrave", 236},
    {"iacute", 237}, {"icirc", 238}, {"iuml", 239}, {"eth", 240}, {"ntilde", 241}, {"ograve", 242},
    {"oacute", 243}, {"ocirc", 244}, {"otilde", 245}, {"ouml", 246}, {"divide", 247},
    {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251}, {"uuml", 252},
    {"yacute", 253}, {"thorn", 254}, {"yuml", 255}, {"OElig", 338}, {"oelig", 339}, {"Scaron", 352},
    {"scaron", 353}, {"Yuml", 376}, {"fnof", 402}, {"circ", 710}, {"tilde", 732}, {"Alpha", 913},
    {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917}, {"Zeta", 918}, {"Eta", 919},
    {"Theta", 920}, {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Nu", 925},
    {"Xi", 926}, {"Omicron", 927}, {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932},
    {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937}, {"alpha", 945},
    {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949}, {"zeta", 950}, {"eta", 951},
    {"theta", 952}, {"iota", 953}, {"kappa", 954}, {"lambda", 955}, {"mu", 956}, {"nu", 957},
    {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963},
    {"tau", 964}, {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"ensp", 8194}, {"emsp", 8195},
    {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226},
    {"hellip", 8230}, {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249},
    {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260}, {"euro", 8364}, {"image", 8465},
    {"weierp", 8472}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501}, {"larr", 8592},
    {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656},
    {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706},
    {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745},
    {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776},
    {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835},
    {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824},
    {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830}
};

// Fill adds every row, so this count must stay below Capacity (253) for the constructor not to
// raise; one free slot is left for Add.
static_assert(sizeof(kEntities) / sizeof(kEntities[0]) == 252);

// Code points 0x80-0x9F in numeric references mean windows-1252, as browsers read them.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code point of "#65" or "#x41" (the text between "&" and ";"); -1 when it is no
// numeric reference.
int32_t NumericCode(std::u16string_view name) {
  // A name that does not start with "#", or "#" alone, is no numeric reference; "#x" alone is
  // refused at the next check because no digit follows.
  if (name.size() < 2 || name[0] != u'#') return -1;
  size_t i = 1;
  int base = 10;
  if (name[1] == u'x' || name[1] == u'X') {
    base = 16;
    ++i;
  }
  if (i >= name.size()) return -1;
  uint64_t v = 0;  // at most 9 digits fit in a name, so no overflow
  for (; i < name.size(); ++i) {
    const char16_t c = name[i];
    int d;
    // Any other character rejects the whole reference, e.g. "#12a" or "#x1g". Example: "#x41"
    // reads base 16, digits 4 and 1, giving 65.
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return -1;
    v = v * base + d;
  }
  // Zero becomes U+FFFD; a value from 0x80 to 0x9F is replaced by its row in kWindows1252High,
  // e.g. "#128" takes row 0.
  if (v == 0) v = 0xFFFD;
  else if (v >= 0x80 && v <= 0x9F) v = kWindows1252High[v - 0x80];
  // Whatever IsScalarValue refuses also becomes U+FFFD, so a well-formed numeric reference never
  // yields -1.
  if (!IsScalarValue(v)) v = 0xFFFD;
  return static_cast<int32_t>(v);
}

}  // namespace

// A new object already holds all 252 references.
THTMLEntities::THTMLEntities() { Fill(); }

void THTMLEntities::Fill() {
  for (const auto& e : kEntities) Add(e.Name, e.Code);
}

// Names are cut to MaxNameLength characters. There is no duplicate check; a later row with an
// existing name is never returned by FindName. When full it raises before changing anything.
void THTMLEntities::Add(const AnsiString& Name, uint16_t Code) {
  if (Count >= Capacity) throw Exception("The character reference table is full");
  Entries[Count].EntityName = Name.substr(0, MaxNameLength);
  Entries[Count].EntityCode = Code;
  ++Count;
}

// Exact and case-sensitive: each byte of the stored name is widened to one UTF-16 unit and
// compared, so "AMP" does not find "amp".
int THTMLEntities::FindName(std::u16string_view Name) const {
  for (int i = 0; i < Count; ++i) {
    const AnsiString& n = Entries[i].EntityName;
    if (n.size() != Name.size()) continue;
    size_t k = 0;
    while (k < n.size() && static_cast<unsigned char>(n[k]) == Name[k]) ++k;
    if (k == n.size()) return i;
  }
  return -1;
}

int THTMLEntities::FindCode(WideChar Code) const {
  for (int i = 0; i < Count; ++i)
    if (Entries[i].EntityCode == Code) return i;
  return -1;
}

WideString THTMLEntities::DecodeEntities(std::string_view S) const {
  WideString w;
  Utf8ToWideInto(S, w);
  // Most text holds no reference at all.
  if (S.find('&') != std::string_view::npos) DecodeEntitiesInPlace(w);
  return w;
}

void THTMLEntities::DecodeEntitiesInPlace(WideString& W) const {
  // A reference is never shorter than what it stands for, so the result is written over
  // the text behind the reading position; a reference is read before it is overwritten.
  const size_t none = WideString::npos;
  char16_t* w = W.data();
  // The write position; it never passes the read position i, because each reference is at least as
  // long as its output.
  size_t out = 0;
  // Copies a span of the input to the write position verbatim; move, not copy, because the two
  // ranges may overlap.
  const auto keep = [&](size_t From, size_t To) {
    std::char_traits<char16_t>::move(w + out, w + From, To - From);
    out += To - From;
  };
  size_t amp = none;  // position of the open reference's "&"
  const size_t n = W.size();
  for (size_t i = 0; i < n; ++i) {
    const WideChar c = w[i];
    // A second "&", or more than MaxNameLength + 1 units without ";": no reference after all.
    if (amp != none && (c == u'&' || i - amp - 1 >= MaxNameLength + 1)) {
      keep(amp, i);
      amp = none;
    }
    if (c == u'&') {
      amp = i;
    } else if (amp == none) {
      // Plain text outside a reference is copied one unit at a time.
      w[out++] = c;
    } else if (c == u';') {
      // The name still lies in unwritten text, since nothing has been written since the "&" was
      // read.
      const std::u16string_view name(w + amp + 1, i - amp - 1);
      const int e = FindName(name);
      // Table names hold no "#", so only a failed table lookup reaches NumericCode.
      const int32_t code = e >= 0 ? Entries[e].EntityCode : NumericCode(name);
      if (code < 0) {
        keep(amp, i + 1);  // unknown: kept as written
      } else {
        // out moves to the end of what PutUtf16 wrote, e.g. "&lt;" (4 units) becomes 1 unit.
        out = static_cast<size_t>(PutUtf16(w + out, static_cast<uint32_t>(code)) - w);
      }
      amp = none;
    }
  }
  // A reference left open at the end is kept as written, e.g. "a&amp" stays unchanged.
  if (amp != none) keep(amp, n);
  W.resize(out);
}

AnsiString THTMLEntities::EncodeEntities(const AnsiString& S, bool KeepMarkup, bool KeepAmpersands) {
  if (S.empty()) return {};
  AmpersandKept = false;
  MarkupKept = false;
  // True between a "<" and the next ">" when KeepMarkup is set; characters there are never
  // encoded.
  bool inMarkup = false;
  const WideString w = Utf8ToWide(S);
  // Collected as UTF-16 so that surrogate pairs stay joined in the UTF-8 result.
  WideString r;
  r.reserve(w.size() + w.size() / 4);
  for (const WideChar c : w) {
    // With KeepAmpersands an "&" is passed through even outside markup; without it, "&" is encoded
    // as "&amp;" like any other character with a row.
    if (KeepAmpersands && c == u'&') {
      AmpersandKept = true;
    } else if (KeepMarkup && (c == u'<' || c == u'>')) {
      // The bracket itself is pushed unchanged: "<" opens markup and ">" closes it.
      inMarkup = c == u'<';
      MarkupKept = true;
    } else if (!inMarkup) {
      // Looked up by single UTF-16 unit; every table code is below the surrogate range, so
      // characters above U+FFFF pass through unencoded.
      const int e = FindCode(c);
      if (e >= 0) {
        r.push_back(u'&');
        // The stored ASCII name is widened byte by byte.
        for (const char ch : Entries[e].EntityName) r.push_back(static_cast<unsigned char>(ch));
        r.push_back(u';');
        continue;
      }
    }
    r.push_back(c);
  }
  return WideToUtf8(r);
}

}  // namespace zirk
