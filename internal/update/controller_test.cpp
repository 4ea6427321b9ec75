/*
 * Drives the update Controller against a local service double: each fixture test builds a
 * Controller over a temporary data folder, a browser spy and a hand-moved clock, sets the double's
 * answer for the version path, then checks the returned Info, the query sent, the state file on
 * disk and the addresses given to the browser. The clock reads an atomic the tests advance, so the
 * 24-hour reminder pause is tested without waiting. The IsNewer cases pin the version comparison
 * the reminders rest on.
 */
#include "internal/update/controller.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/config/service_double.h"
#include "tests/support/temp_dir.h"

namespace corvalith::update {
namespace {

using namespace std::chrono_literals;
using testing::ServiceDouble;

// The double's answers and recorded requests are keyed by this path, so every answer and request
// lookup here must use it.
constexpr const char* kVersionPath = "/api/version.php";

// Points the controller's data directory at the test's temporary folder, so the state file is
// written and read there and each test starts without one.
class FolderData : public core::DataDirProvider {
 public:
  explicit FolderData(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path DataDir() const override { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Records the addresses handed to the browser instead of opening them.
class BrowserSpy : public platform::ForwardingPlatform {
 public:
  // Everything but openURL is forwarded to the system platform.
  BrowserSpy() : ForwardingPlatform(platform::systemPlatform()) {}
  // Reports success without opening anything; the lock is needed because the controller may call
  // this from any thread while a test reads opened().
  core::Status openURL(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// The extra text is spliced into "latest" right after released_at, so it must begin with a comma;
// answer("1.2.0", R"(, "critical": true)") gives a latest object with version, released_at and
// critical.
std::string answer(const std::string& version, const std::string& extra = "") {
  return R"({"ok": true, "latest": {"version": ")" + version + R"(", "released_at": "2026-03-01T10:00:00Z")" + extra +
         R"(}, "policy": {"force_update": false, "check_interval": 86400}})";
}

class UpdateTest : public ::testing::Test {
 protected:
  // Running version "1.1.5" and a clock reading now_, so a test moves time by adding to now_.
  std::unique_ptr<Controller> make(config::ServiceTiming timing = quick()) {
    return std::make_unique<Controller>(data_, browser_, service_.baseURL(), "1.1.5", timing,
                                        [this] { return now_.load(); });
  }
  // The default timing with a 400 ms timeout, so the 2000 ms "too slow" answer fails quickly; the
  // first loop check stays 10 seconds away.
  static config::ServiceTiming quick() {
    config::ServiceTiming timing = kCheckTiming;
    timing.timeout = 400ms;
    return timing;
  }

  testing::TempDir folder_;
  FolderData data_{folder_.path()};
  BrowserSpy browser_;
  ServiceDouble service_;
  // The starting time is the value that appears as last_check in the expected state file.
  std::atomic<int64_t> now_{1'800'000'000};
};

TEST(IsNewer, ComparesNumericPartsThenReleaseOverPreRelease) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // "1.2" against "1.2.0" ties because missing parts count as 0; "v2.0" reads as 0.0; "1.2a" reads
  // as 1.2; "" and "0" tie; the long digit run saturates; rc2 against rc1 ties, as both are
  // pre-releases.
  const Case cases[] = {
      {"1.2.0", "1.1.5", true},
      {"1.10", "1.9", true},
      {"1.1.5", "1.1.5", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.1.5", "1.1.5-beta", true},
      {"1.1.5-beta", "1.1.5", false},
      {"1.1.5-rc2", "1.1.5-rc1", false},
      {"v2.0", "1.9", false},
      {"1.1.4", "1.1.5", false},
      {"2", "1.99.99", true},
      {"1.2a", "1.1", true},
      {"", "0", false},
      {"1.1.6-rc1", "1.1.5", true},
      {"99999999999999999999999", "1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " against " << c.b;
}

TEST_F(UpdateTest, CheckNowAsksWithTheRunningVersionAndBuildsTheInformation) {
  // The empty reminder title must fall back to kDefaultTitle.
  service_.answer(kVersionPath, 200,
                  answer("1.2.0", R"(, "critical": true, "reminder": {"title": "", "style": "banner"},
                         "downloads": {"installer": "https://dl.example/setup.exe", "portable": "https://dl.example/p.zip"},
                         "checksums": {"installer": "abc"}, "release_notes": "Fixes")"));
  auto controller = make();
  auto info = controller->CheckNow();
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->version, "1.2.0");
  EXPECT_TRUE(info->critical);
  EXPECT_TRUE(info->is_newer);
  EXPECT_TRUE(info->has_update);
  EXPECT_EQ(info->title, "A new version of Corvalith is available");
  EXPECT_EQ(info->style, "banner");
  EXPECT_EQ(info->installer_url, "https://dl.example/setup.exe");
  EXPECT_EQ(info->portable_url, "https://dl.example/p.zip");
  EXPECT_EQ(info->current_ver, "1.1.5");
  EXPECT_EQ(info->checksums.at("installer"), "abc");

  auto requests = service_.requests(kVersionPath);
  ASSERT_EQ(requests.size(), 1u);
  // The query carries exactly platform, channel and the running version.
  EXPECT_EQ(requests[0].query,
            (std::map<std::string, std::string>{{"platform", "windows"}, {"channel", "stable"}, {"app", "1.1.5"}}));
  EXPECT_EQ(controller->state().last_check, now_.load());

  // A successful check writes the state file with owner-only permissions and this exact
  // formatting.
  auto path = folder_ / kStateFileName;
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(testing::readFile(path),
            "{\n  \"last_check\": 1800000000,\n  \"dismissed_version\": \"\",\n  \"dismissed_at\": 0,\n"
            "  \"last_shown_at\": 0\n}\n");
}

TEST_F(UpdateTest, TheVersionIsEscapedInTheQuery) {
  service_.answer(kVersionPath, 200, answer("1.2.0"));
  // Built directly, so this controller uses the system clock.
  Controller controller(data_, browser_, service_.baseURL(), "1.1.5&channel=beta", quick());
  ASSERT_TRUE(controller.CheckNow());
  auto query = service_.requests(kVersionPath).at(0).query;
  // An "&" and "=" in the running version must arrive as one value and must not replace the
  // channel.
  EXPECT_EQ(query["app"], "1.1.5&channel=beta");
  EXPECT_EQ(query["channel"], "stable");
}

TEST_F(UpdateTest, FailedChecksKeepTheLatestAnswer) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    std::string error;  // the start of the message
  };
  std::string url = service_.baseURL() + kVersionPath;
  // Both the oversized and the too-slow answers fail in the transport, whose message begins with
  // "GET" and the address.
  const Case cases[] = {
      {"server error", 500, answer("9.0"), 0ms, "version check failed (HTTP 500)"},
      {"nothing published", 200, R"({"ok": false, "latest": {"version": "9.0"}})", 0ms, "no published version"},
      {"not JSON", 200, "<!doctype html>", 0ms, "version answer is not valid JSON"},
      {"wrong type", 200, R"({"ok": true, "latest": {"version": 2}})", 0ms,
       "version answer: key \"latest\": key \"version\": expected text"},
      {"download of wrong type", 200, R"({"ok": true, "latest": {"version": "9.0", "downloads": {"installer": 1}}})",
       0ms, "version answer: key \"latest\": key \"downloads\": key \"installer\": expected text"},
      {"longer than 1 MiB", 200, answer(std::string(1024 * 1024, '9')), 0ms, "GET " + url},
      {"too slow", 200, answer("9.0"), 2000ms, "GET " + url},
  };
  // A good answer first, so each failure below can be checked to leave Latest at 1.2.0; Latest is
  // dereferenced directly.
  service_.answer(kVersionPath, 200, answer("1.2.0"));
  auto controller = make();
  ASSERT_TRUE(controller->CheckNow());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.answer(kVersionPath, c.status, c.body, c.delay);
    auto result = controller->CheckNow();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    EXPECT_EQ(controller->Latest()->version, "1.2.0");
  }
}

TEST_F(UpdateTest, NothingIsKnownBeforeTheFirstCheck) {
  auto controller = make();
  EXPECT_FALSE(controller->Latest());
  EXPECT_FALSE(controller->PendingReminder());
}

TEST_F(UpdateTest, ReminderRules) {
  service_.answer(kVersionPath, 200, answer("1.2.0"));
  auto controller = make();
  ASSERT_TRUE(controller->CheckNow());
  ASSERT_TRUE(controller->PendingReminder());

  // MarkShown stamps last_shown_at with now_; one second short of the pause still hides the
  // reminder, and the exact pause shows it again.
  controller->MarkShown();
  EXPECT_FALSE(controller->PendingReminder());
  now_ += kReminderPause - 1;
  EXPECT_FALSE(controller->PendingReminder());
  now_ += 1;
  ASSERT_TRUE(controller->PendingReminder());
  EXPECT_EQ(controller->PendingReminder()->version, "1.2.0");

  // Dismissing the offered version clears both flags in Latest, not only the reminder.
  controller->Dismiss("1.2.0");
  EXPECT_FALSE(controller->PendingReminder());
  EXPECT_FALSE(controller->Latest()->has_update);
  EXPECT_FALSE(controller->Latest()->is_newer);

  // A later release is offered again, once the pause since the last reminder is over.
  service_.answer(kVersionPath, 200, answer("1.3.0"));
  // now_ is already a full pause past the last MarkShown, so 1.3.0 is offered at once.
  ASSERT_TRUE(controller->CheckNow());
  EXPECT_TRUE(controller->Latest()->has_update);
  ASSERT_TRUE(controller->PendingReminder());

  // Not newer: no reminder however long ago the last one was.
  service_.answer(kVersionPath, 200, answer("1.1.5"));
  ASSERT_TRUE(controller->CheckNow());
  EXPECT_FALSE(controller->PendingReminder());
  EXPECT_FALSE(controller->Latest()->has_update);
}

TEST_F(UpdateTest, TheStateSurvivesARestartAndABrokenFileIsTheZeroState) {
  {
    // The inner scope destroys this controller before the next one reads the file.
    auto controller = make();
    controller->Dismiss("1.2.0");
    controller->MarkShown();
  }
  auto controller = make();
  // Start reads the state file; its default stop token never stops, and the 10-second first check
  // never comes before the destructor ends the loop.
  controller->Start({nullptr, std::stop_token{}});
  EXPECT_EQ(controller->state().dismissed_version, "1.2.0");
  EXPECT_EQ(controller->state().last_shown_at, now_.load());

  // An unfinished object, a wrongly typed field and a JSON null must each give the zero state.
  for (const char* content : {"{", R"({"last_shown_at": "yesterday"})", "null"}) {
    SCOPED_TRACE(content);
    folder_.write(kStateFileName, content);
    auto fresh = make();
    fresh->Start({nullptr, std::stop_token{}});
    EXPECT_EQ(fresh->state().last_shown_at, 0);
    EXPECT_EQ(fresh->state().dismissed_version, "");
  }
}

TEST_F(UpdateTest, AChangeBeforeStartKeepsWhatTheFileHeld) {
  folder_.write(kStateFileName,
                R"({"last_check": 5, "dismissed_version": "1.2.0", "dismissed_at": 6, "last_shown_at": 7})");
  auto controller = make();
  // No Start here: MarkShown must read the file first, so the other fields keep the file's values.
  controller->MarkShown();
  State state = controller->state();
  EXPECT_EQ(state.dismissed_version, "1.2.0");
  EXPECT_EQ(state.last_check, 5);
  EXPECT_EQ(state.last_shown_at, now_.load());
}

TEST_F(UpdateTest, DownloadsOpenWebAddressesOnly) {
  auto controller = make();
  // Surrounding spaces and all trailing slashes are removed, so the base matches the double's
  // address exactly.
  controller->SetBaseURL(" " + service_.baseURL() + "/// ");
  // Without an answer: the download page.
  ASSERT_TRUE(controller->DownloadInstaller());
  EXPECT_EQ(controller->ReleaseNotesURL(), service_.baseURL() + "/download.php");

  // No downloads in this answer, so DownloadPortable falls back to the download page as well.
  service_.answer(kVersionPath, 200, answer("1.2.0"));  // no downloads in it
  ASSERT_TRUE(controller->CheckNow());
  ASSERT_TRUE(controller->DownloadPortable());

  // The installer address is trimmed before opening, and the file address is refused and never
  // reaches the browser, which leaves three opened addresses.
  service_.answer(kVersionPath, 200, answer("1.2.0", R"(, "downloads": {"installer": " https://dl.example/setup.exe ",
                                    "portable": "file:///usr/bin/xterm"})"));
  ASSERT_TRUE(controller->CheckNow());
  ASSERT_TRUE(controller->DownloadInstaller());
  auto refused = controller->DownloadPortable();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "only http and https addresses are opened: file:///usr/bin/xterm");

  EXPECT_EQ(browser_.opened(),
            (std::vector<std::string>{service_.baseURL() + "/download.php", service_.baseURL() + "/download.php",
                                      "https://dl.example/setup.exe"}));
}

TEST_F(UpdateTest, TheLoopChecksAfterItsFirstPause) {
  service_.answer(kVersionPath, 200, answer("1.2.0"));
  config::ServiceTiming timing = quick();
  // The immediate Latest check below relies on 50 ms not having passed yet.
  timing.firstRequest = 50ms;
  timing.every = 30ms;
  auto controller = make(timing);
  std::stop_source stop;
  controller->Start({nullptr, stop.get_token()});
  EXPECT_FALSE(controller->Latest());  // nothing asked before the first pause
  ASSERT_TRUE(service_.waitFor(kVersionPath, 1, 5s));
  // The double records the request before the controller stores the answer, so this polls up to 2
  // seconds for the reminder.
  for (int i = 0; i < 100 && !controller->PendingReminder(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(controller->PendingReminder());
  stop.request_stop();
}

}  // namespace
}  // namespace corvalith::update
