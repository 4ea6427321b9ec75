#include "internal/formats/xml_text.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace corvalith::formats {

namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Collects the pieces of one character-data token and closes it with a space when
// anything else comes up.
struct Reader {
  XML_Parser parser = nullptr;
  const TextReceiver* receive = nullptr;
  bool pending = false;  // a text token is open
  bool inCdata = false;
  bool inDoctype = false;
  int depth = 0;
  bool sawElement = false;
  std::optional<std::string> abortMessage;

  void text(std::string_view piece) {
    pending = true;
    if (!piece.empty()) (*receive)(piece);
  }
  void close() {
    if (!pending) return;
    pending = false;
    (*receive)(" ");
  }
  void abort(std::string message) {
    if (abortMessage) return;
    abortMessage = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
};

Reader& self(void* data) { return *static_cast<Reader*>(data); }

void onStart(void* data, const XML_Char*, const XML_Char**) {
  self(data).close();
  ++self(data).depth;
  self(data).sawElement = true;
}
void onEnd(void* data, const XML_Char*) {
  self(data).close();
  --self(data).depth;
}
void onCharacters(void* data, const XML_Char* text, int length) {
  self(data).text(std::string_view(text, static_cast<size_t>(length)));
}
void onCdataStart(void* data) {
  self(data).close();
  self(data).inCdata = true;
  self(data).pending = true;  // an empty section is a token too
}
void onCdataEnd(void* data) {
  self(data).inCdata = false;
  self(data).close();
}
void onComment(void* data, const XML_Char*) { self(data).close(); }
void onInstruction(void* data, const XML_Char*, const XML_Char*) { self(data).close(); }
void onDeclaration(void* data, const XML_Char*, const XML_Char*, int) { self(data).close(); }
void onDoctypeStart(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  self(data).close();
  self(data).inDoctype = true;
}
void onDoctypeEnd(void* data) { self(data).inDoctype = false; }

// Everything the handlers above do not take: white space outside the root element (text
// like any other), the inside of a document type declaration (nothing), and references
// to entities other than the predefined ones, which a strict reader refuses. Installing
// this handler also keeps the parser from expanding entities declared in the document.
void onOther(void* data, const XML_Char* text, int length) {
  Reader& reader = self(data);
  std::string_view piece(text, static_cast<size_t>(length));
  if (reader.inDoctype || piece.empty()) return;
  if (piece.front() == '&') {
    reader.abort("invalid character entity " + std::string(piece));
    return;
  }
  if (reader.depth == 0 && std::all_of(piece.begin(), piece.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
      })) {
    reader.text(piece);
  }
}

}  // namespace

core::Status readXMLText(std::string_view xml, const TextReceiver& receive) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return core::fail("xml: out of memory");
  Reader reader;
  reader.parser = parser.get();
  reader.receive = &receive;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onCharacters);
  XML_SetCdataSectionHandler(parser.get(), onCdataStart, onCdataEnd);
  XML_SetCommentHandler(parser.get(), onComment);
  XML_SetProcessingInstructionHandler(parser.get(), onInstruction);
  XML_SetXmlDeclHandler(parser.get(), onDeclaration);
  XML_SetDoctypeDeclHandler(parser.get(), onDoctypeStart, onDoctypeEnd);
  XML_SetDefaultHandler(parser.get(), onOther);

  constexpr size_t kChunk = 1 << 24;
  size_t offset = 0;
  do {
    size_t length = std::min(kChunk, xml.size() - offset);
    bool last = offset + length == xml.size();
    if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
      // Input without any element simply ends: there is no text and nothing is wrong.
      if (!reader.abortMessage && XML_GetErrorCode(parser.get()) == XML_ERROR_NO_ELEMENTS && !reader.sawElement) break;
      std::string line = std::to_string(XML_GetCurrentLineNumber(parser.get()));
      if (reader.abortMessage) return core::fail("XML syntax error on line " + line + ": " + *reader.abortMessage);
      return core::fail("XML syntax error on line " + line + ": " + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    offset += length;
  } while (offset < xml.size());
  reader.close();
  return {};
}

XmlText readXMLText(std::string_view xml) {
  XmlText out;
  auto status = readXMLText(xml, [&out](std::string_view piece) { out.text.append(piece); });
  if (!status) out.error = status.error();
  return out;
}

}  // namespace corvalith::formats
