// The metadata cleaning tool: the document properties of docx, xlsx and pptx packages
// (author, title, company, revision counts, custom properties ...) replaced by fixed
// minimal parts, optionally with new values for a few core properties.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct MetaParams {
  std::vector<std::string> paths;
  bool in_place = false;
  std::string out_dir;
  bool recursive = false;
  std::string set_author;
  std::string set_title;
  std::string set_subject;
  std::string set_keywords;
  std::string set_comments;
  std::string set_last_modified_by;
};

constexpr auto fieldsOf(std::type_identity<MetaParams>) {
  using R = MetaParams;
  return core::describe<R>("MetaParams", core::field("paths", &R::paths), core::field("in_place", &R::in_place),
                           core::field("out_dir", &R::out_dir), core::field("recursive", &R::recursive),
                           core::field("set_author", &R::set_author), core::field("set_title", &R::set_title),
                           core::field("set_subject", &R::set_subject), core::field("set_keywords", &R::set_keywords),
                           core::field("set_comments", &R::set_comments),
                           core::field("set_last_modified_by", &R::set_last_modified_by));
}

// The core properties part with every value cleared, dates at 2000-01-01T00:00:00Z and
// revision 1, then the non-blank `set_*` values (trimmed, escaped) filled in.
std::string cleanCoreProperties(const MetaParams& params);

// Only the path expansion error and kChooseOutput (in_place.h, neither in_place nor out_dir
// given) fail the whole call. A package cleaned in place is journaled for undo.
core::Result<core::Report> cleanMetadata(const ToolContext& context, const MetaParams& params);

}  // namespace corvalith::batch
