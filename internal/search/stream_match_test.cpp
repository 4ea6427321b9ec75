// The streaming keyword test against the whole-text reference: cleaning, lower-casing and
// the snippet of the whole text, whatever the pieces and however long the text.
#include "internal/search/stream_match.h"

#include <gtest/gtest.h>

#include <random>

#include "internal/core/utf8.h"
#include "internal/search/snippet.h"
#include "internal/search/text_cleaning.h"

namespace corvalith::search {
namespace {

struct Outcome {
  bool found = false;
  std::string snippet;
  std::optional<int> page = {};
};

Outcome streamed(std::string_view text, std::string_view keyword, size_t pieceSize) {
  StreamBuffers buffers;
  std::string lowered = core::lowerText(keyword);
  StreamMatcher matcher(keyword, lowered, buffers);
  for (size_t at = 0; at < text.size(); at += pieceSize)
    if (!matcher.feed(text.substr(at, pieceSize))) break;
  matcher.finish();
  return {matcher.found(), matcher.snippet(), matcher.page()};
}

Outcome reference(std::string_view text, std::string_view keyword) {
  std::string cleaned = cleanText(text, SIZE_MAX);
  bool found = core::lowerText(cleaned).find(core::lowerText(keyword)) != std::string::npos;
  return {found, found ? snippetAround(cleaned, keyword) : std::string()};
}

// Random texts of the characters that make folding hard (line breaks, characters changing
// their length when lower-cased, invalid bytes, controls that cleaning drops), cut into
// pieces of random sizes.
TEST(StreamMatcher, AgreesWithTheWholeText) {
  std::mt19937 random(20);
  const std::string parts[] = {
      "K",    "k",    "e", "y", " ",  "\r\n", "\n", "\r", "\t", "\x01", "\xC2\xA0", "\xC4\xB0", "\xE2\x84\xAA",
      "\xFF", "\xC3", "é", "É", "文", "i",    "I",  "s"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) text += parts[random() % std::size(parts)];
    for (const char* keyword : {"key", "k e", "ik", "é k", "文i"}) {
      size_t piece = 1 + random() % 7;
      Outcome got = streamed(text, keyword, piece), want = reference(text, keyword);
      ASSERT_EQ(got.found, want.found) << keyword << " in " << ::testing::PrintToString(text) << " pieces " << piece;
      ASSERT_EQ(got.snippet, want.snippet) << keyword << " in " << ::testing::PrintToString(text);
    }
  }
}

// Long texts: the keyword anywhere, also straddling the window's and the steps' edges and
// far beyond the first 4 MiB, with the snippet of the whole text.
TEST(StreamMatcher, LongTextsKeepOnlyAWindow) {
  const size_t window = StreamMatcher::kWindow;
  const size_t positions[] = {10, window - 3, window + 1, 3 * window + 7, (6u << 20) + 5, (9u << 20) - 20};
  for (size_t at : positions) {
    std::string text(9u << 20, 'a');
    for (size_t i = 50; i < text.size(); i += 81) text[i] = '\n';
    text.replace(at, 9, "NEED\r\nLE!");
    for (size_t piece : {size_t(4096), size_t(65536), size_t(1u << 20) + 3}) {
      SCOPED_TRACE(std::to_string(at) + " / " + std::to_string(piece));
      StreamBuffers buffers;
      StreamMatcher matcher("need le", "need le", buffers);
      size_t fed = 0;
      for (; fed < text.size(); fed += piece) {
        if (!matcher.feed(std::string_view(text).substr(fed, piece))) break;
        ASSERT_LE(buffers.window.size(), window + 256 * 1024 + piece);
      }
      matcher.finish();
      ASSERT_TRUE(matcher.found());
      EXPECT_EQ(matcher.snippet(), reference(text, "need le").snippet);
      EXPECT_LT(fed, at + 2 * piece + 256 * 1024 + 1);  // stops reading soon after the match
    }
    EXPECT_FALSE(streamed(text, "needle", 1u << 20).found);  // a line break is a space, not nothing
  }
}

TEST(StreamMatcher, PageOfTheFirstMatch) {
  StreamBuffers buffers;
  StreamMatcher matcher("report", "report", buffers);
  std::string filler(700 * 1024, 'x');
  struct Page {
    int number;
    std::string text;
  } pages[] = {{1, "cover\n"}, {2, filler + "\n"}, {3, ""}, {4, filler + " Report one\n"}, {5, "report two\n"}};
  for (const auto& page : pages) {
    matcher.beginPage(page.number);
    if (!matcher.feed(page.text)) break;
  }
  matcher.finish();
  ASSERT_TRUE(matcher.found());
  EXPECT_EQ(matcher.page(), 4);
  EXPECT_TRUE(matcher.snippet().ends_with(" Report one report two "));

  StreamMatcher plain("x", "x", buffers);
  plain.feed("x");
  plain.finish();
  EXPECT_EQ(plain.page(), std::nullopt);
}

TEST(StreamMatcher, CancellationStopsFeeding) {
  bool cancel = false;
  CancelCheck check = [&cancel] { return cancel; };
  StreamBuffers buffers;
  StreamMatcher matcher("absent", "absent", buffers, &check);
  std::string piece(512 * 1024, 'z');
  EXPECT_TRUE(matcher.feed(piece));
  cancel = true;
  EXPECT_FALSE(matcher.feed(piece));
  EXPECT_TRUE(matcher.cancelled());
}

}  // namespace
}  // namespace corvalith::search
