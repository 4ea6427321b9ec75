/*
 * Checks the number-format functions against expected display text. One table test sends pairs of
 * a value and a format code through formatNumber, covering decimals, grouping, percent,
 * scientific, fractions, dates, times and literal text. A second test covers generalNumberText on
 * stored number text, formatTextCell on text cells, and builtinNumberFormat on format ids.
 */
#include "internal/formats/number_format.h"

#include <gtest/gtest.h>

namespace corvalith::formats {
namespace {

// Each row is one value formatted with one code. The expected strings fix the rounding: for
// example 2.675 with "0.00" must show 2.68, and -0.001 must show 0.00 with no minus sign.
TEST(NumberFormat, DisplayTexts) {
  struct Case {
    double value;
    const char* code;
    const char* want;
  } cases[] = {
      {1234.5, "General", "1234.5"},
      {1234.5, "0", "1235"},
      {2.675, "0.00", "2.68"},  // rounds like the spreadsheet, not like binary floating point
      {0.125, "0.00", "0.13"},
      {-0.001, "0.00", "0.00"},
      {1234.5, "#,##0.00", "1,234.50"},
      {1234567.891, "#,##0", "1,234,568"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
      {0, "#,##0.00;(#,##0.00);\"zero\"", "zero"},
      {0.125, "0.0%", "12.5%"},
      {0.5, "0%", "50%"},
      {12345.678, "0.00E+00", "1.23E+04"},
      {0.00012, "0.00E+00", "1.20E-04"},
      {12345, "##0.0E+0", "12.3E+3"},
      {1500000, "#,##0,,\"M\"", "2M"},
      {0.5, "#.##", ".5"},
      {5, "000", "005"},
      {123456789, "000-00-0000", "123-45-6789"},
      {42, "\"Total: \"0", "Total: 42"},
      {42, "[Red]0;[Blue]-0", "42"},
      {42, "[$€-407] #,##0.00", "€ 42.00"},
      {0.75, "# ?/?", "3/4"},
      {1.5, "# ?/?", "1 1/2"},
      // Whole parts past the range of a 64-bit integer keep their digits.
      {1e19 + 0.5, "# ?/?", "10000000000000000000"},
      {45356, "yyyy-mm-dd", "2024-03-05"},
      {45356, "mm-dd-yy", "03-05-24"},
      {45356, "d-mmm-yy", "5-Mar-24"},
      {45356, "dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"},
      {45356.6041666667, "m/d/yy h:mm", "3/5/24 14:30"},
      {0.6041666667, "h:mm AM/PM", "2:30 PM"},
      {0.6041666667, "h:mm a/p", "2:30 p"},
      {0.25, "hh am/pm", "06 am"},
      {45356, "mmmmm ddd", "M Tue"},
      {0.6041666667, "hh:mm:ss", "14:30:00"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {0.000011574, "mm:ss.0", "00:01.0"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {61, "yyyy-mm-dd ddd", "1900-03-01 Thu"},
      {1, "d mmmm yyyy dddd", "1 January 1900 Sunday"},
      {42, "@", "42"},
  };
  // The failure message names the code and the value, so a failing row among the many can be
  // found.
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.code), c.want) << c.code << " " << c.value;
  // With the third argument true, serial 0 is expected to show as 1904-01-01. Without it, serial 1
  // is 1 January 1900, 60 shows as 1900-02-29 and 61 as 1900-03-01.
  EXPECT_EQ(formatNumber(0, "yyyy-mm-dd", true), "1904-01-01");
}

// Stored number text is expected to come back unchanged when it has up to 15 significant digits.
// Longer text is cut to 15 digits and may switch to exponent form, and text that is not a number
// passes through as it is.
TEST(NumberFormat, GeneralAndText) {
  EXPECT_EQ(generalNumberText("0.30000000000000004"), "0.3");
  EXPECT_EQ(generalNumberText("1234.5"), "1234.5");
  EXPECT_EQ(generalNumberText("1.0000000000000001E-3"), "0.001");
  EXPECT_EQ(generalNumberText("12345678901234567890"), "1.23456789012346E+19");
  EXPECT_EQ(generalNumberText("not a number"), "not a number");
  // Up to 15 significant digits a number shows as stored, leading zeros not counted; past
  // that, or when it is not a number, as before.
  const std::pair<const char*, const char*> kStored[] = {
      {"-.5", "-.5"},
      {"007", "007"},
      {"5.", "5."},
      {"0.000000000000000000000012", "0.000000000000000000000012"},
      {"123456789012345", "123456789012345"},
      {"-0.30000000000000004", "-0.3"},
      {"1e5", "1e5"},
      {"-", "-"},
      {".", "."},
      {"1.2.3", "1.2.3"},
      {"--5", "--5"},
  };
  for (const auto& [stored, shown] : kStored) EXPECT_EQ(generalNumberText(stored), shown) << stored;
  // A text cell takes the section that holds "@", with the cell's text put in place of the "@". A
  // code with no "@" section, such as "0.00", leaves the text as it is.
  EXPECT_EQ(formatTextCell("Bob", "\"Mr. \"@"), "Mr. Bob");
  EXPECT_EQ(formatTextCell("Bob", "0.00;-0.00;0;\"<\"@\">\""), "<Bob>");
  EXPECT_EQ(formatTextCell("Bob", "0.00"), "Bob");
  // Id 14 is expected to map to "mm-dd-yy", and id 5 to give empty text.
  EXPECT_EQ(builtinNumberFormat(14), "mm-dd-yy");
  EXPECT_EQ(builtinNumberFormat(5), "");
}

}  // namespace
}  // namespace corvalith::formats
