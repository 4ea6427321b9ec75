// Report and ResultEntry: the outcome of every file operation, one line per file.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"

namespace corvalith::core {

struct ResultEntry {
  std::string path;
  std::string to;     // the path written; left out of JSON when empty
  std::string error;  // the message of a failed file; left out when empty
  std::string note;   // left out when empty
};

struct Report {
  std::string tool;
  std::vector<ResultEntry> done;
  std::vector<ResultEntry> failed;
  std::vector<ResultEntry> skipped;
  std::string extra;  // undo id, summary or output path; left out when empty

  void addDone(std::string path, std::string to = {}, std::string note = {});
  void addFailed(std::string path, std::string error);
  void addSkipped(std::string path, std::string note = {});
};

Json toJson(const ResultEntry& entry);
Json toJson(const Report& report);
// Readers accept null for any list and ignore unknown keys.
Result<ResultEntry> resultEntryFromJson(const Json& value);
Result<Report> reportFromJson(const Json& value);

}  // namespace corvalith::core
