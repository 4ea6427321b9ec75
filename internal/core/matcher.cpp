/*
 * Builds RE2 patterns from find options and runs them over text. matcherPattern quotes a literal
 * find, can wrap it in word boundaries, and can put case folding in front; compile turns the
 * result into one shared RE2. forEachMatch is the one scanning loop behind replaceAll and count,
 * handing each accepted match's bounds and capture groups to a callback. replaceAll rebuilds the
 * text from the gaps between matches plus the replacement, run through expand when it is a
 * template; expand resolves $ references against that one match's groups. matches skips the scan
 * and asks RE2 for any partial match.
 */
#include "internal/core/matcher.h"

#include <vector>

#include "internal/core/utf8.h"

namespace corvalith::core {

std::string matcherPattern(const MatcherOptions& options) {
  // QuoteMeta escapes metacharacters, so a literal find of "a.b" matches only a dot, never any
  // character.
  std::string pattern = options.useRegex ? options.find : RE2::QuoteMeta(options.find);
  // Boundaries are added only to literal finds; a regex find is left exactly as the user wrote it.
  if (options.wholeWord && !options.useRegex) pattern = "\\b(?:" + pattern + ")\\b";
  // The flag goes in front after the word wrap, so it covers the boundaries as well as the find.
  if (!options.caseSensitive) pattern = "(?i)" + pattern;
  return pattern;
}

Result<Matcher> Matcher::compile(const std::string& pattern) {
  RE2::Options options;
  // RE2 does not log the error; it is returned in the Result instead.
  options.set_log_errors(false);
  auto regex = std::make_shared<const RE2>(pattern, options);
  if (!regex->ok()) return fail("error parsing regexp: " + regex->error());
  return Matcher(std::move(regex));
}

template <class Visit>
void Matcher::forEachMatch(std::string_view text, Visit visit) const {
  // Group 0 is the whole match, so a pattern with two capture groups needs three slots.
  const int groupCount = 1 + regex_->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(groupCount);
  size_t pos = 0;
  long lastMatchEnd = -1;
  // The `<=` lets an empty match at the very end be tried: "x*" on "ab" gives empty matches at 0,
  // 1 and 2.
  while (pos <= text.size()) {
    if (!regex_->Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, groups.data(),
                       groupCount)) {
      break;
    }
    // The group views point into `text`, so subtracting its start gives absolute byte offsets.
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    // Trace "a*" on "baaac": [0,0] is accepted, [1,4] is accepted, the empty match at 4 touches
    // the last end and is dropped, and [5,5] is accepted, giving 3.
    bool accept = !(end == start && static_cast<long>(start) == lastMatchEnd);
    if (accept) {
      visit(start, end, groups.data());
      lastMatchEnd = static_cast<long>(end);
    }
    // A non-empty match resumes the scan at its end, so matches never overlap.
    if (end > pos) {
      pos = end;
    } else {
      // Empty match: step over one character (an invalid byte counts as one).
      if (pos >= text.size()) break;
      // Stepping by a whole decoded character keeps every later match start on a character
      // boundary.
      size_t next = pos;
      decodeNext(text, next);
      pos = next;
    }
  }
}

int Matcher::replaceAll(std::string& text, std::string_view replacement, bool expandTemplate) const {
  std::string out;
  size_t copied = 0;
  int matches = 0;
  // `copied` marks how much of `text` is already in `out`; each match first appends the gap before
  // it.
  forEachMatch(text, [&](size_t start, size_t end, const re2::StringPiece* groups) {
    out.append(text, copied, start - copied);
    if (expandTemplate) {
      expand(out, replacement, groups);
    } else {
      out.append(replacement);
    }
    copied = end;
    ++matches;
  });
  // With no match, `text` is left untouched and `out` is thrown away.
  if (matches == 0) return 0;
  // Appends the tail after the last match.
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return matches;
}

int Matcher::count(std::string_view text) const {
  int matches = 0;
  forEachMatch(text, [&](size_t, size_t, const re2::StringPiece*) { ++matches; });
  return matches;
}

bool Matcher::matches(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *regex_);
}

namespace {

// ASCII only, so the bytes of a multibyte character end a name.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads a reference after '$': a name of word characters, or one in braces.
// Returns false when there is none, so the '$' is copied as it stands.
bool extractName(std::string_view rest, std::string_view& name, size_t& consumed) {
  // A reference needs the '$' and at least one character after it.
  if (rest.size() < 2 || rest[0] != '$') return false;
  bool braced = rest[1] == '{';
  size_t i = braced ? 2 : 1;
  size_t begin = i;
  // A number ends at the first non-digit, so "$2_$1" means group 2, "_", group 1.
  bool digits = !braced && i < rest.size() && rest[i] >= '0' && rest[i] <= '9';
  while (i < rest.size() && (digits ? (rest[i] >= '0' && rest[i] <= '9') : isNameChar(rest[i]))) ++i;
  // A '$' followed by a non-name character, or "${}", is not a reference.
  if (i == begin) return false;
  name = rest.substr(begin, i - begin);
  if (braced) {
    // "${name" without its closing brace is not a reference, so the '$' is copied and the rest is
    // read as plain text.
    if (i >= rest.size() || rest[i] != '}') return false;
    ++i;
  }
  consumed = i;
  return true;
}

}  // namespace

void Matcher::expand(std::string& out, std::string_view tmpl, const re2::StringPiece* groups) const {
  const int groupCount = 1 + regex_->NumberOfCapturingGroups();
  const auto& named = regex_->NamedCapturingGroups();
  while (!tmpl.empty()) {
    // Trace "x$1y" with group 1 "ab": "x" is copied, then "ab", then "y", giving "xaby".
    size_t dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) {
      out.append(tmpl);
      return;
    }
    out.append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar);
    // "$$" gives one literal '$'.
    if (tmpl.size() > 1 && tmpl[1] == '$') {
      out += '$';
      tmpl.remove_prefix(2);
      continue;
    }
    std::string_view name;
    size_t consumed = 0;
    if (!extractName(tmpl, name, consumed)) {
      out += '$';
      tmpl.remove_prefix(1);
      continue;
    }
    tmpl.remove_prefix(consumed);
    int index = -1;
    bool numeric = true;
    long number = 0;
    for (char c : name) {
      // The cap keeps `number` from overflowing; a longer digit run is looked up among the named
      // groups instead.
      if (c < '0' || c > '9' || number > 100000) {
        numeric = false;
        break;
      }
      number = number * 10 + (c - '0');
    }
    if (numeric) {
      index = static_cast<int>(number);
    } else if (auto it = named.find(std::string(name)); it != named.end()) {
      index = it->second;
    }
    // An index past the groups, or a group whose view is null because it did not take part,
    // appends nothing; "$5" with two groups is dropped.
    if (index >= 0 && index < groupCount && groups[index].data() != nullptr) {
      out.append(groups[index].data(), groups[index].size());
    }
  }
}

}  // namespace corvalith::core
