/*
 * Tests pdfTextPages on a fixture, on inputs that must fail, and on PDFs that pdfOf builds in
 * memory. In those PDFs the catalog is object 1, the page tree 2 and the font 3, and page i is
 * object 4+2i with its content stream at 5+2i. readPages records every page number and text the
 * receiver gets, and can make the receiver stop after a given count. This lets the tests compare
 * what arrives against the limits set.
 */
#include "internal/formats/pdf_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <vector>

#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

std::filesystem::path fixture(const char* name) { return testing::fixturesFolder() / "search" / name; }

TEST(PdfText, TextOfADocument) {
  std::string text;
  auto status = pdfTextPages(fixture("split-runs.pdf"), [&text](int, std::string_view page) {
    text.append(page);
    return true;
  });
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_NE(text.find("quarterly report of Corvalith Holdings"), std::string::npos) << text;
  EXPECT_NE(text.find("Straße & Ünïcode résumé"), std::string::npos) << text;
}

TEST(PdfText, Failures) {
  testing::TempDir dir;
  // An encrypted fixture, bytes that are not a PDF, and an empty file.
  for (auto path : {fixture("encrypted.pdf"), dir.write("not.pdf", "not a pdf at all"), dir.write("empty.pdf", "")}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(pdfTextPages(path, [](int, std::string_view) { return true; }));
  }
}

// A PDF of pages, each drawing its text with a standard font; a page given as raw bytes
// instead is a Flate-compressed content stream of those bytes.
struct PageContent {
  std::string text;
  std::string inflating;  // when set: the page's content, compressed
};

std::string compressed(const std::string& bytes) {
  // compressBound gives the worst-case output size. compress2 then sets size to the real length,
  // and resize trims the rest.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                      bytes.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string pdfOf(const std::vector<PageContent>& pages) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // References the page objects 4, 6, 8 and so on, matching the numbering below.
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    if (pages[i].inflating.empty()) {
      // The text goes into a PDF literal string as it is, so it must not hold unbalanced
      // parentheses or backslashes.
      std::string content = "BT /F1 12 Tf 72 720 Td (" + pages[i].text + ") Tj ET";
      objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    } else {
      std::string content = compressed(pages[i].inflating);
      objects.push_back("<< /Length " + std::to_string(content.size()) + " /Filter /FlateDecode >>\nstream\n" +
                        content + "\nendstream");
    }
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each object's byte offset from the file start, for its xref entry.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Entry 0 heads the free list, so the table and /Size count one more than the objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    // Every xref entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation and "n", with
    // a space before the newline. The 21st byte holds the terminator.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Received {
  std::vector<std::pair<int, std::string>> pages;
};

Received readPages(const std::filesystem::path& file, const PdfLimits& limits, int stopAfter = 0) {
  Received received;
  auto status = pdfTextPages(
      file,
      [&](int page, std::string_view text) {
        received.pages.emplace_back(page, std::string(text));
        // A stopAfter of 0 never stops the reading. With stopAfter 1, the receiver returns false
        // after the first page.
        return stopAfter == 0 || static_cast<int>(received.pages.size()) < stopAfter;
      },
      limits);
  EXPECT_TRUE(status) << status.error().message;
  return received;
}

// Pages come one by one with their numbers; a page whose content inflates past the page
// bound gives no text (and costs no more than the bound), the pages after it still do; the
// receiver can stop the reading.
TEST(PdfTextPages, PageByPageWithinBounds) {
  testing::TempDir dir;
  // Text the page would show if it were read: it must not be.
  std::string filler;
  while (filler.size() < (48u << 20)) filler += "BT /F1 12 Tf 72 720 Td (hidden) Tj ET\n";
  auto file = dir.write("pages.pdf", pdfOf({{"first page text", ""}, {"", filler}, {"third page text", ""}}));
  PdfLimits limits;
  limits.pageContentBytes = 1u << 20;
  auto started = std::chrono::steady_clock::now();
  Received got = readPages(file, limits);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_EQ(got.pages.size(), 3u);
  EXPECT_EQ(got.pages[0].first, 1);
  EXPECT_NE(got.pages[0].second.find("first page text"), std::string::npos);
  // The oversized page still arrives, numbered 2, with empty text, and page 3 is read after it.
  EXPECT_EQ(got.pages[1], (std::pair<int, std::string>{2, ""}));
  EXPECT_NE(got.pages[2].second.find("third page text"), std::string::npos);

  // The file bound ends the reading where it is met.
  limits.pageContentBytes = 64u << 20;
  // Page 1 is read. Page 2's measured 48 MiB fits the 64 MiB page bound but pushes the total past
  // 1 MiB, so the reading stops before it.
  limits.fileContentBytes = 1u << 20;
  EXPECT_EQ(readPages(file, limits).pages.size(), 1u);

  // The receiver's false after the first page ends the reading, and the call still succeeds.
  EXPECT_EQ(readPages(file, {}, 1).pages.size(), 1u);
  EXPECT_FALSE(
      pdfTextPages(testing::fixturesFolder() / "search" / "encrypted.pdf", [](int, std::string_view) { return true; }));
  EXPECT_FALSE(pdfTextPages(dir.write("not.pdf", "not a pdf at all"), [](int, std::string_view) { return true; }));
}

}  // namespace
}  // namespace corvalith::formats
