/*
 * Checks xmlEscape, xmlTextEscape and xmlUnescape against tables of inputs and expected outputs,
 * printing the input of any failing case.
 */
#include "internal/formats/xml_escape.h"

#include <gtest/gtest.h>

namespace corvalith::formats {
namespace {

TEST(XmlEscape, EscapesOnePass) {
  struct Case {
    std::string input, escaped, textEscaped;
  };
  // Already escaped input is escaped again ("&amp;" gives "&amp;amp;"), and only xmlEscape touches
  // double quotes.
  const Case cases[] = {
      {"a<b & c", "a&lt;b &amp; c", "a&lt;b &amp; c"},
      {"say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
      {"it's", "it's", "it's"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"x>y", "x&gt;y", "x&gt;y"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlEscape(c.input), c.escaped) << c.input;
    EXPECT_EQ(xmlTextEscape(c.input), c.textEscaped) << c.input;
  }
}

TEST(XmlEscape, UnescapesOneLevel) {
  struct Case {
    std::string input, output;
  };
  // Each input loses exactly one level of references; 1114112 is 0x110000, one past the last code
  // point, and 55296 is 0xD800, a surrogate, so it gives U+FFFD.
  const Case cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&amp;#65;", "&#65;"},
      {"&#65;&#x42;", "AB"},
      {"&#x4e2d;&#X41;", "\xe4\xb8\xad&#X41;"},
      {"&#0;", "&#0;"},
      {"&#1114112;", "&#1114112;"},
      {"&#1114111;", "\xf4\x8f\xbf\xbf"},
      {"&#55296;", "\xef\xbf\xbd"},
      {"&#xDFFF;", "\xef\xbf\xbd"},
      {"&#99999999999;", "&#99999999999;"},
      {"&#x;&#;&#12", "&#x;&#;&#12"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&nbsp; & &", "&nbsp; & &"},
      {"a&amp", "a&amp"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmlUnescape(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace corvalith::formats
