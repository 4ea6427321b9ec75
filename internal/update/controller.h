// The update checker: asks the vendor's service for the latest published version (10
// seconds after start, then every 24 hours, and whenever the user asks), remembers what the
// user has seen or dismissed in "update_state.json", and opens download pages in the
// default browser. It never downloads or installs anything itself.
// Thread-safety: every method may be called from any thread. One read-write lock guards the
// base address, the latest answer and the state; it is never held during the request or a
// file write. Two checks may overlap; the later answer wins.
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

#include "internal/core/run_context.h"
#include "internal/platform/platform.h"
#include "internal/update/records.h"

namespace corvalith::update {

inline constexpr const char* kStateFileName = "update_state.json";
inline constexpr int64_t kReminderPause = 24 * 60 * 60;  // seconds between two reminders

struct Timing {
  std::chrono::milliseconds firstCheck = std::chrono::seconds(10);
  std::chrono::milliseconds checkEvery = std::chrono::hours(24);
  std::chrono::milliseconds checkTimeout = std::chrono::seconds(15);
};

// Unix seconds now; tests pass their own.
using UnixClock = std::function<int64_t()>;
int64_t systemUnixTime();

class Controller {
 public:
  Controller(core::DataDirProvider& data, platform::Platform& platform, std::string baseURL, std::string runningVersion,
             Timing timing = {}, UnixClock clock = systemUnixTime);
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
  void loop();

  core::DataDirProvider& data_;
  platform::Platform& platform_;
  const std::string runningVersion_;
  const Timing timing_;
  const UnixClock clock_;

  mutable std::shared_mutex lock_;
  std::string baseURL_;
  std::optional<Info> latest_;
  State state_;
  std::once_flag loaded_;

  // Orders state writes so the newest state is the one left on disk.
  std::mutex stateWrite_;

  std::stop_source ended_;       // the run context ended or the controller is going away
  std::stop_source destroying_;  // only the controller going away: abandons the request
  std::unique_ptr<std::stop_callback<std::function<void()>>> onRunEnd_;
  std::thread loop_;
};

}  // namespace corvalith::update
