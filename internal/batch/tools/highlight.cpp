/*
 * Highlights in yellow the words of one .docx's main document part that differ from a second
 * .docx. highlightDocx reads the first file's bytes once and parses word/document.xml into
 * paragraphs and runs that keep byte offsets into that XML; the second file is parsed the same
 * way. diffParas aligns whole paragraphs by their text with a longest-common-subsequence table,
 * then compares the tokens of paired changed paragraphs the same way. rebuildDocument splices
 * rebuilt paragraphs into the original XML at those offsets. The new XML replaces the document
 * entry in a package built from the same bytes; the package is checked and then written over the
 * first file.
 */
#include "internal/batch/tools/highlight.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "internal/batch/file_bytes.h"
#include "internal/batch/in_place.h"
#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/core/utf8.h"
#include "internal/formats/package_check.h"
#include "internal/formats/xml_escape.h"
#include "internal/formats/zip.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kParaEnd = "</w:p>";
constexpr std::string_view kRunEnd = "</w:r>";
constexpr std::string_view kTextEnd = "</w:t>";
constexpr std::string_view kPropertiesEnd = "</w:rPr>";
constexpr std::string_view kYellow = "<w:highlight w:val=\"yellow\"/>";
constexpr std::string_view kHighlightOnly = "<w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>";

// Run properties that come after the highlight in the schema's order; the highlight goes
// before the first of them, or before the closing tag.
constexpr std::string_view kAfterHighlight[] = {
    "<w:u ",    "<w:u/>",      "<w:effect ",   "<w:effect/>",   "<w:bdr ",        "<w:bdr/>",  "<w:shd ",
    "<w:shd/>", "<w:fitText ", "<w:fitText/>", "<w:vertAlign ", "<w:vertAlign/>", "<w:rtl ",   "<w:rtl/>",
    "<w:cs ",   "<w:cs/>",     "<w:em ",       "<w:em/>",       "<w:lang ",       "<w:lang/>",
};

// Only the six ASCII white-space bytes count, so bytes of multi-byte UTF-8 characters never match
// and stay inside word tokens.
bool spaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// start stays npos when nothing is found; callers test it to end their loops.
struct Tag {
  size_t start = std::string_view::npos;
  size_t end = 0;  // just past ">"
  bool selfClosing = false;
};

// The next opening tag of exactly `name` at or after `from`: "<name>" or "<name" followed by
// white space, anything but ">", and ">"; or an empty element "<name/>", "<name .../>".
Tag findTag(std::string_view text, std::string_view name, size_t from) {
  // A match must be followed by ">", "/>" or white space, so a search for "<w:r" passes over
  // "<w:rPr>" and one for "<w:t" passes over "<w:tab/>". A match at the very end, or one with no
  // closing ">", ends the search.
  for (size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
    size_t after = at + name.size();
    if (after >= text.size()) break;
    if (text[after] == '>') return {at, after + 1, false};
    if (text.substr(after).starts_with("/>")) return {at, after + 2, true};
    if (!spaceByte(text[after])) continue;
    size_t close = text.find('>', after);
    if (close == std::string_view::npos) break;
    return {at, close + 1, text[close - 1] == '/'};
  }
  return {};
}

// "<w:rPr" then optional white space then "/>", at the very start.
size_t emptyPropertiesLength(std::string_view text) {
  // Returns the length of the whole empty element, e.g. 10 for "<w:rPr" plus two spaces and "/>",
  // or 0 when the text does not start with one.
  constexpr std::string_view open = "<w:rPr";
  if (!text.starts_with(open)) return 0;
  size_t at = open.size();
  while (at < text.size() && spaceByte(text[at])) ++at;
  return text.substr(at).starts_with("/>") ? at + 2 : 0;
}

// to is a position, not a length, and must not lie before from.
std::string_view slice(std::string_view text, size_t from, size_t to) { return text.substr(from, to - from); }

