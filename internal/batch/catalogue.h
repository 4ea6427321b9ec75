// The fixed catalogue of batch tools, in the order the page shows them.
#pragma once

#include <array>
#include <string_view>

#include "internal/core/json.h"

namespace corvalith::batch {

struct Tool {
  std::string_view id;
  std::string_view name;
  std::string_view group;  // "organize", "content" or "security"
  bool danger;             // drawn in the warning style with a shield mark
  std::string_view help;
};

extern const std::array<Tool, 16> kTools;

core::Json toJson(const Tool& tool);

}  // namespace corvalith::batch
