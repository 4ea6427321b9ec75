#include "app/shell/instance_lock.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_system.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <expected>
#include <utility>

#include "internal/core/json_text.h"

namespace corvalith::app {

namespace {

constexpr size_t kMaxHandOff = 1 << 20;  // arguments and a folder: far less in practice
constexpr int kTimeoutSeconds = 5;
constexpr int kConnectAttempts = 40;  // 2 s in all: the holder may be between bind and listen
constexpr char kAcknowledgement = '1';
// Names tried in turn when another user's process holds one: a squatter can take a few,
// but then the program starts without the lock rather than not at all.
constexpr int kNames = 8;

struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
};

// Abstract namespace: a leading NUL, then the name; its length is the address length.
// The first name is the id and the user id; later ones add a number.
Address abstractAddress(const std::string& id, int index) {
  Address out;
  out.address.sun_family = AF_UNIX;
  std::string name = id + "." + std::to_string(::geteuid());
  if (index > 0) name += "." + std::to_string(index);
  size_t size = std::min(name.size(), sizeof(out.address.sun_path) - 1);
  std::memcpy(out.address.sun_path + 1, name.data(), size);
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return out;
}

using core::FileDescriptor;

void setTimeouts(int fd, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = core::retryInterrupted([&] { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

core::Error socketError(const char* operation, int code) {
  return core::Error{std::string("single-instance lock: ") + operation + ": " + std::strerror(code)};
}

struct HandOverFailure {
  bool refused = false;  // nobody listens yet: the holder is between bind and listen, or ending
  bool foreign = false;  // another user's process listens there: nothing was sent
  core::Error error;
};

// The abstract namespace has no permissions: anyone can listen on any name, so the peer
// must be a process of this user before anything is sent to it or taken from it.
bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

std::expected<void, HandOverFailure> handOver(const Address& address, const HandOff& mine) {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(HandOverFailure{false, false, socketError("socket", errno)});
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    int code = errno;
    return std::unexpected(HandOverFailure{code == ECONNREFUSED, false, socketError("connect", code)});
  }
  if (!peerIsThisUser(fd.get())) {
    return std::unexpected(HandOverFailure{false, true, core::Error{"the name is held by another user"}});
  }
  setTimeouts(fd.get(), kTimeoutSeconds);
  core::Json message = {{"arguments", mine.arguments}, {"workingFolder", mine.workingFolder}};
  if (!writeAll(fd.get(), core::dumpJson(message))) {
    return std::unexpected(HandOverFailure{false, false, socketError("send", errno)});
  }
  ::shutdown(fd.get(), SHUT_WR);
  char answer = 0;
  ssize_t got = core::retryInterrupted([&] { return ::recv(fd.get(), &answer, 1, 0); });
  if (got != 1 || answer != kAcknowledgement) {
    return std::unexpected(
        HandOverFailure{false, false, core::Error{"the running instance of Corvalith did not take the hand-over"}});
  }
  return {};
}

}  // namespace

InstanceLock::InstanceLock(std::string id) : id_(std::move(id)) {}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (listener_ >= 0) ::close(std::exchange(listener_, -1));
  if (wake_ >= 0) ::close(std::exchange(wake_, -1));
}

core::Result<InstanceLock::Outcome> InstanceLock::acquireOrHandOver(const HandOff& mine, Receiver receiver) {
  core::Error last{"single-instance lock: no attempt made"};
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    bool tryAgain = false;
    for (int index = 0; index < kNames && !tryAgain; ++index) {
      Address address = abstractAddress(id_, index);
      FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (fd.get() < 0) return std::unexpected(socketError("socket", errno));
      if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
        if (::listen(fd.get(), 8) != 0) return std::unexpected(socketError("listen", errno));
        FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
        if (wake.get() < 0) return std::unexpected(socketError("eventfd", errno));
        receiver_ = std::move(receiver);
        listener_ = fd.release();
        wake_ = wake.release();
        thread_ = std::thread([this] { listen(); });
        return Outcome::Acquired;
      }
      if (errno != EADDRINUSE) return std::unexpected(socketError("bind", errno));

      auto sent = handOver(address, mine);
      if (sent) return Outcome::HandedOver;
      last = sent.error().error;
      if (sent.error().foreign) continue;  // a squatter: try the next name
      if (!sent.error().refused) return std::unexpected(last);
      tryAgain = true;
    }
    // Every name is held by other users: run without the lock rather than not at all.
    if (!tryAgain) return Outcome::Acquired;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected(last);
}

void InstanceLock::listen() {
  pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (core::retryInterrupted([&] { return ::poll(watched, 2, -1); }) < 0) return;
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    FileDescriptor connection(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) serve(connection.get());
  }
}

void InstanceLock::serve(int connection) {
  // Only this user's processes may hand over.
  if (!peerIsThisUser(connection)) return;
  setTimeouts(connection, kTimeoutSeconds);

  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = core::retryInterrupted([&] { return ::recv(connection, buffer, sizeof buffer, 0); });
    if (got < 0) return;
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxHandOff) return;
  }

  auto parsed = core::parseJson(text);
  if (!parsed || !parsed->is_object()) return;
  const core::Json& message = *parsed;
  HandOff handOff;
  const core::Json arguments = message.value("arguments", core::Json::array());
  if (!arguments.is_array()) return;
  for (const auto& argument : arguments) {
    if (!argument.is_string()) return;
    handOff.arguments.push_back(argument.get<std::string>());
  }
  if (auto folder = message.find("workingFolder"); folder != message.end() && folder->is_string()) {
    handOff.workingFolder = folder->get<std::string>();
  }
  if (receiver_) receiver_(handOff);
  writeAll(connection, std::string_view(&kAcknowledgement, 1));
}

}  // namespace corvalith::app