// Each distinct text gets a small number, so the tables compare numbers, not texts.
template <class Texts>
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> intern(const Texts& a, const Texts& b, auto textOf) {
  // Ids are given in order of first sight across a, then b, so equal texts in either list share
  // one id. For example, a = {x, y} and b = {y, z} give {0, 1} and {1, 2}.
  std::unordered_map<std::string_view, uint32_t> ids;
  auto number = [&](const auto& item) {
    return ids.try_emplace(textOf(item), static_cast<uint32_t>(ids.size())).first->second;
  };
  std::vector<uint32_t> left, right;
  left.reserve(a.size());
  right.reserve(b.size());
  for (const auto& item : a) left.push_back(number(item));
  for (const auto& item : b) right.push_back(number(item));
  return {std::move(left), std::move(right)};
}

// Cell (i, j) holds the length of the longest common subsequence of a from i on and b from j on;
// the last row and column stay 0. The table takes (a.size()+1) times (b.size()+1) 16-bit cells.
class LcsTable {
 public:
  LcsTable(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
      : width_(b.size() + 1), cells_((a.size() + 1) * width_, 0) {
    // Rows and columns are filled from the end, so the cells below and to the right are ready. The
    // i-- > 0 form counts down to 0 without wrapping the unsigned index.
    for (size_t i = a.size(); i-- > 0;) {
      for (size_t j = b.size(); j-- > 0;) {
        cells_[i * width_ + j] =
            a[i] == b[j] ? static_cast<uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
  }
  uint16_t at(size_t i, size_t j) const { return cells_[i * width_ + j]; }
  std::vector<uint16_t> take() && { return std::move(cells_); }

 private:
  size_t width_;
  std::vector<uint16_t> cells_;
};

// Walks both lists from the front. Equal items are kept together; otherwise it steps past the b
// item when that keeps a longer common subsequence, and past the a item on ties. For a = {x, y}
// and b = {y}: at(1,0) = 1 is not below at(0,1) = 0, so x is dropped and y kept, giving {false,
// true}.
std::vector<bool> keepFlags(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<bool> keep(a.size(), false);
  if (a.empty() || b.empty()) return keep;
  LcsTable table(a, b);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      keep[i] = true;
      ++i;
      ++j;
    } else if (table.at(i + 1, j) < table.at(i, j + 1)) {
      ++j;
    } else {
      ++i;
    }
  }
  return keep;
}

// Tokens are flattened in run order, so a token's index here matches its place in the per-run
// marks built from it.
std::vector<std::string> paraTokens(const hlPara& para) {
  std::vector<std::string> tokens;
  for (const auto& run : para.runs) tokens.insert(tokens.end(), run.tokens.begin(), run.tokens.end());
  return tokens;
}

ParaMarks allMarked(const hlPara& para) {
  ParaMarks marks;
  marks.reserve(para.runs.size());
  for (const auto& run : para.runs) marks.emplace_back(run.tokens.size(), true);
  return marks;
}

size_t markedCount(const ParaMarks& marks) {
  size_t count = 0;
  for (const auto& run : marks) count += static_cast<size_t>(std::count(run.begin(), run.end(), true));
  return count;
}

bool anyMarked(const std::vector<bool>& marks) { return std::find(marks.begin(), marks.end(), true) != marks.end(); }

// The text from the last "." after the last slash of either kind, lower-cased.
std::string extensionOf(std::string_view path) {
  // "Report.DOCX" gives ".docx"; "dir.v2/report" gives nothing, since its dot lies before the
  // slash.
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return core::asciiLower(path.substr(dot));
}

// The package in `bytes` rebuilt with the entry `name` holding `content`; built from the
// same bytes that go into the backup, so the two always agree.
core::Result<std::string> replaceEntryInBytes(std::string bytes, std::string_view name, std::string_view content) {
  // Every entry is copied in its original order, and only the one named name takes content. Any
  // read or write failure ends the rebuild with that error.
  auto reader = formats::ZipReader::fromBytes(std::move(bytes));
  if (!reader) return std::unexpected(reader.error());
  auto writer = formats::ZipWriter::create();
  if (!writer) return std::unexpected(writer.error());
  for (const auto& entry : reader->entries()) {
    core::Status added;
    if (entry.name == name) {
      added = formats::writeZipEntry(*writer, entry, content);
    } else {
      auto old = formats::readZipEntry(*reader, entry);
      if (!old) return std::unexpected(old.error());
      added = formats::writeZipEntry(*writer, entry, *old);
    }
    if (!added) return std::unexpected(added.error());
  }
  return writer->finish();
}

}  // namespace

