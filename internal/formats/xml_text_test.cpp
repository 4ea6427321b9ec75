#include "internal/formats/xml_text.h"

#include <gtest/gtest.h>

namespace corvalith::formats {
namespace {

TEST(ReadXMLText, Tokens) {
  struct Case {
    const char* name;
    const char* xml;
    const char* text;
    bool error;
  } cases[] = {
      {"every character-data token gets one space",
       "<w:p><w:r><w:t>Corva</w:t></w:r><w:r><w:t>lith</w:t></w:r></w:p>", "Corva lith ", false},
      {"white space between elements is a token", "<a>\n  <b>x</b>\n</a>", "\n   x \n ", false},
      {"predefined and numeric references resolve inside one token", "<a>&lt;&amp;&#65;&#x4E2D;&gt;</a>", "<&A中> ",
       false},
      {"CDATA is a token of its own, empty ones too", "<a>x<![CDATA[<y>]]>z<![CDATA[]]></a>", "x <y> z  ", false},
      {"comments and instructions split tokens and add nothing", "<a>x<!-- c -->y<?pi data?>z</a>", "x y z ", false},
      {"attributes add nothing", "<a title=\"hidden\">shown</a>", "shown ", false},
      {"prolog white space counts", "<?xml version=\"1.0\"?>\n<a>x</a>", "\n x ", false},
      {"no elements: no text and no error", "", "", false},
      {"other entities are errors", "<a>ok &nbsp; more</a>", "ok ", true},
      {"declared entities are not expanded", "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>x&e;</a>", "x", true},
      {"mismatched tags end with the text so far", "<a>one<b>two</a>", "one two", true},
      {"truncated document", "<a>one", "one", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlText result = readXMLText(c.xml);
    EXPECT_EQ(result.error.has_value(), c.error) << (result.error ? result.error->message : "");
    if (!c.error) EXPECT_EQ(result.text, c.text);
    else EXPECT_TRUE(result.text.starts_with(c.text)) << result.text;
  }
}

}  // namespace
}  // namespace corvalith::formats
