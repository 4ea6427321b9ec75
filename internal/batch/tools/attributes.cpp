/*
 * Applies read-only, hidden, modification-time and creation-time changes to the files of a
 * selection, recording each file's previous state in the undo journal. setAttributes refuses empty
 * requests and unreadable times before touching anything. It then expands the paths once per file
 * identity and opens a recording. For each regular file it captures the state, begins a journal
 * step, applies the changes through applyChanges, and marks the step done only when all of them
 * succeed. A failure part-way restores the captured state and is reported for that file alone.
 */
#include "internal/batch/tools/attributes.h"

#include <sys/stat.h>

#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// Twenty-four hours in nanoseconds, used as a fixed length, so a shift across a daylight-saving
// change still moves the time by exactly 24 hours.
constexpr int64_t kNanosPerDay = 86'400'000'000'000;

// The state undo puts back; the file's own metadata has been read already.
core::Result<AttrState> captureState(platform::Platform& platform, const fs::path& path, const struct stat& status) {
  // An unreadable read-only flag fails this file, while an unreadable hidden flag counts as not
  // hidden.
  auto readOnly = platform.readOnly(path);
  if (!readOnly) return std::unexpected(readOnly.error());
  auto hidden = platform.hidden(path);
  AttrState state;
  state.read_only = *readOnly;
  state.hidden = hidden.value_or(false);
  // Nanoseconds since the epoch: 1 s and 5 ns gives 1'000'000'005.
  state.mod_unix_nano = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return state;
}

// The changes to one file, in their fixed order; the first failure ends them.
core::Status applyChanges(platform::Platform& platform, const fs::path& path, const AttrParams& params,
                          const AttrState& before, bool& changed) {
  // changed is set after each successful change so the caller knows whether a restore is needed.
  if (params.read_only) {
    if (auto status = platform.setReadOnly(path, *params.read_only); !status) return status;
    changed = true;
  }
  if (params.hidden) {
    // The hidden state must be readable before it is set; otherwise this fixed message ends the
    // changes.
    if (!platform.hidden(path)) return core::fail("GetFileAttributes: invalid argument");
    if (auto status = platform.setHidden(path, *params.hidden); !status) {
      return core::fail("SetFileAttributes: " + status.error().message);
    }
    changed = true;
  }
  std::optional<core::TimePoint> modified;
  if (!params.modified.empty()) {
    // A fixed time wins over shift_days; it was already checked in setAttributes, so it parses
    // here.
    modified = timestampAt(params.modified);
  } else if (params.shift_days != 0) {
    int64_t shift = 0, nanos = 0;
    // Both the product and the sum are checked: 200000 days overflows the multiplication, since
    // int64 holds only about 106751 days of nanoseconds.
    if (__builtin_mul_overflow(params.shift_days, kNanosPerDay, &shift) ||
        __builtin_add_overflow(before.mod_unix_nano, shift, &nanos)) {
      return core::fail("shift " + path.string() + " by " + std::to_string(params.shift_days) +
                        " days: the time would be out of range");
    }
    modified = core::TimePoint(std::chrono::nanoseconds(nanos));
  }
  if (modified) {
    // Access and modification times are both set to the same moment.
    if (auto status = platform.setFileTimes(path, *modified, *modified); !status) return status;
    changed = true;
  }
  if (!params.created.empty()) {
    if (auto created = timestampAt(params.created)) {
      // A creation-time failure ends the changes but does not set changed itself; a restore then
      // depends on the earlier steps.
      if (auto status = platform.setCreationTime(path, *created); !status) return status;
    }
  }
  return {};
}

}  // namespace

core::Result<core::Report> setAttributes(const ToolContext& context, const AttrParams& params) {
  // Null flags, empty texts and a zero shift all count as no request.
  if (!params.read_only && !params.hidden && params.modified.empty() && params.created.empty() &&
      params.shift_days == 0) {
    return core::fail("nothing to change \u2014 pick attributes or dates");
  }
  // A time that fits no form would otherwise change nothing and still be reported done.
  for (const auto& [label, text] : {std::pair{"modified", &params.modified}, std::pair{"created", &params.created}}) {
    if (!text->empty() && !timestampAt(*text)) {
      return core::fail(std::string(label) + " time \"" + *text +
                        "\" fits no known form (2024-03-05 14:30:00, 2024-03-05 14:30, 2024-03-05 or RFC 3339)");
    }
  }
  // Files listing means a file reached by several names is changed once, shifted by one day and
  // not two.
  auto files = expandPaths(params.paths, params.recursive, Listing::Files);
  if (!files) return std::unexpected(files.error());
  platform::Platform& platform = context.platform;
  auto recording = context.beginRecording("attrs");
  // The recording opens before any change, so without a journal nothing is touched.
  if (!recording) return core::fail("cannot record undo, nothing was changed: " + recording.error().message);
  core::Report report;
  report.tool = "attrs";
  for (const auto& file : *files) {
    // Pipes, devices, sockets and folders are reported skipped.
    if (skipUnlessRegular(file, report)) continue;
    fs::path path(file);
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
      report.addFailed(file, core::systemError("stat", path, core::lastSystemError()).message);
      continue;
    }
    auto before = captureState(platform, path, status);
    if (!before) {
      report.addFailed(file, before.error().message);
      continue;
    }
    // The step is begun before the change with the captured state and the file's size, so undo can
    // later tell whether the file changed since.
    auto number =
        (*recording)
            ->begin({file, file, "attr", *before, FileState{static_cast<int64_t>(status.st_size), 0, {}}, {}, false});
    if (!number) {
      report.addFailed(file, number.error().message);
      continue;
    }
    bool changed = false;
    if (auto applied = applyChanges(platform, path, params, *before, changed); !applied) {
      // A file is either changed wholly, with an undo step, or left as it was: a half-done
      // change would have no way back.
      if (changed) (void)restoreAttr(platform, path, *before);
      report.addFailed(file, applied.error().message);
      continue;
    }
    (*recording)->done(*number);
    report.addDone(file);
  }
  // The recording is finished once, after every file, whatever their outcomes.
  finishRecording(**recording, report);
  return report;
}

}  // namespace corvalith::batch