// name is used only in the error message. The XML is kept in the result because every offset in
// paras indexes into it.
core::Result<DocxParas> docxParasFromBytes(std::string bytes, const std::string& name) {
  auto reader = formats::ZipReader::fromBytes(std::move(bytes));
  if (!reader) return std::unexpected(reader.error());
  const formats::ZipEntry* entry = reader->find(kDocumentPart);
  if (!entry) return core::fail("word/document.xml not found in " + name);
  auto xml = formats::readZipEntry(*reader, *entry);
  if (!xml) return std::unexpected(xml.error());
  DocxParas out;
  out.xml = std::move(*xml);
  out.paras = parseDocxParas(out.xml);
  return out;
}

core::Result<DocxParas> readDocxParas(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return docxParasFromBytes(std::move(*bytes), path.filename().string());
}

// Each stretch runs from just past the previous "</w:p>" (or the start) through its own "</w:p>",
// so stretches follow each other with no gaps. Text before the first paragraph belongs to the
// first stretch; text after the last "</w:p>" belongs to none.
std::vector<hlPara> parseDocxParas(std::string_view xml) {
  std::vector<hlPara> paras;
  size_t start = 0;
  for (size_t at = xml.find(kParaEnd); at != std::string_view::npos; at = xml.find(kParaEnd, start)) {
    size_t end = at + kParaEnd.size();
    paras.push_back(parsePara(slice(xml, start, end), start));
    start = end;
  }
  return paras;
}

// Positions found inside the stretch are shifted by offset to positions in the whole XML. Each run
// records its full span, the span of its body after the properties, and the properties text.
hlPara parsePara(std::string_view stretch, size_t offset) {
  hlPara para;
  para.start = offset;
  para.end = offset + stretch.size();
  size_t previousEnd = 0;
  for (Tag open = findTag(stretch, "<w:r", 0); open.start != std::string_view::npos;
       open = findTag(stretch, "<w:r", open.end)) {
    // An empty "<w:r/>" has no body, and a run opening inside the previous run belongs to
    // it (a text box in a drawing): taking either would make spans overlap.
    if (open.selfClosing || open.start < previousEnd) continue;
    // The first "</w:r>" after the opening tag ends the run; a run left open ends the parse of
    // this paragraph.
    size_t close = stretch.find(kRunEnd, open.end);
    if (close == std::string_view::npos) break;
    hlRun run;
    run.start = offset + open.start;
    run.end = offset + close + kRunEnd.size();
    run.bodyEnd = offset + close;
    std::string_view body = slice(stretch, open.end, close);
    size_t bodyStart = 0;
    // Properties are taken only when they start the body, either as an empty "<w:rPr/>" or as an
    // element closed by "</w:rPr>". Otherwise rpr stays empty and the body starts at 0.
    if (size_t length = emptyPropertiesLength(body)) {
      bodyStart = length;
    } else if (Tag properties = findTag(body, "<w:rPr", 0); properties.start == 0) {
      size_t propertiesEnd = body.find(kPropertiesEnd, properties.end);
      if (propertiesEnd != std::string_view::npos) bodyStart = propertiesEnd + kPropertiesEnd.size();
    }
    run.rpr = std::string(body.substr(0, bodyStart));
    run.bodyStart = offset + open.end + bodyStart;

    // The text of every text element is gathered, unescaped, whether or not the run turns out
    // pure.
    std::string_view rest = body.substr(bodyStart);
    size_t elements = 0, cursor = 0;
    bool adjoining = true;
    for (Tag text = findTag(rest, "<w:t", 0); text.start != std::string_view::npos;
         text = findTag(rest, "<w:t", cursor)) {
      size_t elementEnd;
      if (text.selfClosing) {
        elementEnd = text.end;  // an empty text element
      } else {
        size_t textClose = rest.find(kTextEnd, text.end);
        if (textClose == std::string_view::npos) break;
        run.text += formats::xmlUnescape(slice(rest, text.end, textClose));
        elementEnd = textClose + kTextEnd.size();
      }
      if (text.start != cursor) adjoining = false;
      cursor = elementEnd;
      ++elements;
    }
    // A run is pure text only when its body after the properties is one or more text elements back
    // to back with nothing else. "<w:t>a</w:t><w:t>b</w:t>" is pure; "<w:tab/><w:t>a</w:t>" is
    // not, since its first text element does not start at 0. Only pure runs are split by
    // rebuildRun.
    run.pureText = elements > 0 && adjoining && cursor == rest.size();
    run.tokens = tokenize(run.text);
    para.text += run.text;
    previousEnd = close + kRunEnd.size();
    para.runs.push_back(std::move(run));
  }
  return para;
}

