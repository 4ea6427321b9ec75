/*
 * Converts the search records to and from JSON whose keys are the field names. Each fromJson reads
 * its keys through a bridge::Fields reader and returns that reader's status at the end. The
 * MatchResult reader also accepts a missing page and parses "modified" as RFC 3339. Its writer
 * adds "page" only when one is set.
 */
#include "internal/search/records.h"

#include "internal/bridge/decode.h"

namespace corvalith::search {

core::Status fromJson(const core::Json& value, Params& out) {
  bridge::Fields fields(value);
  out.folder = fields.text("folder");
  out.keyword = fields.text("keyword");
  out.searchName = fields.boolean("searchName");
  out.searchBody = fields.boolean("searchBody");
  out.recursive = fields.boolean("recursive");
  out.maxDepth = fields.integer("maxDepth");
  out.fileTypes = fields.texts("fileTypes");
  out.modifiedDate = fields.text("modifiedDate");
  return fields.status();
}

core::Json toJson(const Params& value) {
  return {{"folder", value.folder},         {"keyword", value.keyword},
          {"searchName", value.searchName}, {"searchBody", value.searchBody},
          {"recursive", value.recursive},   {"maxDepth", value.maxDepth},
          {"fileTypes", value.fileTypes},   {"modifiedDate", value.modifiedDate}};
}

core::Status fromJson(const core::Json& value, MatchResult& out) {
  bridge::Fields fields(value);
  out.path = fields.text("path");
  out.name = fields.text("name");
  out.dir = fields.text("dir");
  out.size = fields.integer("size");
  std::string modified = fields.text("modified");
  out.matchName = fields.boolean("matchName");
  out.matchBody = fields.boolean("matchBody");
  out.snippet = fields.text("snippet");
  out.binaryHint = fields.boolean("binaryHint");
  // "page" is read only when the value is an object holding it, so its absence is no error and
  // reads as 0.
  int64_t page = value.is_object() && value.contains("page") ? fields.integer("page") : 0;
  // On a failed key, the call returns before page and modified are changed; the fields assigned
  // above keep what the reader gave them.
  if (auto status = fields.status(); !status) return status;
  out.page.reset();
  // Only 1 to INT32_MAX becomes a page, so the int cast cannot overflow. A 0, a negative number or
  // 3000000000 leaves it empty.
  if (page > 0 && page <= INT32_MAX) out.page = static_cast<int>(page);
  // Reset first, so that a reused record with an empty "modified" ends with the zero time point
  // rather than its old one.
  out.modified = {};
  if (!modified.empty()) {
    auto parsed = core::parseRFC3339(modified);
    // A text that does not parse fails the whole record, with the text quoted in the message.
    if (!parsed) return core::fail("key \"modified\": not an RFC 3339 time: " + modified);
    out.modified = *parsed;
  }
  return {};
}

core::Json toJson(const MatchResult& value) {
  core::Json json = {{"path", value.path},
          {"name", value.name},
          {"dir", value.dir},
          {"size", value.size},
          {"modified", core::formatRFC3339(value.modified)},
          {"matchName", value.matchName},
          {"matchBody", value.matchBody},
          {"snippet", value.snippet},
          {"binaryHint", value.binaryHint}};
  // Optional: only PDF hits carry the page of their first match.
  if (value.page) json["page"] = *value.page;
  return json;
}

core::Status fromJson(const core::Json& value, Progress& out) {
  bridge::Fields fields(value);
  out.scanned = fields.integer("scanned");
  out.hits = fields.integer("hits");
  out.state = fields.text("state");
  out.current = fields.text("current");
  out.recursive = fields.boolean("recursive");
  out.elapsedMs = fields.integer("elapsedMs");
  return fields.status();
}

core::Json toJson(const Progress& value) {
  return {{"scanned", value.scanned}, {"hits", value.hits},           {"state", value.state},
          {"current", value.current}, {"recursive", value.recursive}, {"elapsedMs", value.elapsedMs}};
}

}  // namespace corvalith::search
