#include "internal/core/undo_recorder.h"

namespace corvalith::core {

Status fromJson(const Json& value, UndoStep& out) {
  out = {};
  if (value.is_null()) return {};
  if (!value.is_object()) return fail(std::string("expected an object, got ") + value.type_name());
  for (auto [key, field] : {std::pair{"from", &out.from}, std::pair{"to", &out.to}, std::pair{"kind", &out.kind}}) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) continue;
    if (!found->is_string()) return fail(std::string(key) + ": expected text, got " + found->type_name());
    *field = found->get<std::string>();
  }
  return {};
}

Json toJson(const UndoStep& step) {
  Json out = Json::object();
  out["from"] = step.from;
  out["to"] = step.to;
  out["kind"] = step.kind;
  return out;
}

}  // namespace corvalith::core
