/*
 * Plans renames from name transforms without touching the disk, applies such plans, and supplies
 * the move to a free name that organize also uses. renamePreview expands the paths, compiles any
 * regular expression, normalises the numbering settings and runs transformName on each file with
 * one counter, so numbers follow the expanded order. renameApply checks every item before renaming
 * any, opens an undo recording, then renames each changed item, directly for a change of letter
 * case only and otherwise through journaledMove. journaledMove journals a step before each try,
 * and moveToFreeName retries when a free name is taken in the meantime.
 */
#include "internal/batch/tools/rename.h"

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <unicode/uchar.h>

#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_copy.h"
#include "internal/core/path_check.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// No file name holds more digits than this; the cap keeps a mistyped pad from asking for
// gigabytes of zeros.
constexpr int64_t kMaxPad = 255;

// Stem and extension for renaming: a name whose only dot leads has no extension.
std::pair<std::string, std::string> stemAndExtension(const std::string& name) {
  // "a.tar.gz" gives ("a.tar", ".gz"), ".bashrc" gives (".bashrc", "") and "README" gives
  // ("README", "").
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// The replacement character never counts as white space, so it stays part of a word.
bool isWhiteSpace(char32_t c) { return c != core::kReplacementCharacter && u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Appends the character at `pos` mapped by `map`; bytes that are not a valid character
// are copied as they are, so a name the system accepted stays a name it accepts.
template <class Map>
void appendMapped(std::string& out, std::string_view text, size_t& pos, Map map) {
  // A length of 0 means the bytes at pos are not a valid character: one byte is copied and pos
  // moves on by one.
  size_t length = core::validCharLength(text, pos);
  if (length == 0) {
    out += text[pos++];
    return;
  }
  char32_t c = core::decodeNext(text, pos);
  core::appendUtf8(out, map(c));
}

// A pad below 2 adds nothing. Otherwise zeros are added on the left up to pad digits, and longer
// numbers are never cut: 7 with pad 3 gives "007", and 1234 with pad 3 gives "1234".
std::string numberText(int64_t number, int64_t pad) {
  std::string digits = std::to_string(number);
  if (pad >= 2 && static_cast<int64_t>(digits.size()) < pad) {
    digits.insert(0, static_cast<size_t>(pad) - digits.size(), '0');
  }
  return digits;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat first, second;
  if (::lstat(a.c_str(), &first) != 0 || ::lstat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

core::Error renameError(const fs::path& from, const fs::path& to, std::error_code code) {
  return core::systemError("rename " + from.string(), to, code);
}

// The path written, or the rename's error naming both paths.
core::Result<fs::path> renamed(const fs::path& from, const fs::path& to, std::error_code code) {
  if (code) return std::unexpected(renameError(from, to, code));
  return to;
}

}  // namespace

// At each position the needle is compared one character at a time after lower-casing. A match
// writes `replace` and jumps past it, so matches never overlap: "Report REPORT" with find "report"
// and replace "x" gives "x x".
std::string replaceAllFold(std::string_view text, std::string_view find, std::string_view replace) {
  if (find.empty()) return std::string(text);
  // The find as lower-cased characters; simple case mapping keeps one character for one,
  // so a match spans as many characters of the text as the find has.
  std::u32string needle;
  for (size_t pos = 0; pos < find.size();) needle += core::lowerChar(core::decodeNext(find, pos));
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    bool match = true;
    for (char32_t wanted : needle) {
      if (end >= text.size() || core::lowerChar(core::decodeNext(text, end)) != wanted) {
        match = false;
        break;
      }
    }
    if (match) {
      out += replace;
      pos = end;
      continue;
    }
    // No match here: the bytes of one character are copied unchanged, so the text keeps its own
    // letters.
    size_t next = pos;
    core::decodeNext(text, next);
    out.append(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

// Runs of white space are skipped, and words are joined by a single space only, so " hELLO   wORLD
// " becomes "Hello World".
std::string titleCase(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t probe = pos;
    if (isWhiteSpace(core::decodeNext(text, probe))) {
      pos = probe;
      continue;
    }
    if (!out.empty()) out += ' ';
    appendMapped(out, text, pos, core::upperChar);
    while (pos < text.size()) {
      probe = pos;
      if (isWhiteSpace(core::decodeNext(text, probe))) break;
      appendMapped(out, text, pos, core::lowerChar);
    }
  }
  return out;
}

std::string transformName(const std::string& stem, const RenameParams& params, const core::Matcher* matcher,
                          int64_t& counter) {
  std::string name = stem;
  if (!params.find.empty()) {
    if (params.use_regex) {
      // With no matcher the stem is left as it is.
      if (matcher) matcher->replaceAll(name, params.replace, true);
    } else if (params.case_sensitive) {
      std::string out;
      size_t pos = 0;
      // The search resumes after each hit, so replaced text is never searched again: "aaa" with
      // find "aa" replaces once and keeps the last "a".
      for (size_t hit; (hit = name.find(params.find, pos)) != std::string::npos; pos = hit + params.find.size()) {
        out.append(name, pos, hit - pos);
        out += params.replace;
      }
      out.append(name, pos);
      name = std::move(out);
    } else {
      name = replaceAllFold(name, params.find, params.replace);
    }
  }
  if (params.numbering) {
    std::string number = numberText(counter, params.pad);
    // An empty separator becomes "-". Any position other than "suffix", in any ASCII case, puts
    // the number first: counter 3, pad 2 and no separator give "03-name".
    const std::string& separator = params.num_separator.empty() ? std::string("-") : params.num_separator;
    if (core::asciiLower(params.num_position) == "suffix") {
      name = name + separator + number;
    } else {
      name = number + separator + name;
    }
    // The counter stops at the largest int64 instead of wrapping, so files after that all get the
    // same number.
    if (__builtin_add_overflow(counter, params.step, &counter)) counter = std::numeric_limits<int64_t>::max();
  }
  if (!params.prefix.empty()) name = params.prefix + name;
  if (!params.suffix.empty()) name += params.suffix;
  // Letter case runs last, so it also changes the prefix, suffix and separator; unknown values
  // leave the case as it is.
  std::string letterCase = core::lowerText(params.case_);
  if (letterCase == "lower") {
    name = core::lowerText(name);
  } else if (letterCase == "upper") {
    name = core::upperText(name);
  } else if (letterCase == "title") {
    name = titleCase(name);
  }
  return name;
}

core::Result<RenamePlan> renamePreview(const ToolContext&, const RenameParams& input) {
  auto files = expandPaths(input.paths, input.recursive);
  if (!files) return std::unexpected(files.error());
  std::optional<core::Matcher> matcher;
  if (input.use_regex && !input.find.empty()) {
    auto compiled = core::Matcher::compile(input.find);
    if (!compiled) return core::fail("invalid regular expression: " + compiled.error().message);
    matcher = std::move(*compiled);
  }
  // Works on a normalised copy: a step of 0 or less becomes 1, a negative start becomes 0, and pad
  // is held within 0 to kMaxPad.
  RenameParams params = input;
  if (params.step <= 0) params.step = 1;
  if (params.start_at < 0) params.start_at = 0;
  if (params.pad < 0) params.pad = 0;
  if (params.pad > kMaxPad) params.pad = kMaxPad;
  int64_t counter = params.start_at;

  std::string extension;
  // "txt" and ".txt" both give ".txt".
  if (!params.new_extension.empty()) {
    std::string_view bare = params.new_extension;
    if (bare.starts_with('.')) bare.remove_prefix(1);
    extension = "." + std::string(bare);
  }

  RenamePlan plan;
  plan.items.reserve(files->size());
  for (const auto& file : *files) {
    fs::path path(file);
    std::string oldName = path.filename().string();
    auto [stem, oldExtension] = stemAndExtension(oldName);
    // Find, numbering and case change only the stem; the extension is the old one or the new one
    // as given.
    std::string newName = transformName(stem, params, matcher ? &*matcher : nullptr, counter) +
                          (params.new_extension.empty() ? oldExtension : extension);
    // Unchanged names keep their own path as new_path, which renameApply treats as nothing to do.
    if (newName == oldName) {
      plan.items.push_back({file, oldName, oldName, file, "no change"});
    } else {
      // A replacement such as "../x" would move the file: refused before anything is planned.
      if (auto checked = core::checkFileName(newName); !checked) {
        return core::fail("rename " + file + ": " + checked.error().message);
      }
      plan.items.push_back({file, oldName, newName, (path.parent_path() / newName).string(), ""});
    }
  }
  return plan;
}

std::optional<fs::path> uniqueNamePublic(const fs::path& path) { return core::uniqueName(path, 2); }

// Each try looks up a free name, lets `before` journal it, then renames without replacing. A
// failing `before` stops the move before any rename is tried. A taken name is retried at most
// three times in all; any other error stops at once.
core::Result<fs::path> moveToFreeName(const fs::path& from, const fs::path& wanted, const BeforeRename& before) {
  for (int attempt = 0;; ++attempt) {
    auto target = uniqueNamePublic(wanted);
    if (!target) {
      return core::fail("no free name for " + wanted.string() + ": the numbered names up to 999 are all taken");
    }
    if (before) {
      if (auto ready = before(*target); !ready) return std::unexpected(ready.error());
    }
    auto code = core::renameWithoutReplacing(from, *target);
    if (!code) return *target;
    // Another program may take the free name between the look and the rename: look again.
    if (code != std::errc::file_exists || attempt == 2) return std::unexpected(renameError(from, *target, code));
  }
}

core::Result<fs::path> journaledMove(UndoRecording& recording, const std::string& kind, const fs::path& from,
                                     const fs::path& wanted) {
  // A rename keeps size and modification time: that is what the step is expected to leave.
  std::optional<FileState> left;
  // The source's state before the move is what the target should show after it.
  if (auto state = fileStateOf(from, false)) left = *state;
  std::optional<size_t> slot;
  // On a retry the slot from the earlier try is handed back to begin. The step is marked done only
  // when a rename succeeds.
  auto before = [&](const fs::path& target) -> core::Status {
    JournalStep step{from.string(), target.string(), kind, std::nullopt, left, {}, false};
    auto number = recording.begin(step, slot);
    if (!number) return std::unexpected(number.error());
    slot = *number;
    return {};
  };
  auto moved = moveToFreeName(from, wanted, before);
  if (moved && slot) recording.done(*slot);
  return moved;
}

core::Result<core::Report> renameApply(const ToolContext& context, const std::optional<RenamePlan>& plan) {
  if (!plan) return core::fail("no rename plan");
  // The plan comes from the page: every item stays in its own folder under a plain file
  // name, checked for all items before the first file is renamed.
  for (const auto& item : plan->items) {
    if (item.new_path.empty() || item.new_path == item.path) continue;
    if (auto checked = core::checkPaths({item.path, item.new_path}); !checked) {
      return core::fail("rename " + item.path + ": " + checked.error().message);
    }
    fs::path from(item.path), wanted(item.new_path);
    if (auto checked = core::checkFileName(wanted.filename().string()); !checked) {
      return core::fail("rename " + item.path + ": " + checked.error().message);
    }
    if (wanted.parent_path() != from.parent_path()) {
      return core::fail("rename " + item.path + ": the new name must stay in the same folder: " + item.new_path);
    }
  }
  core::Report report;
  report.tool = "rename";
  bool anyChange = std::any_of(plan->items.begin(), plan->items.end(), [](const RenameItem& item) {
    return !item.new_path.empty() && item.new_path != item.path;
  });
  // Nothing to change: every item is reported as skipped, and no recording is opened, so no undo
  // entry is made.
  if (!anyChange) {
    for (const auto& item : plan->items) report.addSkipped(item.path, "no change");
    return report;
  }
  auto recording = context.beginRecording("rename");
  if (!recording) return core::fail("cannot record undo, nothing was renamed: " + recording.error().message);
  for (const auto& item : plan->items) {
    if (item.new_path.empty() || item.new_path == item.path) {
      report.addSkipped(item.path, "no change");
      continue;
    }
    fs::path from(item.path), wanted(item.new_path);
    core::Result<fs::path> target;
    // A change of letter case only takes its own path. Where the old and new names reach the same
    // file, a plain rename is used, since renameWithoutReplacing would find the name taken. Where
    // nothing is at the new name, the rename goes straight there. Either way the new name is not
    // numbered. Every other change goes through journaledMove, which numbers the name when it is
    // taken.
    bool caseOnly = core::lowerText(item.new_path) == core::lowerText(item.path);
    bool sameAtBoth = caseOnly && sameFile(from, wanted);
    if (sameAtBoth || (caseOnly && core::nothingAt(wanted))) {
      std::optional<FileState> left;
      if (auto state = fileStateOf(from, false)) left = *state;
      // The step is journaled before the rename; if that fails, the item fails and its file is
      // left alone.
      auto number = (*recording)->begin({item.path, wanted.string(), "rename", std::nullopt, left, {}, false});
      if (!number) {
        report.addFailed(item.path, number.error().message);
        continue;
      }
      // A file system that ignores letter case sees the same file at both names.
      std::error_code code =
          sameAtBoth ? (::rename(from.c_str(), wanted.c_str()) == 0 ? std::error_code() : core::lastSystemError())
                     : core::renameWithoutReplacing(from, wanted);
      target = renamed(from, wanted, code);
      if (target) (*recording)->done(*number);
    } else {
      target = journaledMove(**recording, "rename", from, wanted);
    }
    if (!target) {
      report.addFailed(item.path, target.error().message);
      continue;
    }
    report.addDone(item.path, target->string());
  }
  finishRecording(**recording, report);
  return report;
}

}  // namespace corvalith::batch
