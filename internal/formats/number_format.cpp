/*
 * Renders numbers and text cells the way a spreadsheet number-format code asks. The code is split
 * into sections at unquoted semicolons, each section is parsed into tokens, and one section is
 * picked by its bracketed conditions or by whether the value is negative or zero. A date section
 * turns the serial into calendar and clock parts rounded to the shown precision; a number section
 * measures where its integer, fraction and exponent placeholders lie, applies percent and comma
 * scaling, rounds on 15 significant digits and fills placeholders. Built-in format ids, General
 * display of stored numbers and the text section of a code are served alongside.
 */
#include "internal/formats/number_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace corvalith::formats {

namespace {

// The digits of a whole number held in a double; past the range of long long (where a cast
// is undefined) the double's own digits are printed.
std::string wholeDigits(double whole) {
  if (std::fabs(whole) < 9.2e18) return std::to_string(static_cast<long long>(whole));
  // %.0f of the largest finite double prints 309 digits, so 400 bytes hold any finite value with
  // its sign.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

// The built-in formats by id, ten to a row as the ids run.
// clang-format off
constexpr std::array<std::string_view, 50> kBuiltin = {
    "General", "0", "0.00", "#,##0", "#,##0.00", "", "", "", "", "0%",
    "0.00%", "0.00E+00", "# ?/?", "# ?" "?/?" "?", "mm-dd-yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM",
    "h:mm", "h:mm:ss", "m/d/yy h:mm", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "#,##0 ;(#,##0)", "#,##0 ;[Red](#,##0)", "#,##0.00;(#,##0.00)",
    "#,##0.00;[Red](#,##0.00)", "", "", "", "", "mm:ss", "[h]:mm:ss", "mmss.0", "##0.0E+0", "@"};
// clang-format on

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
// Index 0 is Sunday, the numbering analyseDate gives weekdays.
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// The cast keeps bytes above 0x7F from reaching tolower as negative values, which the C library
// does not accept.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Splits a code into its sections at ";" outside quotes, escapes and brackets.
std::vector<std::string_view> splitSections(std::string_view code) {
  // A code without separators still yields one section and an empty code one empty section, so
  // callers may take the first section unchecked.
  std::vector<std::string_view> sections;
  size_t start = 0;
  bool quoted = false, bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // Inside quotes only the closing quote matters and inside brackets only ']', so a quoted ";"
    // stays within its section.
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Backslash, '_' and '*' each take the next character as their argument, so a ';' right
      // after one of them does not split.
      ++i;
    } else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(start));
  return sections;
}

// Token kinds of a parsed section; the number path reads the placeholder and punctuation kinds,
// the date path the calendar and clock ones, and both copy Literal text.
enum class Kind {
  Literal,    // text as is
  Digit,      // 0 # ?
  Point,      // decimal point
  Thousands,  // "," (meaning decided later)
  Percent,
  Exponent,  // E+ or E-; text holds the sign character
  Slash,     // fraction bar
  At,        // the text of a text cell
  General,
  Year,   // text holds the letters (length matters)
  Month,  // m..mmmmm; minutes when decided so
  Day,
  Hour,
  Minute,
  Second,
  SubSecond,  // .0 .00 .000 after seconds
  AmPm,       // AM/PM or A/P, text as written
  Elapsed,    // [h] [m] [s]; text holds the letter and count
};

struct Token {
  Kind kind;
  std::string text;
};

// One parsed section: its tokens in order, whether any date or time code was met, and an optional
// condition as operator text and limit.
struct Section {
  std::vector<Token> tokens;
  bool isDate = false;
  std::optional<std::pair<std::string, double>> condition;
};

// Literal text joins a literal just before it.
void addLiteral(Section& section, std::string text) {
  if (!section.tokens.empty() && section.tokens.back().kind == Kind::Literal) {
    section.tokens.back().text += text;
  } else {
    section.tokens.push_back({Kind::Literal, std::move(text)});
  }
}

// What "[...]" holds: a currency's text, a condition, an elapsed-time code; colours and
// other options show nothing.
void addBracketed(Section& section, std::string_view inside) {
  if (!inside.empty() && inside[0] == '$') {
    // "[$USD-409]" adds "USD", the text after '$' up to the dash; without a dash all of it after
    // '$'.
    size_t dash = inside.find('-');
    addLiteral(section,
               std::string(inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1)));
  } else if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
    // "[<=100]" gives operator "<=" and limit 100: every leading '<', '>' and '=' joins the
    // operator and strtod reads the rest; a later condition in the same section replaces an
    // earlier one.
    size_t k = 0;
    while (k < inside.size() && (inside[k] == '<' || inside[k] == '>' || inside[k] == '=')) ++k;
    section.condition =
        std::pair{std::string(inside.substr(0, k)), std::strtod(std::string(inside.substr(k)).c_str(), nullptr)};
  } else if (!inside.empty() && (lower(inside[0]) == 'h' || lower(inside[0]) == 'm' || lower(inside[0]) == 's') &&
             inside.find_first_not_of(inside[0]) == std::string_view::npos) {
    // Only a run of one letter counts, as "[h]" or "[ss]"; mixed brackets such as "[hm]", and
    // colour names, add nothing.
    section.tokens.push_back({Kind::Elapsed, std::string(inside)});
    section.isDate = true;
  }
}

