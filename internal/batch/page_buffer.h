// A byte buffer that starts on a page boundary. Reading a file into it at a page-aligned
// file offset, or writing from it at the matching offset, copies between buffers of equal
// alignment, which the kernel's copy does at about twice the speed of a skewed one.
// Thread-safety: none of its own; one owner at a time.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace corvalith::batch {

inline constexpr size_t kPageSize = 4096;

class PageBuffer {
 public:
  PageBuffer() = default;
  // Left uninitialised: every byte used is first read or written by the owner.
  explicit PageBuffer(size_t size)
      : data_(
            static_cast<unsigned char*>(std::aligned_alloc(kPageSize, (size + kPageSize - 1) / kPageSize * kPageSize))),
        size_(size) {
    if (!data_) throw std::bad_alloc();
  }

  unsigned char* data() const { return data_.get(); }
  char* chars() const { return reinterpret_cast<char*>(data_.get()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(unsigned char* data) const { std::free(data); }
  };
  std::unique_ptr<unsigned char[], Free> data_;
  size_t size_ = 0;
};

}  // namespace corvalith::batch
