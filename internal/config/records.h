// The remote configuration as the service sends it and the page receives it. Every key may
// be missing; missing values read as empty, false or zero. A value of the wrong type makes
// the whole answer invalid.
#pragma once

#include <string>

#include "internal/core/error.h"
#include "internal/core/json.h"

namespace corvalith::config {

struct AppInfo {
  std::string name;
  std::string version;
  std::string site;
};

struct AdConfig {
  bool show = false;
  std::string title;
  std::string image;
  std::string link;
  std::string cache_key;
};

struct UpdateConfig {
  std::string check_url;
  bool reminder_only = false;
};

struct SupportConfig {
  std::string email;
};

struct RemoteConfig {
  AppInfo app;
  AdConfig ad;
  UpdateConfig update;
  SupportConfig support;
};

// What the page shows in the announcement slot.
struct Ad {
  std::string title;
  std::string image;
  std::string link;
};

// The parts decode on their own too (found by the record decoder through their type).
core::Status fromJson(const core::Json& value, AppInfo& out);
core::Status fromJson(const core::Json& value, AdConfig& out);
core::Status fromJson(const core::Json& value, UpdateConfig& out);
core::Status fromJson(const core::Json& value, SupportConfig& out);
core::Status fromJson(const core::Json& value, RemoteConfig& out);
core::Json toJson(const RemoteConfig& value);
core::Json toJson(const Ad& value);

// Parses JSON text; the error names what was being read ("config answer").
core::Result<core::Json> parseJson(std::string_view text, std::string_view what);

}  // namespace corvalith::config