// Whether the last code before this point (literals aside) shows seconds.
bool followsSeconds(const std::vector<Token>& tokens) {
  // Walks back from the newest token; the first one that is not a literal decides.
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (it->kind == Kind::Literal) continue;
    return it->kind == Kind::Second || (it->kind == Kind::Elapsed && lower(it->text[0]) == 's');
  }
  return false;
}

// "m" means minutes right after hours or right before seconds.
void decideMinutes(Section& section) {
  // Only indices of non-literal tokens, so the ':' between "h" and "mm" does not keep them apart.
  std::vector<size_t> codes;
  for (size_t k = 0; k < section.tokens.size(); ++k)
    if (section.tokens[k].kind != Kind::Literal) codes.push_back(k);
  for (size_t n = 0; n < codes.size(); ++n) {
    Token& token = section.tokens[codes[n]];
    // Three or more m's always stay a month name; only "m" and "mm" may turn into minutes.
    if (token.kind != Kind::Month || token.text.size() > 2) continue;
    auto isHour = [](const Token& t) {
      return t.kind == Kind::Hour || (t.kind == Kind::Elapsed && lower(t.text[0]) == 'h');
    };
    auto isSecond = [](const Token& t) {
      return t.kind == Kind::Second || (t.kind == Kind::Elapsed && lower(t.text[0]) == 's');
    };
    bool afterHour = n > 0 && isHour(section.tokens[codes[n - 1]]);
    bool beforeSecond = n + 1 < codes.size() && isSecond(section.tokens[codes[n + 1]]);
    // "h:mm" and "mm:ss" give minutes, while "yyyy-mm-dd" keeps its month since a Year and a Day
    // surround it.
    if (afterHour || beforeSecond) token.kind = Kind::Minute;
  }
}

