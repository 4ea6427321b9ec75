// How much content each page of a PDF inflates to (its content streams and the form objects
// it draws), measured stream by stream so a page built to inflate without end costs no more
// than the bound asked for. The text reader uses it to skip such pages before rendering them.
// Thread-safety: one measure per document and thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace corvalith::formats {

class PdfContentMeasure {
 public:
  explicit PdfContentMeasure(const std::filesystem::path& path);
  ~PdfContentMeasure();
  PdfContentMeasure(const PdfContentMeasure&) = delete;
  PdfContentMeasure& operator=(const PdfContentMeasure&) = delete;

  // False when the document's structure cannot be read this way.
  bool ok() const;
  size_t pages() const;
  // The inflated size of page `index` (0-based), up to `limit`; limit + 1 when it is larger.
  uint64_t pageContent(size_t index, uint64_t limit);

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};

}  // namespace corvalith::formats
