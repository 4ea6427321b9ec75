/*
 * Tests Controller against ServiceDouble, a local test HTTP service whose answers, status codes
 * and delays are set per path and which records the requests it receives. Each test builds a
 * controller on a temporary data folder with a 400 ms time-out. It then checks the returned
 * configuration, the accessors, the cache file's content and mode, and the requests sent. Timing
 * bounds check that time-outs and abandonment end requests early.
 */
#include "internal/config/controller.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "internal/config/http.h"
#include "internal/config/service_double.h"
#include "tests/support/temp_dir.h"

namespace corvalith::config {
namespace {

using namespace std::chrono_literals;
using testing::ServiceDouble;

// Points the controller's data folder at the temporary folder, so the cache file lands there and
// each test starts without one.
class FolderData : public core::DataDirProvider {
 public:
  explicit FolderData(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path DataDir() const override { return folder_; }

 private:
  std::filesystem::path folder_;
};

constexpr const char* kConfigPath = "/api/config.php";
constexpr const char* kClickPath = "/api/ad_click.php";

// Every section is filled, and the image is relative, so Ad() must prefix it with the service's
// base address.
const char* kGoodConfig = R"({
  "app": {"name": "Corvalith", "version": "1.1.5", "site": "https://corvalith.example"},
  "ad": {"show": true, "title": "Spring sale", "image": "/img/a.png", "link": "https://corvalith.example/sale"},
  "support": {"email": "help@corvalith.example"}
})";

// Returns the permission and special bits, or 0 when stat fails, so a missing file never compares
// equal to 0600.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

class ConfigTest : public ::testing::Test {
 protected:
  // 400 ms keeps the failing cases quick: the "too slow" case delays its answer by 2000 ms but
  // must fail in under 1900 ms.
  ServiceTiming quick() {
    ServiceTiming timing = kRefreshTiming;
    timing.timeout = 400ms;
    return timing;
  }
  // A distinct built-in support address lets tests tell the fallback apart from an address the
  // service sent.
  std::unique_ptr<Controller> make(ServiceTiming timing) {
    return std::make_unique<Controller>(data_, service_.baseURL(), "1.1.5", "built-in@corvalith.example", timing);
  }
  std::unique_ptr<Controller> make() { return make(quick()); }
  std::filesystem::path cache() const { return folder_ / kCacheFileName; }

  testing::TempDir folder_;
  FolderData data_{folder_.path()};
  ServiceDouble service_;
};

TEST_F(ConfigTest, RefreshKeepsTheAnswerAndWritesAPrivateCache) {
  service_.answer(kConfigPath, 200, kGoodConfig);
  auto controller = make();
  auto fetched = controller->Refresh();
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->ad.title, "Spring sale");
  EXPECT_EQ(controller->Get().app.site, "https://corvalith.example");
  EXPECT_EQ(controller->SupportEmail(), "help@corvalith.example");
  ASSERT_TRUE(controller->FetchedAt());

  auto requests = service_.requests(kConfigPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].userAgent, "Corvalith/1.1.5 (Linux)");

  // The cache must be readable and writable by its owner only.
  EXPECT_EQ(modeOf(cache()), 0600u);
  std::string text = testing::readFile(cache());
  auto json = core::Json::parse(text);
  EXPECT_EQ(json["config"]["ad"]["link"], "https://corvalith.example/sale");
  EXPECT_TRUE(core::parseRFC3339(json["fetched_at"].get<std::string>()));
  // Checks two-space indentation and that "config" is the first key, with "app" first inside it.
  EXPECT_NE(text.find("\n  \"config\": {\n    \"app\""), std::string::npos) << text;
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

// The second answer lacks "ad" and "support", so both are emptied: SupportEmail falls back to the
// built-in address and no announcement is shown.
TEST_F(ConfigTest, AKeyMissingFromTheAnswerIsEmptiedNotKept) {
  service_.answer(kConfigPath, 200, kGoodConfig);
  auto controller = make();
  ASSERT_TRUE(controller->Refresh());
  service_.answer(kConfigPath, 200, R"({"app": {"name": "Corvalith"}})");
  ASSERT_TRUE(controller->Refresh());
  EXPECT_EQ(controller->Get().support.email, "");
  EXPECT_EQ(controller->SupportEmail(), "built-in@corvalith.example");
  EXPECT_FALSE(controller->Ad());
}

