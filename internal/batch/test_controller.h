// For the tools' tests: a batch controller whose data folder (and so undo journal) is a
// temporary folder of its own, shared by the tests of one program.
#pragma once

#include "internal/batch/controller.h"
#include "internal/batch/in_place.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {

inline Controller& scratchController() {
  static corvalith::testing::TempDir data;
  static corvalith::testing::FixedDataDir provider{data.path()};
  static Controller controller{provider, platform::systemPlatform()};
  return controller;
}

// The context a tool call gets from that controller.
inline ToolContext scratchContext() { return scratchController().toolContext(); }

// Stamping writes through a journal writer; tests that look only at documents use this one.
inline InPlaceWriter& scratchWriter() {
  static InPlaceWriter writer(scratchContext().dataDir, "header", true);
  return writer;
}

}  // namespace corvalith::batch
