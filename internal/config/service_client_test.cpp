/*
 * Exercises ServiceClient against a local test server: trimming of the base address, GET results
 * for 200, other statuses, a time-out and a refused connection, and the background loop's pauses,
 * its single start, its end through the run context and stopLoop abandoning a request in flight.
 */
#include "internal/config/service_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "internal/config/service_double.h"

namespace corvalith::config {
namespace {

using namespace std::chrono_literals;
using testing::ServiceDouble;

constexpr const char* kPath = "/api/ask.php";

TEST(ServiceClient, SetBaseURLTrimsAndIgnoresBlank) {
  ServiceClient client("  https://first.example/ ", {});
  EXPECT_EQ(client.BaseURL(), "https://first.example");
  client.SetBaseURL("  https://svc.example///  ");
  EXPECT_EQ(client.BaseURL(), "https://svc.example");
  client.SetBaseURL("   ");
  EXPECT_EQ(client.BaseURL(), "https://svc.example");
}

TEST(ServiceClient, GetGivesTheBodyOfA200AndNamesEveryOtherAnswer) {
  ServiceDouble service;
  // A 400 ms time-out against the 2000 ms delayed answer forces the time-out case; the zero pauses
  // do not matter because no loop starts here.
  ServiceClient client(service.baseURL(), {0ms, 0ms, 400ms});
  struct Case {
    const char* name;
    int status;
    std::chrono::milliseconds delay;
    std::string error;  // the start of the message; empty: the body comes back
  } cases[] = {
      {"ok", 200, 0ms, ""},
      {"unavailable", 503, 0ms, "asking failed (HTTP 503)"},
      {"not found", 404, 0ms, "asking failed (HTTP 404)"},
      {"slower than the time-out", 200, 2000ms, "GET " + service.baseURL() + kPath + "?x=1: "},
  };
  // Each case re-sets the answer for the same path before its request, so the cases do not affect
  // one another's results.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.answer(kPath, c.status, "body", c.delay);
    auto started = std::chrono::steady_clock::now();
    auto body = client.get(std::string(kPath) + "?x=1", "asking failed", {{"User-Agent", "Test/1"}}, {});
    // Staying under 1900 ms shows that the time-out cut the delayed answer short instead of
    // waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1900ms);
    if (c.error.empty()) {
      ASSERT_TRUE(body) << body.error().message;
      EXPECT_EQ(*body, "body");
    } else {
      ASSERT_FALSE(body);
      EXPECT_TRUE(body.error().message.starts_with(c.error)) << body.error().message;
    }
  }
  // Only the first recorded request is checked for method, User-Agent header and query value.
  auto asked = service.requests(kPath).at(0);
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.userAgent, "Test/1");
  EXPECT_EQ(asked.query.at("x"), "1");

  // Nothing listens on port 1 of the loopback address, so the GET fails in transport and its
  // message starts with the method and the full URL.
  ServiceClient nobody("http://127.0.0.1:1", {0ms, 0ms, 400ms});
  auto refused = nobody.get(kPath, "asking failed", {}, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("GET http://127.0.0.1:1/api/ask.php: ")) << refused.error().message;
}

// The loop waits its first pause (none, or a set one), then asks after every pause until the
// run context ends.
TEST(ServiceClient, TheLoopAsksAfterItsPausesUntilTheRunContextEnds) {
  for (auto first : {0ms, 300ms}) {
    SCOPED_TRACE(first.count());
    ServiceDouble service;
    service.answer(kPath, 200, "{}");
    ServiceClient client(service.baseURL(), {first, 30ms, 400ms});
    std::atomic<int> asked{0};
    std::stop_source stop;
    auto started = std::chrono::steady_clock::now();
    // The context's first member is null; startLoop reads only its stop token.
    client.startLoop({nullptr, stop.get_token()}, [&](std::stop_token abandon) {
      asked++;
      (void)client.get(kPath, "asking failed", {}, abandon);
    });
    // This second start returns at once, so its callback adding 1000 never runs; the check below
    // that asked stays under 1000 confirms it.
    client.startLoop({nullptr, stop.get_token()}, [&](std::stop_token) { asked += 1000; });  // started once
    if (first > 0ms) {
      EXPECT_EQ(asked.load(), 0);  // nothing asked before the first pause
    }
    // Three requests with 30 ms pauses show that the loop repeats, not just that it fired once.
    ASSERT_TRUE(service.waitFor(kPath, 3, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, first);
    EXPECT_LT(asked.load(), 1000);
    stop.request_stop();
    // A request in flight may still finish; none follows it (the pause is 30 ms).
    std::this_thread::sleep_for(500ms);
    // The count taken half a second after the stop must not grow in the next half second.
    size_t after = service.requests(kPath).size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.requests(kPath).size(), after);
  }
}

TEST(ServiceClient, TheRunContextEndingDuringTheFirstPauseEndsTheLoopAtOnce) {
  ServiceDouble service;
  // A 10 s first pause and a 24 h interval mean no request is due during the test; resetting the
  // client runs stopLoop from the destructor.
  auto client = std::make_unique<ServiceClient>(service.baseURL(), ServiceTiming{10s, 24h, 400ms});
  std::stop_source stop;
  client->startLoop({nullptr, stop.get_token()},
                    [&](std::stop_token abandon) { (void)client->get(kPath, "asking failed", {}, abandon); });
  auto started = std::chrono::steady_clock::now();
  stop.request_stop();
  client.reset();
  // Under one second shows the run context's stop woke the 10 s wait instead of letting it run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(service.requests(kPath).empty());
}

TEST(ServiceClient, StoppingTheLoopAbandonsItsRequest) {
  ServiceDouble service;
  // A 6000 ms answer delay with a 10 s time-out keeps the request in flight when stopLoop is
  // called.
  service.answer(kPath, 200, "{}", 6000ms);
  ServiceClient client(service.baseURL(), {0ms, 10min, 10s});
  std::stop_source stop;
  client.startLoop({nullptr, stop.get_token()},
                   [&](std::stop_token abandon) { (void)client.get(kPath, "asking failed", {}, abandon); });
  ASSERT_TRUE(service.waitFor(kPath, 1, 5s));
  auto started = std::chrono::steady_clock::now();
  // stopLoop requests destroying_, whose token the request received as abandon, and joins; it must
  // return well before the 6 s answer arrives.
  client.stopLoop();
  // libcurl asks whether to go on at least once a second while it waits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
}

}  // namespace
}  // namespace corvalith::config
