// Text decoding, cleaning, case folding and snippets.
#include <gtest/gtest.h>

#include <random>

#include "internal/core/utf8.h"
#include "internal/search/snippet.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"

namespace corvalith::search {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(DecodeUtf16, Cases) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"too short", bytes({0x41}), ""},
      {"little-endian without mark", bytes({0x41, 0, 0x2D, 0x4E}), "A中"},
      {"mark FF FE skipped", bytes({0xFF, 0xFE, 0x41, 0}), "A"},
      {"mark FE FF means big-endian", bytes({0xFE, 0xFF, 0, 0x41, 0x4E, 0x2D}), "A中"},
      {"last odd byte ignored", bytes({0x41, 0, 0x42}), "A"},
      {"surrogate pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "😀"},
      {"high surrogate then letter: one replacement for both", bytes({0x3D, 0xD8, 0x41, 0, 0x42, 0}), "\uFFFDB"},
      {"low surrogate first consumes the next unit", bytes({0x00, 0xDC, 0x41, 0}), "\uFFFD"},
      {"surrogate at the very end", bytes({0x41, 0, 0x3D, 0xD8}), "A\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf16(c.input), c.want) << c.name;
}

TEST(TooManyReplacements, Thresholds) {
  auto text = [](int good, int bad) {
    std::string out(static_cast<size_t>(good), 'a');
    for (int i = 0; i < bad; ++i) out += "\uFFFD";
    return out;
  };
  EXPECT_TRUE(tooManyReplacements(""));           // no characters at all
  EXPECT_FALSE(tooManyReplacements(text(0, 8)));  // 100 % but only eight
  EXPECT_TRUE(tooManyReplacements(text(0, 9)));
  EXPECT_FALSE(tooManyReplacements(text(291, 9)));  // exactly 3 %
  EXPECT_TRUE(tooManyReplacements(text(290, 9)));   // just above 3 %
}

TEST(DecodeText, PicksTheEncoding) {
  std::string utf16NoMark;
  for (int i = 0; i < 300; ++i) utf16NoMark += bytes({'a', 0});
  std::string gb = bytes({0xD6, 0xD0, 0xCE, 0xC4});  // "中文" in GB18030, invalid as UTF-8
  std::string binary;
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(random() & 0xFF);

  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"UTF-16 with mark", bytes({0xFF, 0xFE, 0x41, 0}), "A"},
      {"UTF-8 mark dropped, rest unchecked",
       "\xEF\xBB\xBF"
       "ab\xFF",
       "ab\xFF"},
      {"UTF-16 guessed from zero bytes", utf16NoMark, std::string(300, 'a')},
      {"plain UTF-8", "Straße", "Straße"},
      {"empty input", "", ""},
      {"GB18030 guess", gb, "中文"},
      {"random binary: no text", binary, ""},
      // Not UTF-8 and not plausible Chinese: a single-byte code page, however few or many
      // accented letters (many used to be taken for GB18030).
      {"invalid UTF-8 with few high bytes: windows-1252", "abcdefghijklmnop\xFF", "abcdefghijklmnop\u00FF"},
      {"Latin-1 full of accents", "\xE9t\xE9 \xE0 l'h\xF4tel, caf\xE9 cr\xE8me, na\xEFve fa\xE7\x61\x64\x65",
       "été à l'hôtel, café crème, naïve façade"},
      {"windows-1251",
       "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xF2\xE5\xEA\xF1\xF2 \xED\xE0 "
       "\xF0\xF3\xF1\xF1\xEA\xEE\xEC \xFF\xE7\xFB\xEA\xE5, \xEA\xEE\xF2\xEE\xF0\xFB\xE9 \xEC\xFB "
       "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xEC \xE4\xEB\xFF \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8.",
       "Привет, мир! Это текст на русском языке, который мы используем для проверки."},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeText(c.input), c.want) << c.name;
}

TEST(CleanText, MapsControlsAndKeepsTheRest) {
  EXPECT_EQ(cleanText("a\tb\r\nc\x01\u00A0d  e"), "a b c d  e");
  // Every line break is one space, so lines never run together into a false match.
  EXPECT_EQ(cleanText("apple\nbanana"), "apple banana");
  EXPECT_EQ(cleanText("a\r\nb\rc\n\nd"), "a b c  d");
  EXPECT_EQ(cleanText(std::string(30, 'x') + "\r\n" + std::string(30, 'y') + "\n\r\n"),
            std::string(30, 'x') + " " + std::string(30, 'y') + "  ");  // the sixteen-byte path
  EXPECT_EQ(cleanText("x\xFFy"), "x\uFFFDy");                           // invalid bytes become U+FFFD
  EXPECT_EQ(cleanText("\u0085keep"), "\u0085keep");                     // only characters below U+0020 go
  EXPECT_EQ(cleanText("aé€", 4), "aé");                                 // the limit cuts at a character
  EXPECT_EQ(cleanText("ab\x01"
                      "cd",
                      3),
            "abc");  // the limit counts cleaned bytes
}

