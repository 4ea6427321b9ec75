// The remote configuration as the service sends it and the page receives it. Every key may
// be missing; missing values read as empty, false or zero. A value of the wrong type makes
// the whole answer invalid.
#pragma once

#include <string>
#include <type_traits>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"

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

// Answers of the service and the cached copy may carry keys of other versions: they are
// decoded with unknown keys ignored.
constexpr auto fieldsOf(std::type_identity<AppInfo>) {
  using R = AppInfo;
  return core::describe<R>("AppInfo", core::field("name", &R::name), core::field("version", &R::version),
                           core::field("site", &R::site));
}

constexpr auto fieldsOf(std::type_identity<AdConfig>) {
  using R = AdConfig;
  return core::describe<R>("AdConfig", core::field("show", &R::show), core::field("title", &R::title),
                           core::field("image", &R::image), core::field("link", &R::link),
                           core::field("cache_key", &R::cache_key));
}

constexpr auto fieldsOf(std::type_identity<UpdateConfig>) {
  using R = UpdateConfig;
  return core::describe<R>("UpdateConfig", core::field("check_url", &R::check_url),
                           core::field("reminder_only", &R::reminder_only));
}

constexpr auto fieldsOf(std::type_identity<SupportConfig>) {
  using R = SupportConfig;
  return core::describe<R>("SupportConfig", core::field("email", &R::email));
}

constexpr auto fieldsOf(std::type_identity<RemoteConfig>) {
  using R = RemoteConfig;
  return core::describe<R>("RemoteConfig", core::field("app", &R::app), core::field("ad", &R::ad),
                           core::field("update", &R::update), core::field("support", &R::support));
}

constexpr auto fieldsOf(std::type_identity<Ad>) {
  using R = Ad;
  return core::describe<R>("Announcement", core::field("title", &R::title), core::field("image", &R::image),
                           core::field("link", &R::link));
}

// Parses JSON text; the error names what was being read ("config answer").
core::Result<core::Json> parseJson(std::string_view text, std::string_view what);

}  // namespace corvalith::config