// Splits the text into alternating maximal stretches of white space and of other bytes: "a  b"
// gives "a", "  ", "b". The tokens join back to the exact text, which rebuildRun relies on when it
// writes a run back.
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < text.size()) {
    bool space = spaceByte(text[start]);
    size_t end = start + 1;
    while (end < text.size() && spaceByte(text[end]) == space) ++end;
    tokens.emplace_back(slice(text, start, end));
    start = end;
  }
  return tokens;
}

// Returns the whole table, flattened row by row, with b.size()+1 cells per row.
std::vector<uint16_t> lcsDPStrings(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto [left, right] = intern(a, b, [](const std::string& text) { return std::string_view(text); });
  return LcsTable(left, right).take();
}

std::vector<bool> lcsKeep(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto [left, right] = intern(a, b, [](const std::string& text) { return std::string_view(text); });
  return keepFlags(left, right);
}

// A token of first is marked when it falls outside the longest common subsequence with second's
// tokens. A paragraph with no tokens gives no marks at all. Past kMaxCompareTokens on either side,
// the whole paragraph is marked instead of building the table.
ParaMarks tokenMarks(const hlPara& first, const hlPara& second) {
  std::vector<std::string> mine = paraTokens(first);
  if (mine.empty()) return {};
  std::vector<std::string> theirs = paraTokens(second);
  if (mine.size() > kMaxCompareTokens || theirs.size() > kMaxCompareTokens) return allMarked(first);
  std::vector<bool> keep = lcsKeep(mine, theirs);
  ParaMarks marks;
  size_t index = 0;
  for (const auto& run : first.runs) {
    std::vector<bool> flags;
    for (size_t t = 0; t < run.tokens.size(); ++t) flags.push_back(!keep[index++]);
    marks.push_back(std::move(flags));
  }
  return marks;
}

// Marks exist for first's paragraphs only, since only the first file is rewritten. Paragraphs
// match only when their whole texts are equal. With no paragraphs in second, every paragraph of
// first is marked whole.
std::vector<ParaMarks> diffParas(const std::vector<hlPara>& first, const std::vector<hlPara>& second) {
  const size_t n = first.size(), m = second.size();
  std::vector<ParaMarks> marks(n);
  if (m == 0) {
    for (size_t k = 0; k < n; ++k) marks[k] = allMarked(first[k]);
    return marks;
  }
  if (n == 0) return marks;
  auto [a, b] = intern(first, second, [](const hlPara& para) { return std::string_view(para.text); });
  LcsTable table(a, b);

  size_t k = 0, c = 0;
  while (k < n || c < m) {
    // Paragraphs with identical text pass without marks.
    if (k < n && c < m && a[k] == b[c]) {
      ++k;
      ++c;
      continue;
    }
    // Gathers a block of differences until the two sides meet on equal texts again, stepping by
    // the same table rule as keepFlags. Paragraphs found only in first go to removed; those found
    // only in second go to added.
    std::vector<size_t> removed, added;
    size_t l = c;
    while (k < n && l < m && a[k] != b[l]) {
      if (table.at(k + 1, l) < table.at(k, l + 1)) {
        added.push_back(l++);
      } else {
        removed.push_back(k++);
      }
    }
    c = l;
    // When one side runs out, every paragraph left on the other side joins the block.
    if (c >= m) {
      while (k < n) removed.push_back(k++);
    }
    if (k >= n) {
      while (c < m) added.push_back(c++);
    }
    // Removed and added paragraphs are paired in order and compared word by word. Extra removed
    // paragraphs are marked whole; extra added ones leave no trace. For example, with removed {3,
    // 4} and added {5}, paragraph 3 is compared with 5 and paragraph 4 is marked whole.
    size_t pairs = std::min(removed.size(), added.size());
    for (size_t p = 0; p < pairs; ++p) marks[removed[p]] = tokenMarks(first[removed[p]], second[added[p]]);
    for (size_t p = pairs; p < removed.size(); ++p) marks[removed[p]] = allMarked(first[removed[p]]);
  }
  return marks;
}