TEST(CleanLines, KeepsOneLineFeedPerBreak) {
  EXPECT_EQ(cleanLines("a\r\nb\rc\nd", 100), "a\nb\nc\nd");
  EXPECT_EQ(cleanLines("a\tb\x01\u00A0c\n\n", 100), "a b c\n\n");
  EXPECT_EQ(cleanLines("x\xFFy", 100), "x\uFFFDy");
  EXPECT_EQ(cleanLines("aé€", 4), "aé");
}

// The one-pass fold must equal lowerText(cleanText()) everywhere, also across the
// eight-byte steps and at the limit.
TEST(CleanAndLower, EqualsLowerOfClean) {
  std::mt19937 random(11);
  const std::string pieces[] = {"A", "z", "Q",      "\n", "\r", "\t",   "\x01", " ", "É", "ß",
                                "İ", "K", "\u00A0", "中", "😀",  "\xFF", "\xC3", "Ⱥ", "ǅ", "0123456789ABCDEF"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 90);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    size_t limit = random() % 3 == 0 ? random() % 80 : kTextLimit;
    std::string folded;
    cleanAndLower(text, limit, folded);
    ASSERT_EQ(folded, core::lowerText(cleanText(text, limit))) << "text " << text << " limit " << limit;
    // Finding: a piece of the folded text, or something that may not be there.
    std::string needle = folded.size() > 4 && random() % 2 ? folded.substr(random() % (folded.size() - 3), 3) : "zq";
    bool present = folded.find(needle) != std::string::npos;
    std::string scratch;
    FoldedFind checked = foldedFind(text, limit, needle, true, scratch);
    if (!core::validUtf8(text)) {
      ASSERT_EQ(checked, FoldedFind::InvalidUtf8) << text;
    } else {
      ASSERT_EQ(checked, present ? FoldedFind::Found : FoldedFind::NotFound) << text << " / " << needle;
    }
    ASSERT_EQ(foldedFind(text, limit, needle, false, scratch), present ? FoldedFind::Found : FoldedFind::NotFound);
    std::string lowered;
    lowerInto(text, lowered);
    ASSERT_EQ(lowered, core::lowerText(text));
  }
}

// Long texts are searched in steps: a match across a step's end, one after the limit and
// an invalid byte after a match all count.
TEST(FoldedFind, StepsLimitAndValidity) {
  std::string text;
  while (text.size() < 300000) text += "Lorem ipsum dolor sit amet,\nconsectetur adipiscing elit.\r\n";
  std::string scratch;
  for (size_t at : {size_t(65530), size_t(131070), size_t(200000), text.size() - 10}) {
    std::string probe = text;
    probe.insert(at,
                 "Need\x01"
                 "LE");  // cleaning drops the control
    EXPECT_EQ(foldedFind(probe, kTextLimit, "needle", true, scratch), FoldedFind::Found) << at;
    size_t before = cleanText(probe.substr(0, at)).size();  // the limit counts cleaned bytes
    EXPECT_EQ(foldedFind(probe, before + 5, "needle", true, scratch), FoldedFind::NotFound) << at;
    EXPECT_EQ(foldedFind(probe, before + 6, "needle", true, scratch), FoldedFind::Found) << at;
    probe += "\xFF";
    EXPECT_EQ(foldedFind(probe, kTextLimit, "needle", true, scratch), FoldedFind::InvalidUtf8) << at;
    EXPECT_EQ(foldedFind(probe, kTextLimit, "needle", false, scratch), FoldedFind::Found) << at;
  }
}

// Text fed in pieces of any size gives the answer of folding it whole, whichever character
// of the keyword the scan before folding looks for.
TEST(TextFolder, PiecesAgreeWithTheWholeText) {
  std::mt19937 random(17);
  const std::string pieces[] = {
      "a",    "D",  "d",       "\n", "\t", " ", "\r", "\u00A0", "İ", "K", "é", "中", "\xFF", "x", "0123456789abcdef",
      "Need", "le", "\xE2\x84"};
  const char* keywords[] = {"needle", "d", "i k", "k", "x d", "é", "0x", "ab"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    const char* keyword = keywords[random() % std::size(keywords)];
    size_t limit = random() % 4 == 0 ? random() % 100 : kTextLimit;
    std::string whole;
    FoldedFind expected = foldedFind(text, limit, keyword, true, whole);
    std::string scratch;
    TextFolder folder(limit, keyword, scratch);
    size_t fed = 0;
    while (fed < text.size()) {
      fed = std::min(text.size(), fed + 1 + random() % 40);
      folder.feed(std::string_view(text).substr(0, fed), false);
    }
    folder.feed(text, true);
    ASSERT_EQ(folder.outcome(), expected) << ::testing::PrintToString(text) << " / " << keyword << " / " << limit;
  }
}

