// The fixed catalogue of batch tools, in the order the page shows them.
#pragma once

#include <array>
#include <string_view>
#include <type_traits>

#include "internal/core/json.h"
#include "internal/core/json_fields.h"

namespace corvalith::batch {

struct Tool {
  std::string_view id;
  std::string_view name;
  std::string_view group;  // "organize", "content" or "security"
  bool danger;             // drawn in the warning style with a shield mark
  std::string_view help;
};

extern const std::array<Tool, 16> kTools;

constexpr auto fieldsOf(std::type_identity<Tool>) {
  using R = Tool;
  return core::describe<R>("Tool", core::field("id", &R::id), core::field("name", &R::name),
                           core::field("group", &R::group), core::field("danger", &R::danger),
                           core::field("help", &R::help));
}

}  // namespace corvalith::batch