Section parseSection(std::string_view code) {
  Section section;
  auto literal = [&](std::string text) { addLiteral(section, std::move(text)); };
  // Checks run in a fixed order: quotes, escapes and brackets first, then placeholders, the
  // exponent before the 'e' year code, and the words General, AM/PM and A/P before single date
  // letters, so "General" is not taken as the era code 'g'.
  for (size_t i = 0; i < code.size();) {
    char c = code[i];
    char lc = lower(c);
    // Consumes a run of one letter in either case and returns it as written; its length carries
    // the width, as in "yyyy" or "mmm".
    auto run = [&](char letter) {
      size_t j = i;
      while (j < code.size() && lower(code[j]) == letter) ++j;
      std::string text(code.substr(i, j - i));
      i = j;
      return text;
    };
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote takes the rest of the code as literal text.
      if (end == std::string_view::npos) end = code.size();
      literal(std::string(code.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else if (c == '\\') {
      // A trailing backslash adds nothing; i then passes the end and the loop stops.
      if (i + 1 < code.size()) literal(std::string(1, code[i + 1]));
      i += 2;
    } else if (c == '_') {
      // "_x" reserves the width of x; here that becomes one space, and x itself is skipped.
      literal(" ");
      i += 2;
    } else if (c == '*') {
      i += 2;  // fill character: no width to fill here
    } else if (c == '[') {
      size_t end = code.find(']', i);
      if (end == std::string_view::npos) end = code.size();
      // An unclosed '[' hands the rest of the code to addBracketed, and i then passes the end.
      addBracketed(section, code.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '0' || c == '#' || c == '?') {
      section.tokens.push_back({Kind::Digit, std::string(1, c)});
      ++i;
    } else if (c == '.') {
      // After seconds, "." and zeros are fractions of a second.
      if (followsSeconds(section.tokens) && i + 1 < code.size() && code[i + 1] == '0') {
        // "ss.000" gives a SubSecond token holding "000", whose length is the number of digits
        // shown; "ss.#" keeps an ordinary decimal point.
        size_t j = i + 1;
        while (j < code.size() && code[j] == '0') ++j;
        section.tokens.push_back({Kind::SubSecond, std::string(code.substr(i + 1, j - i - 1))});
        i = j;
      } else {
        section.tokens.push_back({Kind::Point, "."});
        ++i;
      }
    } else if (c == ',') {
      section.tokens.push_back({Kind::Thousands, ","});
      ++i;
    } else if (c == '%') {
      section.tokens.push_back({Kind::Percent, "%"});
      ++i;
    } else if (c == '/') {
      section.tokens.push_back({Kind::Slash, "/"});
      ++i;
    } else if (c == '@') {
      section.tokens.push_back({Kind::At, "@"});
      ++i;
    } else if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      section.tokens.push_back({Kind::Exponent, std::string(1, code[i + 1])});
      i += 2;
    } else if (equalsIgnoringCase(code.substr(i, 7), "general")) {
      section.tokens.push_back({Kind::General, ""});
      i += 7;
    } else if (equalsIgnoringCase(code.substr(i, 5), "am/pm")) {
      // The letters are kept as written so that amPmText can show the marker in the same case.
      section.tokens.push_back({Kind::AmPm, std::string(code.substr(i, 5))});
      section.isDate = true;
      i += 5;
    } else if (equalsIgnoringCase(code.substr(i, 3), "a/p")) {
      section.tokens.push_back({Kind::AmPm, std::string(code.substr(i, 3))});
      section.isDate = true;
      i += 3;
    } else if (lc == 'y' || lc == 'e') {
      section.tokens.push_back({Kind::Year, run(lc)});
      section.isDate = true;
    } else if (lc == 'm') {
      section.tokens.push_back({Kind::Month, run('m')});
      section.isDate = true;
    } else if (lc == 'd') {
      section.tokens.push_back({Kind::Day, run('d')});
      section.isDate = true;
    } else if (lc == 'h') {
      section.tokens.push_back({Kind::Hour, run('h')});
      section.isDate = true;
    } else if (lc == 's') {
      section.tokens.push_back({Kind::Second, run('s')});
      section.isDate = true;
    } else if (lc == 'g' || lc == 'b') {
      // Their letters are consumed so they do not fall into the literal branch.
      run(lc);  // era and calendar codes: not shown
    } else {
      // Any other character stands for itself, a whole UTF-8 sequence at a time.
      size_t j = i + 1;
      while (j < code.size() && (static_cast<unsigned char>(code[j]) & 0xC0) == 0x80) ++j;
      literal(std::string(code.substr(i, j - i)));
      i = j;
    }
  }
  // Minutes can only be decided once every token is known, since "mm" may be followed by seconds.
  if (section.isDate) decideMinutes(section);
  return section;
}

// Pads to at least two digits: 5 gives "05", and 123 stays "123".
std::string twoDigits(long value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02ld", value);
  return buffer;
}

// A non-negative number rounded half away from zero to `decimals` places, as its integer
// digits (no leading zeros; "0" for zero) and exactly `decimals` fraction digits. Rounding
// works on the 15 significant digits a spreadsheet keeps, so 2.675 shows as 2.68.
std::pair<std::string, std::string> roundedDigits(double value, int decimals) {
  char buffer[64];
  // %.14e prints one digit before the point and 14 after, 15 significant in all; printf's own
  // rounding there turns the stored 2.675, which lies just below, into 2.67500000000000.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string mantissa;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) mantissa += *p;
  // The exponent after 'e' places the mantissa: 2.67500000000000e+00 gives mantissa
  // "267500000000000" and exponent 0.
  int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  // value = 0.mantissa × 10^(exponent + 1)
  int pointAt = exponent + 1;  // digits before the decimal point
  // keep is the count of digits up to the last shown place: for 2.675 to 2 places keep is 3,
  // digits "267", and the next '5' rounds up to "268", whole "2" and fraction "68".
  int keep = pointAt + decimals;
  std::string digits;
  // A negative keep means the value is below even the place after the last shown one, as 0.0004 to
  // 2 places (keep −1), so nothing is kept and the result is 0.00.
  if (keep < 0) {
    digits = "";
  } else {
    digits = mantissa.substr(0, std::min<size_t>(mantissa.size(), static_cast<size_t>(keep)));
    while (static_cast<int>(digits.size()) < keep) digits += '0';
    bool roundUp = static_cast<size_t>(keep) < mantissa.size() && mantissa[static_cast<size_t>(keep)] >= '5';
    if (roundUp) {
      // A carry runs through nines: 9.996 to 2 places keeps "999", rounds to "000" with k at −1,
      // gains a leading 1 and one more integer digit, giving 10.00.
      int k = static_cast<int>(digits.size()) - 1;
      while (k >= 0 && digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k--)] = '0';
      if (k >= 0) {
        ++digits[static_cast<size_t>(k)];
      } else {
        digits.insert(digits.begin(), '1');
        ++pointAt;
      }
    }
  }
  // digits holds pointAt integer digits then `decimals` fraction digits (pointAt may be <= 0).
  std::string whole, fraction;
  if (pointAt > 0) {
    whole = digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(pointAt)));
    fraction = digits.size() > static_cast<size_t>(pointAt) ? digits.substr(static_cast<size_t>(pointAt)) : "";
  } else {
    // With no integer digits the fraction needs −pointAt leading zeros: 0.006 to 2 places rounds
    // to digits "1" with pointAt −1, giving fraction "01".
    fraction = std::string(static_cast<size_t>(-pointAt), '0') + digits;
  }
  size_t firstNonZero = whole.find_first_not_of('0');
  // An empty or all-zero integer part becomes "0"; otherwise leading zeros are stripped.
  whole = firstNonZero == std::string::npos ? "0" : whole.substr(firstNonZero);
  // Pads or cuts the fraction to exactly `decimals` digits; a negative count means none.
  fraction.resize(static_cast<size_t>(std::max(decimals, 0)), '0');
  return {whole, fraction};
}

// Inserts a comma after every third digit from the right but never in front: "1234567" becomes
// "1,234,567".
std::string groupThousands(const std::string& digits) {
  std::string out;
  size_t count = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    if (++count % 3 == 0 && i > 0) out.insert(out.begin(), ',');
  }
  return out;
}

std::string generalForm(double value) {
  // Zero is caught first so that negative zero prints "0" rather than "-0".
  if (value == 0) return "0";
  char buffer[64];
  // %.15G keeps 15 significant digits and drops trailing zeros: 0.1 + 0.2 shows 0.3, and 1e20
  // shows 1E+20.
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return buffer;
}

