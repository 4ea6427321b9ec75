#include "internal/formats/office_text.h"

#include <array>

#include "internal/formats/xml_text.h"

namespace corvalith::formats {

namespace {

std::string_view localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

constexpr std::array<std::string_view, 4> kPropertyElements = {"title", "subject", "keywords", "description"};

bool isProperty(std::string_view local) {
  for (auto known : kPropertyElements)
    if (known == local) return true;
  return false;
}

}  // namespace

struct OfficeTextParser::State {
  OfficePartKind kind;
  OfficeTextEmitter emit;
  int inText = 0;          // depth inside elements whose text is read
  bool wroteText = false;  // text since the last separator
  bool stopped = false;
  std::unique_ptr<XmlTextParser> xml;

  void text(std::string_view piece) {
    if (stopped || inText == 0 || piece.empty()) return;
    wroteText = true;
    if (!emit(piece)) stopped = true;
  }
  // One line feed between words that a paragraph end, cell, tab or break separates; never
  // two in a row, so empty paragraphs add nothing.
  void separate() {
    if (stopped || !wroteText) return;
    wroteText = false;
    if (!emit("\n")) stopped = true;
  }
  bool readsTextOf(std::string_view local) const {
    switch (kind) {
      case OfficePartKind::Text: return local == "t";
      case OfficePartKind::Properties: return isProperty(local);
      case OfficePartKind::SlideComments: return local == "text";
    }
    return false;
  }
  void start(std::string_view name) {
    std::string_view local = localName(name);
    if (readsTextOf(local)) ++inText;
    if (local == "tab" || local == "br" || local == "cr") {
      // A tab or break inside a run's text element still separates words.
      bool inside = inText > 0;
      if (inside) --inText;
      separate();
      if (inside) ++inText;
    }
  }
  void end(std::string_view name) {
    std::string_view local = localName(name);
    if (readsTextOf(local)) {
      if (inText > 0) --inText;
      if (kind != OfficePartKind::Text) separate();
    }
    if (local == "p" || local == "tc" || local == "si") separate();
  }
};

OfficeTextParser::OfficeTextParser(OfficePartKind kind, OfficeTextEmitter emit, size_t memoryLimit)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.kind = kind;
  state.emit = std::move(emit);
  state.xml = std::make_unique<XmlTextParser>([&state](std::string_view piece) { state.text(piece); },
                                              ElementHooks{[&state](std::string_view name) { state.start(name); },
                                                           [&state](std::string_view name) { state.end(name); }},
                                              memoryLimit);
}

OfficeTextParser::~OfficeTextParser() = default;

core::Status OfficeTextParser::feed(std::string_view piece) {
  if (state_->stopped) return core::fail("stopped");
  auto status = state_->xml->feed(piece);
  if (state_->stopped) return core::fail("stopped");
  return status;
}

core::Status OfficeTextParser::finish() {
  if (state_->stopped) return core::fail("stopped");
  auto status = state_->xml->finish();
  state_->separate();  // what a broken part gave stands, and ends as a paragraph does
  if (state_->stopped) return core::fail("stopped");
  return status;
}

bool OfficeTextParser::stopped() const { return state_->stopped; }

}  // namespace corvalith::formats
