// JSON output through nlohmann-json: always valid UTF-8 (bytes that are no
// UTF-8 in a name become U+FFFD), and errors as JSON objects.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "pictrain/pictrain.h"

// Prints the value on standard output, with a newline.
void PrintJson(const nlohmann::json& json);
// {"error": {"file": ..., "reason": ..., "code": ...}}; code only for hr < 0.
nlohmann::json JsonError(const std::string& strFile, const std::string& strReason, HRESULT hr);
