#include "internal/config/records.h"

#include "internal/bridge/decode.h"
#include "internal/core/json_text.h"

namespace corvalith::config {

core::Status fromJson(const core::Json& value, AppInfo& out) {
  bridge::Fields fields(value);
  out.name = fields.text("name");
  out.version = fields.text("version");
  out.site = fields.text("site");
  return fields.status();
}

core::Status fromJson(const core::Json& value, AdConfig& out) {
  bridge::Fields fields(value);
  out.show = fields.boolean("show");
  out.title = fields.text("title");
  out.image = fields.text("image");
  out.link = fields.text("link");
  out.cache_key = fields.text("cache_key");
  return fields.status();
}

core::Status fromJson(const core::Json& value, UpdateConfig& out) {
  bridge::Fields fields(value);
  out.check_url = fields.text("check_url");
  out.reminder_only = fields.boolean("reminder_only");
  return fields.status();
}

core::Status fromJson(const core::Json& value, SupportConfig& out) {
  bridge::Fields fields(value);
  out.email = fields.text("email");
  return fields.status();
}

core::Status fromJson(const core::Json& value, RemoteConfig& out) {
  bridge::Fields fields(value);
  out.app = fields.record<AppInfo>("app");
  out.ad = fields.record<AdConfig>("ad");
  out.update = fields.record<UpdateConfig>("update");
  out.support = fields.record<SupportConfig>("support");
  return fields.status();
}

core::Json toJson(const RemoteConfig& value) {
  return {
      {"app", {{"name", value.app.name}, {"version", value.app.version}, {"site", value.app.site}}},
      {"ad",
       {{"show", value.ad.show},
        {"title", value.ad.title},
        {"image", value.ad.image},
        {"link", value.ad.link},
        {"cache_key", value.ad.cache_key}}},
      {"update", {{"check_url", value.update.check_url}, {"reminder_only", value.update.reminder_only}}},
      {"support", {{"email", value.support.email}}},
  };
}

core::Json toJson(const Ad& value) {
  return {{"title", value.title}, {"image", value.image}, {"link", value.link}};
}

core::Result<core::Json> parseJson(std::string_view text, std::string_view what) {
  auto value = core::parseJson(text);
  if (!value && value.error().message == core::kJsonTooDeep) {
    return core::fail(std::string(what) + " is not usable: " + value.error().message);
  }
  if (!value) return core::fail(std::string(what) + " is not valid JSON");
  return value;
}

}  // namespace corvalith::config
