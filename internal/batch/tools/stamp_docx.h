// The Word side of the stamping tools: a .docx package rewritten with a new header part
// (text or watermark) and/or footer part, related to the main document, registered in
// the content types, and referenced as the only header and footer of every section.
// The package edits are plain text operations on the parts' bytes.
// Thread-safety: pure functions apart from reading and writing the one file.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/batch/in_place.h"
#include "internal/batch/tools/stamp.h"
#include "internal/core/error.h"
#include "internal/core/report.h"

namespace corvalith::batch {

// On success adds the `done` entry itself; the new package is written through `output`,
// which journals a rewrite in place.
core::Status rewriteDOCX(InPlaceWriter& output, const std::string& path, core::Report& report,
                         const WatermarkParams* watermark, const HeaderFooterParams& params);

// Two fresh relationship ids, for the header and the footer: rId(n+1), rId(n+2) where n
// is the largest rIdN in use.
std::pair<std::string, std::string> nextRelIDs(std::string_view relationships);
std::string appendRel(std::string_view relationships, std::string_view id, std::string_view type,
                      std::string_view target);
std::string appendOverride(std::string_view contentTypes, std::string_view partName, std::string_view contentType);
std::string appendContentTypeDefault(std::string_view contentTypes, std::string_view extension,
                                     std::string_view contentType);
// The content type of an image by its extension (".png" or "png").
std::string imageContentType(std::string_view extension);
// Every old header and footer reference removed, then `references` put first into every
// section's properties.
std::string insertRefs(std::string_view document, std::string_view references);
// insertRefs() that replaces only the header references and keeps the footers'.
std::string insertHeaderRefs(std::string_view document, std::string_view references);
// The first section's pages numbered from `start` (its page-number element replaced, or
// one put in its place in the section properties); the page-number elements of later
// sections lose their own start so that numbering runs on through the document.
std::string setPageStart(std::string_view document, int start);

// A relationships part or content-types part that lacks its closing tag (or is missing)
// made whole, so that what is appended to it is read.
std::string completeRelationships(std::string_view relationships);
std::string completeContentTypes(std::string_view contentTypes);

}  // namespace corvalith::batch
