// The long writers killed outright (SIGKILL) while their new file is being written: the
// original keeps its bytes, nothing half-written appears under a real name, and what is
// left is one temporary of ours, which a later write into the folder sweeps away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "internal/batch/test_controller.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/core/file_io.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

bool temporaryIn(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (core::isOwnTemporaryName(entry.path().filename().string())) return true;
  }
  return false;
}

// Runs `work` in a child process and kills it as soon as a temporary shows up in `folder`
// (or after a few seconds). True when the kill came while the child was writing.
bool killWhileWriting(const fs::path& folder, const std::function<void()>& work) {
  pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  bool caught = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (temporaryIn(folder)) {
      caught = true;
      break;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::cout << (caught ? "killed while the new file was being written\n" : "the run ended before it could be killed\n");
  return caught;
}

const std::string& largeText() {
  static const std::string text = [] {
    std::string out;
    out.reserve(96 << 20);
    while (out.size() < (96 << 20)) out += "the cat sat on the mat, line after line of it\n";
    return out;
  }();
  return text;
}

TEST(KilledWriter, ReplaceOnALargeFileLeavesOldOrNewWhole) {
  TempDir dir;
  fs::path file = dir.write("large.txt", largeText());
  bool caught = killWhileWriting(dir.path(), [&] {
    ReplaceParams params;
    params.paths = {file.string()};
    params.find = "cat";
    params.replace = "dog";
    params.in_place = true;
    (void)replaceText(scratchContext(), params);
  });
  std::string after = testing::readFile(file);
  if (caught) {
    EXPECT_TRUE(after == largeText()) << "the original changed although the run was killed mid-write";
  }
  EXPECT_TRUE(after == largeText() || after.find("cat") == std::string::npos);
  EXPECT_EQ(after.size(), largeText().size());
}

TEST(KilledWriter, EncryptLeavesTheSourceAndNoPartialOutput) {
  TempDir dir;
  fs::path file = dir.write("large.txt", largeText());
  bool caught = killWhileWriting(
      dir.path(), [&] { (void)encryptFile(file, dir / "large.txt.cvenc", "correct horse", Flush::Always); });
  EXPECT_EQ(testing::readFile(file), largeText());
  if (caught) {
    EXPECT_FALSE(fs::exists(dir / "large.txt.cvenc"));
  }
  if (fs::exists(dir / "large.txt.cvenc")) {
    ASSERT_TRUE(decryptFile(dir / "large.txt.cvenc", dir / "check.txt", "correct horse"));
    EXPECT_EQ(testing::readFile(dir / "check.txt"), largeText());
  }
}

TEST(KilledWriter, MergeLeavesItsInputsAndNoPartialOutput) {
  TempDir dir;
  fs::path first = dir.write("one.txt", largeText());
  fs::path second = dir.write("two.txt", largeText());
  fs::path existing = dir.write("merged.txt", "an earlier merge");
  bool caught = killWhileWriting(dir.path(), [&] {
    MergeParams params;
    params.paths = {first.string(), second.string()};
    params.out = existing.string();
    (void)mergeFiles(scratchContext(), params);
  });
  EXPECT_EQ(testing::readFile(first), largeText());
  EXPECT_EQ(testing::readFile(second), largeText());
  std::string merged = testing::readFile(existing);
  if (caught) {
    EXPECT_EQ(merged, "an earlier merge");
  }
  EXPECT_TRUE(merged == "an earlier merge" || merged.size() == 2 * largeText().size());
}

}  // namespace
}  // namespace corvalith::batch