// Each case runs after one good refresh; after every failure the announcement, the fetch time and
// the cache's bytes must be unchanged.
TEST_F(ConfigTest, FailedRefreshesKeepTheConfigurationAndTheCache) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    std::string error;  // the start of the message
  };
  // The JSON around the filler makes this answer longer than kMaxAnswerBytes, so the body cap
  // rejects it.
  std::string tooLong = R"({"app": {"name": ")" + std::string(kMaxAnswerBytes, 'x') + R"("}})";
  const Case cases[] = {
      {"unavailable", 503, "{}", 0ms, "config fetch failed (HTTP 503)"},
      {"not found with a page", 404, "<html>gone</html>", 0ms, "config fetch failed (HTTP 404)"},
      {"not JSON", 200, "<html>", 0ms, "config answer is not valid JSON"},
      {"nested too deep", 200, std::string(100000, '[') + std::string(100000, ']'), 0ms,
       "config answer is not usable: JSON nested deeper than 256 levels"},
      {"wrong type", 200, R"({"ad": {"show": "yes"}})", 0ms,
       "config answer: key \"ad\": key \"show\": expected boolean"},
      {"longer than 1 MiB", 200, tooLong, 0ms,
       "GET " + service_.baseURL() + kConfigPath + ": answer longer than 1048576 bytes"},
      {"too slow", 200, kGoodConfig, 2000ms, "GET " + service_.baseURL() + kConfigPath + ": "},
  };
  service_.answer(kConfigPath, 200, kGoodConfig);
  auto controller = make();
  ASSERT_TRUE(controller->Refresh());
  std::string cached = testing::readFile(cache());
  auto fetchedAt = controller->FetchedAt();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.answer(kConfigPath, c.status, c.body, c.delay);
    auto started = std::chrono::steady_clock::now();
    auto result = controller->Refresh();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    // Even the answer delayed by 2000 ms must end within the 400 ms time-out, well under this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
    EXPECT_EQ(controller->Ad()->title, "Spring sale");
    EXPECT_EQ(controller->FetchedAt(), fetchedAt);
    EXPECT_EQ(testing::readFile(cache()), cached);
  }
}

TEST_F(ConfigTest, AnAnswerOfExactly1MiBIsRead) {
  std::string head = R"({"app": {"name": ")", tail = R"("}})";
  // Head, filler and tail add up to exactly kMaxAnswerBytes, the largest body the cap accepts,
  // since only a larger total is refused.
  service_.answer(kConfigPath, 200, head + std::string(kMaxAnswerBytes - head.size() - tail.size(), 'x') + tail);
  auto controller = make();
  auto result = controller->Refresh();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->app.name.size(), kMaxAnswerBytes - head.size() - tail.size());
}

TEST_F(ConfigTest, NoServiceGivesTheTransportErrorAndNoConfiguration) {
  // No service listens at this address, so the error must be the transport's, prefixed with the
  // method and URL, and no cache file may be created.
  Controller controller(data_, "http://127.0.0.1:1", "1.1.5", "built-in@corvalith.example", quick());
  auto result = controller.Refresh();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("GET http://127.0.0.1:1/api/config.php: ")) << result.error().message;
  EXPECT_FALSE(controller.Ad());
  EXPECT_EQ(controller.Get().app.name, "");
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(ConfigTest, StartServesTheCacheWhateverItsAge) {
  // The cached time is years old and has a fractional second; age does not matter, and the
  // fraction must survive parsing.
  folder_.write(kCacheFileName, R"({"config": {"ad": {"show": true, "title": "Cached", "link": "https://x.example/"}},
                                    "fetched_at": "2020-01-02T03:04:05.5Z"})");
  // The loop's refresh fails, so the cached configuration must still be served after it.
  service_.answer(kConfigPath, 503, "");
  auto controller = make();
  std::stop_source stop;
  controller->Start({nullptr, stop.get_token()});
  // Waiting for the first request makes sure the loop's refresh has run before the announcement is
  // checked.
  ASSERT_TRUE(service_.waitFor(kConfigPath, 1, 5s));
  ASSERT_TRUE(controller->Ad());
  EXPECT_EQ(controller->Ad()->title, "Cached");
  EXPECT_EQ(controller->FetchedAt(), core::parseRFC3339("2020-01-02T03:04:05.5Z"));
  stop.request_stop();
}

