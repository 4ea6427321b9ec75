// Yellow highlighting, written into a first Word document, over every word that a second
// document does not have in the same place. The main document part is edited as text:
// paragraphs are cut at "</w:p>", runs found by their tags, paragraphs and then words
// compared by longest common subsequence, and only the runs to be marked are rewritten;
// every other byte stays as it was. The old bytes are kept in the undo journal and an undo
// entry "highlight" puts them back.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

// Offsets are byte offsets into word/document.xml; ends point just past the last byte.
struct hlRun {
  size_t start = 0;      // the opening tag
  size_t end = 0;        // just past "</w:r>"
  size_t bodyStart = 0;  // past the opening tag, or past the properties taken into rpr
  size_t bodyEnd = 0;    // the closing "</w:r>"
  std::string rpr;       // the w:rPr element as written, or empty
  std::string text;      // decoded text of the run's w:t elements
  std::vector<std::string> tokens;
  bool pureText = false;  // the body after rpr is nothing but adjoining w:t elements
};

struct hlPara {
  size_t start = 0;  // 0, or the previous paragraph's end
  size_t end = 0;    // just past "</w:p>"
  std::vector<hlRun> runs;
  std::string text;
};

// One flag per token, run by run; an empty list leaves the paragraph untouched.
using ParaMarks = std::vector<std::vector<bool>>;

inline constexpr size_t kMaxHighlightParagraphs = 2000;
inline constexpr size_t kMaxCompareTokens = 1024;

struct DocxParas {
  std::string xml;  // word/document.xml
  std::vector<hlPara> paras;
};

// The main document part of a package held in memory; `name` is the file's base name for
// the message "word/document.xml not found in <name>".
core::Result<DocxParas> docxParasFromBytes(std::string bytes, const std::string& name);
core::Result<DocxParas> readDocxParas(const std::filesystem::path& path);

std::vector<hlPara> parseDocxParas(std::string_view xml);
// The runs and text of one paragraph stretch that begins at `offset`. A run that opens
// inside the previous run's span (a text box in a drawing) is passed over: its text is
// already part of the outer run, and the rewrite never steps backwards.
hlPara parsePara(std::string_view stretch, size_t offset);

// Maximal stretches of ASCII white space (space, \t, \n, \v, \f, \r) and of other bytes.
std::vector<std::string> tokenize(std::string_view text);

// (n + 1) × (m + 1) cells, row by row; cell (i, j) is the length of the longest common
// subsequence of a[i..] and b[j..]. Both lengths must stay below 65535.
std::vector<uint16_t> lcsDPStrings(const std::vector<std::string>& a, const std::vector<std::string>& b);
// One keep flag per element of a: true for those on the walk's common subsequence.
std::vector<bool> lcsKeep(const std::vector<std::string>& a, const std::vector<std::string>& b);

std::vector<ParaMarks> diffParas(const std::vector<hlPara>& first, const std::vector<hlPara>& second);
ParaMarks tokenMarks(const hlPara& first, const hlPara& second);

struct Rebuilt {
  std::string xml;
  size_t highlighted = 0;  // marked tokens, white space included
};
Rebuilt rebuildDocument(std::string_view xml, const std::vector<hlPara>& paras, const std::vector<ParaMarks>& marks);
std::string rebuildPara(std::string_view xml, const hlPara& para, const ParaMarks& marks);
std::string rebuildRun(const hlRun& run, const std::vector<bool>& marks);
std::string withHighlight(std::string_view rpr);

// The whole tool; fails only with "choose two files to compare" when a path is empty.
core::Result<core::Report> highlightDocx(const ToolContext& context, const std::string& first,
                                         const std::string& second);

}  // namespace corvalith::batch
