// Small PDF documents built in code for stamping tests, and independent readers for what
// the program writes: `qpdf --check`, `pdftotext -bbox` (words with their boxes on the
// page as shown, y downward) and `pdftoppm` (pixels). Header-only; the test executable
// must link qpdf (the formats module brings it).
#pragma once

#define POINTERHOLDER_TRANSITION 4

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace corvalith::testing {

struct PdfBox {
  double llx = 0, lly = 0, urx = 612, ury = 792;
};

struct PdfPageSpec {
  PdfBox media;
  std::optional<PdfBox> crop;
  int rotate = 0;
  std::string content;  // the page's content stream; /F1 names Helvetica
};

struct PdfOptions {
  // Set, the document is encrypted (AES-256) with these passwords.
  std::optional<std::string> userPassword;
  std::string ownerPassword = "owner";
  bool allowModify = true;
  // Media box, rotation and resources of the first page are put on the page tree's root
  // and inherited by every page.
  bool inherited = false;
};

inline PdfOptions encryptedWith(std::string userPassword, bool allowModify = true) {
  PdfOptions options;
  options.userPassword = std::move(userPassword);
  options.allowModify = allowModify;
  return options;
}

inline PdfOptions inheritedAttributes() {
  PdfOptions options;
  options.inherited = true;
  return options;
}

inline std::string pdfRect(const PdfBox& box) {
  std::ostringstream out;
  out << "[" << box.llx << " " << box.lly << " " << box.urx << " " << box.ury << "]";
  return out.str();
}

// All pages share one indirect resource dictionary, as producers often write it.
inline void writePdf(const std::filesystem::path& path, const std::vector<PdfPageSpec>& pages,
                     const PdfOptions& options = {}) {
  QPDF pdf;
  pdf.emptyPDF();
  auto resources = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"));
  QPDFPageDocumentHelper helper(pdf);
  for (const auto& spec : pages) {
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + pdfRect(spec.media) + " >>");
    if (spec.crop) page.replaceKey("/CropBox", QPDFObjectHandle::parse(pdfRect(*spec.crop)));
    if (spec.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
    page.replaceKey("/Resources", resources);
    if (!spec.content.empty()) page.replaceKey("/Contents", pdf.newStream(spec.content));
    helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  if (options.inherited && !pages.empty()) {
    auto root = pdf.getRoot().getKey("/Pages");
    root.replaceKey("/MediaBox", QPDFObjectHandle::parse(pdfRect(pages[0].media)));
    root.replaceKey("/Resources", resources);
    if (pages[0].rotate != 0) root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(pages[0].rotate));
    for (auto& page : helper.getAllPages()) {
      auto object = page.getObjectHandle();
      object.removeKey("/MediaBox");
      object.removeKey("/Resources");
      object.removeKey("/Rotate");
    }
  }
  std::filesystem::create_directories(path.parent_path());
  QPDFWriter writer(pdf, path.c_str());
  if (options.userPassword) {
    writer.setR6EncryptionParameters(options.userPassword->c_str(), options.ownerPassword.c_str(), true, true, true,
                                     options.allowModify, true, options.allowModify, qpdf_r3p_full, true);
  }
  writer.write();
}

// A US Letter page with "Body" written in its middle.
inline PdfPageSpec letterPage(std::string content = "BT /F1 12 Tf 150 400 Td (Body) Tj ET") {
  PdfPageSpec spec;
  spec.content = std::move(content);
  return spec;
}

struct CommandOutput {
  int status = -1;
  std::string output;  // standard output and standard error together
};

inline std::string quoteArgument(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline CommandOutput runCommand(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  result.status = ::pclose(pipe);
  return result;
}

// `qpdf --check`: status 0 when the file is sound (warnings give 3).
inline CommandOutput qpdfCheck(const std::filesystem::path& path) {
  return runCommand("qpdf --check " + quoteArgument(path.string()));
}

struct PdfWord {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct PdfPageWords {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

namespace detail {

inline double attribute(const std::string& line, const std::string& name) {
  auto at = line.find(name + "=\"");
  if (at == std::string::npos) return 0;
  return std::stod(line.substr(at + name.size() + 2));
}

inline std::string unescapeHtml(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
  }
  return text;
}

}  // namespace detail

// Every page's words as pdftotext finds them, in its reading order.
inline std::vector<PdfPageWords> readPdfWords(const std::filesystem::path& path) {
  auto result = runCommand("pdftotext -cropbox -bbox " + quoteArgument(path.string()) + " -");
  std::vector<PdfPageWords> pages;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<page ") != std::string::npos) {
      pages.push_back({detail::attribute(line, "width"), detail::attribute(line, "height"), {}});
    } else if (auto start = line.find("<word "); start != std::string::npos && !pages.empty()) {
      auto open = line.find('>', start), close = line.find("</word>");
      PdfWord word{detail::unescapeHtml(line.substr(open + 1, close - open - 1)), detail::attribute(line, "xMin"),
                   detail::attribute(line, "yMin"), detail::attribute(line, "xMax"), detail::attribute(line, "yMax")};
      pages.back().words.push_back(std::move(word));
    }
  }
  return pages;
}

// The box around the consecutive words that spell `phrase` (words split at blanks).
inline std::optional<PdfWord> findPhrase(const PdfPageWords& page, const std::string& phrase) {
  std::vector<std::string> tokens;
  std::istringstream split(phrase);
  for (std::string token; split >> token;) tokens.push_back(token);
  for (size_t i = 0; i + tokens.size() <= page.words.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < tokens.size() && same; ++k) same = page.words[i + k].text == tokens[k];
    if (!same) continue;
    PdfWord box = page.words[i];
    box.text = phrase;
    for (size_t k = 1; k < tokens.size(); ++k) {
      const auto& word = page.words[i + k];
      box.xMin = std::min(box.xMin, word.xMin);
      box.yMin = std::min(box.yMin, word.yMin);
      box.xMax = std::max(box.xMax, word.xMax);
      box.yMax = std::max(box.yMax, word.yMax);
    }
    return box;
  }
  return std::nullopt;
}

struct Raster {
  int width = 0, height = 0;
  std::string rgb;  // 3 bytes per pixel, rows top to bottom
  std::array<int, 3> at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
  }
};

// One page rendered at 72 dots per inch, so a pixel is a point of the shown page.
inline Raster renderPage(const std::filesystem::path& path, int page, const std::filesystem::path& scratch) {
  auto stem = scratch / "render";
  runCommand("pdftoppm -r 72 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
             quoteArgument(path.string()) + " " + quoteArgument(stem.string()));
  Raster raster;
  std::FILE* file = std::fopen((stem.string() + ".ppm").c_str(), "rb");
  if (!file) return raster;
  int maxValue = 0;
  if (std::fscanf(file, "P6 %d %d %d", &raster.width, &raster.height, &maxValue) == 3) {
    std::fgetc(file);
    raster.rgb.resize(static_cast<size_t>(raster.width) * raster.height * 3);
    if (std::fread(raster.rgb.data(), 1, raster.rgb.size(), file) != raster.rgb.size()) raster = {};
  }
  std::fclose(file);
  return raster;
}

}  // namespace corvalith::testing
