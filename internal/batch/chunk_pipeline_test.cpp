#include "internal/batch/chunk_pipeline.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvalith::batch {
namespace {

// A stream of `count` chunks whose first byte is the chunk's index (mod 256); the reader
// can be told to fail at one index or to end the stream with LastChunk or End.
struct Stream {
  Stream(uint64_t chunks, std::optional<uint64_t> failing, bool lastChunkEnds)
      : count(chunks), failAt(failing), endWithLastChunk(lastChunkEnds) {}

  uint64_t count;
  std::optional<uint64_t> failAt;
  bool endWithLastChunk;
  std::atomic<uint64_t> reads{0};

  ChunkPipeline::Read reader() {
    return [this](Chunk& chunk) -> core::Result<ChunkRead> {
      ++reads;
      if (failAt && chunk.index == *failAt) return core::fail("read failed at " + std::to_string(chunk.index));
      if (chunk.index == count) return ChunkRead::End;
      chunk.data[0] = static_cast<unsigned char>(chunk.index);
      chunk.length = 1;
      return endWithLastChunk && chunk.index + 1 == count ? ChunkRead::LastChunk : ChunkRead::Chunk;
    };
  }
};

// Transforms that add one to the byte and, now and then, take a little time, so that
// chunks finish out of order on the transforming threads.
std::vector<ChunkPipeline::Transform> addOne(size_t threads, std::optional<uint64_t> failAt = std::nullopt) {
  std::vector<ChunkPipeline::Transform> out;
  for (size_t t = 0; t < threads; ++t) {
    out.push_back([failAt, random = std::minstd_rand(static_cast<unsigned>(t))](Chunk& chunk) mutable -> core::Status {
      if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (failAt && chunk.index == *failAt) return core::fail("transform failed at " + std::to_string(chunk.index));
      chunk.data[0] = static_cast<unsigned char>(chunk.data[0] + 1);
      return {};
    });
  }
  return out;
}

TEST(ChunkPipeline, ConsumesEveryChunkInStreamOrder) {
  for (bool lastChunk : {true, false}) {
    for (size_t threads : {0, 1, 3}) {  // none: chunks go straight from reader to consumer
      SCOPED_TRACE(std::to_string(threads) + " threads, last chunk marked: " + std::to_string(lastChunk));
      Stream stream(300, std::nullopt, lastChunk);
      std::vector<uint64_t> seen;
      ChunkPipeline pipeline(3, 16, stream.reader());
      auto status = pipeline.run(addOne(threads), [&](const Chunk& chunk) -> core::Status {
        EXPECT_EQ(chunk.data[0], static_cast<unsigned char>(chunk.index + (threads > 0 ? 1 : 0)));
        seen.push_back(chunk.index);
        return {};
      });
      ASSERT_TRUE(status) << status.error().message;
      ASSERT_EQ(seen.size(), 300u);
      for (uint64_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    }
  }
}

TEST(ChunkPipeline, EmptyStreamConsumesNothing) {
  Stream stream(0, std::nullopt, false);
  ChunkPipeline pipeline(2, 16, stream.reader());
  int consumed = 0;
  auto status = pipeline.run(addOne(2), [&](const Chunk&) -> core::Status {
    ++consumed;
    return {};
  });
  EXPECT_TRUE(status);
  EXPECT_EQ(consumed, 0);
}

// The first failure in stream order is the result, and nothing after it is consumed, as
// if every chunk had gone through one after another.
TEST(ChunkPipeline, FirstFailureInStreamOrderWins) {
  struct Case {
    const char* name;
    std::optional<uint64_t> readFails, transformFails, consumeFails;
    std::string error;
    uint64_t consumed;
  };
  const std::vector<Case> cases = {
      {"read fails", 40, std::nullopt, std::nullopt, "read failed at 40", 40},
      {"transform fails", std::nullopt, 25, std::nullopt, "transform failed at 25", 25},
      {"consume fails", std::nullopt, std::nullopt, 10, "consume failed at 10", 10},
      {"transform before read", 70, 30, std::nullopt, "transform failed at 30", 30},
      {"read before transform", 30, 70, std::nullopt, "read failed at 30", 30},
      {"consume before both", 50, 60, 20, "consume failed at 20", 20},
      {"at the first chunk", 0, std::nullopt, std::nullopt, "read failed at 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream(100, c.readFails, true);
    uint64_t consumed = 0;
    ChunkPipeline pipeline(4, 16, stream.reader());
    auto status = pipeline.run(addOne(3, c.transformFails), [&](const Chunk& chunk) -> core::Status {
      if (c.consumeFails && chunk.index == *c.consumeFails) {
        return core::fail("consume failed at " + std::to_string(chunk.index));
      }
      EXPECT_EQ(chunk.index, consumed);
      ++consumed;
      return {};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_EQ(consumed, c.consumed);
    // Reading stops soon after: never more than the ring's slots beyond what was consumed.
    EXPECT_LE(stream.reads.load(), c.consumed + 4 + 1);
  }
}

TEST(ChunkPipeline, StopsReadingWhenNeverRun) {
  Stream stream(1000, std::nullopt, true);
  {
    ChunkPipeline pipeline(3, 16, stream.reader());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(stream.reads.load(), 3u);
}

// Caps the address space a little above what is mapped now: small allocations still fit,
// a new thread's stack does not, so starting a thread fails as on a system out of them.
void leaveNoRoomForThreads() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) std::_Exit(2);
  rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
  rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(ChunkPipelineDeathTest, AThreadThatCannotStartFailsTheRun) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the address sanitizer maps memory of its own for each thread and dies without it";
  // Exits 0 when the run failed with the reason and consumed nothing.
  auto check = [](bool limitBeforeReader, size_t transforms) {
    if (limitBeforeReader) leaveNoRoomForThreads();
    Stream stream(5, std::nullopt, false);
    ChunkPipeline pipeline(2, 16, stream.reader());
    if (!limitBeforeReader) leaveNoRoomForThreads();
    bool consumed = false;
    auto result = pipeline.run(addOne(transforms), [&](const Chunk&) -> core::Status {
      consumed = true;
      return {};
    });
    bool named = !result && result.error().message.starts_with("could not start a");
    std::_Exit(named && !consumed ? 0 : 1);
  };
  EXPECT_EXIT(check(true, 0), ::testing::ExitedWithCode(0), "") << "the reader";
  EXPECT_EXIT(check(false, 2), ::testing::ExitedWithCode(0), "") << "a transforming thread";
}

}  // namespace
}  // namespace corvalith::batch
