/*
 * Keeps the remote configuration in memory and in the cache file. Start reads the cache once, then
 * hands refresh to the service client's loop. Each refresh fetches, parses and decodes the answer,
 * swaps it in under the write lock and rewrites the cache. Get, Ad, SupportEmail and FetchedAt
 * take the shared lock and return copies. Requests and file writes run with lock_ released;
 * cacheWrite_ orders cache writes, and AdClicked sends its report from a detached thread that
 * holds only copies.
 */
#include "internal/config/controller.h"

#include <fstream>
#include <sstream>

#include "internal/bridge/decode.h"
#include "internal/config/http.h"
#include "internal/config/private_file.h"
#include "internal/core/json_text.h"

namespace corvalith::config {

// The base address is kept only by service_, so BaseURL() and Ad() read it from there rather than
// from a copy here.
Controller::Controller(core::DataDirProvider& data, std::string baseURL, std::string appVersion,
                       std::string builtInSupportEmail, ServiceTiming timing)
    : data_(data),
      appVersion_(std::move(appVersion)),
      builtInSupportEmail_(std::move(builtInSupportEmail)),
      service_(baseURL, timing) {}

// The loop's refresh uses this controller's state: it ends before that state goes.
Controller::~Controller() { service_.stopLoop(); }

void Controller::Start(const core::RunContext& context) {
  // The cache is loaded before the loop starts, so its configuration is served until a refresh
  // succeeds; with kRefreshTiming the first refresh begins at once.
  loadCache();
  // Results and errors of the loop are not reported.
  service_.startLoop(context, [this](std::stop_token abandon) { (void)refresh(std::move(abandon)); });
}

void Controller::SetBaseURL(std::string_view url) { service_.SetBaseURL(url); }

std::string Controller::BaseURL() const { return service_.BaseURL(); }

// An empty stop_token can never be stopped, so a fetch asked for by the page is bounded only by
// the time-out.
core::Result<RemoteConfig> Controller::Refresh() { return refresh({}); }

// Fetch, parse and decode each return early on failure, before the lock is taken, so config_,
// fetchedAt_ and the cache stay untouched. Decoding into a fresh record means a key missing from
// the answer comes out empty rather than keeping its old value.
core::Result<RemoteConfig> Controller::refresh(std::stop_token abandon) {
  auto body = service_.get("/api/config.php", "config fetch failed", {{"User-Agent", userAgent(appVersion_)}},
                           std::move(abandon));
  if (!body) return std::unexpected(body.error());
  auto json = parseJson(*body, "config answer");
  if (!json) return std::unexpected(json.error());
  RemoteConfig fetched;
  if (auto decoded = bridge::decode(*json, fetched, bridge::UnknownKeys::Ignore); !decoded) {
    return core::fail("config answer: " + decoded.error().message);
  }
  {
    // The configuration and its time are replaced together under the exclusive lock, so a reader
    // never sees one without the other.
    std::unique_lock lock(lock_);
    config_ = fetched;
    fetchedAt_ = core::now();
  }
  // Runs after the lock is released; writeCache reads config_ again, so it writes whatever
  // configuration is current when it gets cacheWrite_.
  writeCache();
  return fetched;
}

RemoteConfig Controller::Get() const {
  std::shared_lock lock(lock_);
  // With no configuration, every field of the default record is empty, for example app.name is "".
  return config_.value_or(RemoteConfig{});
}

std::optional<Ad> Controller::Ad() const {
  // Read before lock_ is taken, so the service client's lock and lock_ are never held together
  // here.
  std::string baseURL = service_.BaseURL();
  std::shared_lock lock(lock_);
  if (!config_ || !config_->ad.show || config_->ad.link.empty()) return std::nullopt;
  // The link came from the network and will be handed to the system when clicked.
  if (!isWebAddress(config_->ad.link)) return std::nullopt;
  config::Ad ad{config_->ad.title, config_->ad.image, config_->ad.link};
  if (!ad.image.empty() && !ad.image.starts_with("http")) {
    std::string_view path = ad.image;
    if (path.starts_with('/')) path.remove_prefix(1);
    ad.image = baseURL + "/" + std::string(path);
  }
  return ad;
}

void Controller::AdClicked() {
  HttpRequest request;
  {
    std::shared_lock lock(lock_);
    // Nothing is sent without a configuration or when the announcement is hidden; the link is not
    // checked here.
    if (!config_ || !config_->ad.show) return;
  }
  request.url = service_.BaseURL() + "/api/ad_click.php";
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", userAgent(appVersion_)}};
  request.body = R"({"slot":"app_home"})";
  request.timeout = kClickTimeout;
  // Owns copies only, so it may outlive the controller; every error is ignored.
  std::thread([request = std::move(request)] { (void)httpFetch(request); }).detach();
}

std::string Controller::SupportEmail() const {
  std::shared_lock lock(lock_);
  // An empty address in the configuration counts as none, so the built-in one is returned.
  if (config_ && !config_->support.email.empty()) return config_->support.email;
  return builtInSupportEmail_;
}

std::optional<core::TimePoint> Controller::FetchedAt() const {
  std::shared_lock lock(lock_);
  // fetchedAt_ is only meaningful while a configuration is present.
  if (!config_) return std::nullopt;
  return fetchedAt_;
}

// Every failure (no file, invalid JSON, not an object, no "config" key, a decode error) returns
// silently with config_ unset. A missing or unparsable "fetched_at" still loads the configuration,
// with a default time. The cache's age is not checked.
void Controller::loadCache() {
  std::ifstream file(data_.DataDir() / kCacheFileName, std::ios::binary);
  if (!file) return;
  std::stringstream text;
  text << file.rdbuf();
  auto json = parseJson(text.str(), "cache");
  if (!json || !json->is_object() || !json->contains("config")) return;
  RemoteConfig cached;
  if (!bridge::decode((*json)["config"], cached, bridge::UnknownKeys::Ignore)) return;
  core::TimePoint fetchedAt{};
  if (auto at = json->find("fetched_at"); at != json->end() && at->is_string()) {
    if (auto parsed = core::parseRFC3339(at->get<std::string>())) fetchedAt = *parsed;
  }
  std::unique_lock lock(lock_);
  config_ = std::move(cached);
  fetchedAt_ = fetchedAt;
}

void Controller::writeCache() {
  // cacheWrite_ is held across the whole write so writes cannot interleave, while lock_ is held
  // only to build the document, so readers never wait on the disk.
  std::lock_guard order(cacheWrite_);
  core::Json document;
  {
    std::shared_lock lock(lock_);
    if (!config_) return;
    document = {{"config", bridge::toJson(*config_)}, {"fetched_at", core::formatRFC3339(fetchedAt_)}};
  }
  (void)writePrivateFile(data_.DataDir() / kCacheFileName,
                         core::dumpJson(document, 2) + "\n");  // a failed write is ignored
}

}  // namespace corvalith::config