TEST_F(ConfigTest, AnUnreadableCacheMeansNoConfiguration) {
  // Truncated JSON, a field of the wrong type and an array instead of an object must each leave no
  // configuration at all.
  for (const char* content : {"{", R"({"config": {"ad": {"show": 1}}})", "[]"}) {
    SCOPED_TRACE(content);
    folder_.write(kCacheFileName, content);
    Controller controller(data_, "http://127.0.0.1:1", "1.1.5", "built-in@corvalith.example", quick());
    std::stop_source stop;
    stop.request_stop();  // no refresh: only the cache counts
    controller.Start({nullptr, stop.get_token()});
    EXPECT_FALSE(controller.Ad());
    EXPECT_EQ(controller.SupportEmail(), "built-in@corvalith.example");
    EXPECT_FALSE(controller.FetchedAt());
  }
}

TEST_F(ConfigTest, AnnouncementRules) {
  struct Case {
    const char* name;
    std::string ad;                    // the "ad" object of the answer
    std::optional<std::string> image;  // nullopt: no announcement
  };
  std::string base = service_.baseURL();
  // Covers how images are resolved against the base address and that only http and https links are
  // shown.
  const Case cases[] = {
      {"hidden", R"({"show": false, "link": "https://a.example"})", std::nullopt},
      {"no link", R"({"show": true, "image": "x.png"})", std::nullopt},
      {"relative image", R"({"show": true, "image": "img/a.png", "link": "https://a.example"})", base + "/img/a.png"},
      {"one leading slash", R"({"show": true, "image": "/img/a.png", "link": "https://a.example"})",
       base + "/img/a.png"},
      {"absolute image", R"({"show": true, "image": "https://cdn.example/a.png", "link": "https://a.example"})",
       "https://cdn.example/a.png"},
      {"capital HTTP is relative",
       R"({"show": true, "image": "HTTP://cdn.example/a.png", "link": "https://a.example"})",
       base + "/HTTP://cdn.example/a.png"},
      {"no image", R"({"show": true, "link": "https://a.example"})", ""},
      {"link of another scheme", R"({"show": true, "link": "file:///etc/passwd"})", std::nullopt},
      {"script link", R"j({"show": true, "link": "javascript:alert(1)"})j", std::nullopt},
  };
  auto controller = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a whole answer, so each refresh replaces the previous case's announcement.
    service_.answer(kConfigPath, 200, R"({"ad": )" + c.ad + "}");
    ASSERT_TRUE(controller->Refresh());
    auto ad = controller->Ad();
    ASSERT_EQ(ad.has_value(), c.image.has_value());
    if (ad) {
      EXPECT_EQ(ad->image, *c.image);
    }
  }
}

TEST_F(ConfigTest, AClickIsReportedOnlyForAShownAnnouncement) {
  auto controller = make();
  service_.answer(kClickPath, 200, "{}");
  service_.answer(kConfigPath, 200, R"({"ad": {"show": false, "link": "https://a.example"}})");
  ASSERT_TRUE(controller->Refresh());
  controller->AdClicked();
  // 300 ms without a request is taken as proof that no click was reported while the announcement
  // was hidden.
  EXPECT_FALSE(service_.waitFor(kClickPath, 1, 300ms));

  service_.answer(kConfigPath, 200, kGoodConfig);
  ASSERT_TRUE(controller->Refresh());
  controller->AdClicked();
  ASSERT_TRUE(service_.waitFor(kClickPath, 1, 5s));
  auto click = service_.requests(kClickPath).at(0);
  EXPECT_EQ(click.method, "POST");
  EXPECT_EQ(click.body, R"({"slot":"app_home"})");
  EXPECT_EQ(click.contentType, "application/json");
  EXPECT_EQ(click.userAgent, "Corvalith/1.1.5 (Linux)");
}

TEST_F(ConfigTest, GoingAwayAbandonsARequestOfTheLoop) {
  // The answer comes after 6000 ms and the time-out is 10 s, so only abandoning the request can
  // let the controller go away quickly.
  service_.answer(kConfigPath, 200, kGoodConfig, 6000ms);
  ServiceTiming timing = quick();
  timing.timeout = 10s;
  auto controller = make(timing);
  std::stop_source stop;
  controller->Start({nullptr, stop.get_token()});
  ASSERT_TRUE(service_.waitFor(kConfigPath, 1, 5s));
  auto started = std::chrono::steady_clock::now();
  // Destroying the controller stops the loop, which must abandon the request in flight rather than
  // wait for the answer.
  controller.reset();
  // libcurl asks whether to go on at least once a second while it waits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
}

}  // namespace
}  // namespace corvalith::config
