#include "internal/batch/controller.h"

namespace corvalith::batch {

Controller::Controller(const core::DataDirProvider& dataDir, platform::Platform& platform)
    : dataDir_(dataDir), platform_(platform) {}

void Controller::Start(const core::RunContext& context) {
  context_ = context;
  // The undo journal's pruning runs here once the journal exists.
}

std::vector<Tool> Controller::Tools() const { return {kTools.begin(), kTools.end()}; }

}  // namespace corvalith::batch
