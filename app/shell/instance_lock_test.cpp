/*
 * Tests the single-instance lock between real processes: the test binary starts itself again
 * through /proc/self/exe, and each copy acts as a later launch. Each test uses an id built from
 * the test's pid, so it gets names of its own. The first lock collects hand-offs in a Received,
 * which waits on a condition variable. A forked Squatter binds the lock's first name under another
 * user id to check that such a listener is skipped and gets no bytes, which needs root.
 */
#include "app/shell/instance_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace corvalith::app {
namespace {

// Holds the lock id for a child; only a spawned second launch has it set.
constexpr const char* kChildVariable = "CORVALITH_TEST_SECOND_LAUNCH";

// Ids of their own, so tests never meet a running Corvalith or each other.
std::string uniqueId(const char* name) {
  // The pid keeps ids apart between test runs; spawned children read the parent's id from the
  // variable, so they meet the parent's lock.
  return std::string("corvalith-test-") + name + "-" + std::to_string(::getpid());
}

class Received {
 public:
  void add(const HandOff& handOff) {
    std::lock_guard guard(lock_);
    handOffs_.push_back(handOff);
    arrived_.notify_all();
  }
  std::vector<HandOff> waitFor(size_t count) {
    std::unique_lock guard(lock_);
    // Waits at most 20 s and returns whatever has arrived, so a missing hand-off shows up as a
    // size mismatch rather than a hang.
    arrived_.wait_for(guard, std::chrono::seconds(20), [&] { return handOffs_.size() >= count; });
    return handOffs_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<HandOff> handOffs_;
};

// Started again as a child of the test below: the second launch, in a process of its own.
void actAsSecondLaunchWhenAsked() {
  const char* id = std::getenv(kChildVariable);
  if (!id) return;
  char folder[4096];
  InstanceLock lock(id);
  auto outcome = lock.acquireOrHandOver(
      {{"--search", "D:\\Docs", std::to_string(::getpid())}, ::getcwd(folder, sizeof folder) ? folder : ""}, nullptr);
  // _Exit skips destructors and gtest's own reporting, so the parent learns the result only from
  // the code: 0 for HandedOver, 3 for an error or Acquired.
  std::_Exit(outcome && *outcome == InstanceLock::Outcome::HandedOver ? 0 : 3);
}

// Returns -1 when the spawn fails; the caller asserts a positive pid.
pid_t spawnSecondLaunch(const std::string& id, const std::filesystem::path& workingFolder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in workingFolder, so its getcwd matches the folder the parent checks for.
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=InstanceLock.ASecondProcessHandsOverAndEnds";
  std::string variable = std::string(kChildVariable) + "=" + id;
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  // The filter runs only this test in the child, and the variable makes it exit before the test
  // body runs.
  int failed = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : child;
}

TEST(InstanceLock, ASecondProcessHandsOverAndEnds) {
  actAsSecondLaunchWhenAsked();

  testing::TempDir folder;
  std::string id = uniqueId("processes");
  Received received;
  InstanceLock first(id);
  // The first lock's own HandOff is never sent, because it acquires, so it can stay empty.
  auto outcome = first.acquireOrHandOver({}, [&](const HandOff& handOff) { received.add(handOff); });
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_EQ(*outcome, InstanceLock::Outcome::Acquired);

  // Several launches at once, as a double click can give: each hands over and ends with 0.
  constexpr int kLaunches = 4;
  std::vector<pid_t> children;
  for (int i = 0; i < kLaunches; ++i) {
    pid_t child = spawnSecondLaunch(id, folder.path());
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  std::vector<std::string> pids;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pids.push_back(std::to_string(child));
  }

  // Each child exits 0 only after the acknowledgement, and serve sends it after calling the
  // receiver. All four hand-offs are therefore already recorded here.
  auto handOffs = received.waitFor(kLaunches);
  ASSERT_EQ(handOffs.size(), size_t{kLaunches});
  std::vector<std::string> senders;
  for (const HandOff& handOff : handOffs) {
    ASSERT_EQ(handOff.arguments.size(), 3u);
    EXPECT_EQ(handOff.arguments[0], "--search");
    EXPECT_EQ(handOff.arguments[1], "D:\\Docs");
    EXPECT_EQ(handOff.workingFolder, folder.path().string());
    senders.push_back(handOff.arguments[2]);
  }
  std::sort(senders.begin(), senders.end());
  std::sort(pids.begin(), pids.end());
  // The pid in each third argument must appear once, so each child's hand-off arrived exactly
  // once.
  EXPECT_EQ(senders, pids);
}

TEST(InstanceLock, AReleasedLockIsTakenByTheNextLaunch) {
  std::string id = uniqueId("release");
  Received received;
  auto first = std::make_unique<InstanceLock>(id);
  ASSERT_EQ(first->acquireOrHandOver({}, [&](const HandOff& h) { received.add(h); }).value(),
            InstanceLock::Outcome::Acquired);

  InstanceLock second(id);
  ASSERT_EQ(second.acquireOrHandOver({{"x"}, "/w"}, nullptr).value(), InstanceLock::Outcome::HandedOver);
  EXPECT_EQ(received.waitFor(1).at(0).arguments, std::vector<std::string>{"x"});

  // The destructor calls release and closes the listener, which frees the abstract name, so the
  // third lock binds index 0 and acquires.
  first.reset();
  InstanceLock third(id);
  EXPECT_EQ(third.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
}

// The lock's first name, as the lock itself spells it: the id and the owner's user id.
socklen_t lockAddress(const std::string& id, uid_t owner, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::string name = id + "." + std::to_string(owner);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Mirrors abstractAddress for index 0 without its truncation; the test ids are short enough to
  // fit.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Another user's process listening on the lock's first name before the program starts.
// It counts every byte anyone sends it and reports the count when `stop` closes.
class Squatter {
 public:
  explicit Squatter(const std::string& id) {
    int ready[2], stop[2], result[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) return;
    uid_t owner = ::geteuid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]), ::close(stop[1]), ::close(result[0]);
      // Dropping group then user id makes the squatter another user's process; exit codes 4 and 5
      // leave ready unwritten, so listening() reads false.
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) std::_Exit(4);
      int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address;
      socklen_t length = lockAddress(id, owner, address);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 8) != 0) {
        std::_Exit(5);
      }
      [[maybe_unused]] auto w = ::write(ready[1], "r", 1);
      long received = 0;
      pollfd watched[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
      // Closing stop_ in finish makes poll report the stop pipe, which ends the loop.
      while (::poll(watched, 2, -1) > 0 && !watched[1].revents) {
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        // The one-second receive limit keeps a client that never closes from blocking the squatter
        // for good.
        timeval limit{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) received += got;
        ::close(connection);
      }
      [[maybe_unused]] auto r = ::write(result[1], &received, sizeof received);
      std::_Exit(0);
    }
    ::close(ready[1]), ::close(stop[0]), ::close(result[1]);
    char byte = 0;
    // read returns 1 only after the child wrote "r", which it does only after bind and listen
    // succeeded.
    listening_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    stop_ = stop[1];
    result_ = result[0];
  }
  bool listening() const { return listening_; }
  // Ends the squatter and returns how many bytes it was sent.
  long finish() {
    ::close(stop_);
    long received = -1;
    // Any short read, such as the child dying before writing, yields -1, which fails the
    // comparison with 0.
    if (::read(result_, &received, sizeof received) != sizeof received) received = -1;
    ::close(result_);
    ::waitpid(pid_, nullptr, 0);
    return received;
  }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
  int stop_ = -1, result_ = -1;
};

