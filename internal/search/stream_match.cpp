#include "internal/search/stream_match.h"

#include <algorithm>

#include "internal/core/utf8.h"
#include "internal/search/snippet.h"

namespace corvalith::search {

namespace {

// Text is looked at once this much has come in since the last look (or at the end).
constexpr size_t kStep = 256 * 1024;

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes that survive cleaning, roughly: all but the control characters it drops.
bool keptByte(unsigned char b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; }

// A position at or before `q` with at least `need` kept bytes between it and `q` (or 0),
// at the start of a character and not between the two bytes of a CR LF pair.
size_t backBy(std::string_view text, size_t q, size_t need) {
  size_t pos = std::min(q, text.size()), count = 0;
  while (pos > 0 && count < need) {
    --pos;
    if (keptByte(static_cast<unsigned char>(text[pos]))) ++count;
  }
  while (pos > 0 && continuationByte(text[pos])) --pos;
  if (pos > 0 && text[pos] == '\n' && text[pos - 1] == '\r') --pos;
  return pos;
}

// The byte of `raw` at which byte `cleanedPosition` of cleanText(raw) comes from.
size_t rawPosition(std::string_view raw, size_t cleanedPosition) {
  size_t pos = 0, cleaned = 0;
  while (pos < raw.size() && cleaned < cleanedPosition) {
    auto b = static_cast<unsigned char>(raw[pos]);
    if (b < 0x80) {
      bool dropped =
          (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || (b == '\n' && pos > 0 && raw[pos - 1] == '\r');
      cleaned += dropped ? 0 : 1;
      ++pos;
      continue;
    }
    size_t length = core::validCharLength(raw, pos);
    if (length == 0) {
      cleaned += 3;  // U+FFFD
      ++pos;
    } else {
      bool noBreakSpace = length == 2 && b == 0xC2 && static_cast<unsigned char>(raw[pos + 1]) == 0xA0;
      cleaned += noBreakSpace ? 1 : length;
      pos += length;
    }
  }
  return pos;
}

}  // namespace

StreamMatcher::StreamMatcher(std::string_view keyword, std::string_view loweredKeyword, StreamBuffers& buffers,
                             const CancelCheck* cancelled)
    : keyword_(keyword),
      loweredKeyword_(loweredKeyword),
      cancelCheck_(cancelled),
      raw_(buffers.window),
      folded_(buffers.folded) {
  raw_.clear();
  candidateCount_ = keywordCandidates(loweredKeyword_, candidates_);
  // A lower-cased byte of the keyword comes from at most four bytes of text (U+212A is
  // three bytes folding to one, a no-break space two to one).
  overlap_ = 4 * loweredKeyword_.size() + 8;
}

bool StreamMatcher::feed(std::string_view piece) {
  if (done_) return false;
  raw_.append(piece);
  pending_ += piece.size();
  if (pending_ >= kStep || found_) step(false);
  return !done_;
}

char* StreamMatcher::reserve(size_t size) {
  size_t held = raw_.size();
  raw_.resize_and_overwrite(held + size, [](char*, size_t n) { return n; });
  reservedAt_ = held;
  return raw_.data() + held;
}

bool StreamMatcher::commit(size_t written) {
  raw_.resize(reservedAt_ + written);
  if (done_) return false;
  pending_ += written;
  if (pending_ >= kStep || found_) step(false);
  return !done_;
}

void StreamMatcher::beginPage(int page) {
  if (done_) return;
  uint64_t at = base_ + raw_.size();
  if (!pages_.empty() && pages_.back().first == at) pages_.pop_back();  // an empty page
  pages_.emplace_back(at, page);
}

void StreamMatcher::finish() {
  finished_ = true;
  if (!done_) step(true);
  done_ = true;
}

void StreamMatcher::reset() {
  raw_.clear();
  base_ = 0;
  scanFrom_ = 0;
  pending_ = 0;
  pages_.clear();
  found_ = finished_ = done_ = cancelled_ = false;
  foundEnd_ = 0;
  result_.reset();
}

void StreamMatcher::step(bool final) {
  pending_ = 0;
  if (cancelCheck_ && *cancelCheck_ && (*cancelCheck_)()) {
    cancelled_ = true;
    done_ = true;
    return;
  }
  if (!found_) {
    // Keep back what may be the start of a character cut by the piece's end.
    size_t end = final ? raw_.size() : (raw_.size() > 3 ? raw_.size() - 3 : 0);
    scan(end);
  }
  if (found_) {
    if (final || haveContextAfterMatch()) done_ = true;
    return;
  }
  if (raw_.size() > kWindow) trim();
}

void StreamMatcher::scan(size_t end) {
  if (end <= scanFrom_) return;
  size_t candidate = scanFrom_;
  if (candidateCount_ > 0) {
    candidate = findAnyOf(raw_, scanFrom_, end, candidates_, candidateCount_);
    if (candidate == std::string_view::npos) {
      scanFrom_ = std::max(scanFrom_, backBy(raw_, end, overlap_));
      return;
    }
  }
  // A match holding this candidate begins no further back than the overlap: fold from
  // there to the end, looking for the keyword as the fold goes.
  FoldState state;
  state.i = backBy(raw_, candidate, overlap_);
  foldStep(raw_, end, folded_, loweredKeyword_, state);
  if (state.found) {
    found_ = true;
    foundEnd_ = state.i;
    return;
  }
  // A match not yet complete at `end` begins within the overlap before it.
  scanFrom_ = std::max(scanFrom_, backBy(raw_, end, overlap_));
}

bool StreamMatcher::haveContextAfterMatch() const {
  size_t kept = 0;
  for (size_t pos = foundEnd_; pos < raw_.size() && kept <= kSnippetContext + 8; ++pos)
    if (keptByte(static_cast<unsigned char>(raw_[pos]))) ++kept;
  return kept > kSnippetContext + 8;
}

void StreamMatcher::trim() {
  // Keep what a later match may begin with, and the snippet's text before it.
  size_t keep = backBy(raw_, scanFrom_, overlap_ + 2 * kSnippetContext + 8);
  if (keep == 0) return;
  raw_.erase(0, keep);
  base_ += keep;
  scanFrom_ -= keep;
  // Only the last page beginning at or before the window is still needed.
  size_t drop = 0;
  while (drop + 1 < pages_.size() && pages_[drop + 1].first <= base_) ++drop;
  pages_.erase(pages_.begin(), pages_.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::string StreamMatcher::snippet() const {
  if (!found_) return {};
  if (!result_) {
    std::string cleaned = cleanText(raw_, SIZE_MAX);
    size_t at = 0;
    std::string text = snippetInWindow(cleaned, keyword_, base_ > 0, &at);
    result_.emplace(std::move(text), base_ + rawPosition(raw_, at));
  }
  return result_->first;
}

std::optional<int> StreamMatcher::page() const {
  if (!found_ || pages_.empty()) return std::nullopt;
  snippet();
  uint64_t at = result_->second;
  std::optional<int> page;
  for (const auto& [start, number] : pages_)
    if (start <= at) page = number;
  if (!page) page = pages_.front().second;
  return page;
}

}  // namespace corvalith::search
