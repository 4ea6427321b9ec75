/*
 * Tests reading XML text: a table of documents with their text and whether they fail, agreement of
 * piecewise and whole reading across split sizes, and the memory limit for long text and for
 * oversized markup.
 */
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
      {"every character-data token gets one space", "<w:p><w:r><w:t>Corva</w:t></w:r><w:r><w:t>lith</w:t></w:r></w:p>",
       "Corva lith ", false},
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
  // In "<a>\n  <b>x</b>\n</a>" the tokens "\n  ", "x" and "\n" each get a space, giving "\n   x \n
  // "; in the prolog case the newline after the declaration is a token too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlText result = readXMLText(c.xml);
    EXPECT_EQ(result.error.has_value(), c.error) << (result.error ? result.error->message : "");
    // For a failing document only the listed prefix is required, as the text delivered before the
    // error stands.
    if (!c.error)
      EXPECT_EQ(result.text, c.text);
    else
      EXPECT_TRUE(result.text.starts_with(c.text)) << result.text;
  }
}

// Fed in pieces of any size, splitting characters, references, CDATA markers and tags, the
// parser gives what reading the whole document gives, errors included.
TEST(XmlTextParser, PiecesAgreeWithTheWholeDocument) {
  // The last four documents exercise the held-back head: UTF-16-looking first bytes and a byte
  // order mark must decode alike however they are cut.
  const std::string documents[] = {
      "<w:p><w:r><w:t>Corva</w:t></w:r><w:r><w:t>lith</w:t></w:r></w:p>",
      "<?xml version=\"1.0\"?>\n<a>\n  <b>Stra\xC3\x9F"
      "e &lt;&amp;&#65;&#x4E2D;&gt; \xE2\x82\xAC\xF0\x9F\x98\x80</b>\n</a>",
      "<a>x<![CDATA[<y>]]>z<![CDATA[]]><!-- c -->q<?pi data?>r</a>",
      "<a title=\"hidden\">shown\t&#13;&#10;\xC2\xA0</a>",
      "",
      "<a>ok &nbsp; more</a>",
      "<a>one<b>two</a>",
      "<a>one",
      // The first bytes decide the encoding ("\t\0" reads as UTF-16), however they are cut.
      std::string("\t\0", 2),
      std::string("\n\0", 2),
      std::string("<\0a\0/\0>\0", 8),
      "\xEF\xBB\xBF<a>bom</a>",
  };
  for (const auto& xml : documents) {
    XmlText whole = readXMLText(xml);
    // Pieces of 1 byte split every character, reference and marker; the other sizes cut them at
    // differing offsets.
    for (size_t size : {1, 2, 3, 5, 16}) {
      SCOPED_TRACE(::testing::PrintToString(xml) + " in pieces of " + std::to_string(size));
      std::string text;
      XmlTextParser parser([&text](std::string_view piece) { text.append(piece); });
      core::Status status;
      // Feeding stops at the first failing piece, and finish is called only if every piece was
      // accepted.
      for (size_t at = 0; at < xml.size() && status; at += size)
        status = parser.feed(std::string_view(xml).substr(at, size));
      if (status) status = parser.finish();
      EXPECT_EQ(status.has_value(), !whole.error.has_value());
      if (!status && whole.error) {
        EXPECT_EQ(status.error().message, whole.error->message);
      }
      EXPECT_EQ(text, whole.text);
    }
  }
}

// With a memory limit, text of any length passes in pieces within it; only a single piece of
// markup larger than the limit fails, as an error of the document.
TEST(XmlTextParser, MemoryLimit) {
  constexpr size_t kLimit = 1 << 20;
  const std::string line = "<t>" + std::string(4000, 'x') + "</t>\n";
  size_t received = 0;
  XmlTextParser parser([&received](std::string_view piece) { received += piece.size(); }, kLimit);
  ASSERT_TRUE(parser.feed("<doc>"));
  for (int i = 0; i < 8000; ++i) ASSERT_TRUE(parser.feed(line));  // 32 MB
  ASSERT_TRUE(parser.feed("</doc>"));
  ASSERT_TRUE(parser.finish());
  // Each line yields its 4000 x's with their closing space plus the newline token with its own
  // space; the markup delivers nothing.
  EXPECT_EQ(received, 8000u * (4000 + 1 + 2));
  // The peak stays under 1 MiB although about 32 MB pass, so reading does not hold the whole
  // document.
  EXPECT_LT(parser.peakMemory(), kLimit);

  XmlTextParser huge([](std::string_view) {}, kLimit);
  ASSERT_TRUE(huge.feed("<doc><t a=\""));
  core::Status status;
  const std::string filler(64 * 1024, 'y');
  // The attribute value grows to 64 pieces of 64 KiB, 4 MiB in one tag; the loop stops at the
  // first refused piece.
  for (int i = 0; i < 64 && status; ++i) status = huge.feed(filler);
  if (status) status = huge.feed("\">x</t></doc>");
  if (status) status = huge.finish();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "XML syntax error on line 1: markup too large to read");
  EXPECT_FALSE(huge.finish());
  // Allocations are refused before they would pass the limit, so even the failed parser's peak
  // stays within it.
  EXPECT_LE(huge.peakMemory(), kLimit);
}

}  // namespace
}  // namespace corvalith::formats
