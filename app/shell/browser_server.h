// Browser mode's loopback server: the embedded page, POST /api/call and the event stream
// GET /api/events (Server-Sent Events), on 127.0.0.1 only.
//
// Any page the user visits can send requests to a loopback port, so every API request
// must carry the per-run token (header "X-Corvalith-Token"; the query "token" for the event
// stream, which EventSource cannot give headers), a Host other than 127.0.0.1:<port> is
// refused (a rebound DNS name pointing here), and no CORS headers are ever sent. The page
// files themselves hold nothing secret and are served without the token, which the page
// reads from its URL fragment (never sent to any server).
//
// Thread-safety: each connection is served on a thread of its own, so calls overlap;
// EventHub accepts events from any thread and keeps their order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/call_threads.h"
#include "internal/bridge/registry.h"
#include "internal/core/error.h"
#include "internal/core/event_sink.h"

namespace httplib {
class Server;
}

namespace corvalith::app {

// 32 random bytes from the system's cryptographic source, as 64 hexadecimal digits.
core::Result<std::string> newToken();

// Fans events out to every open event stream as "data: {"name":…,"payload":…}" frames.
class EventHub final : public core::EventSink {
 public:
  class Subscription {
   public:
    // The next frame, an empty text after `wait` without one, or nullopt once closed.
    std::optional<std::string> next(std::chrono::milliseconds wait);

   private:
    friend class EventHub;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> frames_;
    bool closed_ = false;
  };

  void emit(std::string_view event, const core::Json& payload) override;
  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // Ends every stream; later subscriptions end at once.
  void close();

 private:
  static void end(Subscription& subscription);
  std::mutex lock_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

class BrowserServer {
 public:
  BrowserServer(const bridge::Registry& registry, EventHub& events, std::string token);
  ~BrowserServer();
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and returns the port.
  core::Result<int> bind(int port);
  // Serves until stop(). False when calls were still running after a grace period: they
  // hold references into the server, so the process must end without destroying it.
  bool run();
  // From any thread, also a signal-waiting one.
  void stop();

  int port() const { return port_; }
  // The address to open: the page, with the token in the fragment.
  std::string pageAddress() const;

 private:
  void routes();

  const bridge::Registry& registry_;
  EventHub& events_;
  std::string token_;
  int port_ = 0;
  CallThreads connections_;
  std::unique_ptr<httplib::Server> server_;
  // A stop that comes before the listening loop runs must still end it.
  std::mutex stateLock_;
  bool stopRequested_ = false, listening_ = false;
  std::atomic<bool> ended_ = false;
};

}  // namespace corvalith::app