// Fills digit placeholders: `digits` from the right into `slots` ('0' pads with zeros, '?'
// with spaces, '#' with nothing); surplus digits go in front of the first slot.
std::vector<std::string> fillRight(const std::string& digits, const std::vector<char>& slots) {
  // Digits "7" in slots 0,0,0 give "0","0","7"; digits "12345" in slots #,0 give "1234" and "5".
  std::vector<std::string> out(slots.size());
  size_t remaining = digits.size();
  for (size_t k = slots.size(); k-- > 0;) {
    if (remaining > 0) {
      out[k] = std::string(1, digits[--remaining]);
    } else if (slots[k] == '0') {
      out[k] = "0";
    } else if (slots[k] == '?') {
      out[k] = " ";
    }
  }
  // With no slot at all the surplus digits are dropped.
  if (remaining > 0 && !out.empty()) out[0] = digits.substr(0, remaining) + out[0];
  return out;
}

// Where the parts of a number go among a section's tokens, and what its commas do.
struct NumberLayout {
  size_t point, exponent, slash;  // the first of each; the token count when absent
  size_t integerEnd;              // the tokens before it are the integer part
  int percents = 0;
  bool hasDigits = false;
  bool grouping = false;  // a comma between integer placeholders groups thousands
  int scaling = 0;        // each comma after the last integer placeholder divides by 1000
};

NumberLayout analyseNumber(const std::vector<Token>& tokens) {
  // Every position starts at tokens.size(), meaning absent, so tests such as k < point need no
  // separate flag.
  NumberLayout layout{tokens.size(), tokens.size(), tokens.size(), tokens.size()};
  for (size_t k = 0; k < tokens.size(); ++k) {
    switch (tokens[k].kind) {
      case Kind::Point:
        // Only the first point before any exponent counts; later points print nothing.
        if (layout.point == tokens.size() && layout.exponent == tokens.size()) layout.point = k;
        break;
      case Kind::Exponent:
        if (layout.exponent == tokens.size()) layout.exponent = k;
        break;
      case Kind::Slash:
        if (layout.slash == tokens.size()) layout.slash = k;
        break;
      case Kind::Percent: ++layout.percents; break;
      case Kind::Digit: layout.hasDigits = true; break;
      default: break;
    }
  }
  // The integer part ends at the first point or exponent, whichever comes first.
  layout.integerEnd = std::min({layout.point, layout.exponent, tokens.size()});
  size_t lastDigit = tokens.size(), firstDigit = tokens.size();
  for (size_t k = 0; k < layout.integerEnd; ++k) {
    if (tokens[k].kind != Kind::Digit) continue;
    if (firstDigit == tokens.size()) firstDigit = k;
    lastDigit = k;
  }
  // In "#,##0" the comma lies between the first and last integer placeholders and groups; in "0,,"
  // both commas follow the last one and divide by a million; commas after the point are not
  // counted here.
  for (size_t k = 0; k < layout.integerEnd; ++k) {
    if (tokens[k].kind != Kind::Thousands) continue;
    if (firstDigit != tokens.size() && k > firstDigit && k < lastDigit)
      layout.grouping = true;
    else if (lastDigit != tokens.size() && k > lastDigit)
      ++layout.scaling;
  }
  return layout;
}

// Only literals (and maybe General): the number shows where General stands.
std::string literalsOnly(double value, const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& token : tokens) {
    if (token.kind == Kind::Literal)
      out += token.text;
    else if (token.kind == Kind::General)
      out += generalForm(value);
    else if (token.kind == Kind::Percent)
      out += '%';
  }
  return out;
}

// Fractions: [whole] numerator/denominator, the denominator's digit count limiting it.
std::string fractionForm(double value, const std::vector<Token>& tokens, size_t slash) {
  std::string out;
  std::vector<size_t> before, after;
  // For "# ?/?" and 1.75, the placeholders before the bar sit at 0 and 2 with a literal space
  // between, so 0 is the whole part and 2 the numerator; the result is "1 3/4".
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind != Kind::Digit) continue;
    (k < slash ? before : after).push_back(k);
  }
  // The numerator is the last run of placeholders before the bar; anything before it
  // (separated by a literal) is the whole part.
  size_t numeratorStart = before.empty() ? 0 : before.back();
  while (numeratorStart > 0 && tokens[numeratorStart - 1].kind == Kind::Digit) --numeratorStart;
  bool wholePart = !before.empty() && before.front() < numeratorStart;
  double whole = wholePart ? std::floor(value) : 0;
  double rest = value - whole;
  int maxDenominator = 1;
  // One to four denominator placeholders allow denominators up to 9, 99, 999 or 9999; more
  // placeholders still stop at 9999.
  for (size_t i = 0; i < std::min<size_t>(after.size(), 4); ++i) maxDenominator *= 10;
  --maxDenominator;
  long bestNumerator = 0, bestDenominator = 1;
  double bestError = rest;
  // Every denominator up to the limit is tried; with no placeholder after the bar the limit is 0,
  // and max(…, 1) still tries 1.
  for (long d = 1; d <= std::max(maxDenominator, 1); ++d) {
    long n = std::lround(rest * static_cast<double>(d));
    double error = std::fabs(rest - static_cast<double>(n) / static_cast<double>(d));
    // A later denominator wins only when clearly closer, so ties keep the smallest: for 0.75, 3/4
    // is found at d = 4 and 6/8 never replaces it.
    if (error < bestError - 1e-12) {
      bestError = error;
      bestNumerator = n;
      bestDenominator = d;
    }
  }
  // A fraction that rounds to a whole, as 0.999 under "# ?/?" giving 1/1, moves into the whole
  // part, which then shows "1".
  if (bestNumerator == bestDenominator && wholePart) {
    whole += 1;
    bestNumerator = 0;
  }
  if (wholePart && whole != 0) out += wholeDigits(whole) + (bestNumerator ? " " : "");
  // Without a whole part, or when it is zero, the fraction is always shown: 0 gives "0/1", and
  // 1.75 under "?/?" gives "7/4".
  if (bestNumerator != 0 || !wholePart || whole == 0) {
    out += std::to_string(bestNumerator) + "/" + std::to_string(bestDenominator);
  }
  return out;
}

