#include "internal/formats/pdf_text.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

std::string fixtureBytes(const char* name) {
  return testing::readFile(testing::fixturesFolder() / "search" / name);
}

TEST(PdfText, TextOfADocument) {
  auto text = pdfText(fixtureBytes("split-runs.pdf"), 1 << 22);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("quarterly report of Corvalith Holdings"), std::string::npos) << *text;
  EXPECT_NE(text->find("Straße & Ünïcode résumé"), std::string::npos) << *text;
  auto cut = pdfText(fixtureBytes("split-runs.pdf"), 10);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 10u);
}

TEST(PdfText, Failures) {
  EXPECT_FALSE(pdfText(fixtureBytes("encrypted.pdf"), 1 << 22));
  EXPECT_FALSE(pdfText("not a pdf at all", 1 << 22));
  EXPECT_FALSE(pdfText("", 1 << 22));
}

}  // namespace
}  // namespace corvalith::formats
