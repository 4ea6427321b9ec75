// The keyword test over text that arrives in pieces, of any length, in constant memory:
// the text is cleaned and lower-cased as it comes (as cleanText and lowerText would), and
// only a window of it is kept, enough for the first match's snippet. Feeding stops as soon
// as the first match and the text after it that the snippet shows are in.
// Thread-safety: one matcher serves one file on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/search/text_cleaning.h"

namespace corvalith::search {

// Answers true when the run has been cancelled; long work stops early then.
using CancelCheck = std::function<bool()>;

// Receives extracted UTF-8 text in pieces (a character may be split between two); answers
// false when no more is wanted (enough found, or cancelled).
using TextEmitter = std::function<bool(std::string_view piece)>;

// Memory that begins on a (4 KiB) page boundary: the kernel copies a file's pages into such
// a buffer about twice as fast as into one that begins elsewhere in a page, and a file's
// text is read to the start of the window.
template <class T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr size_t kPage = 4096;
  PageAlignedAllocator() = default;
  template <class U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > (SIZE_MAX - kPage) / sizeof(T)) throw std::bad_array_new_length();
    void* memory = std::aligned_alloc(kPage, (count * sizeof(T) + kPage - 1) / kPage * kPage);
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t) noexcept { std::free(memory); }
  friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator&) { return true; }
};

using TextWindow = std::basic_string<char, std::char_traits<char>, PageAlignedAllocator<char>>;

// The memory a matcher works in, reused from file to file by one thread.
struct StreamBuffers {
  TextWindow window;
  std::string folded;
};

class StreamMatcher {
 public:
  // The window of raw text kept while looking; the memory of one matcher is about this
  // plus one piece.
  static constexpr size_t kWindow = 1 << 20;

  // `keyword` trimmed as typed (for the snippet), `loweredKeyword` its lower-case form,
  // not empty. `cancelled` may be empty; when set it must outlive the matcher.
  StreamMatcher(std::string_view keyword, std::string_view loweredKeyword, StreamBuffers& buffers,
                const CancelCheck* cancelled = nullptr);

  // The next piece of text. False once no more is needed.
  bool feed(std::string_view piece);
  // For readers that fill the window themselves: room for `size` bytes after the text held,
  // then commit(bytes written) passes them on as feed() would.
  char* reserve(size_t size);
  bool commit(size_t written);
  // Marks where a page (1-based) begins, for the page of the match.
  void beginPage(int page);
  // The end of the text.
  void finish();
  // Forgets all text, to begin again with the same keyword.
  void reset();

  bool found() const { return found_; }
  bool wantsMore() const { return !done_; }
  bool cancelled() const { return cancelled_; }
  // After finish(), or once feeding answered false: the snippet of the first match.
  std::string snippet() const;
  // The page the first match begins on, when pages were marked.
  std::optional<int> page() const;

 private:
  void step(bool final);
  void scan(size_t end);
  void trim();
  bool haveContextAfterMatch() const;

  std::string keyword_;
  std::string loweredKeyword_;
  const CancelCheck* cancelCheck_;
  unsigned char candidates_[kMaxCandidates] = {};
  size_t candidateCount_ = 0;
  size_t overlap_;  // kept bytes a match can span, with room for its snippet before it

  TextWindow& raw_;  // the window of text; raw_[0] is byte base_ of the whole text
  uint64_t base_ = 0;
  size_t scanFrom_ = 0;  // where the look for candidates goes on
  size_t pending_ = 0;   // bytes of raw_ not yet passed through a step
  std::string& folded_;  // scratch of foldStep
  size_t reservedAt_ = 0;
  std::vector<std::pair<uint64_t, int>> pages_;  // where each marked page begins

  bool found_ = false;
  size_t foundEnd_ = 0;  // in raw_: the fold had read this far when it found the keyword
  bool finished_ = false;
  bool done_ = false;
  bool cancelled_ = false;
  mutable std::optional<std::pair<std::string, uint64_t>> result_;  // snippet, match position
};

}  // namespace corvalith::search
