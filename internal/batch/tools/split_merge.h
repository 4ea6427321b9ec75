// Split cuts one file into numbered parts of a size or a count; merge joins files, in the
// order given, into one output. Byte-level and streaming, at most 1 MiB a step (copied by
// the kernel where it can, else through one 1 MiB buffer); every file they write is
// completed beside its name first, so a failure never leaves a half-written file where a
// good one was.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct SplitParams {
  std::string path{};
  std::string mode{};  // "size" or "count"; empty means "size"
  int64_t size = 0;
  int64_t count = 0;
  std::string out_dir{};  // empty: the source's folder
};

struct MergeParams {
  std::vector<std::string> paths{};
  std::string out{};  // relative: beside the first input
  bool text = false;
};

constexpr auto fieldsOf(std::type_identity<SplitParams>) {
  using R = SplitParams;
  return core::describe<R>("SplitParams", core::field("path", &R::path), core::field("mode", &R::mode),
                           core::field("size", &R::size), core::field("count", &R::count),
                           core::field("out_dir", &R::out_dir));
}
constexpr auto fieldsOf(std::type_identity<MergeParams>) {
  using R = MergeParams;
  return core::describe<R>("MergeParams", core::field("paths", &R::paths), core::field("out", &R::out),
                           core::field("text", &R::text));
}

core::Result<core::Report> splitFile(const ToolContext&, const SplitParams& params);
core::Result<core::Report> mergeFiles(const ToolContext&, const MergeParams& params);

// "stem.part001.ext": the number has at least three digits.
std::string partName(const std::string& fileName, int64_t number);

// The text in double quotes with quotes, backslashes and unprintable characters escaped.
std::string quotedText(std::string_view text);

}  // namespace corvalith::batch
