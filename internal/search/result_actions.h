// Actions on the hits of a search: copy or move the selection into a folder (a move can be
// undone through the journal), export the hits as CSV, open a hit, show it in its folder.
// Thread-safety: no state of their own; the undo recorder must be safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/report.h"
#include "internal/core/undo_recorder.h"
#include "internal/platform/platform.h"
#include "internal/search/records.h"

namespace corvalith::search {

inline constexpr const char* kMoveProbe = ".cv-move-probe";
inline constexpr const char* kCsvHeader = "File name,Folder,Full path,Size (bytes),Modified\n";

// Copies every path into the folder (below it, the path's folders from the root with
// keepStructure). Never replaces a file: a taken name gets a number ("a (1).txt").
core::Result<core::Report> CopySelection(const std::vector<std::string>& paths, const std::string& destination,
                                         bool keepStructure);

// Checks the folder first (fails before touching anything), then copies each file and
// deletes its original. Records one "move" entry through `recorder` (when set) for the
// files that moved and puts its id into extra.
core::Result<core::Report> MoveSelection(core::UndoRecorder* recorder, const std::vector<std::string>& paths,
                                         const std::string& destination, bool keepStructure);

// UTF-8 with a byte-order mark, one line per hit; the file is replaced only by a complete one.
core::Status ExportCSV(const std::vector<MatchResult>& results, const std::string& outputPath);

core::Status OpenFile(platform::Platform& platform, const std::string& path);
core::Status RevealInFolder(platform::Platform& platform, const std::string& path);

// The path below its volume: on this system, the absolute path without its leading "/"
// (".." resolved first, so the result never climbs out of the folder it is joined to).
std::filesystem::path relToBase(const std::filesystem::path& path);

// A field quoted when it holds a comma, a double quote or a line feed; inner quotes doubled.
std::string csvField(std::string_view text);

}  // namespace corvalith::search
