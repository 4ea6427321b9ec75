/*
 * Turns the version service's JSON answer into the Info the page receives, reads the saved state,
 * and compares version strings. Answers are decoded through the fieldsOf descriptions into private
 * mirror structs with unknown keys ignored, then copied into Info with the title defaulted and the
 * newer flags computed against the running version. isNewer compares the leading-digit parts of
 * each dotted part before any "-", padding with zeros, and on a tie ranks a release above a
 * pre-release.
 */
#include "internal/update/records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/bridge/decode.h"
#include "internal/config/records.h"
#include "internal/core/json_text.h"

namespace corvalith::update {

namespace {

using core::Json;
using Texts = std::map<std::string, std::string>;

struct Reminder {
  std::string title;
  std::string style;
};

// Platform and channel are read so that a wrongly typed answer is refused; nothing acts on them.
struct Release {
  std::string version;
  std::string platform;
  std::string channel;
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

// An ok that is false means nothing is published, whatever latest holds.
struct Answer {
  bool ok = false;
  Release latest;
  Policy policy;
};

// Each description maps JSON keys to members; a wrongly typed value makes decoding fail with the
// key path, such as key "latest": key "version": expected text.
constexpr auto fieldsOf(std::type_identity<Reminder>) {
  using R = Reminder;
  return core::describe<R>("Reminder", core::field("title", &R::title), core::field("style", &R::style));
}

constexpr auto fieldsOf(std::type_identity<Release>) {
  using R = Release;
  return core::describe<R>("Release", core::field("version", &R::version), core::field("platform", &R::platform),
                           core::field("channel", &R::channel), core::field("released_at", &R::released_at),
                           core::field("critical", &R::critical), core::field("reminder", &R::reminder),
                           core::field("downloads", &R::downloads), core::field("checksums", &R::checksums),
                           core::field("release_notes", &R::release_notes));
}

constexpr auto fieldsOf(std::type_identity<Policy>) {
  using R = Policy;
  return core::describe<R>(
      "Policy", core::field("force_update", &R::force_update), core::field("update_blocking", &R::update_blocking),
      core::field("reminder_only", &R::reminder_only), core::field("check_interval", &R::check_interval));
}

constexpr auto fieldsOf(std::type_identity<Answer>) {
  using R = Answer;
  return core::describe<R>("VersionAnswer", core::field("ok", &R::ok), core::field("latest", &R::latest),
                           core::field("policy", &R::policy));
}

}  // namespace

core::Result<Info> infoFromAnswer(std::string_view body, const std::string& runningVersion) {
  // Unreadable JSON keeps the parser's message, labelled as the version answer.
  auto json = config::parseJson(body, "version answer");
  if (!json) return std::unexpected(json.error());
  // The service may add keys in later versions.
  Answer answer;
  if (auto status = bridge::decode(*json, answer, bridge::UnknownKeys::Ignore); !status) {
    return core::fail("version answer: " + status.error().message);
  }
  // Checked only after decoding, so a wrongly typed answer reports the type error even when ok is
  // false.
  if (!answer.ok) return core::fail("no published version");
  const Release& latest = answer.latest;

  Info info;
  info.version = latest.version;
  info.released_at = latest.released_at;
  info.critical = latest.critical;
  info.style = latest.reminder.style;
  info.title = latest.reminder.title.empty() ? std::string(kDefaultTitle) : latest.reminder.title;
  info.downloads = latest.downloads;
  info.checksums = latest.checksums;
  info.release_notes = latest.release_notes;
  // Both flags start from the same comparison.
  info.is_newer = info.has_update = isNewer(latest.version, runningVersion);
  // Absent download keys leave the addresses empty.
  if (auto found = latest.downloads.find("installer"); found != latest.downloads.end())
    info.installer_url = found->second;
  if (auto found = latest.downloads.find("portable"); found != latest.downloads.end())
    info.portable_url = found->second;
  info.current_ver = runningVersion;
  return info;
}

// Any parse or decode failure gives the whole default State; one wrongly typed field discards the
// others too.
State stateFromText(std::string_view text) {
  auto parsed = core::parseJson(text);
  if (!parsed) return {};
  State state;
  return bridge::decode(*parsed, state, bridge::UnknownKeys::Ignore) ? state : State{};
}

namespace {

// "1.2a-rc1" gives [1, 2]; "v2.0" gives [0, 0]; an empty string gives [0], since one part is
// always pushed.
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
  // Shorter lists are padded with 0, so "1.2" and "1.2.0" tie.
  for (size_t i = 0; i < count; ++i) {
    int64_t x = i < left.size() ? left[i] : 0;
    int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y;
  }
  // Only the presence of "-" counts, so two pre-releases of equal numbers are never newer than
  // each other, whatever their suffixes.
  bool aPre = a.find('-') != std::string_view::npos, bPre = b.find('-') != std::string_view::npos;
  return !aPre && bPre;
}

}  // namespace corvalith::update
