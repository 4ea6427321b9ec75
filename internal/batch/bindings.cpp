// The "Batch" object of the bridge: one line per method, forwarding to the controller or
// to the tool's function with the same arguments.
#include "internal/batch/controller.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/file_list.h"
#include "internal/batch/tools/organize.h"
#include "internal/batch/tools/rename.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

void registerMethods(bridge::Registry& registry, Controller& controller) {
  using bridge::bind;
  bind(registry, "Batch", "Tools", {}, [&controller]() { return controller.Tools(); });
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
}

}  // namespace corvalith::batch
