/*
 * Keeps the answer of the latest version check together with a reminder state (dismissed version,
 * when it was dismissed, last shown and last checked), read once from a file in the data directory
 * and written back after each change. Both the background loop started by Start and CheckNow go
 * through check, which asks the service, parses the answer, stores it and persists. lock_ guards
 * latest_ and state_, shared for readers; stateWrite_ orders the file writes; load runs through
 * the once flag before the first change. Reminder, Latest and download answers are derived from
 * latest_ and state_ under the shared lock.
 */
#include "internal/update/controller.h"

#include <fstream>
#include <sstream>

#include "internal/bridge/decode.h"
#include "internal/config/private_file.h"
#include "internal/config/settings.h"
#include "internal/core/json_text.h"

namespace corvalith::update {

namespace {

// Percent-encodes everything but the unreserved characters, so the running version cannot
// add parameters of its own to the query.
std::string queryEscape(std::string_view text) {
  // Worked example: '+' is 0x2B, so c >> 4 picks '2' and c & 15 picks 'B', giving "%2B"; a space
  // gives "%20".
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  // The six ASCII whitespace characters; other bytes, including any above 0x7F, are kept.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

int64_t systemUnixTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Controller::Controller(core::DataDirProvider& data, platform::Platform& platform, std::string baseURL,
                       std::string runningVersion, config::ServiceTiming timing, UnixClock clock)
    : data_(data),
      platform_(platform),
      runningVersion_(std::move(runningVersion)),
      clock_(std::move(clock)),
      service_(baseURL, timing) {}

// The loop's check uses this controller's state: it ends before that state goes.
Controller::~Controller() { service_.stopLoop(); }

void Controller::Start(const core::RunContext& context) {
  // The same once flag guards every writer, so the file is read exactly once, whichever call comes
  // first.
  std::call_once(loaded_, [this] { load(); });
  // The loop reports nothing; an answer is stored by the check.
  service_.startLoop(context, [this](std::stop_token abandon) { (void)check(std::move(abandon)); });
}

void Controller::SetBaseURL(std::string_view url) { service_.SetBaseURL(url); }

std::string Controller::BaseURL() const { return service_.BaseURL(); }

core::Result<Info> Controller::CheckNow() { return check({}); }

// The loop passes its stop token so a pending request can be abandoned; CheckNow passes an empty
// token, which can never be stopped.
core::Result<Info> Controller::check(std::stop_token abandon) {
  auto body = service_.get("/api/version.php?platform=windows&channel=stable&app=" + queryEscape(runningVersion_),
                           "version check failed", {}, std::move(abandon));
  if (!body) return std::unexpected(body.error());
  auto info = infoFromAnswer(*body, runningVersion_);
  // A failed parse returns before any state changes, so last_check keeps its old value.
  if (!info) return info;
  std::call_once(loaded_, [this] { load(); });
  {
    std::unique_lock lock(lock_);
    latest_ = *info;
    state_.last_check = clock_();
  }
  // Called after the lock block ends because persist takes lock_ again itself.
  persist();
  return info;
}

std::optional<Info> Controller::Latest() const {
  std::shared_lock lock(lock_);
  if (!latest_) return std::nullopt;
  Info copy = *latest_;
  // Dismissal clears both flags in the copy only: with 2.0 newer and "2.0" dismissed, the answer
  // reports no update, while latest_ keeps is_newer true.
  copy.is_newer = copy.has_update = latest_->is_newer && latest_->version != state_.dismissed_version;
  return copy;
}

std::optional<Info> Controller::PendingReminder() const {
  std::shared_lock lock(lock_);
  if (!latest_ || !latest_->is_newer) return std::nullopt;
  if (latest_->version == state_.dismissed_version) return std::nullopt;
  // last_shown_at 0 means never shown; otherwise nothing is offered until kReminderPause has
  // passed since the last showing.
  if (state_.last_shown_at > 0 && clock_() - state_.last_shown_at < kReminderPause) return std::nullopt;
  return latest_;
}

void Controller::MarkShown() {
  std::call_once(loaded_, [this] { load(); });
  {
    std::unique_lock lock(lock_);
    state_.last_shown_at = clock_();
  }
  persist();
}

void Controller::Dismiss(const std::string& version) {
  std::call_once(loaded_, [this] { load(); });
  {
    std::unique_lock lock(lock_);
    state_.dismissed_version = version;
    state_.dismissed_at = clock_();
  }
  persist();
}

core::Status Controller::DownloadInstaller() { return openDownload(&Info::installer_url); }
core::Status Controller::DownloadPortable() { return openDownload(&Info::portable_url); }

// The member pointer chooses which address of the stored answer to open; with no answer or an
// empty address the download page of the base URL is used.
core::Status Controller::openDownload(std::string Info::*address) {
  std::string url;
  {
    std::shared_lock lock(lock_);
    if (latest_) url = (*latest_).*address;
  }
  if (url.empty()) url = service_.BaseURL() + "/download.php";
  url = trim(url);
  if (url.empty()) return {};
  // The address came from the network: nothing but a web page goes to the system.
  if (!config::isWebAddress(url)) return core::fail("only http and https addresses are opened: " + url);
  return platform_.openURL(url);
}

std::string Controller::ReleaseNotesURL() const { return service_.BaseURL() + "/download.php"; }

State Controller::state() const {
  std::shared_lock lock(lock_);
  return state_;
}

// A missing or unreadable file leaves the default State; the file is read outside the lock, which
// is held only for the assignment.
void Controller::load() {
  std::ifstream file(data_.DataDir() / kStateFileName, std::ios::binary);
  State loaded;
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    loaded = stateFromText(text.str());
  }
  std::unique_lock lock(lock_);
  state_ = std::move(loaded);
}

void Controller::persist() {
  // Holding stateWrite_ across both snapshot and write means files land in snapshot order, so an
  // older state cannot overwrite a newer one.
  std::lock_guard order(stateWrite_);
  core::Json document;
  {
    std::shared_lock lock(lock_);
    document = bridge::toJson(state_);
  }
  (void)config::writePrivateFile(data_.DataDir() / kStateFileName, core::dumpJson(document, 2) + "\n");  // ignored
}

}  // namespace corvalith::update
