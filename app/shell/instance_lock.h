// One running instance per user: the first process holds an abstract Unix socket named
// from the instance id and the user id; a later launch connects to it, hands over its
// arguments and working folder as JSON, and ends. Abstract sockets vanish with their
// process, so a crashed instance never leaves a stale lock behind. Anyone may listen on an
// abstract name, so both sides check the other's user id: a name held by another user is
// passed over for the next numbered one, and when all are held the program runs unlocked.
// Thread-safety: acquireOrHandOver is called once; the receiver runs on the lock's own
// thread, one hand-over at a time.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::app {

inline constexpr const char* kInstanceId = "corvalith-1ce0f0a0-2dd1-4c11-9c7f-8f70e032f8a0";

struct HandOff {
  std::vector<std::string> arguments;  // without the executable path
  std::string workingFolder;
};

class InstanceLock {
 public:
  enum class Outcome { Acquired, HandedOver };
  using Receiver = std::function<void(const HandOff&)>;

  explicit InstanceLock(std::string id);
  ~InstanceLock();  // stops listening
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Acquired: this process is the running instance; every later launch reaches `receiver`
  // (none does when other users hold every name).
  // HandedOver: another process of this user holds the lock and has taken `mine`.
  core::Result<Outcome> acquireOrHandOver(const HandOff& mine, Receiver receiver);
  // Stops listening: later launches start as the running instance. The receiver is not
  // called after this returns.
  void release();

 private:
  void listen();
  void serve(int connection);

  std::string id_;
  int listener_ = -1;
  int wake_ = -1;
  Receiver receiver_;
  std::thread thread_;
};

}  // namespace corvalith::app
