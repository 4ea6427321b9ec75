#include "internal/formats/plain_xml_scanner.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvalith::formats {
namespace {

// Writes every call down as one line, text pieces joined, so two parsers' calls compare.
struct Recorder {
  std::vector<std::string> calls;
  std::string pending;  // text pieces since the last element call
  void flush() {
    if (!pending.empty()) calls.push_back("text " + pending);
    pending.clear();
  }
  void start(std::string_view name, const char** attributes) {
    flush();
    std::string call = "start " + std::string(name);
    for (size_t i = 0; attributes[i]; i += 2) call += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
    calls.push_back(call);
  }
  void end(std::string_view name) {
    flush();
    calls.push_back("end " + std::string(name));
  }
  void text(std::string_view piece) { pending += piece; }
};

std::string_view local(const char* name) {
  std::string_view view(name);
  size_t colon = view.rfind(':');
  return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

// What expat reports for the document, and whether it found it well-formed.
std::pair<std::vector<std::string>, bool> expatCalls(const std::string& xml) {
  Recorder recorder;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &recorder);
  XML_SetElementHandler(
      parser,
      [](void* data, const char* name, const char** attributes) {
        static_cast<Recorder*>(data)->start(local(name), attributes);
      },
      [](void* data, const char* name) { static_cast<Recorder*>(data)->end(local(name)); });
  XML_SetCharacterDataHandler(parser, [](void* data, const char* text, int length) {
    static_cast<Recorder*>(data)->text(std::string_view(text, static_cast<size_t>(length)));
  });
  bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  recorder.flush();
  return {recorder.calls, ok};
}

// The scanner's calls with the document cut into two pieces at `cut`, and whether it took
// the whole document as regular.
std::pair<std::vector<std::string>, bool> scannerCalls(const std::string& xml, size_t cut) {
  Recorder recorder;
  PlainXmlScanner<Recorder> scanner(recorder);
  bool regular = scanner.feed(std::string_view(xml).substr(0, cut)) &&
                 scanner.feed(std::string_view(xml).substr(cut)) && scanner.finish();
  recorder.flush();
  return {recorder.calls, regular};
}

// Documents of the shape generated parts have: the scanner reports exactly what expat
// reports, wherever the document is cut into pieces.
TEST(PlainXmlScanner, RegularDocumentsAsExpatReadsThem) {
  const std::vector<std::string> documents = {
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\r\n"
      R"(<x:worksheet xmlns:x="urn:a"><x:sheetData><x:row r="1" spans="1:3"><x:c r="A1" s="2" t="s"><x:v>0</x:v></x:c>)"
      R"(<x:c r="B1"><x:f>SUM(A1:A2)</x:f><x:v>-1.5E-3</x:v></x:c><x:c r="C1"/></x:row></x:sheetData></x:worksheet>)",
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<a  b = 'x\"y' c=\"q'>\" ><b/><c>a &lt;b&gt; &amp; "
      "&quot;c&apos;\td\n</c></a>\n",
      R"(<row><c t="inlineStr"><is><r><rPr><b/></rPr><t xml:space="preserve"> two  words </t></r></is></c></row>)",
      "<a>\n  <b>text > still text</b>\n</a>  \n",
  };
  for (const auto& xml : documents) {
    auto [expected, ok] = expatCalls(xml);
    ASSERT_TRUE(ok) << xml;
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      auto [calls, regular] = scannerCalls(xml, cut);
      EXPECT_TRUE(regular) << xml << " cut at " << cut;
      EXPECT_EQ(calls, expected) << xml << " cut at " << cut;
    }
    Recorder bytewise;
    PlainXmlScanner<Recorder> scanner(bytewise);
    for (char c : xml) ASSERT_TRUE(scanner.feed(std::string_view(&c, 1))) << xml;
    EXPECT_TRUE(scanner.finish()) << xml;
    bytewise.flush();
    EXPECT_EQ(bytewise.calls, expected) << xml << " fed a byte at a time";
  }
}

// Anything outside that shape, well-formed or not, is left to expat: the scanner calls the
// document irregular, and what it reported before is what expat reports first.
TEST(PlainXmlScanner, LeavesEverythingElseToExpat) {
  const std::vector<std::string> documents = {
      "<a><!-- note --><b/></a>",                         // comment
      "<a><![CDATA[<x>]]></a>",                           // CDATA
      "<!DOCTYPE a><a/>",                                 // document type
      "<a>x&#65;y</a>",                                   // character reference
      "<a>x&nbsp;y</a>",                                  // undeclared entity
      "<a>line\r\nbreak</a>",                             // line ends normalized by XML
      "<a b=\"tab\there\"/>",                             // attribute white space normalized
      "<a b=\"&gt;\"/>",                                  // entity in an attribute
      "<a>caf\xC3\xA9</a>",                               // non-ASCII
      "<a>x ]]> y</a>",                                   // not allowed in character data
      "<a><?pi data?></a>",                               // processing instruction
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",  // another encoding
      " <?xml version=\"1.0\"?><a/>",                     // declaration not first
      "<a><b></a></b>",                                   // mismatched end tag
      "<a b=\"1\" b=\"2\"/>",                             // attribute twice
      "<a b=\"1\"c=\"2\"/>",                              // attributes not set apart
      "<a b=1/>",                                         // unquoted value
      "<a>&amp</a>",                                      // unfinished entity
      "<a/><b/>",                                         // second root
      "<a/>text",                                         // text after the root
      "<a><b>",                                           // not closed
      "",                                                 // no element
      "<1a/>",                                            // not a name
  };
  for (const auto& xml : documents) {
    auto [expected, ok] = expatCalls(xml);
    for (size_t cut = 0; cut <= xml.size(); ++cut) {
      auto [calls, regular] = scannerCalls(xml, cut);
      EXPECT_FALSE(regular) << xml << " cut at " << cut;
      // The scanner stops at or before the irregular token; expat's text may run on past
      // it, so only the calls before the last (a text that may be cut) must agree.
      if (!calls.empty()) calls.pop_back();
      ASSERT_LE(calls.size(), expected.size()) << xml;
      EXPECT_TRUE(std::equal(calls.begin(), calls.end(), expected.begin())) << xml << " cut at " << cut;
    }
  }
}

// A tag cut by a piece's end is finished from the next pieces, however many it spans; one
// longer than the scanner carries is left to expat.
TEST(PlainXmlScanner, TagsAcrossManyPieces) {
  std::string value(5000, 'v');
  std::string xml = "<a b=\"" + value + "\">t</a>";
  Recorder recorder;
  PlainXmlScanner<Recorder> scanner(recorder);
  for (char c : xml) ASSERT_TRUE(scanner.feed(std::string_view(&c, 1)));
  EXPECT_TRUE(scanner.finish());
  recorder.flush();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start a b=" + value, "text t", "end a"}));

  Recorder second;
  PlainXmlScanner<Recorder> longTag(second);
  std::string huge = "<a b=\"" + std::string(200 * 1024, 'v') + "\"/>";
  bool regular = true;
  for (size_t at = 0; at < huge.size() && regular; at += 1000)
    regular = longTag.feed(std::string_view(huge).substr(at, 1000));
  EXPECT_FALSE(regular && longTag.finish());
}

}  // namespace
}  // namespace corvalith::formats
