// Record texts.
#include "records.h"

#include <cstdio>
#include <cstring>

#include "reasons.h"
#include "text.h"

namespace {
// Renders the file and stream records, and the way a sequence ended, as aligned text for people or
// as JSON for programs. Both forms share the small helpers for codes, rates and fixed-size name
// fields, so a value is derived in the same way in each. The text for a sequence's end also calls
// on ReadPathReason when the entry that stopped it exists but cannot be read.
std::string FourCCText(FOURCC fcc) {
  std::string str;
  for (int i = 0; i < 4; i++) {
    // The lowest byte comes first: 0x73646976 gives 76, 69, 64, 73, which reads "vids". Bytes
    // outside printable ASCII become dots, so the result is four characters long whatever the code
    // holds.
    const char ch = static_cast<char>((fcc >> (8 * i)) & 0xFF);
    str += (ch >= 0x20 && ch < 0x7F) ? ch : '.';
  }
  return str;
}

std::string Hex32(DWORD dw) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "0x%08X", static_cast<unsigned>(dw));
  return sz;
}

// A rate of 30000 over a scale of 1001 gives about 29.97. A zero scale gives 0 instead of a
// division by zero.
double Rate(DWORD dwRate, DWORD dwScale) { return dwScale != 0 ? static_cast<double>(dwRate) / dwScale : 0.0; }

// These strings are the "reason" values in the JSON, so changing one changes what its readers must
// match.
const char* SequenceEndReason(SequenceEnd::Reason reason) {
  switch (reason) {
    case SequenceEnd::kNoDigits: return "no digits";
    case SequenceEnd::kDigitLimit: return "digit limit";
    case SequenceEnd::kMissing: return "missing file";
  }
  return "";
}
}  // namespace

// strnlen stops at cch, so a field filled to its last byte without a terminator is not read past
// its end.
std::string FieldText(const char* sz, std::size_t cch) { return std::string(sz, strnlen(sz, cch)); }

std::string RecordsText(const AVIFILEINFO& fi, const AVISTREAMINFO& si) {
  char sz[1024];
  const RECT& rc = si.rcFrame;
  // The strings behind the c_str() calls are temporaries that live until this whole statement
  // ends, so they must stay inside the call. snprintf cuts the text at the buffer's size and still
  // terminates it.
  std::snprintf(sz, sizeof(sz),
                "file type    %s\n"
                "file length  %u\n"
                "file size    %u x %u\n"
                "file rate    %g fps (%u/%u)\n"
                "buffer size  %u bytes\n"
                "streams      %u\n"
                "caps         %s\n"
                "stream       %s\n"
                "stream type  %s\n"
                "stream flags %s%s\n"
                "stream rate  %g fps (%u/%u)\n"
                "frame rect   %d,%d,%d,%d\n",
                FieldText(fi.szFileType, sizeof(fi.szFileType)).c_str(), static_cast<unsigned>(fi.dwLength),
                static_cast<unsigned>(fi.dwWidth), static_cast<unsigned>(fi.dwHeight), Rate(fi.dwRate, fi.dwScale),
                static_cast<unsigned>(fi.dwRate), static_cast<unsigned>(fi.dwScale),
                static_cast<unsigned>(fi.dwSuggestedBufferSize), static_cast<unsigned>(fi.dwStreams),
                Hex32(fi.dwCaps).c_str(), FieldText(si.szName, sizeof(si.szName)).c_str(),
                FourCCText(si.fccType).c_str(), Hex32(si.dwFlags).c_str(),
                (si.dwFlags & AVISTREAMINFO_FORMATCHANGES) ? " (format changes)" : "", Rate(si.dwRate, si.dwScale),
                static_cast<unsigned>(si.dwRate), static_cast<unsigned>(si.dwScale), rc.left, rc.top, rc.right,
                rc.bottom);
  return sz;
}

// "rate" is the rounded quotient; "rate_numerator" and "scale" carry the exact fraction beside it.
nlohmann::json FileRecordJson(const AVIFILEINFO& fi) {
  return {{"frames", fi.dwLength},
          {"width", fi.dwWidth},
          {"height", fi.dwHeight},
          {"rate", Rate(fi.dwRate, fi.dwScale)},
          {"scale", fi.dwScale},
          {"rate_numerator", fi.dwRate},
          {"file_type", FieldText(fi.szFileType, sizeof(fi.szFileType))},
          {"suggested_buffer_size", fi.dwSuggestedBufferSize},
          {"streams", fi.dwStreams},
          {"caps", fi.dwCaps}};
}

nlohmann::json StreamRecordJson(const AVISTREAMINFO& si) {
  const RECT& rc = si.rcFrame;
  // The outer list holds pairs that start with a string, so nlohmann builds an object; the four
  // plain numbers under "frame" become an array in the order left, top, right, bottom.
  return {{"name", FieldText(si.szName, sizeof(si.szName))},
          {"type", FourCCText(si.fccType)},
          {"flags", si.dwFlags},
          {"length", si.dwLength},
          {"rate", Rate(si.dwRate, si.dwScale)},
          {"suggested_buffer_size", si.dwSuggestedBufferSize},
          {"frame", {rc.left, rc.top, rc.right, rc.bottom}}};
}

std::string SequenceEndText(const FrameNaming& naming, const SequenceEnd& end, std::uint32_t cFrames) {
  switch (end.reason) {
    case SequenceEnd::kNoDigits:
      return "the name has no digits: a sequence of one frame";
    case SequenceEnd::kDigitLimit:
      return "after " + Frames(cFrames) + ", as many as " + std::to_string(naming.cDigits) + " digits can count";
    case SequenceEnd::kMissing:
      // Only this case leaves the switch, since its text is put together from several parts below.
      break;
  }
  std::string str = "after " + Frames(cFrames) + ": " + end.strMissing +
                    (IsUnreadableEntry(end.strMissing) ? " cannot be read (" + ReadPathReason(end.strMissing) + ")"
                                                       : " is missing");
  if (end.fLaterExists)
    str += "; " + end.strNextExisting + " exists after the gap (the gap cut the sequence short)";
  else
    str += "; no later number exists";
  return str;
}

nlohmann::json SequenceEndJson(const SequenceEnd& end) {
  nlohmann::json json = {{"reason", SequenceEndReason(end.reason)}};
  // The other two reasons have no missing file to name, so these keys are absent for them;
  // "next_existing" appears only when "later_exists" is true.
  if (end.reason == SequenceEnd::kMissing) {
    json["first_missing"] = end.strMissing;
    json["later_exists"] = end.fLaterExists;
    if (end.fLaterExists) json["next_existing"] = end.strNextExisting;
  }
  return json;
}