// Scientific form: brings `value` to its mantissa and returns the exponent.
int scaleToExponent(double& value, const std::vector<Token>& tokens, size_t integerEnd, int decimals) {
  int exponentValue = 0;
  int integerSlots = 0, integerZeros = 0;
  for (size_t k = 0; k < integerEnd; ++k) {
    if (tokens[k].kind != Kind::Digit) continue;
    ++integerSlots;
    if (tokens[k].text == "0") ++integerZeros;
  }
  if (value != 0) {
    // Under "0.00E+00", 12345 has magnitude 4 and one integer zero, so the exponent is 4 and the
    // mantissa 1.2345.
    int magnitude = static_cast<int>(std::floor(std::log10(value)));
    // "##0.0E+0" has three integer slots, so 12345 at magnitude 4 takes exponent floor(4 / 3) × 3
    // = 3 and shows as 12.3E+3.
    if (integerSlots > 1 && integerZeros < integerSlots) {
      // Engineering style ("##0.0E+0"): exponents in steps of the integer slots.
      exponentValue = static_cast<int>(std::floor(static_cast<double>(magnitude) / integerSlots)) * integerSlots;
    } else {
      // Each zero slot beyond the first lowers the exponent by one: "00.0E+0" puts 12345 at 12.345
      // with exponent 3.
      exponentValue = magnitude - (std::max(integerZeros, 1) - 1);
    }
    value /= std::pow(10.0, exponentValue);
    // Rounding may carry the mantissa to the next power of ten.
    auto [w, f] = roundedDigits(value, decimals);
    // 9.99 under "0.0E+0" rounds to 10.0, more digits than its one slot, so the exponent grows to
    // 1 and the mantissa becomes 0.999, shown later as 1.0; engineering style keeps its exponent.
    if (w.size() > static_cast<size_t>(std::max(integerSlots, 1)) &&
        !(integerSlots > 1 && integerZeros < integerSlots)) {
      exponentValue += 1;
      value /= 10;
    }
  }
  return exponentValue;
}

// The text each integer placeholder shows.
std::vector<std::string> integerShown(const std::string& whole, const std::vector<Token>& tokens,
                                      const NumberLayout& layout) {
  std::vector<char> integerSlots;
  for (size_t k = 0; k < layout.integerEnd; ++k) {
    if (tokens[k].kind == Kind::Digit) integerSlots.push_back(tokens[k].text[0]);
  }
  // A zero integer part supplies no digits, so "#.00" shows 0.5 as ".50" while "0.00" fills its
  // '0' slot and gives "0.50".
  std::string integerDigits = whole == "0" ? "" : whole;
  if (!layout.grouping) return fillRight(integerDigits, integerSlots);
  // Grouped digits fill the whole integer part at its first placeholder.
  std::string padded = integerDigits;
  // Grouped digits are first padded to the count of '0' slots: "0,000" shows 5 as "0,005".
  size_t zeros = 0;
  for (char slot : integerSlots) zeros += slot == '0';
  while (padded.size() < zeros) padded.insert(padded.begin(), '0');
  // The first slot receives the whole grouped text and the remaining slots show nothing.
  std::vector<std::string> filled(integerSlots.size(), "");
  if (!filled.empty()) filled[0] = groupThousands(padded);
  return filled;
}

// Fraction digits left to right; trailing zeros drop at '#' and become spaces at '?'.
std::vector<std::string> fractionShown(const std::string& fraction, const std::vector<Token>& tokens,
                                       const NumberLayout& layout) {
  std::vector<char> slots;
  for (size_t k = layout.point + 1; k < std::min(layout.exponent, tokens.size()); ++k)
    if (tokens[k].kind == Kind::Digit) slots.push_back(tokens[k].text[0]);
  if (layout.point == tokens.size()) slots.clear();
  std::vector<std::string> shown(slots.size());
  size_t lastNonZero = fraction.find_last_not_of('0');
  for (size_t k = 0; k < slots.size(); ++k) {
    bool trailingZero = lastNonZero == std::string::npos || k > lastNonZero;
    if (!trailingZero || slots[k] == '0')
      shown[k] = std::string(1, fraction[k]);
    else if (slots[k] == '?')
      shown[k] = " ";
  }
  return shown;
}

