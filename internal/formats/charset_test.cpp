/*
 * Checks the charset conversions against fixed byte strings. The tests cover round trips for each
 * supported charset, a byte-order mark kept as a character, U+FFFD replacement versus failure with
 * its offset, unmappable characters under both policies, and unknown names. For StreamConverter,
 * they check that cutting the input at every position gives the same result, and that each failure
 * reports its stage and an offset counted over all pieces.
 */
#include "internal/formats/charset.h"

#include <gtest/gtest.h>

namespace corvalith::formats {
namespace {

struct RoundTrip {
  const char* charset;
  std::string text;   // UTF-8
  std::string bytes;  // in the charset
};

TEST(Charset, DecodesAndEncodesEachCharset) {
  // The lower-case "gb18030" checks that names match without regard to case. Its emoji uses the
  // four-byte form, which GBK cannot hold.
  const RoundTrip cases[] = {
      {"GB18030", "中文 ok", "\xD6\xD0\xCE\xC4 ok"},
      {"gb18030", "😀", "\x94\x39\xFC\x36"},  // four-byte form, outside GBK
      {"GBK", "中文", "\xD6\xD0\xCE\xC4"},
      {"ISO-8859-1", "café", "caf\xE9"},
      {"UTF-16LE", "A中", std::string("A\0\x2D\x4E", 4)},
      {"UTF-16BE", "A😀", std::string("\0A\xD8\x3D\xDE\x00", 6)},
      {"UTF-8", "é", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    auto decoded = decodeCharset(c.charset, c.bytes, OnInvalid::Fail);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, c.text);
    // encodeCharset defaults to OnInvalid::Fail, so each round trip must succeed without any
    // substitution.
    auto encoded = encodeCharset(c.charset, c.text);
    ASSERT_TRUE(encoded) << encoded.error().message;
    EXPECT_EQ(*encoded, c.bytes);
  }
}

TEST(Charset, ByteOrderMarkOfNamedUtf16IsACharacter) {
  auto decoded = decodeCharset("UTF-16LE", std::string("\xFF\xFE"
                                                       "A\0",
                                                       4));
  ASSERT_TRUE(decoded);
  // The little-endian mark FF FE is decoded as U+FEFF, whose UTF-8 form is EF BB BF, and is not
  // stripped.
  EXPECT_EQ(*decoded,
            "\xEF\xBB\xBF"
            "A");
}

TEST(Charset, InvalidInputIsReplacedOrRejected) {
  // 0x80 and 0xFF are never valid in GB18030; a lead byte before "!" is an incomplete pair.
  const std::string bytes =
      "a\x80"
      "b\xD6!";
  auto replaced = decodeCharset("GB18030", bytes, OnInvalid::Replace);
  ASSERT_TRUE(replaced);
  // 0xD6 followed by "!" yields one U+FFFD, and the "!" is kept as its own character.
  EXPECT_EQ(*replaced, "a\uFFFDb\uFFFD!");
  auto rejected = decodeCharset("GB18030", bytes, OnInvalid::Fail);
  ASSERT_FALSE(rejected);
  // The first bad byte, 0x80, sits at index 1.
  EXPECT_NE(rejected.error().message.find("offset 1"), std::string::npos) << rejected.error().message;

  auto utf8 = decodeCharset("utf-8", "x\xFFy", OnInvalid::Replace);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*utf8, "x\uFFFDy");
  EXPECT_FALSE(decodeCharset("utf-8", "x\xFFy", OnInvalid::Fail));

  // A trailing odd byte of UTF-16 is malformed input.
  auto odd = decodeCharset("UTF-16LE", std::string("A\0B", 3), OnInvalid::Replace);
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, "A\uFFFD");
}

TEST(Charset, UnmappableCharacterFailsWithTheEncoderMessage) {
  for (const char* charset : {"ISO-8859-1", "GBK"}) {
    SCOPED_TRACE(charset);
    // The emoji has no mapping in either ISO-8859-1 or GBK.
    auto encoded = encodeCharset(charset, "ok 😀");
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message, kUnmappableMessage);
  }
  auto substituted = encodeCharset("ISO-8859-1", "a中b", OnInvalid::Replace);
  ASSERT_TRUE(substituted);
  // Only the length and the surrounding bytes are checked; the substitute byte's value is left to
  // the charset.
  EXPECT_EQ(substituted->size(), 3u);
  EXPECT_EQ((*substituted)[0], 'a');
  EXPECT_EQ((*substituted)[2], 'b');
}