TEST(InstanceLock, ASquatterGetsNothingAndDoesNotStopTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  std::string id = uniqueId("squatted");
  Squatter squatter(id);
  ASSERT_TRUE(squatter.listening());

  // The program starts all the same, and later launches still reach it, not the squatter.
  Received received;
  InstanceLock first(id);
  // Index 0 is held by the squatter: handOver connects, sees another uid and reports foreign, so
  // the lock binds index 1 and acquires.
  auto outcome = first.acquireOrHandOver({}, [&](const HandOff& handOff) { received.add(handOff); });
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, InstanceLock::Outcome::Acquired);
  InstanceLock second(id);
  // The second launch passes over index 0 in the same way, finds index 1 in use and hands over
  // there.
  EXPECT_EQ(second.acquireOrHandOver({{"--search", "/home/me/private"}, "/home/me"}, nullptr).value(),
            InstanceLock::Outcome::HandedOver);
  EXPECT_EQ(received.waitFor(1).at(0).arguments, (std::vector<std::string>{"--search", "/home/me/private"}));
  // peerIsThisUser runs before anything is sent, so the squatter accepted connections but counted
  // zero bytes.
  EXPECT_EQ(squatter.finish(), 0);
}

TEST(InstanceLock, AHandOffNestedTooDeepIsDroppedAndTheLockGoesOn) {
  std::string id = uniqueId("deep");
  Received received;
  InstanceLock first(id);
  ASSERT_EQ(first.acquireOrHandOver({}, [&](const HandOff& h) { received.add(h); }).value(),
            InstanceLock::Outcome::Acquired);

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address;
  socklen_t length = lockAddress(id, ::geteuid(), address);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  // About 100 KB, under kMaxHandOff, so serve reads it all. parseJson then fails, and serve
  // returns without calling the receiver.
  std::string deep = R"({"arguments":)" + std::string(100000, '[');
  ASSERT_EQ(::send(fd, deep.data(), deep.size(), MSG_NOSIGNAL), static_cast<ssize_t>(deep.size()));
  ::shutdown(fd, SHUT_WR);
  char answer = 0;
  // serve returned without writing, and the connection is closed, so recv sees end of stream
  // instead of the acknowledgement byte.
  EXPECT_EQ(::recv(fd, &answer, 1, 0), 0);  // no acknowledgement: nothing was taken
  ::close(fd);

  // The listener thread keeps accepting after a dropped message, so a proper hand-off still
  // reaches the receiver.
  InstanceLock second(id);
  ASSERT_EQ(second.acquireOrHandOver({{"--search", "/docs"}, "/"}, nullptr).value(), InstanceLock::Outcome::HandedOver);
  auto handOffs = received.waitFor(1);
  ASSERT_EQ(handOffs.size(), 1u);
  EXPECT_EQ(handOffs[0].arguments, (std::vector<std::string>{"--search", "/docs"}));
}

TEST(InstanceLock, DifferentIdsDoNotMeet) {
  InstanceLock one(uniqueId("one"));
  InstanceLock two(uniqueId("two"));
  // Different ids give different names, so each lock binds its own and both acquire.
  EXPECT_EQ(one.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
  EXPECT_EQ(two.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
}

}  // namespace
}  // namespace corvalith::app
