// Report and ResultEntry: the outcome of every file operation, one line per file.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"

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

constexpr auto fieldsOf(std::type_identity<ResultEntry>) {
  using R = ResultEntry;
  return describe<R>("ResultEntry", field("path", &R::path), field("to", &R::to, kOmitEmpty),
                     field("error", &R::error, kOmitEmpty), field("note", &R::note, kOmitEmpty));
}

constexpr auto fieldsOf(std::type_identity<Report>) {
  using R = Report;
  return describe<R>("Report", field("tool", &R::tool), field("done", &R::done), field("failed", &R::failed),
                     field("skipped", &R::skipped), field("extra", &R::extra, kOmitEmpty));
}

}  // namespace corvalith::core