// Receives a non-negative value; negativeSign, decided by formatNumber, asks for a leading '-',
// which is dropped again when the shown result is all zeros.
std::string formatNumberSection(double value, const Section& section, bool negativeSign) {
  const auto& tokens = section.tokens;
  const NumberLayout layout = analyseNumber(tokens);
  const size_t point = layout.point, exponent = layout.exponent, integerEnd = layout.integerEnd;
  // "0%" shows 0.25 as 25%, one multiplication by 100 per percent sign; each scaling comma then
  // divides by 1000, so "#,##0," shows 1234567 as "1,235".
  for (int k = 0; k < layout.percents; ++k) value *= 100;
  for (int k = 0; k < layout.scaling; ++k) value /= 1000;

  std::string out;
  if (negativeSign) out += '-';
  // A section made only of quoted text shows just its literals, with the number wherever General
  // stands.
  if (!layout.hasDigits) return out + literalsOnly(value, tokens);
  if (layout.slash < tokens.size()) return out + fractionForm(value, tokens, layout.slash);

  // Decimals count the placeholders between the first point and any exponent: "0.00E+00" has 2,
  // and a section with no point has none.
  int decimals = 0;
  for (size_t k = point + 1; k < std::min(exponent, tokens.size()); ++k)
    if (tokens[k].kind == Kind::Digit) ++decimals;
  if (point == tokens.size()) decimals = 0;
  int exponentValue = exponent < tokens.size() ? scaleToExponent(value, tokens, integerEnd, decimals) : 0;

  auto [whole, fraction] = roundedDigits(value, decimals);
  // A negative value that rounds to all zeros loses its sign: −0.001 under "0.00" shows "0.00".
  if (negativeSign && whole == "0" && fraction.find_first_not_of('0') == std::string::npos) out.clear();
  std::vector<std::string> filled = integerShown(whole, tokens, layout);
  std::vector<std::string> fractionDigits = fractionShown(fraction, tokens, layout);

  size_t integerIndex = 0, fractionIndex = 0;
  bool inExponent = false;
  std::vector<char> exponentSlots;
  // With no exponent this loop starts past the end, and the slots stay empty.
  for (size_t k = exponent + 1; k < tokens.size(); ++k)
    if (tokens[k].kind == Kind::Digit) exponentSlots.push_back(tokens[k].text[0]);
  // Only the exponent's digits go into its placeholders; its sign is written at the Exponent
  // token.
  std::string exponentDigits = std::to_string(std::abs(exponentValue));
  std::vector<std::string> exponentFilled = fillRight(exponentDigits, exponentSlots);
  size_t exponentIndex = 0;

  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& token = tokens[k];
    switch (token.kind) {
      case Kind::Literal: out += token.text; break;
      case Kind::Digit:
        if (inExponent) {
          out += exponentFilled[exponentIndex++];
        } else if (k < integerEnd) {
          out += filled[integerIndex++];
        } else {
          out += fractionDigits[fractionIndex++];
        }
        break;
      case Kind::Point:
        if (k == point) out += '.';
        break;
      case Kind::Percent: out += '%'; break;
      case Kind::Exponent:
        out += 'E';
        // "E-" writes a sign only for negative exponents and "E+" always: 12345 under "0.00E+00"
        // becomes "1.23E+04".
        if (exponentValue < 0)
          out += '-';
        else if (token.text == "+")
          out += '+';
        inExponent = true;
        break;
      case Kind::General: out += generalForm(value); break;
      case Kind::Thousands:
        if (k >= integerEnd && !inExponent) out += ',';  // a comma among the decimals is a literal
        break;
      default: break;
    }
  }
  return out;
}

// Days since 1970-01-01 to year, month (1-12), day.
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
  // The shift counts days from 0000-03-01 so each leap day ends a year; day 0 traces to era 4,
  // dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, day 1, month 1, and year 1969 + 1 =
  // 1970.
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  year = static_cast<long long>(yearOfEra) + era * 400;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // These years run from March, so January and February belong to the next civil year.
  year += month <= 2;
}

// A serial date-time split into what a date section shows, rounded to its precision.
struct DateParts {
  int subDigits = 0;  // the most fraction-of-second digits shown
  bool twelveHour = false;
  double unitsPerSecond = 1;
  long long units = 0;  // the whole serial in units of the shown precision
  long long year = 0;
  unsigned month = 0, day = 0;
  int weekday = 0;
  long hour = 0, minute = 0, second = 0;
  long long subSecond = 0;
};

DateParts analyseDate(double value, const Section& section, bool date1904) {
  DateParts parts;
  for (const auto& token : section.tokens) {
    if (token.kind == Kind::SubSecond) parts.subDigits = std::max(parts.subDigits, static_cast<int>(token.text.size()));
    if (token.kind == Kind::AmPm) parts.twelveHour = true;
  }
  // Three SubSecond digits mean units of a thousandth of a second; none means whole seconds.
  parts.unitsPerSecond = std::pow(10.0, parts.subDigits);
  // Round the whole serial to the shown precision, then split it.
  parts.units = std::llround(value * 86400.0 * parts.unitsPerSecond);
  long long unitsPerDay = static_cast<long long>(86400 * parts.unitsPerSecond);
  long long serialDay = parts.units / unitsPerDay;
  long long dayUnits = parts.units % unitsPerDay;
  long long totalSeconds = dayUnits / static_cast<long long>(parts.unitsPerSecond);
  parts.subSecond = dayUnits % static_cast<long long>(parts.unitsPerSecond);
  parts.hour = static_cast<long>(totalSeconds / 3600);
  parts.minute = static_cast<long>(totalSeconds / 60 % 60);
  parts.second = static_cast<long>(totalSeconds % 60);

  if (date1904) {
    civilFromDays(serialDay + (-24107), parts.year, parts.month, parts.day);  // 1904-01-01 is day -24107 of 1970
    // 1904 serial 0 is 1904-01-01, and (0 + 5) % 7 = 5 gives Friday.
    parts.weekday = static_cast<int>((serialDay + 5) % 7);
  } else if (serialDay == 0) {
    parts.year = 1900, parts.month = 1, parts.day = 0;
    parts.weekday = 6;
  } else if (serialDay == 60) {
    parts.year = 1900, parts.month = 2, parts.day = 29;  // the day that never was, kept for compatibility
    parts.weekday = 3;
  } else {
    // Before the kept 29 February the offset is one day smaller: serial 1 gives −25567,
    // 1900-01-01, and serial 61 gives −25508, 1900-03-01.
    long long fromEpoch = serialDay < 60 ? serialDay - 25568 : serialDay - 25569;
    civilFromDays(fromEpoch, parts.year, parts.month, parts.day);
    // Serial 25569 is 1970-01-01, and (25569 + 6) % 7 = 4 gives Thursday.
    parts.weekday = static_cast<int>((serialDay + 6) % 7);
  }
  return parts;
}

