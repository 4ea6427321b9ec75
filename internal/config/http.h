// The narrow HTTP client of the online services: one request, a total time-out, a cap on
// the body read, http and https only (redirects included).
// Thread-safety: every call is independent; any thread may call at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::config {

inline constexpr size_t kMaxAnswerBytes = 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{10000};
  size_t maxBodyBytes = kMaxAnswerBytes;
  // Requested: the transfer is abandoned (the owner is going away).
  std::stop_token abandon;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Errors read "<METHOD> <url>: <reason>"; a body longer than the cap is an error too, so a
// cut answer is never taken for a whole one.
core::Result<HttpResponse> httpFetch(const HttpRequest& request);

}  // namespace corvalith::config
