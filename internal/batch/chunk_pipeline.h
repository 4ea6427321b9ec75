// An ordered pipeline over the chunks of one stream: one thread reads chunks into a small
// ring of buffers, several threads transform them (each with its own transform), and the
// calling thread consumes them strictly in stream order. So reading, transforming and
// writing overlap while memory stays at `slots` buffers, whatever the stream's length.
//
// The first failure in stream order ends the run and is its result, exactly as if the
// chunks had been read, transformed and consumed one after another: a read error at chunk
// 7 comes out only after chunks 0 to 6 were consumed, and a transform failure at chunk 3
// wins over a read error at chunk 7.
// Thread-safety: one pipeline per stream; `run` is called once, from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "internal/batch/page_buffer.h"
#include "internal/core/error.h"

namespace corvalith::batch {

struct Chunk {
  unsigned char* data = nullptr;  // the slot's buffer, `bufferSize` bytes from a page boundary
  size_t offset = 0;              // set by the reader: where in data its bytes begin
  size_t length = 0;              // set by the reader; its meaning is the caller's
  uint64_t index = 0;             // position in the stream, from 0
};

enum class ChunkRead {
  Chunk,      // a chunk was read and more may follow
  LastChunk,  // a chunk was read and the stream ends after it
  End,        // the stream ended: this slot holds nothing
};

class ChunkPipeline {
 public:
  // Called on the reader thread, once per chunk in stream order, until it returns
  // LastChunk, End or a failure.
  using Read = std::function<core::Result<ChunkRead>(Chunk&)>;
  // One per transforming thread; each is called from its own thread only.
  using Transform = std::function<core::Status(Chunk&)>;
  using Consume = std::function<core::Status(const Chunk&)>;

  // Starts reading at once, so the stream's first chunks are ready while the caller still
  // prepares the transforms (a key derivation, say).
  ChunkPipeline(size_t slots, size_t bufferSize, Read read);
  // Stops the reader if `run` was never called.
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // With no transforms, chunks go from the reader straight to `consume`. Fails, consuming
  // nothing, when a thread cannot be started.
  core::Status run(std::vector<Transform> transforms, const Consume& consume);

 private:
  enum class State { Free, Read, Transforming, Ready };
  struct Slot {
    PageBuffer buffer;
    Chunk chunk;
    State state = State::Free;
    bool last = false;   // nothing follows this slot's chunk
    bool empty = false;  // the stream ended before this slot
    std::optional<core::Error> error;
  };

  void readAll();
  void transformAll(const Transform& transform);
  void stop();

  Read read_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  uint64_t nextTransform_ = 0;
  bool transformed_ = true;                  // chunks wait for a transform; settled when run starts
  std::optional<uint64_t> readEnd_;          // first index with nothing left to transform
  std::optional<core::Error> startFailure_;  // the reader thread could not be started
  std::jthread reader_;
};

}  // namespace corvalith::batch
