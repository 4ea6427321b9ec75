/*
 * Turns one page call into one reply text. The request must parse as a JSON object with "object"
 * and "method" texts; "args" (an empty array when absent) goes to the registry with them. The
 * registry's failure message is returned under "error", its value under "result".
 */
#include "app/shell/call_envelope.h"

#include "internal/core/json_text.h"

namespace corvalith::app {

namespace {

std::string errorReply(const std::string& message) {
  core::Json reply = core::Json::object();
  reply["error"] = message;
  return core::dumpJson(reply);
}

}  // namespace

std::string callEnvelope(const bridge::Registry& registry, std::string_view request) {
  auto parsed = core::parseJson(request);
  // Too-deep input keeps its own message; every other parse failure, and any non-object, shares
  // one.
  if (!parsed && parsed.error().message == core::kJsonTooDeep) return errorReply(core::kJsonTooDeep);
  if (!parsed || !parsed->is_object()) return errorReply("the call is not a JSON object");
  core::Json& envelope = *parsed;
  const core::Json* object = envelope.contains("object") ? &envelope["object"] : nullptr;
  const core::Json* method = envelope.contains("method") ? &envelope["method"] : nullptr;
  if (!object || !object->is_string() || !method || !method->is_string()) {
    return errorReply("the call needs \"object\" and \"method\" texts");
  }
  // Whatever "args" holds, array or not, goes to the registry as it is.
  core::Json args = envelope.contains("args") ? envelope["args"] : core::Json::array();

  auto result = registry.call(object->get<std::string>(), method->get<std::string>(), args);
  if (!result) return errorReply(result.error().message);
  core::Json reply = core::Json::object();
  // A call that returns no value leaves the reply as {}.
  if (!core::isNoValue(*result)) reply["result"] = std::move(*result);
  return core::dumpJson(reply);
}

}  // namespace corvalith::app
