#include "internal/core/json_text.h"

#include <gtest/gtest.h>

#include "internal/core/utf8.h"

namespace corvalith::core {
namespace {

TEST(JsonText, EveryByteStringRoundTripsThroughValidUtf8) {
  const std::string cases[] = {
      "plain.txt",
      "caf\xe9.txt",                   // Latin-1 name
      "\xff\xfe\x80",                  // bytes no UTF-8 character starts with
      "half \xe4\xb8",                 // a character cut short
      "\xed\xa0\x80",                  // an encoded surrogate
      "\xc0\xaf",                      // an overlong slash
      "\xef\x9e\x80 \xef\x9f\xbf",     // genuine U+F780 and U+F7FF: look like the escape
      "\xef\x9e\x80\xe9",              // the same next to a real invalid byte
      std::string("nul\0inside", 10),  // JSON carries NUL as \u0000
      "中文 ✓",
  };
  for (const std::string& bytes : cases) {
    std::string escaped = escapeBytes(bytes);
    EXPECT_TRUE(validUtf8(escaped)) << escaped;
    EXPECT_EQ(unescapeBytes(escaped), bytes);

    Json value = Json::object();
    value["path"] = bytes;
    value[bytes] = Json::array({bytes});
    std::string text = dumpJson(value);
    auto back = parseJson(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ((*back)["path"].get<std::string>(), bytes);
    EXPECT_EQ((*back)[bytes].at(0).get<std::string>(), bytes);
  }
  EXPECT_EQ(escapeBytes("caf\xe9"), "caf\xef\x9f\xa9");  // U+F7E9 stands for byte 0xE9
  EXPECT_EQ(escapeBytes("plain ✓"), "plain ✓");
}

TEST(JsonText, NestingPastTheLimitIsAnErrorNotACrash) {
  auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
  };
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth, '[', ']')));
  for (int depth : {kMaxJsonDepth + 1, 65000, 1000000}) {
    auto deep = parseJson(nested(depth, '[', ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, kJsonTooDeep);
    EXPECT_EQ(deep.error().message, "JSON nested deeper than 256 levels");
  }
  // Unclosed, and objects: the depth is measured as the text opens them.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parseJson(objects));
  // Brackets inside strings do not count.
  std::string inString = "[\"" + std::string(100000, '[') + "\\\"]\"]";
  auto flat = parseJson(inString);
  ASSERT_TRUE(flat) << flat.error().message;
  EXPECT_EQ((*flat)[0].get<std::string>().size(), 100002u);
  EXPECT_TRUE(parseJson("[1,").error().message.starts_with("[json.exception.parse_error"));
}

}  // namespace
}  // namespace corvalith::core
