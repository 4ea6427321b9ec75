#include "internal/batch/controller.h"

namespace corvalith::batch {

Controller::Controller(const core::DataDirProvider& dataDir, platform::Platform& platform)
    : dataDir_(dataDir), platform_(platform) {}

void Controller::Start(const core::RunContext& context) {
  context_ = context;
  pruneOldUndo(dataDir_.DataDir(), core::now());
}

std::vector<Tool> Controller::Tools() const { return {kTools.begin(), kTools.end()}; }

}  // namespace corvalith::batch
