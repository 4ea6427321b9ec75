// The rename tool: a plan computed without touching the disk, then applied in plan order,
// never replacing an existing file. Also the move to a free name that the organize tool
// shares.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/matcher.h"
#include "internal/core/report.h"

namespace corvalith::batch {

class UndoRecording;

struct ToolContext;

struct RenameParams {
  std::vector<std::string> paths{};
  std::string find{};
  std::string replace{};
  bool use_regex = false;
  bool case_sensitive = false;
  std::string prefix{};
  std::string suffix{};
  bool numbering = false;
  int64_t start_at = 0;
  int64_t step = 0;
  int64_t pad = 0;
  std::string num_separator{};
  std::string num_position{};
  std::string case_{};  // the key "case"
  std::string new_extension{};
  bool recursive = false;
};

struct RenameItem {
  std::string path{};
  std::string old_name{};
  std::string new_name{};
  std::string new_path{};
  std::string note{};  // "no change" when the name stays; left out of JSON when empty
};

struct RenamePlan {
  std::vector<RenameItem> items{};
};

constexpr auto fieldsOf(std::type_identity<RenameParams>) {
  using R = RenameParams;
  return core::describe<R>("RenameParams", core::field("paths", &R::paths), core::field("find", &R::find),
                           core::field("replace", &R::replace), core::field("use_regex", &R::use_regex),
                           core::field("case_sensitive", &R::case_sensitive), core::field("prefix", &R::prefix),
                           core::field("suffix", &R::suffix), core::field("numbering", &R::numbering),
                           core::field("start_at", &R::start_at), core::field("step", &R::step),
                           core::field("pad", &R::pad), core::field("num_separator", &R::num_separator),
                           core::field("num_position", &R::num_position), core::field("case", &R::case_),
                           core::field("new_extension", &R::new_extension), core::field("recursive", &R::recursive));
}
constexpr auto fieldsOf(std::type_identity<RenameItem>) {
  using R = RenameItem;
  return core::describe<R>("RenameItem", core::field("path", &R::path), core::field("old_name", &R::old_name),
                           core::field("new_name", &R::new_name), core::field("new_path", &R::new_path),
                           core::field("note", &R::note, core::kOmitEmpty));
}
constexpr auto fieldsOf(std::type_identity<RenamePlan>) {
  using R = RenamePlan;
  return core::describe<R>("RenamePlan", core::field("items", &R::items));
}

core::Result<RenamePlan> renamePreview(const ToolContext&, const RenameParams& params);
// A null plan fails with "no rename plan". Records the undo entry "rename".
core::Result<core::Report> renameApply(const ToolContext& context, const std::optional<RenamePlan>& plan);

// The new stem for `stem`: find and replace, number, prefix, suffix, letter case, in that
// order. `params` must be normalised (step >= 1, start_at and pad >= 0); `matcher` is the
// compiled `find` for regular expressions (null leaves the stem as it is). Advances
// `counter` by `step` when numbering is on.
std::string transformName(const std::string& stem, const RenameParams& params, const core::Matcher* matcher,
                          int64_t& counter);
// Replaces every occurrence of `find`, compared after lower-casing both sides; the rest of
// the text keeps its letters as they were.
std::string replaceAllFold(std::string_view text, std::string_view find, std::string_view replace);
// Words split at white space, each with its first character upper-cased and the rest
// lower-cased, joined by single spaces.
std::string titleCase(std::string_view text);

// The path itself when nothing is there, else the first free "stem (n)ext" for n = 2 ...
// 999 (a name whose only dot leads is all extension); nullopt when none is free.
std::optional<std::filesystem::path> uniqueNamePublic(const std::filesystem::path& path);

// Called with the name a rename is about to use, before it is tried; a failure stops the
// rename (the journal could not record it).
using BeforeRename = std::function<core::Status(const std::filesystem::path& target)>;

// Renames to `wanted`, or to the next free numbered name beside it when it is taken. The
// error names the file when every numbered name is taken.
core::Result<std::filesystem::path> moveToFreeName(const std::filesystem::path& from,
                                                   const std::filesystem::path& wanted,
                                                   const BeforeRename& before = {});

// The rename or move of `from` to a free name like `wanted`, journaled ahead as a step of
// `kind` in `recording`, and marked taken when it succeeded.
core::Result<std::filesystem::path> journaledMove(UndoRecording& recording, const std::string& kind,
                                                  const std::filesystem::path& from,
                                                  const std::filesystem::path& wanted);

}  // namespace corvalith::batch
