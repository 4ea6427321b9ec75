/*
 * Sends one blocking HTTP request through libcurl's easy interface. httpFetch sets up a handle
 * whose write callback appends the body to a Transfer up to a cap and whose progress callback
 * checks the stop token. libcurl's global set-up runs once for the process. Failures become
 * messages prefixed with the method and URL, and an over-long body is reported as such rather than
 * as a transport error.
 */
#include "internal/config/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvalith::config {

namespace {

// Shared by both callbacks through their user pointers; it lives on httpFetch's stack for the
// whole transfer.
struct Transfer {
  std::string body;
  size_t limit = 0;
  bool tooLong = false;
  std::stop_token abandon;
};

// Returning anything but size * count makes libcurl abort. With a 1048576-byte cap, 1048570 bytes
// held and a 10-byte chunk, 1048580 > 1048576 rejects the chunk, while a body of exactly the cap
// passes.
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->limit) {
    transfer->tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// A non-zero return aborts the transfer; libcurl calls this periodically while waiting, so a stop
// request is noticed without waiting for the answer or the time-out.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->abandon.stop_requested() ? 1 : 0;
}

void initialiseOnce() {
  static std::once_flag once;
  // call_once runs the process-wide libcurl set-up exactly once, even when threads make their
  // first requests at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

core::Result<HttpResponse> httpFetch(const HttpRequest& request) {
  initialiseOnce();
  std::string prefix = request.method + " " + request.url + ": ";
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return core::fail(prefix + "cannot start an HTTP request");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.limit = request.maxBodyBytes;
  transfer.abandon = request.abandon;
  // libcurl writes a specific reason here on failure; it is preferred to the generic text for the
  // code.
  char detail[CURL_ERROR_SIZE] = {};

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Both the first request and every redirect are limited to http and https, so a redirect to
  // another scheme fails; at most 10 redirects are followed.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Signals cannot deliver time-outs to a thread among many.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A limit on the whole transfer, redirects included, in milliseconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // The progress callback is only called while progress reporting is on.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // GET is libcurl's default; POST sends the body with its explicit size, and any other method is
  // sent by name.
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  // Checked before the code because a rejected chunk surfaces as a write error; the cap is named
  // instead.
  if (transfer.tooLong) {
    return core::fail(prefix + "answer longer than " + std::to_string(request.maxBodyBytes) + " bytes");
  }
  if (code != CURLE_OK) {
    return core::fail(prefix + (detail[0] ? std::string(detail) : std::string(curl_easy_strerror(code))));
  }
  HttpResponse response;
  // Any HTTP status, 404 or 503 included, is a successful result here; judging it is left to the
  // caller.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace corvalith::config
