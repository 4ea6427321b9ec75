/*
 * Runs a pipeline over a fixed ring of slots. One reader thread, started in the constructor, fills
 * slots in index order; zero or more transform threads each claim the next chunk that has been
 * read; run's caller consumes the chunks in index order and frees each slot for reuse. A single
 * mutex and condition variable guard every slot state and counter, and each stage waits on that
 * variable for the state it needs. stop ends every loop.
 */
#include "internal/batch/chunk_pipeline.h"

#include <string>
#include <system_error>
#include <utility>

namespace corvalith::batch {

// The chunk's data pointer is aimed at its slot's buffer once, here; it stays valid because slots_
// is never resized after construction.
ChunkPipeline::ChunkPipeline(size_t slots, size_t bufferSize, Read read) : read_(std::move(read)), slots_(slots) {
  for (auto& slot : slots_) {
    slot.buffer = PageBuffer(bufferSize);
    slot.chunk.data = slot.buffer.data();
  }
  // A system out of threads makes the run fail, not the program.
  try {
    reader_ = std::jthread([this] { readAll(); });
  } catch (const std::system_error& error) {
    // The failure is kept and returned by run, so the constructor itself never throws for this.
    startFailure_ = core::Error{std::string("could not start a reading thread: ") + error.what()};
  }
}

ChunkPipeline::~ChunkPipeline() { stop(); }

// stopping_ is set under the lock before notifying, so no waiter can miss it. A second call only
// notifies again, because the join is guarded by joinable.
void ChunkPipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ChunkPipeline::readAll() {
  for (uint64_t index = 0;; ++index) {
    // Slots wrap around: with 4 slots, chunk 5 uses slot 1 and waits until the consumer has freed
    // chunk 1.
    Slot& slot = slots_[index % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || slot.state == State::Free; });
      if (stopping_) return;
    }
    // The slot is the reader's alone until it is handed on below.
    slot.chunk.index = index;
    slot.chunk.offset = 0;
    slot.chunk.length = 0;
    // read_ runs outside the lock, so transforms and the consumer keep working meanwhile.
    auto outcome = read_(slot.chunk);
    {
      std::lock_guard lock(mutex_);
      // On an error or End, the slot goes straight to Ready as the last one, skipping transforms.
      // It is empty for End but not for an error. readEnd_ is set to index so this chunk is never
      // transformed, whereas a LastChunk sets index + 1 so it still is.
      if (!outcome || *outcome == ChunkRead::End) {
        if (!outcome) slot.error = outcome.error();
        slot.empty = outcome.has_value();
        slot.last = true;
        slot.state = State::Ready;
        readEnd_ = index;
      } else {
        slot.last = *outcome == ChunkRead::LastChunk;
        slot.empty = false;
        slot.state = transformed_ ? State::Read : State::Ready;
        if (slot.last) readEnd_ = index + 1;
      }
    }
    changed_.notify_all();
    if (slot.last) return;
  }
}

void ChunkPipeline::transformAll(const Transform& transform) {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        // A worker returns once nextTransform_ reaches readEnd_. Each chunk is claimed by exactly
        // one worker, but different chunks can be transformed at the same time.
        if (stopping_ || (readEnd_ && nextTransform_ >= *readEnd_)) return true;
        const Slot& next = slots_[nextTransform_ % slots_.size()];
        return next.state == State::Read && next.chunk.index == nextTransform_;
      });
      if (stopping_ || (readEnd_ && nextTransform_ >= *readEnd_)) return;
      slot = &slots_[nextTransform_ % slots_.size()];
      slot->state = State::Transforming;
      ++nextTransform_;
    }
    // The transform runs outside the lock; a failure is stored on the slot and reported when the
    // consumer reaches it.
    auto status = transform(slot->chunk);
    {
      std::lock_guard lock(mutex_);
      if (!status) slot->error = status.error();
      slot->state = State::Ready;
    }
    changed_.notify_all();
  }
}

core::Status ChunkPipeline::run(std::vector<Transform> transforms, const Consume& consume) {
  if (startFailure_) return std::unexpected(*startFailure_);
  {
    // Chunks read before now wait in State::Read for a transform; without any, they are
    // ready as they are.
    std::lock_guard lock(mutex_);
    // This is set before any worker starts, and chunks already waiting in Read are released here.
    transformed_ = !transforms.empty();
    if (!transformed_) {
      for (auto& slot : slots_) {
        if (slot.state == State::Read) slot.state = State::Ready;
      }
    }
  }
  std::vector<std::jthread> workers;
  for (const auto& transform : transforms) {
    try {
      // Each worker holds a reference into transforms, which is not changed while the workers run.
      workers.emplace_back([this, &transform] { transformAll(transform); });
    } catch (const std::system_error& error) {
      stop();
      for (auto& worker : workers) worker.join();
      return core::fail(std::string("could not start a transforming thread: ") + error.what());
    }
  }
  core::Status result;
  for (uint64_t index = 0;; ++index) {
    Slot& slot = slots_[index % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      // Waiting for the exact index keeps consumption in order, even when transforms finish out of
      // order.
      changed_.wait(lock, [&] { return slot.state == State::Ready && slot.chunk.index == index; });
    }
    if (slot.error) {
      result = std::unexpected(*slot.error);
      break;
    }
    // An End chunk carries no data, so it ends the run without calling consume.
    if (slot.empty) break;
    if (auto status = consume(slot.chunk); !status) {
      result = status;
      break;
    }
    // last is read before the slot is freed, since the reader may refill the slot at once.
    bool last = slot.last;
    {
      std::lock_guard lock(mutex_);
      slot.state = State::Free;
    }
    changed_.notify_all();
    if (last) break;
  }
  // Every exit path comes here, so the reader and the workers have finished before the result is
  // returned.
  stop();
  for (auto& worker : workers) worker.join();
  return result;
}

}  // namespace corvalith::batch
