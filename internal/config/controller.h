// The remote configuration: fetched from the vendor's service, kept in "remote_config.json"
// in the data folder, refreshed every 10 minutes while the program runs. It serves the
// announcement, the support address and the service base address.
// Thread-safety: every method may be called from any thread. One read-write lock guards the
// base address and the configuration; it is never held during a request or a file write.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "internal/config/records.h"
#include "internal/config/settings.h"
#include "internal/core/run_context.h"
#include "internal/core/time.h"

namespace corvalith::config {

inline constexpr const char* kCacheFileName = "remote_config.json";

struct Timing {
  std::chrono::milliseconds refreshEvery = std::chrono::minutes(10);
  std::chrono::milliseconds fetchTimeout = std::chrono::seconds(12);
  std::chrono::milliseconds clickTimeout = std::chrono::seconds(8);
};

class Controller {
 public:
  Controller(core::DataDirProvider& data, std::string baseURL, std::string appVersion,
             std::string builtInSupportEmail = std::string(kDefaultSupportEmail), Timing timing = {});
  // Ends the refresh loop and waits for it; a request in flight is abandoned.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Loads the cache, then refreshes at once and every 10 minutes until the context ends.
  void Start(const core::RunContext& context);
  // White space around and every trailing "/" removed; an empty result changes nothing.
  void SetBaseURL(std::string_view url);
  std::string BaseURL() const;
  // Fetches now. On failure the current configuration and the cache stay as they are.
  core::Result<RemoteConfig> Refresh();
  // A copy of the current configuration; an empty one when there is none.
  RemoteConfig Get() const;
  // The announcement to show now, or none.
  std::optional<config::Ad> Ad() const;
  // Reports a click on the announcement in the background; returns at once.
  void AdClicked();
  std::string SupportEmail() const;
  // When the current configuration was fetched; none without a configuration.
  std::optional<core::TimePoint> FetchedAt() const;

 private:
  core::Result<RemoteConfig> refresh(std::stop_token abandon);
  void loadCache();
  void writeCache();
  void loop();

  core::DataDirProvider& data_;
  const std::string appVersion_;
  const std::string builtInSupportEmail_;
  const Timing timing_;

  mutable std::shared_mutex lock_;
  std::string baseURL_;
  std::optional<RemoteConfig> config_;
  core::TimePoint fetchedAt_{};

  // Orders cache writes so the newest configuration is the one left on disk.
  std::mutex cacheWrite_;

  std::stop_source ended_;       // the run context ended or the controller is going away
  std::stop_source destroying_;  // only the controller going away: abandons requests
  std::unique_ptr<std::stop_callback<std::function<void()>>> onRunEnd_;
  std::thread loop_;
};

}  // namespace corvalith::config
