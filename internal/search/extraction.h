// Searchable text from a file: Office Open XML packages through their XML parts,
// workbooks through the workbook reader, PDF through the PDF text library, legacy Office
// files when they are UTF-16 text, everything else by decoding its bytes. Reads files,
// never writes. When no text can be had, says so: the search then scans the raw bytes.
// Thread-safety: no shared state; extract any number of files at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::search {

struct Extracted {
  std::string text;     // cleaned text, at most 4 MiB
  bool failed = false;  // unreadable file, extractor error, or no decodable text
};

// The text of a file for matching and previews.
Extracted extractFile(const std::filesystem::path& path);
// The same text with its line breaks kept (cleanLines), for showing files side by side.
Extracted extractFileLines(const std::filesystem::path& path);

// True for ".docx", ".xlsx", ".pptx", ".pdf", ".doc", ".xls", ".ppt".
bool hasExtractor(std::string_view extension);

// Reads the file's first 4 MiB into `bytes` as extractFile does (a longer file is cut back
// to a character boundary); fails when the file cannot be read.
core::Status readExtractionBytes(const std::filesystem::path& path, std::string& bytes);
// The uncleaned text of those bytes through the extension's extractor or, without one, by
// decoding; nullopt when extraction failed. The text lives in `bytes` or in `storage`.
std::optional<std::string_view> rawText(std::string_view extension, std::string_view bytes, std::string& storage);

// The extractors, on the (at most 4 MiB of) bytes of a file.
core::Result<std::string> extractBodyFromZip(std::string_view bytes, const std::vector<std::string>& parts);
core::Result<std::string> extractDocx(std::string_view bytes);
core::Result<std::string> extractPptx(std::string_view bytes);
core::Result<std::string> extractXlsx(std::string_view bytes);
core::Result<std::string> extractPDFBytes(std::string_view bytes);
core::Result<std::string> extractLegacy(std::string_view bytes);

}  // namespace corvalith::search