TEST(Charset, UnknownNameIsAnError) {
  EXPECT_FALSE(charsetKnown("no-such-charset"));
  EXPECT_TRUE(charsetKnown("gb18030"));
  EXPECT_TRUE(charsetKnown("windows-1252"));  // a name several tables share
  // The bytes 0x93, 0x80 and 0x94 decode to a left quotation mark, the euro sign and a right
  // quotation mark.
  EXPECT_EQ(decodeCharset("windows-1252", "\x93\x80\x94").value(), "\u201C\u20AC\u201D");
  auto decoded = decodeCharset("no-such-charset", "x");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "unknown charset no-such-charset");
}

// Converted in pieces cut at every possible place, the result is what the whole text gives:
// characters split between pieces are carried over, in both directions.
TEST(StreamConverter, PiecesCutAnywhereGiveTheWholeConversion) {
  struct Case {
    const char* from;
    const char* to;
    std::string in, out;
  };
  // Each case includes a multi-byte character, so some cut falls inside one. The UTF-16BE case
  // splits a surrogate pair.
  const Case cases[] = {
      {"GB18030", "UTF-8", "\xD6\xD0\x94\x39\xFC\x36 ok", "中😀 ok"},
      {"UTF-8", "UTF-16LE", "A😀é", std::string("A\0\x3D\xD8\x00\xDE\xE9\0", 8)},
      {"UTF-16BE", "GB18030", std::string("\xD8\x3D\xDE\x00\x4E\x2D", 6), "\x94\x39\xFC\x36\xD6\xD0"},
      {"ISO-8859-1", "UTF-8", "caf\xE9", "café"},
  };
  for (const auto& c : cases) {
    // Cuts run from 0 to the full size, so an empty first piece and an empty final piece are both
    // tested.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(std::string(c.from) + " cut at " + std::to_string(cut));
      auto converter = StreamConverter::open(c.from, c.to);
      ASSERT_TRUE(converter);
      std::string out;
      ASSERT_TRUE(converter->convert(std::string_view(c.in).substr(0, cut), false, out));
      ASSERT_TRUE(converter->convert(std::string_view(c.in).substr(cut), true, out));
      EXPECT_EQ(out, c.out);
    }
  }
}

// Nothing is replaced: bad input fails at its offset counted over all pieces, a character
// the target lacks fails as an encode error, a character left unfinished fails at the end.
TEST(StreamConverter, BadInputFailsWithItsStageAndOffset) {
  using Stage = StreamConverter::Stage;
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> pieces;
    Stage stage;
    std::string message;
  };
  // Each message names ICU's spelling of the source charset. "ok\xE4\xB8" ends inside a three-byte
  // character and fails only at the final flush: 4 bytes consumed minus 2 pending gives offset 2.
  const Case cases[] = {
      {"UTF-8", "UTF-16LE", {"abc", "d\xFF"}, Stage::Decode, "invalid UTF-8 byte sequence at offset 4"},
      {"GB18030", "UTF-8", {"ab\x80"}, Stage::Decode, "invalid gb18030 byte sequence at offset 2"},
      {"UTF-8", "UTF-8", {"ok\xE4\xB8"}, Stage::Decode, "invalid UTF-8 byte sequence at offset 2"},
      {"UTF-16LE", "UTF-8", {std::string("A\0B", 3)}, Stage::Decode, "invalid UTF-16LE byte sequence at offset 2"},
      {"UTF-8", "ISO-8859-1", {"caf", "é 中"}, Stage::Encode, kUnmappableMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    auto converter = StreamConverter::open(c.from, c.to);
    ASSERT_TRUE(converter);
    std::string out;
    // A default-constructed result holds success, so the loop runs until a piece fails or the
    // pieces run out.
    std::expected<void, StreamConverter::Failure> result;
    for (size_t i = 0; i < c.pieces.size() && result; ++i) {
      result = converter->convert(c.pieces[i], i + 1 == c.pieces.size(), out);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, c.stage);
    EXPECT_EQ(result.error().error.message, c.message);
  }
  EXPECT_EQ(StreamConverter::open("no-such-charset", "UTF-8").error().message, "unknown charset no-such-charset");
}

}  // namespace
}  // namespace corvalith::formats
