// UTF-16 and UTF-8, by hand: the conversions are small, and written this way
// they are the same on every build.
#include "win32/utf.h"

namespace {

constexpr char32_t kchReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(char32_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

// The next code point of a UTF-16 string of cch units at *pich; an unpaired
// surrogate gives itself, for the caller to judge.
char32_t NextUTF16(const WCHAR* wsz, int cch, int* pich) {
  char32_t ch = wsz[(*pich)++];
  if (IsHighSurrogate(ch) && *pich < cch && IsLowSurrogate(wsz[*pich]))
    ch = 0x10000 + ((ch - 0xD800) << 10) + (static_cast<char32_t>(wsz[(*pich)++]) - 0xDC00);
  return ch;
}

// Encodes ch in UTF-8 at pb; the number of bytes (1 to 4).
int EncodeUTF8(char32_t ch, char* pb) {
  if (ch < 0x80) {
    pb[0] = static_cast<char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    pb[0] = static_cast<char>(0xC0 | (ch >> 6));
    pb[1] = static_cast<char>(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    pb[0] = static_cast<char>(0xE0 | (ch >> 12));
    pb[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    pb[2] = static_cast<char>(0x80 | (ch & 0x3F));
    return 3;
  }
  pb[0] = static_cast<char>(0xF0 | (ch >> 18));
  pb[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
  pb[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
  pb[3] = static_cast<char>(0x80 | (ch & 0x3F));
  return 4;
}

// Decodes one UTF-8 character of sz (cb bytes) at *pib. Returns false when
// the bytes or the string end inside the character; a malformed or overlong sequence, or
// an encoded surrogate, gives U+FFFD and consumes one byte.
bool DecodeUTF8(const char* sz, int cb, int* pib, char32_t* pch) {
  const auto b0 = static_cast<unsigned char>(sz[*pib]);
  int cbSeq;
  char32_t ch;
  char32_t chMin;
  if (b0 < 0x80) {
    (*pib)++;
    *pch = b0;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    cbSeq = 2, ch = b0 & 0x1F, chMin = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    cbSeq = 3, ch = b0 & 0x0F, chMin = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    cbSeq = 4, ch = b0 & 0x07, chMin = 0x10000;
  } else {
    (*pib)++;
    *pch = kchReplacement;
    return true;
  }
  for (int i = 1; i < cbSeq; i++) {
    // Cut off by the end of the field or of the string: a record string
    // is cut by bytes, so its last character may have lost its tail.
    if (*pib + i >= cb || sz[*pib + i] == '\0') return false;
    const auto b = static_cast<unsigned char>(sz[*pib + i]);
    if ((b & 0xC0) != 0x80) {
      (*pib)++;
      *pch = kchReplacement;
      return true;
    }
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < chMin || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    (*pib)++;
    *pch = kchReplacement;
    return true;
  }
  *pib += cbSeq;
  *pch = ch;
  return true;
}

}  // namespace

int WideLength(const WCHAR* wsz) {
  int cch = 0;
  while (wsz[cch] != 0) cch++;
  return cch;
}

bool NameToUTF8(LPCOLESTR wsz, char* szOut, int cbOut) {
  const int cch = WideLength(wsz);
  int ibOut = 0;
  for (int ich = 0; ich < cch;) {
    char32_t ch = NextUTF16(wsz, cch, &ich);
    if (IsHighSurrogate(ch) || IsLowSurrogate(ch)) return false;
    char rgb[4];
    int cb = EncodeUTF8(ch, rgb);
    if (ibOut + cb >= cbOut) return false;
    for (int i = 0; i < cb; i++) szOut[ibOut++] = rgb[i];
  }
  if (ibOut >= cbOut) return false;
  szOut[ibOut] = '\0';
  return true;
}

void RecordStringToUTF16(const char* sz, int cbIn, WCHAR* wszOut, int cchOut) {
  int ichOut = 0;
  for (int ib = 0; ib < cbIn && sz[ib] != '\0';) {
    char32_t ch;
    if (!DecodeUTF8(sz, cbIn, &ib, &ch)) break;
    const int cchUnits = ch >= 0x10000 ? 2 : 1;
    if (ichOut + cchUnits >= cchOut) break;
    if (cchUnits == 2) {
      wszOut[ichOut++] = static_cast<WCHAR>(0xD800 + ((ch - 0x10000) >> 10));
      wszOut[ichOut++] = static_cast<WCHAR>(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      wszOut[ichOut++] = static_cast<WCHAR>(ch);
    }
  }
  wszOut[ichOut] = 0;
}

void RecordStringToUTF8(const WCHAR* wsz, int cchIn, char* szOut, int cbOut) {
  int cch = 0;
  while (cch < cchIn && wsz[cch] != 0) cch++;
  int ibOut = 0;
  for (int ich = 0; ich < cch;) {
    char32_t ch = NextUTF16(wsz, cch, &ich);
    if (IsHighSurrogate(ch) || IsLowSurrogate(ch)) ch = kchReplacement;
    char rgb[4];
    int cb = EncodeUTF8(ch, rgb);
    if (ibOut + cb >= cbOut) break;
    for (int i = 0; i < cb; i++) szOut[ibOut++] = rgb[i];
  }
  szOut[ibOut] = '\0';
}
