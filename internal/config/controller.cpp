#include "internal/config/controller.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "internal/bridge/decode.h"
#include "internal/config/http.h"
#include "internal/config/private_file.h"
#include "internal/core/json_text.h"

namespace corvalith::config {

Controller::Controller(core::DataDirProvider& data, std::string baseURL, std::string appVersion,
                       std::string builtInSupportEmail, Timing timing)
    : data_(data),
      appVersion_(std::move(appVersion)),
      builtInSupportEmail_(std::move(builtInSupportEmail)),
      timing_(timing),
      baseURL_(normalizeBaseURL(baseURL)) {}

Controller::~Controller() {
  destroying_.request_stop();
  ended_.request_stop();
  onRunEnd_.reset();
  if (loop_.joinable()) loop_.join();
}

void Controller::Start(const core::RunContext& context) {
  loadCache();
  if (loop_.joinable()) return;  // started once
  onRunEnd_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      context.stop, std::function<void()>([this] { ended_.request_stop(); }));
  loop_ = std::thread([this] { loop(); });
}

void Controller::loop() {
  std::mutex waitLock;
  std::condition_variable_any wake;
  std::stop_token ended = ended_.get_token();
  while (!ended.stop_requested()) {
    (void)refresh(destroying_.get_token());  // results and errors of the loop are not reported
    std::unique_lock lock(waitLock);
    wake.wait_for(lock, ended, timing_.refreshEvery, [] { return false; });
  }
}

void Controller::SetBaseURL(std::string_view url) {
  std::string normal = normalizeBaseURL(url);
  if (normal.empty()) return;
  std::unique_lock lock(lock_);
  baseURL_ = std::move(normal);
}

std::string Controller::BaseURL() const {
  std::shared_lock lock(lock_);
  return baseURL_;
}

core::Result<RemoteConfig> Controller::Refresh() { return refresh({}); }

core::Result<RemoteConfig> Controller::refresh(std::stop_token abandon) {
  HttpRequest request;
  {
    std::shared_lock lock(lock_);
    request.url = baseURL_ + "/api/config.php";
  }
  request.headers = {{"User-Agent", userAgent(appVersion_)}};
  request.timeout = timing_.fetchTimeout;
  request.abandon = std::move(abandon);

  auto response = httpFetch(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) {
    char message[64];
    std::snprintf(message, sizeof message, "config fetch failed (HTTP %ld)", response->status);
    return core::fail(message);
  }
  auto json = parseJson(response->body, "config answer");
  if (!json) return std::unexpected(json.error());
  RemoteConfig fetched;
  if (auto decoded = bridge::decode(*json, fetched, bridge::UnknownKeys::Ignore); !decoded) {
    return core::fail("config answer: " + decoded.error().message);
  }
  {
    std::unique_lock lock(lock_);
    config_ = fetched;
    fetchedAt_ = core::now();
  }
  writeCache();
  return fetched;
}

RemoteConfig Controller::Get() const {
  std::shared_lock lock(lock_);
  return config_.value_or(RemoteConfig{});
}

std::optional<Ad> Controller::Ad() const {
  std::shared_lock lock(lock_);
  if (!config_ || !config_->ad.show || config_->ad.link.empty()) return std::nullopt;
  // The link came from the network and will be handed to the system when clicked.
  if (!isWebAddress(config_->ad.link)) return std::nullopt;
  config::Ad ad{config_->ad.title, config_->ad.image, config_->ad.link};
  if (!ad.image.empty() && !ad.image.starts_with("http")) {
    std::string_view path = ad.image;
    if (path.starts_with('/')) path.remove_prefix(1);
    ad.image = baseURL_ + "/" + std::string(path);
  }
  return ad;
}

void Controller::AdClicked() {
  HttpRequest request;
  {
    std::shared_lock lock(lock_);
    if (!config_ || !config_->ad.show) return;
    request.url = baseURL_ + "/api/ad_click.php";
  }
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"User-Agent", userAgent(appVersion_)}};
  request.body = R"({"slot":"app_home"})";
  request.timeout = timing_.clickTimeout;
  // Owns copies only, so it may outlive the controller; every error is ignored.
  std::thread([request = std::move(request)] { (void)httpFetch(request); }).detach();
}

std::string Controller::SupportEmail() const {
  std::shared_lock lock(lock_);
  if (config_ && !config_->support.email.empty()) return config_->support.email;
  return builtInSupportEmail_;
}

std::optional<core::TimePoint> Controller::FetchedAt() const {
  std::shared_lock lock(lock_);
  if (!config_) return std::nullopt;
  return fetchedAt_;
}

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
