// Searchable text from a file: Office Open XML packages through their XML parts,
// workbooks sheet by sheet through the workbook reader, PDF through the PDF text library,
// legacy Office files through their container's readers (else when they are UTF-16 text),
// everything else by decoding its bytes. Reads files,
// never writes. Documents are read as streams: their text reaches a sink in pieces, so a
// file of any size costs the same memory. When no text can be had, says so: the search
// then scans the raw bytes.
// Thread-safety: no shared state; extract any number of files at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/search/stream_match.h"

namespace corvalith::search {

struct Extracted {
  std::string text;     // cleaned text, at most 4 MiB
  bool failed = false;  // unreadable file, extractor error, or no decodable text
};

// Starts making ready on another thread the reader the file's kind needs when that takes
// time (loading the PDF or legacy Office reader): called as files are walked, ahead of
// their extraction.
void prepareExtraction(const std::filesystem::path& path);

// The text of a file for matching and previews: its first 4 MiB of cleaned text.
Extracted extractFile(const std::filesystem::path& path);
// The same text with its line breaks kept (cleanLines), for showing files side by side.
Extracted extractFileLines(const std::filesystem::path& path);

// True for ".docx", ".xlsx", ".pptx", ".pdf", ".doc", ".xls", ".ppt".
bool hasExtractor(std::string_view extension);

// Where a document's text goes: its pieces, with one line feed between paragraphs, cells,
// slides and pages, and (PDF) the number of each page as it begins.
struct TextSink {
  TextEmitter text;
  std::function<void(int page)> page = {};  // may be empty
};

// How much work one document may cost, whatever it claims to hold: bytes inflated from one
// package part and from the whole file, time, and the run's cancellation (checked as the
// document is read). Reading stops at a bound; the text read until then stands.
struct ExtractionLimits {
  uint64_t partBytes = 256ull << 20;
  uint64_t fileBytes = 1ull << 30;
  std::chrono::milliseconds time{60000};
  const CancelCheck* cancelled = nullptr;
};

// Streams the text of a file that has an extractor (see hasExtractor) into the sink. An
// error means no text could be had at all: the file is damaged, encrypted or not of its
// kind. Text emitted before an error stands.
core::Status streamDocumentText(const std::filesystem::path& path, std::string_view extension, const TextSink& sink,
                                const ExtractionLimits& limits = {});

// The extractors on a file's bytes held in memory, all of the text collected: for callers
// that have the bytes, and for tests.
core::Result<std::string> extractDocx(std::string_view bytes);
core::Result<std::string> extractPptx(std::string_view bytes);
core::Result<std::string> extractXlsx(std::string_view bytes);
core::Result<std::string> extractLegacy(std::string_view bytes);

// Reads the file's first 4 MiB into `bytes` (a longer file is cut back to a character
// boundary); fails when the file cannot be read.
core::Status readExtractionBytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace corvalith::search