// For March, width 1 shows "3", width 2 "03", width 3 "Mar", width 5 "M", and any other width
// "March".
std::string monthText(unsigned month, size_t width) {
  if (width == 1) return std::to_string(month);
  if (width == 2) return twoDigits(month);
  if (width == 3) return std::string(kMonths[month - 1].substr(0, 3));
  if (width == 5) return std::string(kMonths[month - 1].substr(0, 1));
  return std::string(kMonths[month - 1]);
}

// Widths 1 and 2 show the day of the month, width 3 the weekday's first three letters, and any
// wider code the full weekday name.
std::string dayText(unsigned day, int weekday, size_t width) {
  if (width == 1) return std::to_string(day);
  if (width == 2) return twoDigits(day);
  if (width == 3) return std::string(kDays[static_cast<size_t>(weekday)].substr(0, 3));
  return std::string(kDays[static_cast<size_t>(weekday)]);
}

// "A/P" shows one of its own letters; "AM/PM" shows AM or PM in the case it is written in.
std::string amPmText(const std::string& written, long hour) {
  bool pm = hour >= 12;
  // "A/P" shows its first letter before noon and its third from noon on, each in the case written.
  if (written.size() == 3) return std::string(1, pm ? written[2] : written[0]);
  std::string out;
  std::string_view marker = pm ? "PM" : "AM";
  // The first letter's case decides the whole marker: "am/pm" shows "pm", "AM/PM" shows "PM".
  bool lowerCase = std::islower(static_cast<unsigned char>(written[0]));
  for (char c : marker) out += lowerCase ? lower(c) : c;
  return out;
}

std::string formatDateSection(double value, const Section& section, bool date1904) {
  const DateParts parts = analyseDate(value, section, date1904);
  std::string out;
  for (const auto& token : section.tokens) {
    size_t width = token.text.size();
    switch (token.kind) {
      case Kind::Literal: out += token.text; break;
      case Kind::Year: {
        // Up to two letters show the year's last two digits, 1999 as "99"; three or more show the
        // whole year.
        if (width <= 2)
          out += twoDigits(static_cast<long>(parts.year % 100));
        else
          out += std::to_string(parts.year);
        break;
      }
      case Kind::Month: out += monthText(parts.month, width); break;
      case Kind::Day: out += dayText(parts.day, parts.weekday, width); break;
      case Kind::Hour: {
        long shown = parts.hour;
        // A twelve-hour clock shows hour 0 as 12 and hour 13 as 1.
        if (parts.twelveHour) shown = parts.hour % 12 == 0 ? 12 : parts.hour % 12;
        out += width >= 2 ? twoDigits(shown) : std::to_string(shown);
        break;
      }
      case Kind::Minute: out += width >= 2 ? twoDigits(parts.minute) : std::to_string(parts.minute); break;
      case Kind::Second: out += width >= 2 ? twoDigits(parts.second) : std::to_string(parts.second); break;
      case Kind::SubSecond: {
        // The sub-second count is padded to the section's widest sub-second code, then each token
        // shows as many leading digits as its own length: 45 thousandths becomes "045".
        std::string digits = std::to_string(parts.subSecond);
        while (static_cast<int>(digits.size()) < parts.subDigits) digits.insert(digits.begin(), '0');
        out += "." + digits.substr(0, token.text.size());
        break;
      }
      case Kind::AmPm: out += amPmText(token.text, parts.hour); break;
      case Kind::Thousands:
      case Kind::Slash:
      case Kind::Point:
      case Kind::Percent: out += token.text; break;  // plain characters between date parts
      case Kind::Elapsed: {
        char letter = lower(token.text[0]);
        // Elapsed codes count from the whole serial, days included: 1.5 days under "[h]:mm:ss"
        // shows 36:00:00, the count padded to the bracket's letter count.
        long long total = parts.units / static_cast<long long>(parts.unitsPerSecond);
        long long shown = letter == 'h' ? total / 3600 : letter == 'm' ? total / 60 : total;
        std::string digits = std::to_string(shown);
        while (digits.size() < token.text.size()) digits.insert(digits.begin(), '0');
        out += digits;
        // Elapsed hours leave minutes and seconds within the hour, and so on.
        break;
      }
      default: break;
    }
  }
  return out;
}