// Empty properties, and an empty "<w:rPr/>", become a properties element holding only the
// highlight. Properties that already hold any highlight are kept as they are. Otherwise the
// highlight goes before the earliest later-ordered property or before "</w:rPr>"; with bold then
// underline, it lands just before "<w:u ".
std::string withHighlight(std::string_view rpr) {
  if (rpr.empty()) return std::string(kHighlightOnly);
  if (rpr.find("w:highlight") != std::string_view::npos) return std::string(rpr);
  if (emptyPropertiesLength(rpr) > 0) return std::string(kHighlightOnly);
  size_t at = rpr.find(kPropertiesEnd);
  for (std::string_view name : kAfterHighlight) at = std::min(at, rpr.find(name));
  if (at == std::string_view::npos) return std::string(rpr);
  std::string out(rpr.substr(0, at));
  out += kYellow;
  out += rpr.substr(at);
  return out;
}

// Writes one new run per stretch of tokens with the same mark, each with the run's own properties,
// highlighted when marked; tokens past the end of marks count as unmarked. Tokens {a, space, b}
// with marks {false, false, true} give a plain run "a " and a highlighted run "b". The highlighted
// properties are worked out once, on first need.
std::string rebuildRun(const hlRun& run, const std::vector<bool>& marks) {
  std::string out;
  std::string highlighted;
  size_t t = 0;
  while (t < run.tokens.size()) {
    bool marked = t < marks.size() && marks[t];
    std::string text;
    for (; t < run.tokens.size() && (t < marks.size() && marks[t]) == marked; ++t) text += run.tokens[t];
    out += "<w:r>";
    if (marked) {
      if (highlighted.empty()) highlighted = withHighlight(run.rpr);
      out += highlighted;
    } else {
      out += run.rpr;
    }
    // xml:space="preserve" keeps the leading and trailing spaces of each split piece.
    out += "<w:t xml:space=\"preserve\">";
    out += formats::xmlTextEscape(text);
    out += "</w:t></w:r>";
  }
  return out;
}

// Bytes between runs are copied unchanged, and unmarked runs are copied whole. Marked pure-text
// runs are split. Any other marked run is highlighted whole: a plain "<w:r>" opening, the
// highlighted properties, then its original body.
std::string rebuildPara(std::string_view xml, const hlPara& para, const ParaMarks& marks) {
  std::string out;
  size_t cursor = para.start;
  for (size_t r = 0; r < para.runs.size(); ++r) {
    const hlRun& run = para.runs[r];
    out += slice(xml, cursor, run.start);
    // Stands in for runs that have no mark row, as when tokenMarks returned none.
    static const std::vector<bool> kNone;
    const std::vector<bool>& flags = r < marks.size() ? marks[r] : kNone;
    if (!anyMarked(flags)) {
      out += slice(xml, run.start, run.end);
    } else if (run.pureText) {
      out += rebuildRun(run, flags);
    } else {
      out += "<w:r>";
      out += withHighlight(run.rpr);
      out += slice(xml, run.bodyStart, run.bodyEnd);
      out += kRunEnd;
    }
    cursor = run.end;
  }
  out += slice(xml, cursor, para.end);
  return out;
}

