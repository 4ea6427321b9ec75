// What the two online services (remote configuration, update check) share: the service's
// base address, one background loop of requests, and a GET whose answer other than 200 is
// an error.
// Thread-safety: every method may be called from any thread. The base address has its own
// lock, never held during a request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/run_context.h"

namespace corvalith::config {

struct ServiceTiming {
  std::chrono::milliseconds firstRequest{0};  // the loop's pause before its first request
  std::chrono::milliseconds every{0};         // the loop's pause between two requests
  std::chrono::milliseconds timeout{0};       // one request's total time-out
};

class ServiceClient {
 public:
  ServiceClient(std::string_view baseURL, ServiceTiming timing);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // White space around and every trailing "/" removed; an empty result changes nothing.
  void SetBaseURL(std::string_view url);
  std::string BaseURL() const;

  // Calls `request` after the first pause, then after every pause, until the context ends
  // or the loop is stopped; its token is requested when the loop is stopped, so a request
  // in flight can be abandoned. Only the first call starts a loop.
  void startLoop(const core::RunContext& context, std::function<void(std::stop_token)> request);
  // Ends the loop and waits for it. An owner whose state the loop's request uses calls this
  // before that state goes.
  void stopLoop();

  // GET of the base address followed by `pathAndQuery`, with the timing's time-out. An answer
  // other than 200 fails with "<failure> (HTTP <status>)"; a transport failure with the
  // client's own message.
  core::Result<std::string> get(std::string_view pathAndQuery, std::string_view failure,
                                std::vector<std::pair<std::string, std::string>> headers,
                                std::stop_token abandon) const;

 private:
  const ServiceTiming timing_;
  mutable std::shared_mutex lock_;
  std::string baseURL_;

  std::mutex loopLock_;          // orders starting and stopping the loop
  std::stop_source ended_;       // the run context ended or the loop is stopped
  std::stop_source destroying_;  // only the loop being stopped: abandons its request
  std::unique_ptr<std::stop_callback<std::function<void()>>> onRunEnd_;
  std::thread loop_;
};

}  // namespace corvalith::config
