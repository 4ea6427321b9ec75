// The text replace tool: every occurrence of a text or pattern replaced in plain text files
// (decoded, changed, written back) and inside the XML parts that hold the visible text of
// docx, xlsx and pptx packages (markup left alone).
// Files that are not text, and text that does not decode without loss, are never rewritten.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/matcher.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct ReplaceParams {
  std::vector<std::string> paths;
  std::string find;
  std::string replace;
  bool use_regex = false;
  bool case_sensitive = false;
  bool whole_word = false;
  bool in_place = false;
  std::string out_dir;
  bool recursive = false;
};

constexpr auto fieldsOf(std::type_identity<ReplaceParams>) {
  using R = ReplaceParams;
  return core::describe<R>("ReplaceParams", core::field("paths", &R::paths), core::field("find", &R::find),
                           core::field("replace", &R::replace), core::field("use_regex", &R::use_regex),
                           core::field("case_sensitive", &R::case_sensitive), core::field("whole_word", &R::whole_word),
                           core::field("in_place", &R::in_place), core::field("out_dir", &R::out_dir),
                           core::field("recursive", &R::recursive));
}

// Fails the whole call with "empty search text", "invalid regular expression: ...", the
// path expansion error, or kChooseOutput when neither in_place nor out_dir is given; every
// other problem is one file's entry in the report.
core::Result<core::Report> replaceText(const ToolContext& context, const ReplaceParams& params);

// What every replace tool starts with: the whole-call checks ("empty search text",
// "invalid regular expression: ..." when the find is a pattern), the files (each once),
// and the matcher (none when the find cannot be compiled).
struct ReplaceStart {
  std::vector<std::string> files;
  std::optional<core::Matcher> matcher;
};
core::Result<ReplaceStart> startReplace(const std::vector<std::string>& paths, bool recursive,
                                        const core::MatcherOptions& options);

// Replaces the matches of `matcher` that lie wholly in the character data of `xml` (not in
// markup, not cutting a character or entity reference) by `replacement` escaped as XML
// text, inserted as written. Returns how many were replaced.
int replaceInXml(std::string& xml, const core::Matcher& matcher, std::string_view replacement);

// Whether the bytes are a kind of file that is not text (PDF, Office, archive, image),
// judged by their signature.
bool binarySignature(std::string_view bytes);

}  // namespace corvalith::batch
