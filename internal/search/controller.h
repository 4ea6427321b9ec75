// The search controller: validates a search, walks the folder, matches every file and
// returns the hits sorted by name, emitting "search:progress" on the way. A newer search
// cancels a running one, whose call then fails with "context canceled".
// Thread-safety: Search may be called from several threads at once; the controller's lock
// guards the switch of the current run and the wiring (run context, undo recorder).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/run_context.h"
#include "internal/core/undo_recorder.h"
#include "internal/search/progress.h"
#include "internal/search/records.h"

namespace corvalith::search {

inline constexpr const char* kNoFolder = "no folder selected";
inline constexpr const char* kEmptyKeyword = "empty keyword";
inline constexpr const char* kNoSearchKind = "select at least one of name / content search";
inline constexpr const char* kCancelled = "context canceled";

// The depth limit a search really uses: 1 without `recursive`; 64 for a recursive search
// with maxDepth 0; otherwise maxDepth as sent (negative values too).
int64_t effectiveDepth(const Params& params);

class Controller {
 public:
  struct Options {
    unsigned workers = 0;  // threads matching file contents; 0: one per processor core
    SteadyClock clock;     // for progress thinning and elapsed times; empty: the steady clock
  };

  explicit Controller(const core::DataDirProvider& dataDir);
  Controller(const core::DataDirProvider& dataDir, Options options);
  ~Controller();

  // Stores the shell's run context; events are sent only after this.
  void Start(const core::RunContext& context);
  void SetUndoRecorder(core::UndoRecorder* recorder);
  core::UndoRecorder* undoRecorder() const;
  const core::DataDirProvider& dataDir() const { return dataDir_; }

  core::Result<std::vector<MatchResult>> Search(const Params& params);

 private:
  struct Run;
  const core::DataDirProvider& dataDir_;
  Options options_;
  mutable std::mutex lock_;
  core::RunContext context_;
  core::UndoRecorder* undoRecorder_ = nullptr;
  std::shared_ptr<Run> current_;
};

}  // namespace corvalith::search
