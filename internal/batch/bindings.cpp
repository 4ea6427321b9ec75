// The "Batch" object of the bridge: one line per method, forwarding to the controller or
// to the tool's function with a context made for the call and the same arguments.
#include "internal/batch/controller.h"
#include "internal/batch/tools/attributes.h"
#include "internal/batch/tools/clean_metadata.h"
#include "internal/batch/tools/compare.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/duplicates.h"
#include "internal/batch/tools/encoding.h"
#include "internal/batch/tools/excel_replace.h"
#include "internal/batch/tools/file_list.h"
#include "internal/batch/tools/highlight.h"
#include "internal/batch/tools/organize.h"
#include "internal/batch/tools/rename.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/batch/tools/stamp.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

namespace {

// The bridge's steps are moves, renames and restores; the journal's form adds what those
// leave empty.
std::vector<JournalStep> journalSteps(const std::vector<core::UndoStep>& steps) {
  // Each step keeps its from, to and kind; the other journal fields are filled with nullopt,
  // nullopt, an empty value and false.
  std::vector<JournalStep> journal;
  journal.reserve(steps.size());
  for (const auto& step : steps)
    journal.push_back({step.from, step.to, step.kind, std::nullopt, std::nullopt, {}, false});
  return journal;
}

}  // namespace

// Each method is registered under the name the page calls, with the parameter names its arguments
// are decoded from, in order. The controller is captured by reference in every binding, so it must
// outlive any call made through the registry.
void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  // Every tool gets a context made for its call, then the method's own arguments.
  auto context = [&controller] { return controller.toolContext(); };
  // Tools, UndoHistory and Undo go straight to the controller, with no tool context.
  bind(registry, "Batch", "Tools", {}, [&controller]() { return controller.Tools(); });
  bind(registry, "Batch", "UndoHistory", {}, [&controller]() { return controller.UndoHistory(); });
  bind(registry, "Batch", "Undo", {"id"}, [&controller](std::string id) { return controller.Undo(id); });
  // The bridge's steps are converted to journal steps before the controller records them under the
  // tool's name.
  bind(registry, "Batch", "RecordUndo", {"tool", "steps"},
       [&controller](std::string tool, std::vector<core::UndoStep> steps) {
         return controller.recordUndo(tool, journalSteps(steps));
       });
  // Each tool lambda holds a copy of the context lambda and calls it when the method runs, so each
  // call gets a context made at that moment, not one shared from registration.
  bind(registry, "Batch", "ConvertEncoding", {"params"},
       [context](EncodingParams params) { return convertEncoding(context(), params); });
  bind(registry, "Batch", "ReplaceText", {"params"},
       [context](ReplaceParams params) { return replaceText(context(), params); });
  bind(registry, "Batch", "ExcelReplace", {"params"},
       [context](ExcelReplaceParams params) { return excelReplace(context(), params); });
  bind(registry, "Batch", "CleanMetadata", {"params"},
       [context](MetaParams params) { return cleanMetadata(context(), params); });
  bind(registry, "Batch", "FindDuplicates", {"folder", "recursive"},
       [context](std::string folder, bool recursive) { return findDuplicates(context(), folder, recursive); });
  // DiscoverDuplicates makes the same findDuplicates call as FindDuplicates, so both names give
  // the same answer for the same folder and flag.
  bind(registry, "Batch", "DiscoverDuplicates", {"folder", "recursive"},
       [context](std::string folder, bool recursive) { return findDuplicates(context(), folder, recursive); });
  // Takes a list of paths instead of one folder.
  bind(registry, "Batch", "FindDuplicatesPaths", {"paths", "recursive"},
       [context](std::vector<std::string> paths, bool recursive) {
         return findDuplicatesPaths(context(), paths, recursive);
       });
  bind(registry, "Batch", "DeleteDuplicates", {"request"},
       [context](DeleteDuplicatesRequest request) { return deleteDuplicates(context(), request); });
  // The only argument is the path list; which path counts as first depends on the order the page
  // sends them in.
  bind(registry, "Batch", "KeepFirstAndDelete", {"paths"},
       [context](std::vector<std::string> paths) { return keepFirstAndDelete(context(), paths); });
  bind(registry, "Batch", "DeleteToRecycle", {"paths"},
       [context](std::vector<std::string> paths) { return deleteToRecycle(context(), paths); });
  // Taken by reference so the tool wipes the decoded passphrase where it lies.
  bind(registry, "Batch", "Encrypt", {"params"},
       [context](CryptoParams&& params) { return encrypt(context(), params); });
  // Decrypt takes its parameters by rvalue reference too, for the same passphrase reason as
  // Encrypt.
  bind(registry, "Batch", "Decrypt", {"params"},
       [context](CryptoParams&& params) { return decrypt(context(), params); });
  bind(registry, "Batch", "RenamePreview", {"params"},
       [context](RenameParams params) { return renamePreview(context(), params); });
  // The plan is optional, and renameApply receives it as decoded, empty or not.
  bind(registry, "Batch", "RenameApply", {"plan"},
       [context](std::optional<RenamePlan> plan) { return renameApply(context(), plan); });
  bind(registry, "Batch", "Organize", {"params"},
       [context](OrganizeParams params) { return organize(context(), params); });
  bind(registry, "Batch", "ExportList", {"params"},
       [context](ListParams params) { return exportList(context(), params); });
  // The method names differ from the functions they reach: Split calls splitFile and Merge calls
  // mergeFiles.
  bind(registry, "Batch", "Split", {"params"}, [context](SplitParams params) { return splitFile(context(), params); });
  bind(registry, "Batch", "Merge", {"params"}, [context](MergeParams params) { return mergeFiles(context(), params); });
  bind(registry, "Batch", "SetAttributes", {"params"},
       [context](AttrParams params) { return setAttributes(context(), params); });
  // CompareFolders and CompareFiles share the parameter names left and right but call different
  // tools.
  bind(registry, "Batch", "CompareFolders", {"left", "right"},
       [context](std::string left, std::string right) { return compareFolders(context(), left, right); });
  bind(registry, "Batch", "CompareFiles", {"left", "right"},
       [context](std::string left, std::string right) { return compareFiles(context(), left, right); });
  // HighlightCompare passes first and second to highlightDocx in that order.
  bind(registry, "Batch", "HighlightCompare", {"first", "second"},
       [context](std::string first, std::string second) { return highlightDocx(context(), first, second); });
  bind(registry, "Batch", "ApplyHeaderFooter", {"params"},
       [context](HeaderFooterParams params) { return applyHeaderFooter(context(), params); });
  // Header/footer and watermark each take one params record, like most tools above.
  bind(registry, "Batch", "ApplyWatermark", {"params"},
       [context](WatermarkParams params) { return applyWatermark(context(), params); });
}

}  // namespace corvalith::batch
