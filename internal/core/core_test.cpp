/*
 * Unit tests for core helpers: RFC 3339 formatting and parsing under chosen time zones, UTF-8 tail
 * snapping, validity and case mapping, matcher pattern building and replacement, unique file
 * naming, hex encoding and system error messages. ZoneScope sets TZ for one test and restores the
 * earlier value when it is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "internal/core/error.h"
#include "internal/core/hex.h"
#include "internal/core/matcher.h"
#include "internal/core/report.h"
#include "internal/core/time.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"
#include "tests/support/temp_dir.h"

namespace corvalith::core {
namespace {

// Runs the body with TZ set, restoring the previous zone afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // An unset TZ leaves saved_ empty, which the destructor reads as "unset TZ again".
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (saved_.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", saved_.c_str(), 1);
    ::tzset();
  }

 private:
  std::string saved_;
};

TEST(Time, FormatsWithLocalOffsetAndTrimmedFraction) {
  ZoneScope zone("Asia/Shanghai");
  // The base instant is in UTC; with the +08:00 zone every case prints eight hours later.
  auto base = parseRFC3339("2024-03-05T06:30:00Z");
  ASSERT_TRUE(base);
  struct Case {
    long nanos;
    const char* text;
  } cases[] = {
      {0, "2024-03-05T14:30:00+08:00"},
      {500000000, "2024-03-05T14:30:00.5+08:00"},
      {120000, "2024-03-05T14:30:00.00012+08:00"},
      {1, "2024-03-05T14:30:00.000000001+08:00"},
  };
  for (const auto& c : cases) {
    // Fractions lose their trailing zeros: 500000000 ns prints .5, 120000 prints .00012, and 1
    // keeps all nine digits.
    EXPECT_EQ(formatRFC3339(*base + std::chrono::nanoseconds(c.nanos)), c.text);
  }
  // The seconds form drops the fraction without rounding, so 999999999 ns still prints the same
  // second.
  EXPECT_EQ(formatRFC3339Seconds(*base + std::chrono::nanoseconds(999999999)), "2024-03-05T14:30:00+08:00");
}

TEST(Time, UtcIsWrittenAsZAndNegativeOffsets) {
  {
    ZoneScope zone("UTC");
    // Under UTC the offset is written as Z, and the .25 fraction survives a parse and a format.
    EXPECT_EQ(formatRFC3339(*parseRFC3339("2024-01-01T00:00:00.25Z")), "2024-01-01T00:00:00.25Z");
  }
  ZoneScope zone("America/St_Johns");  // -03:30 in winter
  // A half-hour offset prints with its minutes: noon UTC becomes 08:30 local time at -03:30.
  EXPECT_EQ(formatRFC3339(*parseRFC3339("2024-01-01T12:00:00Z")), "2024-01-01T08:30:00-03:30");
}

TEST(Time, ParsesRfc3339AndRejectsMalformedText) {
  auto withOffset = parseRFC3339("2024-03-05T14:30:00.5+08:00");
  auto utc = parseRFC3339("2024-03-05T06:30:00.5Z");
  ASSERT_TRUE(withOffset && utc);
  // Equal instants show that the offset is applied when parsing.
  EXPECT_EQ(*withOffset, *utc);
  // Rejected: a date alone, a space instead of T, an impossible day, hour 24, a dot without
  // digits, a one-digit offset hour, no zone, and instants outside the 64-bit nanosecond range.
  for (const char* bad : {"2024-03-05", "2024-03-05 14:30:00Z", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z",
                          "2024-03-05T14:30:00.Z", "2024-03-05T14:30:00+8:00", "2024-03-05T14:30:00",
                          // beyond what nanoseconds since 1970 hold in 64 bits
                          "4068-03-05T01:07:00+01:00", "2263-01-01T00:00:00Z", "1600-01-01T00:00:00Z"}) {
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
  }
  // Instants near both ends of that range still parse, even with the largest offsets.
  EXPECT_TRUE(parseRFC3339("2261-12-31T23:59:59.999999999-23:59"));
  EXPECT_TRUE(parseRFC3339("1678-01-02T00:00:00+23:59"));
}

TEST(Utf8, SnapTailCutsBackToWholeCharacters) {
  const std::string text = "a\xE4\xB8\xAD";  // "a" then one three-byte character
  struct Case {
    size_t n, want;
  } cases[] = {{4, 4}, {3, 1}, {2, 1}, {1, 1}, {0, 0}, {99, 4}};
  for (const auto& c : cases) EXPECT_EQ(snapTailBytes(text, c.n), c.want) << c.n;
  // A complete U+FFFD stops the cutting like any valid character; binary bytes do not.
  EXPECT_EQ(snapTailBytes("x\xEF\xBF\xBD", 4), 4u);
  // Invalid bytes do not stop the cutting, so only the first byte remains.
  EXPECT_EQ(snapTailBytes("x\xFF\xFE\x80\x80", 5), 1u);
  // snapTail returns the text itself; a limit of 3 falls inside the last character and leaves the
  // first two bytes.
  EXPECT_EQ(snapTail("ab\xC3\xA9", 3), "ab");
}

TEST(Utf8, ValidityMatchesTheStandardsRules) {
  for (const char* good : {"", "plain ascii text", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"})
    EXPECT_TRUE(validUtf8(good)) << good;
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "abcdefgh\xFF"})
    EXPECT_FALSE(validUtf8(bad)) << bad;
}

TEST(Utf8, CaseMappingCoversNonAsciiAndReplacesInvalidBytes) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Grüße ÄÖÜ", "grüße äöü", "GRÜSSE ÄÖÜ"},
      {"ΑΒΓ Ωmega", "αβγ ωmega", "ΑΒΓ ΩMEGA"},
      {"ПРИВЕТ", "привет", "ПРИВЕТ"},
      {"中文 Text", "中文 text", "中文 TEXT"},
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b",
       "A\xEF\xBF\xBD"
       "B"},
  };
  // An invalid byte becomes the three-byte replacement character in both mappings, and ASCII
  // around it is mapped as usual.
  for (const auto& c : cases) {
    EXPECT_EQ(lowerText(c.in), c.lower) << c.in;
  }
  // Simple (one-to-one) mapping: ß has no single upper-case letter and stays.
  EXPECT_EQ(upperText("straße"), "STRAßE");
  EXPECT_EQ(upperText("ΑΒΓ ωmega"), "ΑΒΓ ΩMEGA");
  EXPECT_EQ(trimSpace("\t\xC2\xA0 word  \n"), "word");
}

TEST(Matcher, BuildsPatternsFromOptions) {
  struct Case {
    MatcherOptions options;
    std::string pattern;
  } cases[] = {
      {{"a.b", false, true, false}, "a\\.b"},
      {{"a.b", false, false, false}, "(?i)a\\.b"},
      {{"cat", false, true, true}, "\\b(?:cat)\\b"},
      {{"c.t", true, false, true}, "(?i)c.t"},
  };
  // By the cases, the first flag keeps the text as a pattern instead of escaping it, the second as
  // false adds (?i), and the third wraps the pattern in \b(?:...)\b.
  for (const auto& c : cases) EXPECT_EQ(matcherPattern(c.options), c.pattern);
}

TEST(Matcher, ReplaceAllCountsAndExpandsTemplates) {
  struct Case {
    std::string pattern, text, replacement;
    bool expand;
    std::string want;
    int count;
  } cases[] = {
      {"(\\d+)-(\\w+)", "12-report", "$2_$1", true, "report_12", 1},
      {"(?P<num>\\d+)", "a1b22", "<${num}>", true, "a<1>b<22>", 2},
      {"x", "xax", "$$", true, "$a$", 2},
      {"x", "xax", "$1", false, "$1a$1", 2},
      {"(a)", "a", "$1x", true, "ax", 1},  // a number ends at the first non-digit
      {"(a)", "a", "$name", true, "", 1},  // an absent group expands to nothing
      {"(a)", "a", "${1}x", true, "ax", 1},
      {"(a)", "a", "$", true, "$", 1},  // a lone dollar stays
      {"(?i)straße", "STRASSE Straße", "road", false, "STRASSE road", 1},
      {"a*", "baaac", "-", false, "-b-c-", 3},  // empty matches step one character
      {"\\b(?:cat)\\b", "cat concat cat_ cat.", "dog", false, "dog concat cat_ dog.", 2},
      {"é", "éé", "e", false, "ee", 2},
  };
  for (const auto& c : cases) {
    auto matcher = Matcher::compile(c.pattern);
    ASSERT_TRUE(matcher) << c.pattern;
    std::string text = c.text;
    // For a* on "baaac", the empty match before b, "aaa", and the empty match at the end give
    // three replacements; no empty match follows right after "aaa".
    EXPECT_EQ(matcher->replaceAll(text, c.replacement, c.expand), c.count) << c.pattern;
    EXPECT_EQ(text, c.want) << c.pattern;
  }
  // An unclosed group fails to compile, and no matcher is returned.
  EXPECT_FALSE(Matcher::compile("(unclosed"));
}

TEST(UniqueName, NumbersTakenNamesAndSplitsAtTheLastDot) {
  testing::TempDir dir;
  // A name that is free comes back unchanged.
  EXPECT_EQ(*uniqueName(dir / "free.txt"), dir / "free.txt");
  dir.write("report.final.docx", "x");
  dir.write("report.final (1).docx", "x");
  // The split is at the last dot, so " (n)" goes before ".docx"; with (1) taken the result is (2).
  EXPECT_EQ(*uniqueName(dir / "report.final.docx"), dir / "report.final (2).docx");
  dir.write(".env", "x");
  // A leading dot counts as the split, so the number lands before the whole name.
  EXPECT_EQ(*uniqueName(dir / ".env"), dir / " (1).env");
  dir.write("README", "x");
  // With 2 passed, the result is (2) although (1) is free; a name without a dot gets the number at
  // its end.
  EXPECT_EQ(*uniqueName(dir / "README", 2), dir / "README (2)");
}

TEST(UniqueName, GivesUpWhenAllNumbersAreTaken) {
  testing::TempDir dir;
  dir.write("a.txt", "x");
  for (int n = 1; n <= 999; ++n) dir.write("a (" + std::to_string(n) + ").txt", "");
  // Once (1) through (999) are taken, uniqueName fails instead of trying higher numbers.
  EXPECT_FALSE(uniqueName(dir / "a.txt"));
}

TEST(Hex, TwoDigitsPerByteInEitherCase) {
  using namespace std::string_view_literals;
  EXPECT_EQ(hexEncode(""), "");
  // Each byte becomes two lower-case digits by default, keeping a leading zero.
  EXPECT_EQ(hexEncode("\x00\x0f\xa5\xff"sv), "000fa5ff");
  EXPECT_EQ(hexEncode("\x00\x0f\xa5\xff"sv, HexDigits::Upper), "000FA5FF");
}

TEST(SystemError, ReadsOperationPathReason) {
  auto error = systemError("open", "/no/such", std::make_error_code(std::errc::no_such_file_or_directory));
  // The message reads operation, path, then a colon and the error code's text.
  EXPECT_EQ(error.message, "open /no/such: no such file or directory");
}

}  // namespace
}  // namespace corvalith::core