Rebuilt rebuildDocument(std::string_view xml, const std::vector<hlPara>& paras, const std::vector<ParaMarks>& marks) {
  // Paragraph stretches follow each other without gaps, so the new text is assembled front
  // to back: unchanged stretches copied, marked paragraphs rebuilt.
  Rebuilt out;
  // Leaves room for an eighth more than the source, for the added tags.
  out.xml.reserve(xml.size() + xml.size() / 8);
  size_t cursor = 0;
  for (size_t p = 0; p < paras.size() && p < marks.size(); ++p) {
    // Counts marked tokens, white-space tokens included. A paragraph with none is left to the
    // plain copy between rebuilt paragraphs.
    size_t count = markedCount(marks[p]);
    if (count == 0) continue;
    out.xml += slice(xml, cursor, paras[p].start);
    out.xml += rebuildPara(xml, paras[p], marks[p]);
    out.highlighted += count;
    cursor = paras[p].end;
  }
  // Copies the tail after the last rebuilt paragraph, including anything after the last "</w:p>".
  out.xml += xml.substr(cursor);
  return out;
}

core::Result<core::Report> highlightDocx(const ToolContext& context, const std::string& first,
                                         const std::string& second) {
  // Only missing names fail the call; every later problem is recorded in the report, which is
  // still returned.
  if (first.empty() || second.empty()) return core::fail("choose two files to compare");
  core::Report report;
  report.tool = "highlight";
  // Extensions are compared lower-cased, so .DOCX is accepted too.
  if (extensionOf(first) != ".docx" || extensionOf(second) != ".docx") {
    report.addSkipped(first, "highlighting supports .docx files only");
    return report;
  }

  // The first file is read once: its document part, the rebuilt package and the backup
  // all come from the same bytes.
  auto original = readFileBytes(first);
  if (!original) {
    report.addFailed(first, original.error().message);
    return report;
  }
  // The bytes are passed by copy, so original stays whole for the rebuilt package.
  auto mine = docxParasFromBytes(*original, fs::path(first).filename().string());
  if (!mine) {
    report.addFailed(first, mine.error().message);
    return report;
  }
  auto theirs = readDocxParas(second);
  if (!theirs) {
    report.addFailed(second, theirs.error().message);
    return report;
  }
  // This limit bounds the size of the paragraph table built in diffParas.
  if (mine->paras.size() > kMaxHighlightParagraphs || theirs->paras.size() > kMaxHighlightParagraphs) {
    report.addSkipped(
        first, "document too long for highlighting (over " + std::to_string(kMaxHighlightParagraphs) + " paragraphs)");
    return report;
  }

  auto marks = diffParas(mine->paras, theirs->paras);
  Rebuilt rebuilt = rebuildDocument(mine->xml, mine->paras, marks);
  // With nothing marked, the file is left untouched and reported as skipped.
  if (rebuilt.highlighted == 0) {
    report.addSkipped(first, "no differences to highlight");
    return report;
  }

  auto package = replaceEntryInBytes(*original, kDocumentPart, rebuilt.xml);
  if (package) {
    // The rebuilt package is checked before anything is written, and a failed check is reported
    // like a failed rebuild.
    if (auto checked = formats::checkPackage(*package); !checked) package = std::unexpected(checked.error());
  }
  if (!package) {
    report.addFailed(first, package.error().message);
    return report;
  }
  InPlaceWriter writer(context.dataDir, "highlight", true);
  if (auto written = writer.write(first, first, *package); !written) {
    report.addFailed(first, written.error().message);
    return report;
  }
  // finish runs only after a successful write, before the done entry with the count is added.
  writer.finish(report);
  report.addDone(first, first, std::to_string(rebuilt.highlighted) + " word(s) highlighted");
  return report;
}

}  // namespace corvalith::batch