// The scans look at blocks of bytes at a time: a byte that matters is found wherever it
// sits relative to the blocks, and whatever range is asked for.
TEST(ByteScans, FindWhatMattersAtEveryOffset) {
  const unsigned char candidates[] = {'q', 'Q'};
  for (size_t start : {0, 1, 15, 17}) {
    for (size_t at = start; at < 200; ++at) {
      SCOPED_TRACE("start " + std::to_string(start) + ", at " + std::to_string(at));
      std::string text(200, 'a');
      text[at] = 'Q';
      EXPECT_EQ(findAnyOf(text, start, text.size(), candidates, 2), at);
      EXPECT_EQ(findAnyOf(text, start, at, candidates, 2), std::string_view::npos);
      text[at] = '\xFF';
      EXPECT_FALSE(validUtf8Text(std::string_view(text).substr(start)));
      text.replace(at, 1, "\xC3\xA9");  // é
      EXPECT_TRUE(validUtf8Text(std::string_view(text).substr(start)));
      text.replace(at, 2, "\xC3");  // the lead byte with no continuation
      EXPECT_FALSE(validUtf8Text(std::string_view(text).substr(start)));
    }
  }
}

TEST(FindText, AgreesWithPlainSearch) {
  std::mt19937 random(5);
  const char alphabet[] = "abz e\xC3\xA9q";
  for (int round = 0; round < 3000; ++round) {
    std::string haystack, needle;
    size_t length = random() % 70;
    for (size_t i = 0; i < length; ++i) haystack += alphabet[random() % (sizeof alphabet - 1)];
    size_t needleLength = random() % 6;
    if (!haystack.empty() && random() % 2) {
      size_t at = random() % haystack.size();
      needle = haystack.substr(at, needleLength);
    } else {
      for (size_t i = 0; i < needleLength; ++i) needle += alphabet[random() % (sizeof alphabet - 1)];
    }
    ASSERT_EQ(findText(haystack, needle), std::string_view(haystack).find(needle)) << haystack << " / " << needle;
  }
}

// The fold skips the case lookup for scripts without case and the raw scan relies on only
// two characters lower-casing into ASCII; both hold for the whole of Unicode.
TEST(CaseFolding, AssumptionsHoldForEveryCharacter) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t lower = core::lowerChar(c);
    if (lower < 0x80) {
      EXPECT_TRUE(c == 0x130 || c == 0x212A) << std::hex << uint32_t(c);
    }
    bool caseless = (c >= 0x2E80 && c < 0xA640) || (c >= 0xAC00 && c < 0xD800);
    if (caseless) {
      ASSERT_EQ(lower, c) << std::hex << uint32_t(c);
    }
  }
}

TEST(Snippet, AroundAMatchDeepInTheText) {
  std::string text = std::string(500, 'x') + "KEYWORD" + std::string(500, 'y');
  std::string snippet = snippetAround(text, "keyword");
  EXPECT_EQ(snippet, "…" + std::string(160, 'x') + "KEYWORD" + std::string(160, 'y') + "…");
}

TEST(Snippet, CutsAtCharacterBoundaries) {
  // "é" is two bytes; 160 bytes back from the match falls inside one.
  std::string before;
  for (int i = 0; i < 100; ++i) before += "é";
  std::string text = "a" + before + "key" + before;
  std::string snippet = snippetAround(text, "KEY");
  EXPECT_TRUE(core::validUtf8(snippet));
  EXPECT_TRUE(snippet.starts_with("…"));
  EXPECT_TRUE(snippet.ends_with("…"));
  EXPECT_NE(snippet.find("key"), std::string::npos);
}

TEST(Snippet, NoMarksWhenTheTextFits) {
  EXPECT_EQ(snippetAround("short text with key inside", "KEY"), "short text with key inside");
}

TEST(Snippet, WithoutMatchIsTheTrimmedStart) {
  EXPECT_EQ(snippetAround("  plain text  ", "absent"), "plain text");
  EXPECT_EQ(snippetAround("  plain text  ", ""), "plain text");
  std::string longText(400, 'a');
  EXPECT_EQ(trimSnippet(longText), std::string(320, 'a') + "…");
  EXPECT_EQ(trimSnippet(std::string(320, 'b')), std::string(320, 'b'));
}

// Characters whose lower case is shorter or longer in bytes must not shift the snippet off
// the match (or past the end of the text).
TEST(Snippet, StaysOnTheMatchWhenLowerCaseChangesLengths) {
  std::string shrinking;
  for (int i = 0; i < 300; ++i) shrinking += "İ";  // two bytes, lower case "i" is one
  std::string text = shrinking + "needle" + "tail";
  std::string snippet = snippetAround(text, "needle");
  EXPECT_NE(snippet.find("needle"), std::string::npos) << snippet;

  std::string growing;
  for (int i = 0; i < 300; ++i) growing += "Ⱥ";  // two bytes, lower case U+2C65 is three
  std::string text2 = growing + "needle";
  std::string snippet2 = snippetAround(text2, "needle");
  EXPECT_TRUE(snippet2.ends_with("needle")) << snippet2;
}

}  // namespace
}  // namespace corvalith::search
