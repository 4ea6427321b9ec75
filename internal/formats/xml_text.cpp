#include "internal/formats/xml_text.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  const ElementHooks* hooks = nullptr;  // with hooks, tokens get no space after them
  bool pending = false;                 // a text token is open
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
    if (!hooks) (*receive)(" ");
  }
  void abort(std::string message) {
    if (abortMessage) return;
    abortMessage = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
};

Reader& self(void* data) { return *static_cast<Reader*>(data); }

void onStart(void* data, const XML_Char* name, const XML_Char**) {
  self(data).close();
  ++self(data).depth;
  self(data).sawElement = true;
  if (self(data).hooks && self(data).hooks->start) self(data).hooks->start(name);
}
void onEnd(void* data, const XML_Char* name) {
  self(data).close();
  --self(data).depth;
  if (self(data).hooks && self(data).hooks->end) self(data).hooks->end(name);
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
  if (reader.depth == 0 &&
      std::all_of(piece.begin(), piece.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) {
    reader.text(piece);
  }
}

// Allocation accounting for a parser with a memory limit. Expat's allocator hooks carry no
// context, so the parser's calls set the account of the thread that makes them; each block
// records its size in front of it.
struct MemoryAccount {
  size_t limit = 0;  // 0: none
  size_t used = 0;
  size_t peak = 0;
};

thread_local MemoryAccount* currentAccount = nullptr;

class AccountScope {
 public:
  explicit AccountScope(MemoryAccount* account) : saved_(currentAccount) { currentAccount = account; }
  ~AccountScope() { currentAccount = saved_; }
  AccountScope(const AccountScope&) = delete;
  AccountScope& operator=(const AccountScope&) = delete;

 private:
  MemoryAccount* saved_;
};

constexpr size_t kBlockHeader = alignof(std::max_align_t);

bool charge(size_t size) {
  MemoryAccount* account = currentAccount;
  if (!account) return true;
  if (account->limit && (size > account->limit || account->used > account->limit - size)) return false;
  account->used += size;
  account->peak = std::max(account->peak, account->used);
  return true;
}

void refund(size_t size) {
  if (currentAccount) currentAccount->used -= std::min(size, currentAccount->used);
}

void* countedMalloc(size_t size) {
  if (size > SIZE_MAX - kBlockHeader || !charge(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (!block) {
    refund(size);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

void countedFree(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  refund(size);
  std::free(block);
}

void* countedRealloc(void* pointer, size_t size) {
  if (!pointer) return countedMalloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > SIZE_MAX - kBlockHeader) return nullptr;
  if (size > old && !charge(size - old)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (!grown) {
    if (size > old) refund(size - old);
    return nullptr;
  }
  if (size < old) refund(old - size);
  std::memcpy(grown, &size, sizeof size);
  return grown + kBlockHeader;
}

const XML_Memory_Handling_Suite kCountedMemory{countedMalloc, countedRealloc, countedFree};

}  // namespace

struct XmlTextParser::State {
  TextReceiver receive;
  ElementHooks hooks;
  MemoryAccount account;
  Reader reader;
  XML_Parser parser = nullptr;
  std::optional<core::Error> error;
  bool finished = false;
  // The tokenizer guesses the encoding from the first bytes it is given ("\t\0" reads as
  // UTF-16), so they are held back until there are enough to decide the same way however
  // the document is cut into pieces.
  static constexpr size_t kHeadBytes = 4;
  std::string head;
  bool started = false;

  // Hands `data` on, after the held-back head once it is long enough (or at the end).
  core::Status pass(std::string_view data, bool atEnd) {
    if (!started) {
      head.append(data);
      if (head.size() < kHeadBytes && !atEnd) return {};
      started = true;
      std::string first = std::move(head);
      return parse(first.data(), first.size(), false);
    }
    if (data.empty()) return {};
    return parse(data.data(), data.size(), false);
  }

  ~State() {
    if (!parser) return;
    AccountScope scope(&account);
    XML_ParserFree(parser);
  }

  // One call of the tokenizer; records the first error.
  core::Status parse(const char* data, size_t length, bool last) {
    AccountScope scope(&account);
    if (XML_Parse(parser, data, static_cast<int>(length), last) == XML_STATUS_OK) return {};
    // Input without any element simply ends: there is no text and nothing is wrong.
    if (last && !reader.abortMessage && XML_GetErrorCode(parser) == XML_ERROR_NO_ELEMENTS && !reader.sawElement) {
      return {};
    }
    std::string line = std::to_string(XML_GetCurrentLineNumber(parser));
    std::string message = reader.abortMessage ? *reader.abortMessage
                          : XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY && account.limit
                              ? "markup too large to read"
                              : XML_ErrorString(XML_GetErrorCode(parser));
    error = core::Error{"XML syntax error on line " + line + ": " + message};
    return std::unexpected(*error);
  }
};

XmlTextParser::XmlTextParser(TextReceiver receive, size_t memoryLimit)
    : XmlTextParser(std::move(receive), ElementHooks{}, memoryLimit) {}

XmlTextParser::XmlTextParser(TextReceiver receive, ElementHooks hooks, size_t memoryLimit)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.receive = std::move(receive);
  state.hooks = std::move(hooks);
  if (state.hooks.start || state.hooks.end) state.reader.hooks = &state.hooks;
  state.account.limit = memoryLimit;
  {
    AccountScope scope(&state.account);
    state.parser = XML_ParserCreate_MM(nullptr, &kCountedMemory, nullptr);
  }
  if (!state.parser) {
    state.error = core::Error{"xml: out of memory"};
    return;
  }
  state.reader.parser = state.parser;
  state.reader.receive = &state.receive;
  XML_Parser parser = state.parser;
  XML_SetUserData(parser, &state.reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onCharacters);
  XML_SetCdataSectionHandler(parser, onCdataStart, onCdataEnd);
  XML_SetCommentHandler(parser, onComment);
  XML_SetProcessingInstructionHandler(parser, onInstruction);
  XML_SetXmlDeclHandler(parser, onDeclaration);
  XML_SetDoctypeDeclHandler(parser, onDoctypeStart, onDoctypeEnd);
  XML_SetDefaultHandler(parser, onOther);
}

XmlTextParser::~XmlTextParser() = default;

core::Status XmlTextParser::feed(std::string_view piece) {
  State& state = *state_;
  if (state.error) return std::unexpected(*state.error);
  if (state.finished) return core::fail("xml: document already finished");
  // The tokenizer takes an int length.
  constexpr size_t kChunk = 1 << 24;
  for (size_t offset = 0; offset < piece.size(); offset += kChunk) {
    if (auto status = state.pass(piece.substr(offset, std::min(kChunk, piece.size() - offset)), false); !status) {
      return status;
    }
  }
  return {};
}

core::Status XmlTextParser::finish() {
  State& state = *state_;
  if (state.error) return std::unexpected(*state.error);
  if (state.finished) return {};
  state.finished = true;
  if (!state.started && !state.head.empty()) {
    if (auto status = state.pass({}, true); !status) return status;
  }
  if (auto status = state.parse(nullptr, 0, true); !status) return status;
  state.reader.close();
  return {};
}

size_t XmlTextParser::peakMemory() const { return state_->account.peak; }

core::Status readXMLText(std::string_view xml, const TextReceiver& receive) {
  XmlTextParser parser([&receive](std::string_view piece) { receive(piece); });
  if (auto status = parser.feed(xml); !status) return status;
  return parser.finish();
}

XmlText readXMLText(std::string_view xml) {
  XmlText out;
  auto status = readXMLText(xml, [&out](std::string_view piece) { out.text.append(piece); });
  if (!status) out.error = status.error();
  return out;
}

}  // namespace corvalith::formats
