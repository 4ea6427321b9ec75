// The "Batch" object of the bridge: one line per method, forwarding to the controller or
// to the tool's function with the same arguments.
#include "internal/batch/controller.h"
#include "internal/batch/tools/compare.h"
#include "internal/batch/tools/attributes.h"
#include "internal/batch/tools/duplicates.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/clean_metadata.h"
#include "internal/batch/tools/encoding.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/excel_replace.h"
#include "internal/batch/tools/file_list.h"
#include "internal/batch/tools/highlight.h"
#include "internal/batch/tools/organize.h"
#include "internal/batch/tools/rename.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/batch/tools/stamp.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Batch", "Tools", {}, [&controller]() { return controller.Tools(); });
  bind(registry, "Batch", "ConvertEncoding", {"params"},
       [&controller](EncodingParams params) { return convertEncoding(controller, params); });
  bind(registry, "Batch", "ReplaceText", {"params"}, [&controller](ReplaceParams params) { return replaceText(controller, params); });
  bind(registry, "Batch", "ExcelReplace", {"params"},
       [&controller](ExcelReplaceParams params) { return excelReplace(controller, params); });
  bind(registry, "Batch", "CleanMetadata", {"params"}, [&controller](MetaParams params) { return cleanMetadata(controller, params); });
  bind(registry, "Batch", "UndoHistory", {}, [&controller]() { return controller.UndoHistory(); });
  bind(registry, "Batch", "Undo", {"id"}, [&controller](std::string id) { return controller.Undo(id); });
  bind(registry, "Batch", "RecordUndo", {"tool", "steps"},
       [&controller](std::string tool, std::vector<core::UndoStep> steps) {
         return controller.RecordUndo(tool, steps);
       });
  bind(registry, "Batch", "FindDuplicates", {"folder", "recursive"},
       [](std::string folder, bool recursive) { return FindDuplicates(folder, recursive); });
  bind(registry, "Batch", "DiscoverDuplicates", {"folder", "recursive"},
       [](std::string folder, bool recursive) { return FindDuplicates(folder, recursive); });
  bind(registry, "Batch", "FindDuplicatesPaths", {"paths", "recursive"},
       [](std::vector<std::string> paths, bool recursive) { return FindDuplicatesPaths(paths, recursive); });
  bind(registry, "Batch", "DeleteDuplicates", {"request"}, [&controller](DeleteDuplicatesRequest request) {
    return DeleteDuplicates(controller.platform(), request);
  });
  bind(registry, "Batch", "KeepFirstAndDelete", {"paths"}, [&controller](std::vector<std::string> paths) {
    return KeepFirstAndDelete(controller.platform(), paths);
  });
  bind(registry, "Batch", "DeleteToRecycle", {"paths"}, [&controller](std::vector<std::string> paths) {
    return DeleteToRecycle(controller.platform(), paths);
  });
  // Taken by reference so the tool wipes the decoded passphrase where it lies.
  bind(registry, "Batch", "Encrypt", {"params"}, [&controller](CryptoParams&& params) {
    return Encrypt(params, recycleThrough(controller.platform()));
  });
  bind(registry, "Batch", "Decrypt", {"params"}, [&controller](CryptoParams&& params) {
    return Decrypt(params, recycleThrough(controller.platform()));
  });
  bind(registry, "Batch", "RenamePreview", {"params"}, [](RenameParams params) { return renamePreview(params); });
  bind(registry, "Batch", "RenameApply", {"plan"},
       [&controller](std::optional<RenamePlan> plan) { return renameApply(controller, plan); });
  bind(registry, "Batch", "Organize", {"params"},
       [&controller](OrganizeParams params) { return organize(controller, params); });
  bind(registry, "Batch", "ExportList", {"params"}, [](ListParams params) { return exportList(params); });
  bind(registry, "Batch", "Split", {"params"}, [](SplitParams params) { return splitFile(params); });
  bind(registry, "Batch", "Merge", {"params"}, [](MergeParams params) { return mergeFiles(params); });
  bind(registry, "Batch", "SetAttributes", {"params"},
       [&controller](AttrParams params) { return setAttributes(controller, params); });
  bind(registry, "Batch", "CompareFolders", {"left", "right"},
       [](std::string left, std::string right) { return compareFolders(left, right); });
  bind(registry, "Batch", "CompareFiles", {"left", "right"},
       [](std::string left, std::string right) { return compareFiles(left, right); });
  bind(registry, "Batch", "HighlightCompare", {"first", "second"},
       [&controller](std::string first, std::string second) { return highlightDocx(controller, first, second); });
  bind(registry, "Batch", "ApplyHeaderFooter", {"params"},
       [&controller](HeaderFooterParams params) { return ApplyHeaderFooter(controller, params); });
  bind(registry, "Batch", "ApplyWatermark", {"params"}, [&controller](WatermarkParams params) { return ApplyWatermark(controller, params); });
}

}  // namespace corvalith::batch
