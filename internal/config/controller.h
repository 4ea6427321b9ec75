// The remote configuration: fetched from the vendor's service, kept in "remote_config.json"
// in the data folder, refreshed every 10 minutes while the program runs. It serves the
// announcement, the support address and the service base address.
// Thread-safety: every method may be called from any thread. One read-write lock guards the
// configuration, the service client its base address; neither is held during a request or a
// file write.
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
#include "internal/config/service_client.h"
#include "internal/config/settings.h"
#include "internal/core/run_context.h"
#include "internal/core/time.h"

namespace corvalith::config {

inline constexpr const char* kCacheFileName = "remote_config.json";

// A refresh at once, then every 10 minutes; 12 seconds for a fetch, 8 for reporting a click.
inline constexpr ServiceTiming kRefreshTiming{std::chrono::seconds(0), std::chrono::minutes(10),
                                              std::chrono::seconds(12)};
inline constexpr std::chrono::milliseconds kClickTimeout = std::chrono::seconds(8);

class Controller {
 public:
  Controller(core::DataDirProvider& data, std::string baseURL, std::string appVersion,
             std::string builtInSupportEmail = std::string(kDefaultSupportEmail),
             ServiceTiming timing = kRefreshTiming);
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

  core::DataDirProvider& data_;
  const std::string appVersion_;
  const std::string builtInSupportEmail_;
  ServiceClient service_;

  mutable std::shared_mutex lock_;
  std::optional<RemoteConfig> config_;
  core::TimePoint fetchedAt_{};

  // Orders cache writes so the newest configuration is the one left on disk.
  std::mutex cacheWrite_;
};

}  // namespace corvalith::config
