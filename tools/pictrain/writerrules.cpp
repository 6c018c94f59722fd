// Asking the module what a name's writer takes.
#include "writerrules.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// A 1 x 1 uncompressed frame of cBits with a (black) table as long as its
// depth indexes: the format a write of that depth would be given.
std::vector<BYTE> OnePixelFormat(int cBits) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(bih);
  bih.biWidth = 1;
  bih.biHeight = 1;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(cBits);
  bih.biCompression = BI_RGB;
  // One pixel's row pads to 4 bytes at every depth up to 32.
  bih.biSizeImage = 4;
  // At 8 bits this is 256 entries, so the buffer is 40 + 1024 bytes; above 8 bits it is the header
  // alone.
  bih.biClrUsed = cBits <= 8 ? 1u << cBits : 0;
  std::vector<BYTE> rgb(sizeof(bih) + 4 * std::size_t{bih.biClrUsed}, 0);
  std::memcpy(rgb.data(), &bih, sizeof(bih));
  return rgb;
}

// strnlen stops at the array's end should the text fill it without a terminator.
std::string ReasonOf(const PICTRAINWRITERINFO& info) { return std::string(info.szReason, strnlen(info.szReason, sizeof(info.szReason))); }

}  // namespace

std::string WriterRules::DepthsTaken() const {
  std::string str;
  for (const int c : kDibDepths)
    if (Takes(c)) str += (str.empty() ? "" : ", ") + std::to_string(c);
  // Only the last comma becomes "or": "1, 4, 8" reads "1, 4 or 8". A single depth or none has no
  // comma and stays as it is.
  const std::size_t ich = str.rfind(", ");
  if (ich != std::string::npos) str.replace(ich, 2, " or ");
  return str;
}

HRESULT AskWriterRules(IUnknown* punk, const std::string& strName, WriterRules* prules, std::string* pstrWhy) {
  IPictrainSequence* pseq = nullptr;
  HRESULT hr = punk->QueryInterface(IID_IPictrainSequence, reinterpret_cast<LPVOID*>(&pseq));
  if (FAILED(hr) || pseq == nullptr) {
    *pstrWhy = "the module does not say which writer a name gets";
    // A success code with a null pointer must still come back as a failure, or the caller would
    // take *prules as filled.
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  PICTRAINWRITERINFO info{};
  info.cbSize = sizeof(info);
  hr = pseq->GetFrameWriter(strName.c_str(), &info);
  WriterRules rules;
  if (SUCCEEDED(hr)) {
    rules.strName.assign(info.szExtension, strnlen(info.szExtension, sizeof(info.szExtension)));
    rules.fccFormat = info.fccFormat;
    for (const int c : kDibDepths) {
      const std::vector<BYTE> rgbFormat = OnePixelFormat(c);
      // Only S_OK sets the bit. A refusal leaves hr alone, so the call can succeed with no depth
      // taken. The shifted 1 is 64 bits wide because depth 32 needs bit 32.
      if (pseq->CheckFrameWriter(strName.c_str(), rgbFormat.data(), static_cast<LONG>(rgbFormat.size()), nullptr) == S_OK)
        rules.fDepths |= std::uint64_t{1} << c;
    }
  } else {
    *pstrWhy = ReasonOf(info);
  }
  pseq->Release();
  // On failure the caller's rules keep their old contents.
  if (SUCCEEDED(hr)) *prules = rules;
  return hr;
}

WriterRules UncompressedRules() {
  WriterRules rules;
  rules.strName = "uncompressed";
  for (const int c : {1, 4, 8, 24, 32}) rules.fDepths |= std::uint64_t{1} << c;
  return rules;
}
