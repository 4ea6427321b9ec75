/*
 * Keeps the data-folder provider and platform that tools share, prunes old undo entries at start,
 * and lists the batch tools.
 */
#include "internal/batch/controller.h"

namespace corvalith::batch {

Controller::Controller(const core::DataDirProvider& dataDir, platform::Platform& platform)
    : dataDir_(dataDir), platform_(platform) {}

void Controller::Start(const core::RunContext&) { pruneOldUndo(dataDir_.DataDir(), core::now()); }

std::vector<Tool> Controller::Tools() const { return {kTools.begin(), kTools.end()}; }

ToolContext Controller::toolContext() const { return {dataDir_.DataDir(), platform_}; }

}  // namespace corvalith::batch
