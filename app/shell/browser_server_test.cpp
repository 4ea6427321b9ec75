/*
 * Drives the loopback server over real HTTP on a free port and checks what a page can and cannot
 * do with it. The fixture registers App's methods plus a test-only Test.Meet, binds port 0, runs
 * the server on a thread of its own, and at teardown stops it and expects run() to report that no
 * call was left running. The cases cover the token and Host checks, the loopback-only binding,
 * call replies, overlapping calls, event order, the embedded page and uncompressed answers. The
 * last two tests exercise CallThreads on its own.
 */
#include "app/shell/browser_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/shell/call_threads.h"
#include "internal/bridge/decode.h"

namespace corvalith::app {
namespace {

using namespace std::chrono_literals;

// Two calls that must be inside the back-end at the same moment to finish: served one
// after the other, the first would wait for the second forever (here: 10 s, then fail).
class Rendezvous {
 public:
  // Each caller counts itself in and wakes any waiter, then waits up to 10 s for a second arrival.
  // The second caller's notify releases the first, so both return "together"; a lone caller gets
  // "alone". arrived_ is never reset, so this holds only for the first two calls of a test.
  core::Result<std::string> meet() {
    std::unique_lock guard(lock_);
    ++arrived_;
    met_.notify_all();
    // The predicate form also covers a notify that came before this thread started waiting.
    if (!met_.wait_for(guard, 10s, [this] { return arrived_ >= 2; })) return core::fail("alone");
    return std::string("together");
  }

 private:
  std::mutex lock_;
  std::condition_variable met_;
  int arrived_ = 0;
};

class BrowserServerTest : public ::testing::Test {
 protected:
  // Order matters: bind(0) lets the kernel pick a free port, and the port it returns is what host_
  // and every client use; run() blocks until stop(), so it goes on its own thread with its result
  // kept in serving_.
  void SetUp() override {
    app_.registerMethods(registry_);
    bridge::bind(registry_, "Test", "Meet", {}, [this] { return rendezvous_.meet(); });
    token_ = newToken().value();
    server_ = std::make_unique<BrowserServer>(registry_, events_, token_);
    port_ = server_->bind(0).value();
    serving_ = std::async(std::launch::async, [this] { return server_->run(); });
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  // run() returning false means calls were still running after its grace period, which would fail
  // here.
  void TearDown() override {
    server_->stop();
    EXPECT_TRUE(serving_.get()) << "calls were still running when the server ended";
  }

  // A fresh client per request. Its 20 s read timeout exceeds Rendezvous's 10 s, so a call that is
  // never served in parallel shows up as "alone" rather than as a client timeout.
  httplib::Client client() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    return client;
  }

  httplib::Result post(const std::string& body, httplib::Headers headers = {}) {
    // A token header given by the caller wins; otherwise the right token is added.
    if (!headers.count("X-Corvalith-Token")) headers.emplace("X-Corvalith-Token", token_);
    return client().Post("/api/call", headers, body, "application/json");
  }

  // Every call, including one that fails, is expected to answer 200; failures travel in the body
  // as {"error": ...}. On a transport failure this returns null, so the caller's comparison fails
  // instead of parsing nothing.
  core::Json callJson(const std::string& body) {
    auto response = post(body);
    EXPECT_TRUE(response) << httplib::to_string(response.error());
    if (!response) return nullptr;
    EXPECT_EQ(response->status, 200);
    return core::Json::parse(response->body);
  }

