#include "app/shell/browser_server.h"
#include "internal/core/json_text.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/assets.h"
#include "app/shell/call_envelope.h"

namespace corvalith::app {

namespace {

constexpr size_t kMaxCallBody = 256u << 20;  // a search's hits sent back for export can be large
constexpr size_t kMaxQueuedFrames = 4096;    // a stream that stops reading is dropped, not buffered forever
constexpr auto kHeartbeat = std::chrono::seconds(15);
constexpr auto kGracePeriod = std::chrono::seconds(5);
constexpr time_t kKeepAliveSeconds = 2;

// Serves each connection on a thread of its own instead of a fixed pool: an open event
// stream or a long search must never hold up another call.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(CallThreads& threads) : threads_(threads) {}
  void enqueue(std::function<void()> work) override {
    // No thread to be had: serve it here rather than drop the connection.
    if (!threads_.run(work)) work();
  }
  void shutdown() override {}  // the server's owner waits for the threads

 private:
  CallThreads& threads_;
};

void refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(core::Json{{"error", message}}.dump(), "application/json");
}

}  // namespace

core::Result<std::string> newToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return core::fail("no random bytes for the access token");
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  ready_.wait_for(guard, wait, [this] { return closed_ || !frames_.empty(); });
  if (!frames_.empty()) {
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }
  if (closed_) return std::nullopt;
  return std::string();
}

void EventHub::end(Subscription& subscription) {
  std::lock_guard guard(subscription.lock_);
  subscription.closed_ = true;
  subscription.frames_.clear();
  subscription.ready_.notify_all();
}

void EventHub::emit(std::string_view event, const core::Json& payload) {
  core::Json message = core::Json::object();
  message["name"] = event;
  message["payload"] = payload;
  std::string frame = "data: " + core::dumpJson(message) + "\n\n";
  // Under the hub's lock, so every stream sees the events in the order they were emitted.
  std::lock_guard guard(lock_);
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    Subscription& subscription = **it;
    std::unique_lock queued(subscription.lock_);
    if (subscription.frames_.size() >= kMaxQueuedFrames) {
      queued.unlock();
      end(subscription);
      it = subscriptions_.erase(it);
      continue;
    }
    subscription.frames_.push_back(frame);
    subscription.ready_.notify_all();
    ++it;
  }
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard guard(lock_);
  if (closed_) {
    end(*subscription);
  } else {
    subscriptions_.push_back(subscription);
  }
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard guard(lock_);
  std::erase(subscriptions_, subscription);
}

void EventHub::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  for (auto& subscription : subscriptions_) end(*subscription);
  subscriptions_.clear();
}

BrowserServer::BrowserServer(const bridge::Registry& registry, EventHub& events, std::string token)
    : registry_(registry), events_(events), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  routes();
}

BrowserServer::~BrowserServer() = default;

core::Result<int> BrowserServer::bind(int port) {
  const char* loopback = "127.0.0.1";
  if (port == 0) {
    port = server_->bind_to_any_port(loopback);
    if (port <= 0) return core::fail("cannot listen on 127.0.0.1");
  } else if (!server_->bind_to_port(loopback, port)) {
    return core::fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
  }
  port_ = port;
  return port;
}

bool BrowserServer::run() {
  {
    std::lock_guard guard(stateLock_);
    if (!stopRequested_) listening_ = true;
  }
  if (listening_) server_->listen_after_bind();
  ended_ = true;
  return connections_.waitIdle(kGracePeriod);
}

void BrowserServer::stop() {
  events_.close();
  {
    std::lock_guard guard(stateLock_);
    stopRequested_ = true;
    if (!listening_) return;  // run() will not start listening now
  }
  // The loop is starting: the server only takes a stop once it runs.
  while (!server_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

std::string BrowserServer::pageAddress() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

void BrowserServer::routes() {
  server_->new_task_queue = [this] { return new ThreadPerConnection(connections_); };
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_payload_max_length(kMaxCallBody);

  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // No compression on the loopback: compressing a 2.5 MB search answer for the browser
    // took seconds, sending it as it is takes milliseconds. The server owns the request
    // object and reads the header only after this handler, when it writes the response.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    if (request.get_header_value("Host") != "127.0.0.1:" + std::to_string(port_)) {
      refuse(response, 403, "this server answers only at 127.0.0.1:" + std::to_string(port_));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path.starts_with("/api/")) {
      std::string given = request.get_header_value("X-Corvalith-Token");
      if (given.empty() && request.method == "GET" && request.path == "/api/events") {
        given = request.get_param_value("token");
      }
      if (given.size() != token_.size() || CRYPTO_memcmp(given.data(), token_.data(), token_.size()) != 0) {
        refuse(response, 403, "missing or wrong access token");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post("/api/call", [this](const httplib::Request& request, httplib::Response& response) {
    response.set_content(callEnvelope(registry_, request.body), "application/json");
  });

  server_->Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
    // Subscribed before the first byte goes out, so nothing emitted after the page sees
    // the stream open is missed.
    auto subscription = events_.subscribe();
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscription, first = true](size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            static constexpr std::string_view opened = ": open\n\n";
            return sink.write(opened.data(), opened.size());
          }
          auto frame = subscription->next(std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeat));
          if (!frame) {
            sink.done();
            return true;
          }
          // Nothing new: a comment line keeps proxies and the browser from timing out.
          if (frame->empty()) *frame = ":\n\n";
          return sink.is_writable() && sink.write(frame->data(), frame->size());
        },
        [this, subscription](bool) { events_.unsubscribe(subscription); });
  });

  server_->Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    const Asset* asset = findAsset(request.path);
    if (!asset) {
      refuse(response, 404, "not found: " + request.path);
      return;
    }
    response.set_content(asset->data.data(), asset->data.size(), std::string(mimeType(asset->path)).c_str());
  });
}

}  // namespace corvalith::app
