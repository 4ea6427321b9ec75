/*
 * Stamps a Word package by editing its XML parts as text. The whole zip is read into a map from
 * name to content, and parts are changed with string searches and RE2 patterns. The map is then
 * written back as a new archive, checked, and handed to the InPlaceWriter at the path stampOutPath
 * chooses. rewriteDOCX first tries to add a watermark to the headers the document already
 * references. Otherwise it adds header1.xml and/or footer1.xml with new relationship ids,
 * content-type overrides and references in every section-properties start tag, and can set the
 * first page number. The relationships and content-types parts are completed first, because every
 * insertion is placed before their closing root tag.
 */
#include "internal/batch/tools/stamp_docx.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "internal/batch/routines.h"
#include "internal/batch/tools/word_markup.h"
#include "internal/formats/package_check.h"
#include "internal/formats/zip.h"

namespace corvalith::batch {

namespace {

// Part names, plus the relationship and content types that the rewrite both looks for and writes.
constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kDocumentRelationshipsPart = "word/_rels/document.xml.rels";
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kHeaderRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
constexpr std::string_view kFooterRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
constexpr std::string_view kHeaderContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
constexpr std::string_view kFooterContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
// Placed at the start of a relationships or content-types part that is built from nothing.
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The insertion goes before the first occurrence of the marker. Without the marker the text comes
// back unchanged and nothing is inserted, which is why the complete* functions below make sure the
// closing tags exist.
std::string insertBefore(std::string_view text, std::string_view marker, std::string_view insertion) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out += insertion;
  out += text.substr(at);
  return out;
}

// Decimal digits without leading zeros, compared and incremented as text so that no id,
// however long, overflows.
std::string stripZeros(std::string_view digits) {
  // Leading zeros go and an all-zero or empty string gives "0", e.g. "007" → "7" and "000" → "0".
  size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

bool lessNumber(const std::string& a, const std::string& b) {
  // With leading zeros gone, a shorter string is the smaller number, and equal lengths compare as
  // text, e.g. "99" < "100" and "120" < "121".
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Adds from the last digit leftwards and puts any carry left over in front. Example, plus("99",
// 2): 9+2=11 gives "91" with carry 1, then 9+1=10 gives "01" with carry 1, so the result is "101".
std::string plus(std::string number, int amount) {
  int carry = amount;
  for (size_t i = number.size(); i-- > 0 && carry > 0;) {
    int digit = number[i] - '0' + carry;
    number[i] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  if (carry > 0) number.insert(0, std::to_string(carry));
  return number;
}

// Completes a part whose root element `root` lacks its closing tag: a self-closing root
// is opened, anything else gets the closing tag at its end.
std::string completeRoot(std::string_view text, const RE2& selfClosingRoot, std::string_view closing) {
  // A part that already contains the closing tag anywhere is returned unchanged.
  if (text.find(closing) != std::string_view::npos) return std::string(text);
  std::string out(text);
  re2::StringPiece match;
  // For a self-closing root such as <Types .../>, the match's final "/>" becomes ">" plus the
  // closing tag, giving an empty element that insertions can target.
  if (selfClosingRoot.Match(out, 0, out.size(), RE2::UNANCHORED, &match, 1)) {
    size_t end = static_cast<size_t>(match.data() - out.data()) + match.size();
    out.replace(end - 2, 2, ">" + std::string(closing));
    return out;
  }
  // A root left open gets the closing tag after any trailing whitespace is removed.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '\t')) {
    out.pop_back();
  }
  return out + std::string(closing);
}

// The outermost section-properties elements in document order: where the opening tag
// ends and where the closing tag starts (the same place for an empty element).
struct SectionBlock {
  // Offset just past the opening tag's '>'; for a self-closing element that is just past its "/>".
  size_t openEnd = 0;
  // Offset of "</w:sectPr>"; it equals openEnd for a self-closing element, whose body is empty.
  size_t close = 0;
  bool selfClosing = false;
};

// Depth counting keeps only outermost elements. A <w:sectPr> nested inside another one, as in a
// tracked change, opens and closes above depth 0 and is never recorded. A closing tag with nothing
// open is ignored, and an element never closed is not returned. The \b stops <w:sectPrChange from
// counting as an opening tag.
std::vector<SectionBlock> sectionBlocks(const std::string& text) {
  static const RE2 tag(R"(<w:sectPr\b[^>]*>|</w:sectPr>)");
  std::vector<SectionBlock> blocks;
  SectionBlock current;
  int depth = 0;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos < text.size() && tag.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    size_t start = static_cast<size_t>(match.data() - text.data());
    pos = start + match.size();
    std::string_view found(match.data(), match.size());
    if (found.starts_with("</")) {
      if (depth > 0 && --depth == 0) {
        current.close = start;
        blocks.push_back(current);
      }
    } else if (found.ends_with("/>")) {
      if (depth == 0) blocks.push_back({pos, pos, true});
    } else if (depth++ == 0) {
      current = {pos, pos, false};
    }
  }
  return blocks;
}

// Every entry is held in memory by name, and any entry that cannot be read fails the whole read.
// If two entries share a name, the later one's content is kept.
core::Result<std::map<std::string, std::string>> readPackage(const std::string& path) {
  auto reader = formats::ZipReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  std::map<std::string, std::string> entries;
  for (const auto& entry : reader->entries()) {
    auto content = formats::readZipEntry(*reader, entry);
    if (!content) return std::unexpected(content.error());
    entries[entry.name] = std::move(*content);
  }
  return entries;
}

// Every entry in byte order of its name, Deflate, with no time or other header data.
core::Result<std::string> writePackage(const std::map<std::string, std::string>& entries) {
  auto writer = formats::ZipWriter::create();
  if (!writer) return std::unexpected(writer.error());
  for (const auto& [name, content] : entries) {
    // An entry that cannot be added fails the write, and no partial archive is returned.
    if (auto status = writer->addNew(name, content); !status) return std::unexpected(status.error());
  }
  return writer->finish();
}

core::Status writeStamped(InPlaceWriter& output, const std::string& path, core::Report& report,
                          const HeaderFooterParams& params, const std::map<std::string, std::string>& entries) {
  // The archive is built and passes checkPackage before an output path is chosen. A package that
  // fails the check therefore creates no folder and takes no numbered name.
  auto bytes = writePackage(entries);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto checked = formats::checkPackage(*bytes); !checked) return checked;
  auto target = stampOutPath(path, params.in_place, params.out_dir);
  if (!target) return std::unexpected(target.error());
  if (auto status = output.write(path, target->string(), *bytes); !status) return status;
  // Only a finished write is reported as done, with the path actually used.
  report.addDone(path, target->string());
  return {};
}

// The value of attribute `name` in one start tag, or empty.
std::string attributeOf(std::string_view tag, std::string_view name) {
  // The attribute matches only after a space and in double quotes, e.g. ("<a Id=\"rId3\"/>", "Id")
  // gives "rId3". A single-quoted value, or a name that only ends another attribute's name, gives
  // empty.
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  size_t end = tag.find('"', at);
  return end == std::string_view::npos ? std::string() : std::string(tag.substr(at, end - at));
}

// The package names of the header parts the document refers to, each once, in order.
std::vector<std::string> referencedHeaders(std::string_view document, std::string_view relationships) {
  static const RE2 reference(R"re((<w:headerReference\b[^>]*>))re");
  static const RE2 relationship(R"re((<Relationship\b[^>]*>))re");
  std::map<std::string, std::string> targets;
  re2::StringPiece input(relationships.data(), relationships.size());
  re2::StringPiece tag;
  // Only header-type relationships are mapped by Id. A target starting with '/' is
  // package-absolute, and any other target is relative to word/, e.g. "header2.xml" →
  // "word/header2.xml".
  while (RE2::FindAndConsume(&input, relationship, &tag)) {
    std::string_view text(tag.data(), tag.size());
    if (attributeOf(text, "Type") != kHeaderRelationshipType) continue;
    std::string target = attributeOf(text, "Target");
    if (target.empty()) continue;
    targets[attributeOf(text, "Id")] = target.starts_with('/') ? target.substr(1) : "word/" + target;
  }
  std::vector<std::string> parts;
  input = re2::StringPiece(document.data(), document.size());
  // A reference whose r:id has no header relationship is passed over, and a part referenced by
  // several sections is listed once.
  while (RE2::FindAndConsume(&input, reference, &tag)) {
    auto found = targets.find(attributeOf(std::string_view(tag.data(), tag.size()), "r:id"));
    if (found == targets.end()) continue;
    if (std::find(parts.begin(), parts.end(), found->second) == parts.end()) parts.push_back(found->second);
  }
  return parts;
}

// The paragraphs of a header part we built, without its root element.
std::string_view headerBody(std::string_view markup) {
  // Takes the text between the first <w:hdr start tag's '>' and the last "</w:hdr>". A missing or
  // self-closing root gives empty.
  size_t open = markup.find("<w:hdr");
  size_t start = open == std::string_view::npos ? std::string_view::npos : markup.find('>', open);
  size_t end = markup.rfind("</w:hdr>");
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
  return markup.substr(start + 1, end - start - 1);
}

// Puts `body` first into an existing header part, declaring the namespaces the watermark
// shape uses where the part does not; nullopt when the part has no root we can read.
std::optional<std::string> prependToHeader(std::string_view part, std::string_view body) {
  static constexpr std::pair<std::string_view, std::string_view> kShapeNamespaces[] = {
      {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
      {"xmlns:v", "urn:schemas-microsoft-com:vml"},
      {"xmlns:o", "urn:schemas-microsoft-com:office:office"},
  };
  size_t open = part.find("<w:hdr");
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = part.find('>', open);
  if (close == std::string_view::npos) return std::nullopt;
  // A self-closing root loses its '/' and gets a closing tag after the body, so <w:hdr/> becomes
  // <w:hdr xmlns:…>body</w:hdr>.
  bool selfClosing = part[close - 1] == '/';
  std::string root(part.substr(open, (selfClosing ? close - 1 : close) - open));
  for (const auto& [prefix, uri] : kShapeNamespaces) {
    // A prefix already declared on the root, whatever its value, is left as it is; only missing
    // ones are added.
    if (root.find(std::string(prefix) + "=") == std::string::npos) {
      root += " " + std::string(prefix) + "=\"" + std::string(uri) + "\"";
    }
  }
  std::string out(part.substr(0, open));
  out += root + ">";
  out += body;
  if (selfClosing) out += "</w:hdr>";
  out += part.substr(close + 1);
  return out;
}

// The relationships part beside a part: "word/header2.xml" → "word/_rels/header2.xml.rels".
std::string relationshipsOf(const std::string& part) {
  // With no slash the folder is empty, so "header.xml" gives "_rels/header.xml.rels".
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  return folder + "_rels/" + part.substr(slash + 1) + ".rels";
}

// A watermark added to the headers a document already has: their text stays visible and
// every page that showed a header shows the watermark too. False when there are none (or
// none we can read), so the caller gives the document a header of its own.
bool watermarkExistingHeaders(std::map<std::string, std::string>& entries, const HeaderPart& watermark,
                              std::string& contentTypes) {
  // A part that is referenced but absent from the package, or whose root cannot be read, is
  // skipped without failing.
  auto parts = referencedHeaders(entries[std::string(kDocumentPart)], entries[std::string(kDocumentRelationshipsPart)]);
  std::string_view body = headerBody(watermark.markup);
  // A built header with no readable body stops here, before any part is changed.
  if (body.empty()) return false;
  bool added = false;
  for (const auto& part : parts) {
    auto found = entries.find(part);
    if (found == entries.end()) continue;
    auto changed = prependToHeader(found->second, body);
    if (!changed) continue;
    found->second = std::move(*changed);
    added = true;
    // A text watermark needs no relationship, so this header's relationships part is left alone.
    if (watermark.mediaName.empty()) continue;
    // The picture's relationship, in the header's own relationships part.
    std::string relsName = relationshipsOf(part);
    // The header's relationships part is created when it is absent, or completed, so the insertion
    // below has a closing tag to go before.
    std::string rels = completeRelationships(entries[relsName]);
    std::string_view theirs = watermark.relationships;
    // Only the built header's first <Relationship …/> element is copied, up to and including its
    // "/>".
    size_t start = theirs.find("<Relationship ");
    size_t end = start == std::string_view::npos ? start : theirs.find("/>", start);
    if (end != std::string_view::npos) {
      std::string_view ours = theirs.substr(start, end + 2 - start);
      // A header watermarked before already has the picture's relationship.
      if (rels.find("Id=\"" + attributeOf(ours, "Id") + "\"") == std::string::npos) {
        rels = insertBefore(rels, "</Relationships>", ours);
      }
    }
    entries[relsName] = std::move(rels);
  }
  // The picture and its default content type are added once, after the loop, and only when at
  // least one header took the watermark.
  if (added && !watermark.mediaName.empty()) {
    std::string extension = mediaExt(watermark.mediaName);
    entries["word/media/" + watermark.mediaName] = watermark.mediaBytes;
    contentTypes = appendContentTypeDefault(contentTypes, extension, imageContentType(extension));
  }
  return added;
}

}  // namespace

// Scans every Id="rIdN", compares the numbers as text so that no length overflows, and returns the
// two ids after the largest. Example: rId1, rId7, rId12 → rId13 and rId14. A part with no such ids
// gives rId1 and rId2, and "rId007" counts as 7.
std::pair<std::string, std::string> nextRelIDs(std::string_view relationships) {
  static const RE2 idPattern(R"re(Id="(rId\d+)")re");
  re2::StringPiece input(relationships.data(), relationships.size());
  re2::StringPiece id;
  std::string largest = "0";
  while (RE2::FindAndConsume(&input, idPattern, &id)) {
    std::string number = stripZeros(std::string_view(id.data() + 3, id.size() - 3));
    if (lessNumber(largest, number)) largest = number;
  }
  return {"rId" + plus(largest, 1), "rId" + plus(largest, 2)};
}

std::string appendRel(std::string_view relationships, std::string_view id, std::string_view type,
                      std::string_view target) {
  // The values go into the attributes exactly as they are passed in.
  std::string element = "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(type) + "\" Target=\"" +
                        std::string(target) + "\"/>";
  return insertBefore(relationships, "</Relationships>", element);
}

std::string appendOverride(std::string_view contentTypes, std::string_view partName, std::string_view contentType) {
  // Any occurrence of the part name anywhere in the part counts as present, so a second call for
  // the same part adds nothing.
  if (contentTypes.find(partName) != std::string_view::npos) return std::string(contentTypes);
  std::string element =
      "<Override PartName=\"" + std::string(partName) + "\" ContentType=\"" + std::string(contentType) + "\"/>";
  return insertBefore(contentTypes, "</Types>", element);
}

std::string appendContentTypeDefault(std::string_view contentTypes, std::string_view extension,
                                     std::string_view contentType) {
  // A leading dot is dropped, so ".png" and "png" both look for Extension="png". The search is
  // case-sensitive, so "PNG" is a different extension.
  if (extension.starts_with('.')) extension.remove_prefix(1);
  if (contentTypes.find("Extension=\"" + std::string(extension) + "\"") != std::string_view::npos) {
    return std::string(contentTypes);
  }
  std::string element =
      "<Default Extension=\"" + std::string(extension) + "\" ContentType=\"" + std::string(contentType) + "\"/>";
  return insertBefore(contentTypes, "</Types>", element);
}

std::string imageContentType(std::string_view extension) {
  // After the dot is dropped, the lookup is case-sensitive. An extension outside the table, e.g.
  // "webp" or "PNG", gets application/octet-stream.
  if (extension.starts_with('.')) extension.remove_prefix(1);
  struct Row {
    std::string_view extension, type;
  };
  static constexpr Row rows[] = {
      {"bmp", "image/bmp"},  {"emf", "image/x-emf"}, {"gif", "image/gif"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
      {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"wmf", "image/x-wmf"},
  };
  for (const auto& row : rows) {
    if (row.extension == extension) return std::string(row.type);
  }
  return "application/octet-stream";
}

namespace {

// Every match of oldReferences is first deleted from the whole document. The new references then
// go right after each <w:sectPr> start tag, nested ones included, so every section gets the same
// new set in place of the old.
std::string replaceRefs(std::string_view document, std::string_view references, const RE2& oldReferences) {
  static const RE2 sectionProperties(R"(<w:sectPr\b[^>]*>)");
  std::string text(document);
  RE2::GlobalReplace(&text, oldReferences, "");
  std::string out;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && sectionProperties.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    size_t start = static_cast<size_t>(match.data() - text.data());
    size_t end = start + match.size();
    std::string_view tag(match.data(), match.size());
    out.append(text, pos, start - pos);
    if (tag.ends_with("/>")) {
      // An empty <w:sectPr/> must be opened, or the references would land outside it.
      out.append(tag.substr(0, tag.size() - 2));
      out += ">";
      out += references;
      out += "</w:sectPr>";
    } else {
      out.append(tag);
      out += references;
    }
    pos = end;
  }
  out.append(text, pos);
  return out;
}

}  // namespace

std::string insertRefs(std::string_view document, std::string_view references) {
  // Closing tags go too, in case a reference was written as an element with a body.
  static const RE2 oldReferences(R"(<w:(header|footer)Reference [^>]*>|</w:(header|footer)Reference>)");
  return replaceRefs(document, references, oldReferences);
}

std::string insertHeaderRefs(std::string_view document, std::string_view references) {
  static const RE2 oldReferences(R"(<w:headerReference [^>]*>|</w:headerReference>)");
  return replaceRefs(document, references, oldReferences);
}

// Only the first outermost section gets w:start. In later sections any pgNumType becomes an empty
// element, so numbering continues. In the first section an existing pgNumType is replaced whole,
// so its other attributes go too. Otherwise the new element is inserted before the first element
// that must follow it, or at the end of the body.
std::string setPageStart(std::string_view document, int start) {
  static const RE2 pageNumbering(R"(<w:pgNumType\b[^>]*>)");
  static const RE2 pageNumberingClose(R"(</w:pgNumType>)");
  // The elements that follow the page-number element in section properties.
  static const RE2 follower(
      R"(<w:(cols|formProt|vAlign|noEndnote|titlePg|textDirection|bidi|rtlGutter|docGrid|printerSettings)\b)");
  std::string element = "<w:pgNumType w:start=\"" + std::to_string(start) + "\"/>";
  std::string text(document);
  auto sections = sectionBlocks(text);
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    // A tracked change keeps the former properties in a nested element; leave those be.
    std::string body = text.substr(section.openEnd, section.close - section.openEnd);
    // The tracked-change element and everything after it are split off, kept unchanged and put
    // back after the edits.
    size_t change = body.find("<w:sectPrChange");
    std::string kept = change == std::string::npos ? std::string() : body.substr(change);
    if (change != std::string::npos) body.resize(change);
    if (i == 0) {
      if (RE2::PartialMatch(body, pageNumbering)) {
        RE2::GlobalReplace(&body, pageNumbering, element);
        RE2::GlobalReplace(&body, pageNumberingClose, "");
      } else {
        re2::StringPiece match;
        size_t at = follower.Match(body, 0, body.size(), RE2::UNANCHORED, &match, 1)
                        ? static_cast<size_t>(match.data() - body.data())
                        : body.size();
        body.insert(at, element);
      }
    } else {
      // Later sections go on counting instead of starting again at the same number.
      RE2::GlobalReplace(&body, pageNumbering, "<w:pgNumType/>");
      RE2::GlobalReplace(&body, pageNumberingClose, "");
    }
    body += kept;
    out.append(text, pos, section.openEnd - pos);
    // A self-closing section that gained content is opened: the text copied so far ends with its
    // "/>", so those two characters are cut and the body is wrapped in an explicit element.
    if (section.selfClosing && !body.empty()) {
      out.resize(out.size() - 2);
      out += ">" + body + "</w:sectPr>";
    } else {
      out += body;
    }
    // Jumping to the closing tag means "</w:sectPr>" is copied with the next stretch of text.
    pos = section.close;
  }
  out.append(text, pos);
  return out;
}

std::string completeRelationships(std::string_view relationships) {
  // An absent or empty part becomes a minimal empty relationships document; anything else only
  // gets its closing tag if it lacks one.
  if (relationships.empty()) {
    return std::string(kXmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
  }
  static const RE2 selfClosing(R"(<Relationships\b[^>]*/>)");
  return completeRoot(relationships, selfClosing, "</Relationships>");
}

std::string completeContentTypes(std::string_view contentTypes) {
  // A missing content-types part gets defaults for .rels and .xml and an override for the main
  // document part.
  if (contentTypes.empty()) {
    return std::string(kXmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "</Types>";
  }
  static const RE2 selfClosing(R"(<Types\b[^>]*/>)");
  return completeRoot(contentTypes, selfClosing, "</Types>");
}

core::Status rewriteDOCX(InPlaceWriter& output, const std::string& path, core::Report& report,
                         const WatermarkParams* watermark, const HeaderFooterParams& params) {
  auto package = readPackage(path);
  if (!package) return std::unexpected(package.error());
  auto& entries = *package;
  // Without the main document part, nothing is rewritten.
  if (!entries.contains(std::string(kDocumentPart)))
    return core::fail("not a Word document: word/document.xml is missing");

  // Completed first, because the watermark path and the new-part path both insert before
  // "</Types>".
  std::string contentTypes = completeContentTypes(entries[std::string(kContentTypesPart)]);
  if (watermark) {
    // The document's own headers and footers stay: the watermark joins its headers.
    HeaderPart shape = buildHeader(watermark, params);
    if (watermarkExistingHeaders(entries, shape, contentTypes)) {
      entries[std::string(kContentTypesPart)] = std::move(contentTypes);
      // This path writes at once, adding no relationships, references or header1.xml of its own.
      return writeStamped(output, path, report, params, entries);
    }
  }

  // A watermark always needs a header part, while page numbers go in the footer. The watermark
  // tool's placement has no footer text or numbers, so it adds a header only.
  bool withHeader = watermark != nullptr || !params.header.empty();
  bool withFooter = !params.footer.empty() || params.page_numbers;
  std::string relationships = completeRelationships(entries[std::string(kDocumentRelationshipsPart)]);
  // Both ids come from one scan before either relationship is added, e.g. largest rId7 gives
  // header rId8 and footer rId9. A footer alone still uses the second id.
  auto [headerId, footerId] = nextRelIDs(relationships);
  std::string references;

  if (withHeader) {
    // header1.xml is a fixed name, so any part already stored under it is overwritten. Because the
    // references are replaced, it becomes the default header of every section.
    relationships = appendRel(relationships, headerId, kHeaderRelationshipType, "header1.xml");
    references += "<w:headerReference w:type=\"default\" r:id=\"" + headerId + "\"/>";
    HeaderPart header = buildHeader(watermark, params);
    // A build error fails this file before any new part is stored.
    if (!header.error.empty()) return core::fail(header.error);
    entries["word/header1.xml"] = std::move(header.markup);
    if (!header.mediaName.empty()) {
      std::string extension = mediaExt(header.mediaName);
      entries["word/media/" + header.mediaName] = std::move(header.mediaBytes);
      contentTypes = appendContentTypeDefault(contentTypes, extension, imageContentType(extension));
      // The header's own relationships part, which holds the picture's relationship, is stored
      // only when there is a picture.
      entries["word/_rels/header1.xml.rels"] = std::move(header.relationships);
    }
  }
  if (withFooter) {
    relationships = appendRel(relationships, footerId, kFooterRelationshipType, "footer1.xml");
    references += "<w:footerReference w:type=\"default\" r:id=\"" + footerId + "\"/>";
    entries["word/footer1.xml"] = buildFooter(params);
  }
  if (withHeader) contentTypes = appendOverride(contentTypes, "/word/header1.xml", kHeaderContentType);
  if (withFooter) contentTypes = appendOverride(contentTypes, "/word/footer1.xml", kFooterContentType);

  // A watermark alone leaves the document's footers where they are.
  std::string document = watermark && !withFooter ? insertHeaderRefs(entries[std::string(kDocumentPart)], references)
                                                  : insertRefs(entries[std::string(kDocumentPart)], references);
  // Only a start above 1 changes section numbering; 0 and 1 leave the document's own settings.
  if (params.page_numbers && params.page_number_start > 1) document = setPageStart(document, params.page_number_start);
  // Every edited part is stored back before the package is rebuilt and written.
  entries[std::string(kDocumentPart)] = std::move(document);
  entries[std::string(kDocumentRelationshipsPart)] = std::move(relationships);
  entries[std::string(kContentTypesPart)] = std::move(contentTypes);
  return writeStamped(output, path, report, params, entries);
}

}  // namespace corvalith::batch
