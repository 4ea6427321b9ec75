/*
 * Runs the terminal search. It parses the words after "search" into search parameters, runs the
 * controller's Search in one blocking call, then prints the hits either as tab-separated lines or
 * as the bridge's JSON. When stderr is a terminal, a TerminalProgress sink is passed to the
 * controller first, and it rewrites a status line from the scanning events. Exit codes: 0 with
 * hits, 1 with none, 2 for a parse or search error.
 */
#include "app/search_cli.h"
#include "internal/core/json_text.h"

#include <unistd.h>

#include <charconv>
#include <mutex>
#include <ostream>

#include "internal/bridge/decode.h"
#include "internal/core/utf8.h"

namespace corvalith::app {

namespace {

constexpr const char* kUsage =
    "usage: corvalith search FOLDER KEYWORD [--no-name] [--no-content] [-r|--recursive] [--depth N]\n"
    "                        [--types pdf,word,excel,powerpoint,text] [--json]";

// Rewrites one status line on a terminal: scanned and hit counts and the current file.
class TerminalProgress final : public core::EventSink {
 public:
  explicit TerminalProgress(std::ostream& err) : err_(err) {}
  void emit(std::string_view event, const core::Json& payload) override {
    if (event != search::kProgressEvent) return;
    // The lock keeps emit calls that run at the same time from mixing their writes to err.
    std::lock_guard guard(lock_);
    // A missing field falls back to its default: an empty state, 0 counts or an empty current
    // file.
    std::string state = payload.value("state", "");
    // Any state other than scanning writes only the line prefix, leaving the status line empty
    // before the results are printed.
    if (state != search::kStateScanning) {
      err_ << "\r\x1b[K" << std::flush;
      return;
    }
    std::string line = "scanned " + std::to_string(payload.value("scanned", 0)) + ", hits " +
                       std::to_string(payload.value("hits", 0)) + ": " + payload.value("current", "");
    err_ << "\r\x1b[K" << core::snapTail(line, 160) << std::flush;
  }

 private:
  std::ostream& err_;
  std::mutex lock_;
};

// Examples: a name hit plus a binary body hit gives "name,content(bytes)", and a hit with neither
// flag gives an empty text.
std::string matchKinds(const search::MatchResult& hit) {
  std::string kinds;
  if (hit.matchName) kinds = "name";
  if (hit.matchBody) {
    if (!kinds.empty()) kinds += ",";
    kinds += hit.binaryHint ? "content(bytes)" : "content";
  }
  return kinds;
}

}  // namespace

// isatty returns 1 only for a terminal, so 0 for a failure or a non-terminal gives false.
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

core::Result<SearchCommand> parseSearchCommand(const std::vector<std::string>& arguments) {
  SearchCommand command;
  // Name and content search both start on, and the --no options turn them off. Turning both off is
  // rejected by the search itself, not here.
  command.params.searchName = true;
  command.params.searchBody = true;
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // This moves i past the value it reads, so the loop skips that value. It fails when the option
    // is the last word.
    auto value = [&]() -> core::Result<std::string> {
      if (i + 1 >= arguments.size()) return core::fail(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--no-name") {
      command.params.searchName = false;
    } else if (argument == "--no-content") {
      command.params.searchBody = false;
    } else if (argument == "-r" || argument == "--recursive") {
      command.params.recursive = true;
    } else if (argument == "--json") {
      command.json = true;
    } else if (argument == "--depth") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      int64_t depth = 0;
      auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), depth);
      // The whole value must be an integer: "two" and "3x" fail. A leading minus is accepted,
      // because the value is read before any option check.
      if (error != std::errc() || end != text->data() + text->size()) return core::fail("invalid depth: " + *text);
      command.params.maxDepth = depth;
    } else if (argument == "--types") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      size_t start = 0;
      // The <= lets the last piece after the final comma be read. "pdf, WORD,,text" gives "pdf", "
      // WORD" trimmed to "WORD", an empty piece that is dropped, and "text". Start then reaches
      // 16, past the size of 15, and the loop ends. Case is kept.
      while (start <= text->size()) {
        size_t comma = text->find(',', start);
        if (comma == std::string::npos) comma = text->size();
        std::string group = core::trimSpace(std::string_view(*text).substr(start, comma - start));
        if (!group.empty()) command.params.fileTypes.push_back(group);
        start = comma + 1;
      }
    } else if (argument == "--") {
      // Every word after "--" is positional, even one that starts with a dash.
      positional.insert(positional.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
      break;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return core::fail("unknown option " + argument);
    } else {
      positional.push_back(argument);
    }
  }
  // More than two positionals fail. With fewer, the folder or keyword stays empty.
  if (positional.size() > 2) return core::fail("unexpected argument " + positional[2]);
  if (positional.size() > 0) command.params.folder = positional[0];
  if (positional.size() > 1) command.params.keyword = positional[1];
  return command;
}

int runSearchCommand(search::Controller& controller, const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, bool progressTerminal) {
  auto command = parseSearchCommand(arguments);
  if (!command) {
    err << "corvalith: " << command.error().message << "\n" << kUsage << "\n";
    return 2;
  }
  TerminalProgress progress(err);
  // The sink goes with a default stop token. Without a terminal, Start is not called here.
  if (progressTerminal) controller.Start(core::RunContext{&progress, {}});
  auto hits = controller.Search(command->params);
  if (!hits) {
    err << "corvalith: " << hits.error().message << "\n";
    // A Search error, such as no folder or no match kind, also exits with 2.
    return 2;
  }
  if (command->json) {
    core::Json list = core::Json::array();
    // Each hit goes through bridge::toJson, so this prints the same list a Search call through the
    // bridge returns.
    for (const auto& hit : *hits) list.push_back(bridge::toJson(hit));
    out << core::dumpJson(list, 2) << "\n";
  } else {
    for (const auto& hit : *hits) {
      out << hit.path << "\t" << matchKinds(hit);
      if (!hit.snippet.empty()) out << "\t" << hit.snippet;
      out << "\n";
    }
  }
  out.flush();
  // An empty hit list is exit code 1 even though nothing failed.
  return hits->empty() ? 1 : 0;
}

}  // namespace corvalith::app
