#include "internal/formats/charset_detect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/formats/charset.h"
#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Samples written by iconv (tests/fixtures/charsets/make-fixtures): each names the charset
// the detector must choose, and decoding with that choice gives back the original text.
TEST(CharsetDetect, NamesTheCharsetOfRealSamples) {
  const struct {
    const char* file;
    const char* charset;
  } cases[] = {
      {"ISO-8859-1", "ISO-8859-1"},
      {"ISO-8859-1.de", "ISO-8859-1"},
      {"windows-1252", "windows-1252"},
      {"windows-1251", "windows-1251"},
      {"KOI8-R", "KOI8-R"},
      {"ISO-8859-5", "ISO-8859-5"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"windows-1250", "windows-1250"},
      {"ISO-8859-7", "ISO-8859-7"},
      {"Shift_JIS", "Shift_JIS"},
      {"EUC-KR", "EUC-KR"},
      {"Big5", "Big5"},
      {"GB18030", "GB18030"},
      {"short-latin1", "windows-1252"},
  };
  const auto folder = testing::fixturesFolder() / "charsets";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = slurp(folder / (std::string(c.file) + ".txt"));
    ASSERT_FALSE(bytes.empty());
    std::string charset = detectLegacyCharset(bytes);
    EXPECT_EQ(charset, c.charset);
    auto text = decodeCharset(charset, bytes, OnInvalid::Fail);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, slurp(folder / (std::string(c.file) + ".utf8")));
  }
}

TEST(CharsetDetect, ChineseStaysGb18030AndBinaryIsNotText) {
  // Short Chinese text without statistics behind it keeps the GB18030 family.
  EXPECT_EQ(detectLegacyCharset("\xD6\xD0\xCE\xC4"), "GB18030");
  EXPECT_EQ(detectLegacyCharset("\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7"), "GB18030");
  // Accented Latin letters pair with ASCII bytes, which everyday Chinese never does.
  const std::string latin = "Caf\xE9 cr\xE8me br\xFBl\xE9\x65";
  EXPECT_EQ(decodeCharset(detectLegacyCharset(latin), latin).value(), "Café crème brûlée");
  EXPECT_EQ(detectLegacyCharset(std::string("ab\0\xE9", 4)), "");
  EXPECT_EQ(detectLegacyCharset("\x01\x02\x03\x04\x05\xE9\x06\x07"), "");
  EXPECT_EQ(detectLegacyCharset(""), "");
}

}  // namespace
}  // namespace corvalith::formats
