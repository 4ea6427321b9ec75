// Spreadsheet number formats: a cell's stored number shown as the workbook's format code
// says (general numbers, fixed decimals, thousands separators, percent, scientific,
// fractions, dates and times, literal text), in the en-US conventions ("." decimal mark,
// "," thousands separator, English month and day names).
// Thread-safety: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::formats {

// The format code of a built-in number format id (0 to 49); empty for an unknown id.
std::string_view builtinNumberFormat(int id);

// `value` shown through `code`; date serials count from 1899-12-30 (with the 1900 leap-year
// bug) or, with date1904, from 1904-01-01. An empty code or "General" gives the general form.
std::string formatNumber(double value, std::string_view code, bool date1904 = false);

// The general form of a stored number text: as stored, unless it carries more than 15
// significant digits, which are rounded to 15 ("0.30000000000000004" shows as "0.3").
std::string generalNumberText(std::string_view stored);

// A text cell shown through the text section of `code` ("@" stands for the text); the text
// itself when the code has no text section.
std::string formatTextCell(std::string_view text, std::string_view code);

}  // namespace corvalith::formats