// Any operator other than the five listed, such as "=", tests for equality.
bool conditionHolds(const std::pair<std::string, double>& condition, double value) {
  const auto& [op, limit] = condition;
  if (op == "<") return value < limit;
  if (op == "<=") return value <= limit;
  if (op == ">") return value > limit;
  if (op == ">=") return value >= limit;
  if (op == "<>") return value != limit;
  return value == limit;
}

}  // namespace

std::string_view builtinNumberFormat(int id) {
  // Ids beyond the table and the table's gaps both give an empty view.
  if (id < 0 || id >= static_cast<int>(kBuiltin.size())) return {};
  return kBuiltin[static_cast<size_t>(id)];
}

std::string formatNumber(double value, std::string_view code, bool date1904) {
  // Infinities and NaN ignore the code and show in General form.
  if (!std::isfinite(value)) return generalForm(value);
  if (code.empty() || equalsIgnoringCase(code, "general")) return generalForm(value);
  std::vector<std::string_view> texts = splitSections(code);
  std::vector<Section> sections;
  for (auto text : texts) sections.push_back(parseSection(text));
  // The fourth section (and a lone section holding "@") is for text only.
  size_t numberSections = sections.size();
  if (numberSections == 4) numberSections = 3;

  size_t chosen = 0;
  bool showSign = false;
  double shown = value;
  // With a condition in the first or second section the conditions decide; otherwise a negative
  // value takes the second section, zero the third when there are three, and anything else the
  // first.
  if (sections[0].condition || (numberSections > 1 && sections[1].condition)) {
    if (sections[0].condition && conditionHolds(*sections[0].condition, value)) {
      chosen = 0;
    } else if (numberSections > 1 && (!sections[1].condition || conditionHolds(*sections[1].condition, value))) {
      chosen = 1;
    } else {
      // When neither condition holds, the third section takes the value if there is one, else the
      // first.
      chosen = numberSections > 2 ? 2 : 0;
    }
    // Only a section with no condition of its own, other than the second, adds '-': under
    // "[<0]0;0", −3 shows "3".
    showSign = value < 0 && chosen != 1 && !(sections[chosen].condition);
    shown = std::fabs(value);
  } else if (value < 0) {
    // Under "0;(0)", −5 shows "(5)"; under a lone "0" it shows "-5".
    if (numberSections >= 2) {
      chosen = 1;
    } else {
      showSign = true;
    }
    shown = -value;
  } else if (value == 0 && numberSections >= 3) {
    chosen = 2;
  }
  const Section& section = sections[chosen];
  // A section that is just "@" leaves numbers in General form.
  bool onlyText = section.tokens.size() == 1 && section.tokens[0].kind == Kind::At;
  if (onlyText) return generalForm(value);
  if (section.isDate) {
    // Dates need a non-negative serial; negative ones fall back to General form.
    if (value < 0) return generalForm(value);
    return formatDateSection(value, section, date1904);
  }
  return formatNumberSection(shown, section, showSign);
}

namespace {

// A plain decimal ("-12.5", "007", ".5") of at most 15 significant digits is shown as it
// is stored; nearly every stored number is one, so it is recognised without parsing it.
bool plainShortDecimal(std::string_view text) {
  // "007" counts one significant digit; "-" or "." alone has no digits and is refused.
  size_t i = text.starts_with('-') ? 1 : 0;
  size_t digits = 0, significant = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (significant > 0 || c != '0') ++significant;
    } else {
      return false;
    }
  }
  return digits > 0 && significant <= 15;
}

}  // namespace

std::string generalNumberText(std::string_view stored) {
  if (plainShortDecimal(stored)) return std::string(stored);
  std::string text(stored);
  // Plain decimal numbers, nearly every stored value, are read without the C library's
  // locale-aware parser; anything else goes the way it always went.
  double value = 0;
  // from_chars is tried first; strtod, which accepts forms it does not such as a leading '+', is
  // the fallback, and text that neither reads in full is returned as it is.
  auto [parsed, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || parsed != text.data() + text.size()) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return text;
  }
  // Counts significant digits of the mantissa only, skipping leading zeros and stopping at the
  // exponent: "1.5e300" has 2 and is kept as written.
  size_t significant = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (leading && c == '0') continue;
    leading = false;
    ++significant;
  }
  if (significant <= 15) return text;
  // Longer mantissas, as in 0.1000000000000000055, are shown rounded to 15 significant digits,
  // here "0.1".
  return generalForm(value);
}

std::string formatTextCell(std::string_view text, std::string_view code) {
  // The fourth section is used when there are four or more, otherwise the first only if it holds
  // '@'; with neither the text shows unchanged, and an empty code gives one empty section and so
  // the text unchanged.
  std::vector<std::string_view> texts = splitSections(code);
  std::optional<Section> section;
  if (texts.size() >= 4) {
    section = parseSection(texts[3]);
  } else {
    Section only = parseSection(texts[0]);
    for (const auto& token : only.tokens)
      if (token.kind == Kind::At) section = only;
  }
  if (!section) return std::string(text);
  std::string out;
  for (const auto& token : section->tokens) {
    // Only '@' and literals are written, so placeholders and date codes in a text section show
    // nothing: a quoted "Name: " followed by @ turns abc into "Name: abc".
    if (token.kind == Kind::At)
      out += text;
    else if (token.kind == Kind::Literal)
      out += token.text;
  }
  return out;
}

}  // namespace corvalith::formats
