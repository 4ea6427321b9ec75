#include "app/shell/call_envelope.h"

namespace corvalith::app {

namespace {

std::string errorReply(const std::string& message) {
  core::Json reply = core::Json::object();
  reply["error"] = message;
  // Invalid UTF-8 from a system message must not stop the reply: replace what cannot be written.
  return reply.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

}  // namespace

std::string callEnvelope(const bridge::Registry& registry, std::string_view request) {
  core::Json envelope = core::Json::parse(request, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) return errorReply("the call is not a JSON object");
  const core::Json* object = envelope.contains("object") ? &envelope["object"] : nullptr;
  const core::Json* method = envelope.contains("method") ? &envelope["method"] : nullptr;
  if (!object || !object->is_string() || !method || !method->is_string()) {
    return errorReply("the call needs \"object\" and \"method\" texts");
  }
  core::Json args = envelope.contains("args") ? envelope["args"] : core::Json::array();

  auto result = registry.call(object->get<std::string>(), method->get<std::string>(), args);
  if (!result) return errorReply(result.error().message);
  core::Json reply = core::Json::object();
  if (!core::isNoValue(*result)) reply["result"] = std::move(*result);
  return reply.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

}  // namespace corvalith::app
