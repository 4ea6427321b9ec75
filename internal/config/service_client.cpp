/*
 * Keeps the normalized base address under a shared lock, runs at most one background thread that
 * calls a request callback after each pause, and sends GETs through httpFetch, turning any status
 * but 200 into an error. The loop ends when ended_ is requested, either by the run context's stop
 * (through onRunEnd_) or by stopLoop. Only stopLoop requests destroying_, so only it abandons a
 * request in flight.
 */
#include "internal/config/service_client.h"

#include <condition_variable>

#include "internal/config/http.h"
#include "internal/config/settings.h"

namespace corvalith::config {

ServiceClient::ServiceClient(std::string_view baseURL, ServiceTiming timing)
    : timing_(timing), baseURL_(normalizeBaseURL(baseURL)) {}

ServiceClient::~ServiceClient() { stopLoop(); }

void ServiceClient::SetBaseURL(std::string_view url) {
  std::string normal = normalizeBaseURL(url);
  // An address that is blank or only slashes leaves the previous one in place.
  if (normal.empty()) return;
  std::unique_lock lock(lock_);
  baseURL_ = std::move(normal);
}

std::string ServiceClient::BaseURL() const {
  std::shared_lock lock(lock_);
  return baseURL_;
}

void ServiceClient::startLoop(const core::RunContext& context, std::function<void(std::stop_token)> request) {
  std::lock_guard guard(loopLock_);
  if (loop_.joinable()) return;  // started once
  onRunEnd_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      context.stop, std::function<void()>([this] { ended_.request_stop(); }));
  loop_ = std::thread([this, request = std::move(request)] {
    std::mutex waitLock;
    std::condition_variable_any wake;
    std::stop_token ended = ended_.get_token();
    auto wait = [&](std::chrono::milliseconds duration) {
      std::unique_lock lock(waitLock);
      // The predicate is always false, so the wait ends only on time-out or stop; true means the
      // pause ran out with no stop requested.
      return !wake.wait_for(lock, ended, duration, [] { return false; }) && !ended.stop_requested();
    };
    for (auto pause = timing_.firstRequest; wait(pause); pause = timing_.every) {
      request(destroying_.get_token());  // the loop reports nothing; the request keeps what it got
    }
  });
}

void ServiceClient::stopLoop() {
  std::lock_guard guard(loopLock_);
  destroying_.request_stop();
  ended_.request_stop();
  // The callback is dropped before the join, so the run context no longer reaches ended_ once
  // stopping has begun.
  onRunEnd_.reset();
  if (loop_.joinable()) loop_.join();
}

core::Result<std::string> ServiceClient::get(std::string_view pathAndQuery, std::string_view failure,
                                             std::vector<std::pair<std::string, std::string>> headers,
                                             std::stop_token abandon) const {
  HttpRequest request;
  request.url = BaseURL() + std::string(pathAndQuery);
  request.headers = std::move(headers);
  request.timeout = timing_.timeout;
  request.abandon = std::move(abandon);
  auto response = httpFetch(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) {
    return core::fail(std::string(failure) + " (HTTP " + std::to_string(response->status) + ")");
  }
  return std::move(response->body);
}

}  // namespace corvalith::config
