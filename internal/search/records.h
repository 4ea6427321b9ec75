// The search's records as they cross the bridge: the argument of Search, one hit, and the
// payload of "search:progress". JSON keys are exactly the field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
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

constexpr auto fieldsOf(std::type_identity<Params>) {
  using R = Params;
  return core::describe<R>("SearchParams", core::field("folder", &R::folder), core::field("keyword", &R::keyword),
                           core::field("searchName", &R::searchName), core::field("searchBody", &R::searchBody),
                           core::field("recursive", &R::recursive), core::field("maxDepth", &R::maxDepth),
                           core::field("fileTypes", &R::fileTypes), core::field("modifiedDate", &R::modifiedDate));
}

constexpr auto fieldsOf(std::type_identity<MatchResult>) {
  using R = MatchResult;
  return core::describe<R>("MatchResult", core::field("path", &R::path), core::field("name", &R::name),
                           core::field("dir", &R::dir), core::field("size", &R::size),
                           core::field("modified", &R::modified), core::field("matchName", &R::matchName),
                           core::field("matchBody", &R::matchBody), core::field("snippet", &R::snippet),
                           core::field("binaryHint", &R::binaryHint),
                           // Only PDF hits carry the page of their first match.
                           core::field("page", &R::page, core::kOmitEmpty));
}

constexpr auto fieldsOf(std::type_identity<Progress>) {
  using R = Progress;
  return core::describe<R>("SearchProgress", core::field("scanned", &R::scanned), core::field("hits", &R::hits),
                           core::field("state", &R::state), core::field("current", &R::current),
                           core::field("recursive", &R::recursive), core::field("elapsedMs", &R::elapsedMs));
}

}  // namespace corvalith::search