  // Declaration order sets teardown order: server_ comes after registry_ and events_, so it is
  // destroyed before the objects it holds references to.
  App app_{platform::systemPlatform()};
  bridge::Registry registry_;
  Rendezvous rendezvous_;
  EventHub events_;
  std::string token_, host_;
  int port_ = 0;
  std::unique_ptr<BrowserServer> server_;
  std::future<bool> serving_;
};

// Token: 64 lowercase hex digits, different on each call to newToken, and carried only in the page
// address's fragment.
TEST_F(BrowserServerTest, TheTokenIsFreshAndLong) {
  std::string other = newToken().value();
  EXPECT_EQ(token_.size(), 64u);
  EXPECT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token_, other);
  EXPECT_EQ(server_->pageAddress(), "http://" + host_ + "/#token=" + token_);
}

TEST_F(BrowserServerTest, RefusesRequestsWithoutTheTokenOrFromAForeignHost) {
  const std::string call = R"({"object":"App","method":"AppVersion","args":[]})";
  struct Case {
    const char* name;
    std::string method, path;
    httplib::Headers headers;
    int status;
  };
  // Same length as the real token, differing only in its first digit ('a' becomes 'b', anything
  // else becomes 'a'), so only a full comparison of the contents rejects it.
  std::string wrong = token_;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const Case cases[] = {
      {"noToken", "POST", "/api/call", {}, 403},
      {"emptyToken", "POST", "/api/call", {{"X-Corvalith-Token", ""}}, 403},
      {"wrongToken", "POST", "/api/call", {{"X-Corvalith-Token", wrong}}, 403},
      {"tokenPrefix", "POST", "/api/call", {{"X-Corvalith-Token", token_.substr(0, 32)}}, 403},
      {"tokenInQueryOnlyForEvents", "POST", "/api/call?token=" + token_, {}, 403},
      {"foreignHost",
       "POST",
       "/api/call",
       {{"X-Corvalith-Token", token_}, {"Host", "evil.example:" + std::to_string(port_)}},
       403},
      {"localhostName",
       "POST",
       "/api/call",
       {{"X-Corvalith-Token", token_}, {"Host", "localhost:" + std::to_string(port_)}},
       403},
      {"otherPort", "POST", "/api/call", {{"X-Corvalith-Token", token_}, {"Host", "127.0.0.1:1"}}, 403},
      {"pageFromForeignHost", "GET", "/", {{"Host", "evil.example"}}, 403},
      {"eventsWithoutToken", "GET", "/api/events", {}, 403},
      {"eventsWrongToken", "GET", "/api/events?token=" + wrong, {}, 403},
      {"preflight",
       "OPTIONS",
       "/api/call",
       {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}},
       403},
      {"allowed", "POST", "/api/call", {{"X-Corvalith-Token", token_}}, 200},
      {"pageNeedsNoToken", "GET", "/", {}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = c.headers;
    // Every case, including the allowed ones, carries a foreign Origin: the allowed ones still
    // answer 200, and none may answer with a CORS header.
    request.headers.emplace("Origin", "http://evil.example");
    if (c.method == "POST") {
      request.body = call;
      request.set_header("Content-Type", "application/json");
    }
    auto response = client().send(request);
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, c.status) << response->body;
    // Never any CORS header: a foreign page must not read an answer, not even a refusal.
    for (const auto& [name, value] : response->headers) {
      EXPECT_FALSE(std::string_view(name).starts_with("Access-Control")) << name << ": " << value;
    }
    // A refusal must not carry the App version, so the refused call cannot have run.
    if (c.status == 403) {
      EXPECT_EQ(response->body.find(app::kAppVersion), std::string::npos);
    }
  }
}

// Linux-only: it reads the kernel's TCP table and the machine's interface list.
TEST_F(BrowserServerTest, ListensOnLoopbackOnly) {
  // The kernel's own table: the listening socket is bound to 127.0.0.1, not to any address.
  std::ifstream table("/proc/net/tcp");
  std::string line, found;
  char portHex[8];
  // The table shows ports as four uppercase hex digits, e.g. port 8080 appears as "1F90".
  std::snprintf(portHex, sizeof portHex, "%04X", port_);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.ends_with(std::string(":") + portHex)) found = local;
  }
  EXPECT_EQ(found, std::string("0100007F:") + portHex);

  // And every other address of this machine refuses the port.
  ifaddrs* addresses = nullptr;
  ASSERT_EQ(::getifaddrs(&addresses), 0);
  // IPv4 addresses only. Each non-loopback address of this machine must refuse a connection to the
  // port.
  for (ifaddrs* entry = addresses; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "reachable at " << text;
    ::close(fd);
  }
  ::freeifaddrs(addresses);
}

