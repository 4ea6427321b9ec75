// The search's records as they cross the bridge: the argument of Search, one hit, and the
// payload of "search:progress". JSON keys are exactly the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/time.h"

namespace corvalith::search {

struct Params {
  std::string folder;
  std::string keyword;
  bool searchName = false;
  bool searchBody = false;
  bool recursive = false;
  int64_t maxDepth = 0;
  std::vector<std::string> fileTypes;  // type groups; empty keeps every file
  std::string modifiedDate;            // accepted and not applied
};

struct MatchResult {
  std::string path;
  std::string name;
  std::string dir;
  int64_t size = 0;
  core::TimePoint modified{};
  bool matchName = false;
  bool matchBody = false;
  std::string snippet;
  bool binaryHint = false;
  std::optional<int> page;  // PDF hits: the page (from 1) of the first match
};

// The states of Progress::state.
inline constexpr const char* kStateScanning = "scanning";
inline constexpr const char* kStateDone = "done";
inline constexpr const char* kStateCancelled = "cancelled";

struct Progress {
  int64_t scanned = 0;
  int64_t hits = 0;
  std::string state;
  std::string current;
  bool recursive = false;
  int64_t elapsedMs = 0;
};

core::Status fromJson(const core::Json& value, Params& out);
core::Json toJson(const Params& value);
core::Status fromJson(const core::Json& value, MatchResult& out);
core::Json toJson(const MatchResult& value);
core::Status fromJson(const core::Json& value, Progress& out);
core::Json toJson(const Progress& value);

}  // namespace corvalith::search
