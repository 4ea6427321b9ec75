#include "internal/core/report.h"

namespace corvalith::core {

void Report::addDone(std::string path, std::string to, std::string note) {
  done.push_back({std::move(path), std::move(to), {}, std::move(note)});
}

void Report::addFailed(std::string path, std::string error) {
  failed.push_back({std::move(path), {}, std::move(error), {}});
}

void Report::addSkipped(std::string path, std::string note) {
  skipped.push_back({std::move(path), {}, {}, std::move(note)});
}

Json toJson(const ResultEntry& entry) {
  Json out = Json::object();
  out["path"] = entry.path;
  if (!entry.to.empty()) out["to"] = entry.to;
  if (!entry.error.empty()) out["error"] = entry.error;
  if (!entry.note.empty()) out["note"] = entry.note;
  return out;
}

namespace {

Json listJson(const std::vector<ResultEntry>& entries) {
  Json out = Json::array();
  for (const auto& entry : entries) out.push_back(toJson(entry));
  return out;
}

Result<std::string> textKey(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

Result<std::vector<ResultEntry>> listKey(const Json& object, const char* key) {
  std::vector<ResultEntry> out;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return out;
  if (!it->is_array()) return fail(std::string("\"") + key + "\" must be a list");
  for (const auto& item : *it) {
    auto entry = resultEntryFromJson(item);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

Json toJson(const Report& report) {
  Json out = Json::object();
  out["tool"] = report.tool;
  out["done"] = listJson(report.done);
  out["failed"] = listJson(report.failed);
  out["skipped"] = listJson(report.skipped);
  if (!report.extra.empty()) out["extra"] = report.extra;
  return out;
}

Result<ResultEntry> resultEntryFromJson(const Json& value) {
  if (!value.is_object()) return fail("result entry must be an object");
  ResultEntry entry;
  for (auto [key, field] : {std::pair{"path", &entry.path}, std::pair{"to", &entry.to},
                            std::pair{"error", &entry.error}, std::pair{"note", &entry.note}}) {
    auto text = textKey(value, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return entry;
}

Result<Report> reportFromJson(const Json& value) {
  if (!value.is_object()) return fail("report must be an object");
  Report report;
  auto tool = textKey(value, "tool");
  auto extra = textKey(value, "extra");
  if (!tool) return std::unexpected(tool.error());
  if (!extra) return std::unexpected(extra.error());
  report.tool = std::move(*tool);
  report.extra = std::move(*extra);
  for (auto [key, list] : {std::pair{"done", &report.done}, std::pair{"failed", &report.failed},
                           std::pair{"skipped", &report.skipped}}) {
    auto entries = listKey(value, key);
    if (!entries) return std::unexpected(entries.error());
    *list = std::move(*entries);
  }
  return report;
}

}  // namespace corvalith::core
