// The matcher shared by the rename, text-replace and spreadsheet tools: RE2 syntax,
// leftmost-first, with counting replace-all and $1 / ${name} / $$ template expansion.
// Thread-safety: a built Matcher is immutable and may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "internal/core/error.h"

namespace corvalith::core {

struct MatcherOptions {
  std::string find;
  bool useRegex = false;       // `find` is RE2 syntax and the replacement a template
  bool caseSensitive = false;  // without it, "(?i)" is put in front
  bool wholeWord = false;      // literal finds only: wrapped in ASCII \b(?:...)\b
};

// The pattern text the options describe (quoted literal, word boundaries, "(?i)").
std::string matcherPattern(const MatcherOptions& options);

class Matcher {
 public:
  // Compiles `pattern` as written. The error carries RE2's description.
  static Result<Matcher> compile(const std::string& pattern);
  static Result<Matcher> build(const MatcherOptions& options) { return compile(matcherPattern(options)); }

  // Replaces every non-overlapping match, leftmost first, and returns how many there were.
  // With `expand` the replacement is a template; otherwise it is inserted as written.
  int replaceAll(std::string& text, std::string_view replacement, bool expand) const;
  int count(std::string_view text) const;
  bool matches(std::string_view text) const;

  // Appends `replacement` with $1, ${1}, $name, ${name} and $$ expanded for one match; a
  // number ends at its last digit, so "$2_$1" reads group 2, "_", group 1.
  // groups[0] is the whole match; groups the pattern lacks or that did not take part expand to nothing.
  void expand(std::string& out, std::string_view replacement, const re2::StringPiece* groups) const;

  const RE2& regex() const { return *regex_; }

 private:
  explicit Matcher(std::shared_ptr<const RE2> regex) : regex_(std::move(regex)) {}
  // Calls visit(matchStart, matchEnd, groups) for every match Go-style: an empty match
  // right after the previous match is skipped, and the scan then steps one character.
  template <class Visit>
  void forEachMatch(std::string_view text, Visit visit) const;

  std::shared_ptr<const RE2> regex_;
};

}  // namespace corvalith::core
