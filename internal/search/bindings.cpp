// The "Search" object of the bridge: one line per method, forwarding to the controller
// (or to the result action of the same name) with the same arguments.
#include "internal/search/bindings.h"
#include "internal/bridge/decode.h"
#include "internal/search/result_actions.h"

namespace corvalith::search {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Search", "Search", {"params"},
       [&controller](const Params& params) { return controller.Search(params); });
  bind(registry, "Search", "CopySelection", {"paths", "destination", "keepStructure"},
       [](std::vector<std::string> paths, std::string destination, bool keepStructure) {
         return CopySelection(paths, destination, keepStructure);
       });
  bind(registry, "Search", "MoveSelection", {"paths", "destination", "keepStructure"},
       [&controller](std::vector<std::string> paths, std::string destination, bool keepStructure) {
         return MoveSelection(controller.undoRecorder(), paths, destination, keepStructure);
       });
  bind(registry, "Search", "ExportCSV", {"results", "outputPath"},
       [](std::vector<MatchResult> results, std::string outputPath) { return ExportCSV(results, outputPath); });
  bind(registry, "Search", "OpenFile", {"path"},
       [](std::string path) { return OpenFile(platform::systemPlatform(), path); });
  bind(registry, "Search", "RevealInFolder", {"path"},
       [](std::string path) { return RevealInFolder(platform::systemPlatform(), path); });
}

}  // namespace corvalith::search
