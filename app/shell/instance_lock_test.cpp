#include "app/shell/instance_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace corvalith::app {
namespace {

constexpr const char* kChildVariable = "CORVALITH_TEST_SECOND_LAUNCH";

// Ids of their own, so tests never meet a running Corvalith or each other.
std::string uniqueId(const char* name) {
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
  auto outcome = lock.acquireOrHandOver({{"--search", "D:\\Docs", std::to_string(::getpid())},
                                         ::getcwd(folder, sizeof folder) ? folder : ""},
                                        nullptr);
  std::_Exit(outcome && *outcome == InstanceLock::Outcome::HandedOver ? 0 : 3);
}

pid_t spawnSecondLaunch(const std::string& id, const std::filesystem::path& workingFolder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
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

  first.reset();
  InstanceLock third(id);
  EXPECT_EQ(third.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
}

TEST(InstanceLock, DifferentIdsDoNotMeet) {
  InstanceLock one(uniqueId("one"));
  InstanceLock two(uniqueId("two"));
  EXPECT_EQ(one.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
  EXPECT_EQ(two.acquireOrHandOver({}, nullptr).value(), InstanceLock::Outcome::Acquired);
}

}  // namespace
}  // namespace corvalith::app
