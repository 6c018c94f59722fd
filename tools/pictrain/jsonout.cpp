// Writing JSON.
#include "jsonout.h"

#include <cstdio>

#include "module.h"

// Two-space indented JSON goes to standard output, and failures become error objects that the same
// printing routine takes.
void PrintJson(const nlohmann::json& json) {
  const std::string str = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(str.c_str(), stdout);
  std::fputc('\n', stdout);
}

nlohmann::json JsonError(const std::string& strFile, const std::string& strReason, HRESULT hr) {
  nlohmann::json json = {{"file", strFile}, {"reason", strReason}};
  // A success code adds no "code" key.
  if (FAILED(hr)) json["code"] = ResultName(hr);
  return {{"error", json}};
}
