/*
 * Cleans the document properties of docx, xlsx and pptx packages. cleanMetadata expands the given
 * paths, drops adjacent duplicates and skips non-regular files and unsupported extensions, then
 * hands each remaining package to cleanPackage. cleanPackage reads every zip entry into a map
 * sorted by name and replaces the core, app and custom property parts with fixed contents, but
 * only where the package already has them. It then rebuilds and checks the zip, claims a
 * destination and writes it through the shared InPlaceWriter. Every per-file outcome goes into one
 * Report, and output.finish runs once, after the loop, with that report.
 */
#include "internal/batch/tools/clean_metadata.h"
#include "internal/batch/in_place.h"
#include "internal/batch/tool_context.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

#include "internal/batch/output_claims.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/utf8.h"
#include "internal/formats/package_check.h"
#include "internal/formats/xml_escape.h"
#include "internal/formats/zip.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// Prefixed to every replaced part. cleanCoreProperties also begins with it, which is why
// cleanPackage cuts kDeclaration.size() bytes off that result before replace adds the prefix back.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Every text element is written as an open tag directly followed by its close tag, which is the
// exact pattern fillElement searches for. Revision and both dates are fixed, so none of the
// package's own values survive.
constexpr std::string_view kCoreTemplate =
    "<cp:coreProperties"
    " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title></dc:title>"
    "<dc:subject></dc:subject>"
    "<dc:creator></dc:creator>"
    "<cp:keywords></cp:keywords>"
    "<dc:description></dc:description>"
    "<cp:lastModifiedBy></cp:lastModifiedBy>"
    "<cp:revision>1</cp:revision>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:modified>"
    "</cp:coreProperties>";

constexpr std::string_view kAppPart =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Corvalith</Application>"
    "</Properties>";

constexpr std::string_view kCustomPart =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"></Properties>";

constexpr std::string_view kCoreName = "docProps/core.xml";
constexpr std::string_view kAppName = "docProps/app.xml";
constexpr std::string_view kCustomName = "docProps/custom.xml";

// Compared with the output of lowerExtension, so each entry must be lowercase and include the dot.
constexpr std::array<std::string_view, 3> kPackageExtensions{{".docx", ".xlsx", ".pptx"}};

// Only the file name's last dot counts, and the result is lowercased with the dot. "a/Report.DOCX"
// gives ".docx"; "README" and "v1.2/notes" both give an empty string, because the folder's dot is
// never searched.
std::string lowerExtension(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : core::asciiLower(name.substr(dot));
}

// Inserts the trimmed, escaped value into the first empty pair of the element. A blank value, or
// an element that is not empty, leaves xml unchanged. Example: "  Q&A " on dc:title turns
// "<dc:title></dc:title>" into "<dc:title>Q&amp;A</dc:title>".
void fillElement(std::string& xml, std::string_view element, const std::string& value) {
  std::string trimmed = core::trimSpace(value);
  if (trimmed.empty()) return;
  std::string open = "<" + std::string(element) + ">";
  std::string close = "</" + std::string(element) + ">";
  size_t at = xml.find(open + close);
  if (at == std::string::npos) return;
  xml.insert(at + open.size(), formats::xmlTextEscape(trimmed));
}

void cleanPackage(const MetaParams& params, const std::string& path, OutputClaims& claims, InPlaceWriter& output,
                  core::Report& report) {
  auto reader = formats::ZipReader::open(path);
  if (!reader) return report.addFailed(path, reader.error().message);
  // Sorted by byte order of the names; a name listed twice keeps its later content.
  std::map<std::string, std::string> parts;
  // One unreadable entry fails the whole file before anything is written.
  for (const auto& entry : reader->entries()) {
    auto content = formats::readZipEntry(*reader, entry);
    if (!content) return report.addFailed(path, content.error().message);
    parts[entry.name] = std::move(*content);
  }
  bool found = false;
  // Only parts already in the package are replaced; none are added, so a package without
  // custom.xml stays without it. found records whether at least one part was replaced.
  auto replace = [&](std::string_view name, std::string body) {
    auto part = parts.find(std::string(name));
    if (part == parts.end()) return;
    part->second = std::string(kDeclaration) + body;
    found = true;
  };
  replace(kCoreName, cleanCoreProperties(params).substr(kDeclaration.size()));
  replace(kAppName, std::string(kAppPart));
  replace(kCustomName, std::string(kCustomPart));
  // A package with none of the three parts is reported as skipped, and nothing is written for it.
  if (!found) return report.addSkipped(path, "no document properties found");

  auto writer = formats::ZipWriter::create();
  if (!writer) return report.addFailed(path, writer.error().message);
  // Entries are written in map order, so the output lists names in ascending byte order whatever
  // the input order was.
  for (const auto& [name, content] : parts) {
    if (auto added = writer->addNew(name, content); !added) return report.addFailed(path, added.error().message);
  }
  auto package = writer->finish();
  if (!package) return report.addFailed(path, package.error().message);
  // The rebuilt package is checked before a destination is claimed, so a failure here writes
  // nothing and claims no name.
  if (auto checked = formats::checkPackage(*package); !checked) return report.addFailed(path, checked.error().message);

  auto target = claims.claimDestination(path, params.in_place, params.out_dir);
  if (!target) return report.addFailed(path, target.error().message);
  if (auto written = output.write(path, *target, *package); !written) {
    return report.addFailed(path, written.error().message);
  }
  report.addDone(path, *target);
}

}  // namespace

std::string cleanCoreProperties(const MetaParams& params) {
  std::string xml = std::string(kDeclaration) + std::string(kCoreTemplate);
  fillElement(xml, "dc:creator", params.set_author);
  fillElement(xml, "dc:title", params.set_title);
  fillElement(xml, "dc:subject", params.set_subject);
  fillElement(xml, "cp:keywords", params.set_keywords);
  fillElement(xml, "dc:description", params.set_comments);
  fillElement(xml, "cp:lastModifiedBy", params.set_last_modified_by);
  return xml;
}

core::Result<core::Report> cleanMetadata(const ToolContext& context, const MetaParams& params) {
  // A missing output choice fails the whole call before any file is listed or touched.
  if (auto chosen = checkOutputChoice(params.in_place, params.out_dir); !chosen) return std::unexpected(chosen.error());
  auto files = expandPaths(params.paths, params.recursive, Listing::Files);
  if (!files) return std::unexpected(files.error());
  // A package listed twice (directly and through its folder) is cleaned once.
  files->erase(std::unique(files->begin(), files->end()), files->end());
  OutputClaims claims(*files);
  InPlaceWriter output(context.dataDir, "meta", params.in_place);
  core::Report report;
  report.tool = "meta";
  for (const auto& path : *files) {
    // skipUnlessRegular gets the report and returns true for paths that must not be opened.
    if (skipUnlessRegular(path, report)) continue;
    std::string extension = lowerExtension(path);
    // A file with no extension gets the note "no metadata support for " with nothing after it.
    if (std::find(kPackageExtensions.begin(), kPackageExtensions.end(), extension) == kPackageExtensions.end()) {
      report.addSkipped(path, "no metadata support for " + extension);
      continue;
    }
    cleanPackage(params, path, claims, output, report);
  }
  output.finish(report);
  return report;
}

}  // namespace corvalith::batch