// Each case compares the whole reply: a left-out "args" acts as an empty list, and an argument
// missing from the end comes through as empty text.
TEST_F(BrowserServerTest, DecodesArgumentsAndSettlesEveryCall) {
  struct Case {
    const char* name;
    std::string body;
    core::Json reply;
  };
  const Case cases[] = {
      {"result", R"({"object":"App","method":"AppVersion","args":[]})", {{"result", app::kAppVersion}}},
      {"argsLeftOut", R"({"object":"App","method":"IsStoreEdition"})", {{"result", false}}},
      {"wrongType",
       R"({"object":"App","method":"SaveFileDialog","args":["Save", 3]})",
       {{"error", "argument 2 (defaultName): expected text, got number"}}},
      {"tooMany",
       R"({"object":"App","method":"AppVersion","args":[1]})",
       {{"error", "too many arguments: expected 0, got 1"}}},
      {"argsNotAList",
       R"({"object":"App","method":"AppVersion","args":{}})",
       {{"error", "arguments must be a JSON array"}}},
      {"unknownMethod", R"({"object":"App","method":"Nope","args":[]})", {{"error", "unknown method App.Nope"}}},
      {"unknownObject", R"({"object":"Nope","method":"AppVersion"})", {{"error", "unknown method Nope.AppVersion"}}},
      {"methodFails",
       R"j({"object":"App","method":"OpenInBrowser","args":["javascript:alert(1)"]})j",
       {{"error", "only web and mail addresses can be opened: javascript:alert(1)"}}},
      {"missingTrailingArgumentIsEmpty",
       R"({"object":"App","method":"OpenInBrowser","args":[]})",
       {{"error", "only web and mail addresses can be opened: "}}},
      {"notJson", "{", {{"error", "the call is not a JSON object"}}},
      {"noMethod", R"({"object":"App"})", {{"error", "the call needs \"object\" and \"method\" texts"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callJson(c.body), c.reply);
  }
}

// Each Meet blocks until the other arrives, so both finish only if the server runs the two calls
// side by side.
TEST_F(BrowserServerTest, OverlappingCallsRunAtTheSameTime) {
  const std::string meet = R"({"object":"Test","method":"Meet"})";
  auto first = std::async(std::launch::async, [&] { return callJson(meet); });
  auto second = std::async(std::launch::async, [&] { return callJson(meet); });
  core::Json together = {{"result", "together"}};
  EXPECT_EQ(first.get(), together);
  EXPECT_EQ(second.get(), together);
}

// It waits for the stream's ": open" comment before emitting, so the subscription exists when the
// first event goes out.
TEST_F(BrowserServerTest, StreamsEventsInTheOrderEmitted) {
  std::promise<void> opened;
  std::string received;
  std::mutex lock;
  std::atomic<bool> sawOpen = false;
  auto stream = std::async(std::launch::async, [&] {
    auto events = client();
    return events.Get("/api/events?token=" + token_, [&](const char* data, size_t size) {
      std::lock_guard guard(lock);
      received.append(data, size);
      // sawOpen lets set_value run only once; a promise cannot be satisfied twice.
      if (!sawOpen && received.find(": open") != std::string::npos) {
        sawOpen = true;
        opened.set_value();
      }
      return true;
    });
  });
  ASSERT_EQ(opened.get_future().wait_for(10s), std::future_status::ready);
  // 21 events in all: 20 progress frames and one with a text payload, expected back in the same
  // order as one contiguous run.
  for (int i = 0; i < 20; ++i) events_.emit("search:progress", core::Json{{"scanned", i}});
  events_.emit("app:open-search", "D:\\Docs");

  std::string expected;
  for (int i = 0; i < 20; ++i)
    expected += "data: {\"name\":\"search:progress\",\"payload\":{\"scanned\":" + std::to_string(i) + "}}\n\n";
  // The payload D:\Docs is JSON-escaped to D:\\Docs, and in this C++ literal each of those
  // backslashes is doubled again.
  expected += "data: {\"name\":\"app:open-search\",\"payload\":\"D:\\\\Docs\"}\n\n";
  // Polls for at most 100 × 50 ms = 5 s.
  for (int wait = 0; wait < 100; ++wait) {
    {
      std::lock_guard guard(lock);
      if (received.find(expected) != std::string::npos) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  {
    std::lock_guard guard(lock);
    EXPECT_NE(received.find(expected), std::string::npos) << received;
  }
  // Stopping the server ends the stream instead of waiting for it.
  server_->stop();
  ASSERT_EQ(stream.wait_for(10s), std::future_status::ready);
  auto response = stream.get();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/event-stream");
}

// An asset path that is not embedded answers 404; the page is not served in its place.
TEST_F(BrowserServerTest, ServesTheEmbeddedPage) {
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
  auto missing = client().Get("/assets/nothing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// A browser asks for compressed answers; on the loopback they go out as they are.
TEST_F(BrowserServerTest, AnswersUncompressedWhateverTheBrowserAccepts) {
  httplib::Headers accepts{{"Accept-Encoding", "gzip, deflate, br"}};
  auto page = client().Get("/", accepts);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "");
  accepts.emplace("X-Corvalith-Token", token_);
  auto call = post(R"({"object":"Batch","method":"Tools","args":[]})", accepts);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_EQ(call->get_header_value("Content-Encoding"), "");
}

// The latch releases neither call until both have arrived, so two calls run one after the other
// would never finish and waitIdle would time out.
TEST(CallThreads, RunsCallsSideBySideAndWaitsForThem) {
  CallThreads threads;
  std::latch both(2);
  std::atomic<int> finished = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(threads.run([&] {
      both.arrive_and_wait();  // returns only when the other call runs too
      ++finished;
    }));
  }
  EXPECT_TRUE(threads.waitIdle(10s));
  EXPECT_EQ(finished, 2);

  std::promise<void> release;
  auto held = release.get_future().share();
  // The shared_future is captured by value, so the call holds its own copy while it waits for
  // release.
  ASSERT_TRUE(threads.run([held] { held.wait(); }));
  EXPECT_FALSE(threads.waitIdle(50ms));
  release.set_value();
  EXPECT_TRUE(threads.waitIdle(10s));
}

// What a call captured is gone once waitIdle says no call runs: the shell tears down what
// that state refers to right after.
TEST(CallThreads, CapturedStateIsGoneBeforeIdle) {
  // Its destructor sets the flag only after 100 ms. If waitIdle returned before the call's
  // captured state was destroyed, the flag would still be false.
  struct SlowToDestroy {
    std::atomic<bool>* destroyed = nullptr;
    ~SlowToDestroy() {
      if (!destroyed) return;
      std::this_thread::sleep_for(100ms);
      *destroyed = true;
    }
  };
  std::atomic<bool> destroyed = false;
  {
    CallThreads threads;
    auto state = std::make_shared<SlowToDestroy>();
    state->destroyed = &destroyed;
    // Moved in, so the thread's copy of the work holds the last reference.
    ASSERT_TRUE(threads.run([state = std::move(state)] {}));
    ASSERT_TRUE(threads.waitIdle(10s));
    EXPECT_TRUE(destroyed);
  }
}

}  // namespace
}  // namespace corvalith::app
