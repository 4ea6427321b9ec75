// A stand-in for the vendor's web service in tests: a cpp-httplib server on 127.0.0.1 with
// a free port, answering each path as told and recording every request it gets.
// Header-only; tests link cpp-httplib.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvalith::testing {

class ServiceDouble {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string userAgent;
    std::string contentType;
    std::string body;
  };

  ServiceDouble() {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~ServiceDouble() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // How the path is answered from now on; `delay` holds the answer back that long.
  void answer(const std::string& path, int status, std::string body,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body), delay};
  }

  std::vector<Request> requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& request : requests_) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }

  // Waits until the path has been asked `count` times; false when the time ran out.
  bool waitFor(const std::string& path, size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const auto& request : requests_) seen += request.path == path;
      return seen >= count;
    });
  }

 private:
  struct Answer {
    int status = 404;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  void serve(const httplib::Request& request, httplib::Response& response) {
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      Request seen{request.method,
                   request.path,
                   {},
                   request.get_header_value("User-Agent"),
                   request.get_header_value("Content-Type"),
                   request.body};
      for (const auto& [key, value] : request.params) seen.query[key] = value;
      requests_.push_back(std::move(seen));
      arrived_.notify_all();
      if (auto found = answers_.find(request.path); found != answers_.end()) answer = found->second;
      if (answer.delay.count() > 0) released_.wait_for(lock, answer.delay, [this] { return closing_; });
    }
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable released_;
  bool closing_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
};

}  // namespace corvalith::testing
