// The version service's answer, the update information the page receives, and the state
// kept in "update_state.json".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"

namespace corvalith::update {

inline constexpr std::string_view kDefaultTitle = "A new version of Corvalith is available";

struct Info {
  std::string version;
  std::string released_at;
  bool critical = false;
  std::string style;
  std::string title;
  std::map<std::string, std::string> downloads;
  std::map<std::string, std::string> checksums;
  std::string release_notes;
  bool has_update = false;
  bool is_newer = false;
  std::string installer_url;
  std::string portable_url;
  std::string current_ver;
};

constexpr auto fieldsOf(std::type_identity<Info>) {
  using R = Info;
  return core::describe<R>("UpdateInfo", core::field("version", &R::version),
                           core::field("released_at", &R::released_at), core::field("critical", &R::critical),
                           core::field("style", &R::style), core::field("title", &R::title),
                           core::field("downloads", &R::downloads), core::field("checksums", &R::checksums),
                           core::field("release_notes", &R::release_notes), core::field("has_update", &R::has_update),
                           core::field("is_newer", &R::is_newer), core::field("installer_url", &R::installer_url),
                           core::field("portable_url", &R::portable_url), core::field("current_ver", &R::current_ver));
}

// Decodes the service's answer into the information for the running version. Errors: the
// decoder's message, or "no published version" when the answer says nothing is published.
core::Result<Info> infoFromAnswer(std::string_view body, const std::string& runningVersion);

struct State {
  int64_t last_check = 0;
  std::string dismissed_version;
  int64_t dismissed_at = 0;
  int64_t last_shown_at = 0;  // 0: never
};

constexpr auto fieldsOf(std::type_identity<State>) {
  using R = State;
  return core::describe<R>(
      "UpdateState", core::field("last_check", &R::last_check), core::field("dismissed_version", &R::dismissed_version),
      core::field("dismissed_at", &R::dismissed_at), core::field("last_shown_at", &R::last_shown_at));
}

// Anything unreadable gives the zero state.
State stateFromText(std::string_view text);

// True when version a is newer than b: numeric parts compared one by one (leading digits
// of each, missing or digitless parts are 0); on a tie a release beats a pre-release.
bool isNewer(std::string_view a, std::string_view b);

}  // namespace corvalith::update
