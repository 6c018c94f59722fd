// The module's file and stream records as text and as JSON (info --records).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "naming.h"
#include "pictrain/pictrain.h"

// A fixed field up to its terminator.
std::string FieldText(const char* sz, std::size_t cch);
// The records, one "name  value" line each.
std::string RecordsText(const AVIFILEINFO& fi, const AVISTREAMINFO& si);
nlohmann::json FileRecordJson(const AVIFILEINFO& fi);
nlohmann::json StreamRecordJson(const AVISTREAMINFO& si);
// Where the sequence ends: text and JSON.
std::string SequenceEndText(const FrameNaming& naming, const SequenceEnd& end, std::uint32_t cFrames);
nlohmann::json SequenceEndJson(const SequenceEnd& end);
