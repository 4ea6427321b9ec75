// The update checker: asks the vendor's service for the latest published version (10
// seconds after start, then every 24 hours, and whenever the user asks), remembers what the
// user has seen or dismissed in "update_state.json", and opens download pages in the
// default browser. It never downloads or installs anything itself.
// Thread-safety: every method may be called from any thread. One read-write lock guards the
// latest answer and the state, the service client its base address; neither is held during
// the request or a file write. Two checks may overlap; the later answer wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "internal/config/service_client.h"
#include "internal/core/run_context.h"
#include "internal/platform/platform.h"
#include "internal/update/records.h"

namespace corvalith::update {

inline constexpr const char* kStateFileName = "update_state.json";
inline constexpr int64_t kReminderPause = 24 * 60 * 60;  // seconds between two reminders

// A check 10 seconds after start, then every 24 hours; 15 seconds for a check.
inline constexpr config::ServiceTiming kCheckTiming{std::chrono::seconds(10), std::chrono::hours(24),
                                                    std::chrono::seconds(15)};

// Unix seconds now; tests pass their own.
using UnixClock = std::function<int64_t()>;
int64_t systemUnixTime();

class Controller {
 public:
  Controller(core::DataDirProvider& data, platform::Platform& platform, std::string baseURL, std::string runningVersion,
             config::ServiceTiming timing = kCheckTiming, UnixClock clock = systemUnixTime);
  // Ends the loop and waits for it; a check of the loop in flight is abandoned.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Loads the state, then checks after 10 seconds and every 24 hours until the context ends.
  void Start(const core::RunContext& context);
  // White space around and every trailing "/" removed; an empty result changes nothing.
  void SetBaseURL(std::string_view url);
  std::string BaseURL() const;

  core::Result<Info> CheckNow();
  // The latest answer with the dismissal applied; none before the first successful check.
  std::optional<Info> Latest() const;
  // The answer to show as a reminder now: newer, not dismissed, none shown in the last 24 hours.
  std::optional<Info> PendingReminder() const;
  void MarkShown();
  void Dismiss(const std::string& version);
  // Open the download address of the latest answer, else the download page. Only http and
  // https addresses are handed to the browser.
  core::Status DownloadInstaller();
  core::Status DownloadPortable();
  std::string ReleaseNotesURL() const;

  State state() const;

 private:
  core::Result<Info> check(std::stop_token abandon);
  core::Status openDownload(std::string Info::*address);
  // Reads the state file once: at Start, or at the first change if that comes first (a
  // call from the command line), so a change never overwrites a state it has not read.
  void load();
  void persist();

  core::DataDirProvider& data_;
  platform::Platform& platform_;
  const std::string runningVersion_;
  const UnixClock clock_;
  config::ServiceClient service_;

  mutable std::shared_mutex lock_;
  std::optional<Info> latest_;
  State state_;
  std::once_flag loaded_;

  // Orders state writes so the newest state is the one left on disk.
  std::mutex stateWrite_;
};

}  // namespace corvalith::update
