#include "internal/update/records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/bridge/decode.h"
#include "internal/core/json_text.h"
#include "internal/config/records.h"

namespace corvalith::update {

namespace {

using core::Json;
using Texts = std::map<std::string, std::string>;

core::Status textsFrom(const Json* value, Texts& out) {
  out.clear();
  if (!value || value->is_null()) return {};
  if (!value->is_object()) return core::fail(std::string("expected an object, got ") + bridge::jsonTypeName(*value));
  for (const auto& [key, item] : value->items()) {
    if (!item.is_string()) {
      return core::fail("key \"" + key + "\": expected text, got " + bridge::jsonTypeName(item));
    }
    out[key] = item.get<std::string>();
  }
  return {};
}

Json textsJson(const Texts& texts) {
  Json out = Json::object();
  for (const auto& [key, value] : texts) out[key] = value;
  return out;
}

struct Reminder {
  std::string title;
  std::string style;
};

struct Release {
  std::string version;
  std::string released_at;
  bool critical = false;
  Reminder reminder;
  Texts downloads;
  Texts checksums;
  std::string release_notes;
};

// Read so that a wrongly typed answer is refused; nothing acts on it.
struct Policy {
  bool force_update = false;
  bool update_blocking = false;
  bool reminder_only = false;
  int64_t check_interval = 0;
};

// Found by the record decoder through their types.
core::Status fromJson(const Json& value, Reminder& out);
core::Status fromJson(const Json& value, Release& out);
core::Status fromJson(const Json& value, Policy& out);

core::Status fromJson(const Json& value, Reminder& out) {
  bridge::Fields fields(value);
  out.title = fields.text("title");
  out.style = fields.text("style");
  return fields.status();
}

core::Status fromJson(const Json& value, Release& out) {
  bridge::Fields fields(value);
  out.version = fields.text("version");
  (void)fields.text("platform");
  (void)fields.text("channel");
  out.released_at = fields.text("released_at");
  out.critical = fields.boolean("critical");
  out.reminder = fields.record<Reminder>("reminder");
  out.release_notes = fields.text("release_notes");
  if (auto status = fields.status(); !status) return status;
  if (auto status = textsFrom(fields.raw("downloads"), out.downloads); !status) {
    return core::fail("key \"downloads\": " + status.error().message);
  }
  if (auto status = textsFrom(fields.raw("checksums"), out.checksums); !status) {
    return core::fail("key \"checksums\": " + status.error().message);
  }
  return {};
}

core::Status fromJson(const Json& value, Policy& out) {
  bridge::Fields fields(value);
  out.force_update = fields.boolean("force_update");
  out.update_blocking = fields.boolean("update_blocking");
  out.reminder_only = fields.boolean("reminder_only");
  out.check_interval = fields.integer("check_interval");
  return fields.status();
}

}  // namespace

Json toJson(const Info& info) {
  return {
      {"version", info.version},
      {"released_at", info.released_at},
      {"critical", info.critical},
      {"style", info.style},
      {"title", info.title},
      {"downloads", textsJson(info.downloads)},
      {"checksums", textsJson(info.checksums)},
      {"release_notes", info.release_notes},
      {"has_update", info.has_update},
      {"is_newer", info.is_newer},
      {"installer_url", info.installer_url},
      {"portable_url", info.portable_url},
      {"current_ver", info.current_ver},
  };
}

core::Result<Info> infoFromAnswer(std::string_view body, const std::string& runningVersion) {
  auto json = config::parseJson(body, "version answer");
  if (!json) return std::unexpected(json.error());
  bridge::Fields fields(*json);
  bool ok = fields.boolean("ok");
  Release latest = fields.record<Release>("latest");
  (void)fields.record<Policy>("policy");
  if (auto status = fields.status(); !status) return core::fail("version answer: " + status.error().message);
  if (!ok) return core::fail("no published version");

  Info info;
  info.version = latest.version;
  info.released_at = latest.released_at;
  info.critical = latest.critical;
  info.style = latest.reminder.style;
  info.title = latest.reminder.title.empty() ? std::string(kDefaultTitle) : latest.reminder.title;
  info.downloads = latest.downloads;
  info.checksums = latest.checksums;
  info.release_notes = latest.release_notes;
  info.is_newer = info.has_update = isNewer(latest.version, runningVersion);
  if (auto found = latest.downloads.find("installer"); found != latest.downloads.end()) info.installer_url = found->second;
  if (auto found = latest.downloads.find("portable"); found != latest.downloads.end()) info.portable_url = found->second;
  info.current_ver = runningVersion;
  return info;
}

Json toJson(const State& state) {
  return {
      {"last_check", state.last_check},
      {"dismissed_version", state.dismissed_version},
      {"dismissed_at", state.dismissed_at},
      {"last_shown_at", state.last_shown_at},
  };
}

State stateFromText(std::string_view text) {
  auto parsed = core::parseJson(text);
  if (!parsed) return {};
  const Json& json = *parsed;
  bridge::Fields fields(json);
  State state;
  state.last_check = fields.integer("last_check");
  state.dismissed_version = fields.text("dismissed_version");
  state.dismissed_at = fields.integer("dismissed_at");
  state.last_shown_at = fields.integer("last_shown_at");
  return fields.status() ? state : State{};
}

namespace {

std::vector<int64_t> numericParts(std::string_view version) {
  std::string_view core = version.substr(0, version.find('-'));
  std::vector<int64_t> parts;
  size_t start = 0;
  while (true) {
    size_t dot = core.find('.', start);
    std::string_view part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    int64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      // Saturate instead of overflowing on absurdly long digit runs.
      value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

bool isNewer(std::string_view a, std::string_view b) {
  auto left = numericParts(a), right = numericParts(b);
  size_t count = std::max(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    int64_t x = i < left.size() ? left[i] : 0;
    int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y;
  }
  bool aPre = a.find('-') != std::string_view::npos, bPre = b.find('-') != std::string_view::npos;
  return !aPre && bPre;
}

}  // namespace corvalith::update
