// What the module's result codes mean, in the words this program prints.
#include "module.h"

namespace {

// Turns a result code into the words printed for it: a table pairs codes with meanings, and
// DescribeResult puts the code's name in front of what ResultMeaning finds.
struct ResultText {
  HRESULT hr;
  const char* szMeaning;
};

// The codes the module returns, with what each means here.
constexpr ResultText g_rgResults[] = {
    {AVIERR_OK, "success"},
    {S_FALSE, "the module is in use"},
    {AVIERR_UNSUPPORTED, "method or request not supported"},
    {AVIERR_BADFORMAT, "content or format that cannot be read or written"},
    {AVIERR_MEMORY, "a buffer cannot be had"},
    {AVIERR_BADPARAM, "a write that would leave a gap, or more than one sample"},
    {AVIERR_FILEREAD, "a read came up short: the file ends before its data does"},
    {AVIERR_FILEWRITE, "a write came up short, a flush failed, or a frame number outside the name's digits"},
    {AVIERR_FILEOPEN, "a frame file cannot be opened or created"},
    {AVIERR_READONLY, "a write on a sequence not opened for writing"},
    {AVIERR_BUFFERTOOSMALL, "the caller's buffer is smaller than the frame"},
    {E_OUTOFMEMORY, "no memory for a factory or an object"},
    {E_NOINTERFACE, "an interface that is not offered"},
    {E_UNEXPECTED, "a factory made for another class identifier"},
};

}  // namespace

std::string ResultMeaning(HRESULT hr) {
  // This code has no row in the table, so the search below would call it unknown.
  if (hr == AVIERR_NOSTREAM) return "a stream that is not there";
  // The first row with the code wins, so a second row for the same code would not be reached.
  for (const ResultText& rt : g_rgResults)
    if (rt.hr == hr) return rt.szMeaning;
  return "an unknown result code";
}

std::string DescribeResult(HRESULT hr) { return ResultName(hr) + ": " + ResultMeaning(hr); }
