// The bridge's way in: JSON text parsed with the nesting limit and the byte escapes, then
// decoded into the records the page sends. Whatever decodes must be written out again and
// read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/bridge/decode.h"
#include "internal/core/json_text.h"
#include "internal/search/records.h"

namespace {

using namespace corvalith;

// Binds five methods under the object "Fuzz". Each one decodes its named parameters into the
// page's record types and re-encodes them as JSON, so every value the decoder accepts comes back
// as JSON for the round-trip check.
bridge::Registry makeRegistry() {
  bridge::Registry registry;
  bridge::bind(registry, "Fuzz", "Params", {"params"}, [](search::Params params) { return bridge::toJson(params); });
  // The path is appended after the encoded results, so both arguments show up in the output that
  // is checked.
  bridge::bind(registry, "Fuzz", "Hits", {"results", "outputPath"},
               [](std::vector<search::MatchResult> results, std::string path) {
                 core::Json out = bridge::toJson(results);
                 out.push_back(path);
                 return out;
               });
  bridge::bind(registry, "Fuzz", "Progress", {"progress"},
               [](std::optional<search::Progress> progress) { return bridge::toJson(progress); });
  // Options mixes an integer, a double, an optional bool and raw JSON, so scalar decoding is
  // exercised alongside a value passed on as it stands.
  bridge::bind(
      registry, "Fuzz", "Options", {"depth", "ratio", "flag", "anything"},
      [](int64_t depth, double ratio, std::optional<bool> flag, core::Json anything) {
        return core::Json{{"depth", depth}, {"ratio", ratio}, {"flag", bridge::toJson(flag)}, {"anything", anything}};
      });
  bridge::bind(registry, "Fuzz", "Copy", {"paths", "destination", "keepStructure"},
               [](std::vector<std::string> paths, std::string destination, bool keep) {
                 return core::Json{{"paths", paths}, {"destination", destination}, {"keep", keep}};
               });
  return registry;
}

// The abort is what the fuzzer reports as a crash: it fires when dumped text fails to parse, or
// parses to a value unequal to the one dumped.
void checkRoundTrip(const core::Json& value) {
  auto again = core::parseJson(core::dumpJson(value));
  if (!again || *again != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process, since every input calls the same methods.
  static const bridge::Registry registry = makeRegistry();
  auto parsed = core::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  checkRoundTrip(*parsed);
  // A top-level array is taken as the argument list; any other value becomes a one-element list,
  // so the input 5 is passed as [5].
  const core::Json args = parsed->is_array() ? *parsed : core::Json::array({*parsed});
  for (const char* method : {"Params", "Hits", "Progress", "Options", "Copy"}) {
    // Every method gets the same arguments; calls that fail to decode are expected and skipped,
    // and only results for which isNoValue is false are round-tripped.
    auto result = registry.call("Fuzz", method, args);
    if (result && !core::isNoValue(*result)) checkRoundTrip(*result);
  }
  return 0;
}
