#include "internal/formats/charset_detect.h"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <memory>

namespace corvalith::formats {

namespace {

// The charsets the detector may choose. Its other answers (UTF-*, EBCDIC, ISO-2022, EUC-JP)
// are either ruled out before it is asked or too rare to be worth a wrong guess.
constexpr std::array<std::string_view, 22> kCandidates = {
    "GB18030",      "Big5",         "EUC-KR",       "Shift_JIS",    "windows-1250", "windows-1251",
    "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "KOI8-R",
    "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",
    "ISO-8859-8-I", "ISO-8859-9",   "ISO-8859-15",  "ISO-8859-4",
};
constexpr std::array<std::string_view, 4> kMultiByte = {"GB18030", "Big5", "EUC-KR", "Shift_JIS"};

// Below this confidence (0–100) the detector is guessing; short texts rarely reach it.
constexpr int kMinimumConfidence = 10;
// Multi-byte recognisers score by frequent characters; real text in them scores far higher.
constexpr int kMultiByteConfidence = 30;

constexpr std::string_view kFallback = "windows-1252";
// Bytes of 0x80 and above the detector needs before its single-byte guess is trusted.
constexpr size_t kMinimumHighBytes = 12;

size_t highBytes(std::string_view sample) {
  return static_cast<size_t>(
      std::count_if(sample.begin(), sample.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

bool isCandidate(std::string_view name) {
  return std::find(kCandidates.begin(), kCandidates.end(), name) != kCandidates.end();
}
bool isMultiByte(std::string_view name) {
  return std::find(kMultiByte.begin(), kMultiByte.end(), name) != kMultiByte.end();
}

// Text holds no NUL and few control characters besides tab, line breaks, form feed and escape.
bool looksLikeText(std::string_view sample) {
  size_t controls = 0;
  for (char c : sample) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0) return false;
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B && b != 0x1A) ++controls;
  }
  return controls * 100 <= sample.size();
}

// The family test for legacy Chinese, with a check that the text is plausible: more than one
// byte in eight is a GB lead byte, almost every sequence is valid, and most two-byte
// characters lie in the common area (both bytes A1–FE) where everyday Chinese is written.
// Latin letters with accents pass the first test but pair with ASCII trail bytes.
bool plausibleGb18030(std::string_view sample) {
  size_t high = 0;
  for (char c : sample) {
    auto b = static_cast<unsigned char>(c);
    high += b >= 0x81 && b <= 0xFE;
  }
  if (sample.empty() || high * 8 <= sample.size()) return false;
  size_t pairs = 0, common = 0, invalid = 0, characters = 0;
  for (size_t i = 0; i < sample.size();) {
    auto b = static_cast<unsigned char>(sample[i]);
    ++characters;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b == 0x80 || b == 0xFF || i + 1 >= sample.size()) {
      ++invalid;
      ++i;
      continue;
    }
    auto t = static_cast<unsigned char>(sample[i + 1]);
    if (t >= 0x30 && t <= 0x39) {  // four-byte form
      if (i + 3 < sample.size()) {
        i += 4;
      } else {
        ++invalid;
        i = sample.size();
      }
      continue;
    }
    if (t < 0x40 || t == 0x7F || t == 0xFF) {
      ++invalid;
      ++i;
      continue;
    }
    ++pairs;
    common += b >= 0xA1 && t >= 0xA1;
    i += 2;
  }
  // Real GB text has next to no invalid sequences (one may be a character cut by the sample's
  // end); single-byte text in Central European or Cyrillic letters has many.
  if (invalid > 1 && invalid * 100 > characters) return false;
  return pairs == 0 || common * 2 >= pairs;
}

struct DetectorCloser {
  void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

struct Guess {
  std::string name;
  int confidence = 0;
};

// The detector's best multi-byte candidate other than GB18030, its score for GB18030, and its
// best single-byte candidate.
struct Guesses {
  Guess multiByte;
  int gb18030 = 0;
  Guess singleByte;
};

Guesses askDetector(std::string_view sample) {
  Guesses out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return out;
  ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status) || matches == nullptr) return out;
  for (int32_t i = 0; i < count; ++i) {  // best first
    UErrorCode matchStatus = U_ZERO_ERROR;
    const char* name = ucsdet_getName(matches[i], &matchStatus);
    int confidence = ucsdet_getConfidence(matches[i], &matchStatus);
    if (U_FAILURE(matchStatus) || name == nullptr || !isCandidate(name)) continue;
    std::string_view view(name);
    if (view == "GB18030") {
      out.gb18030 = std::max(out.gb18030, confidence);
      continue;
    }
    Guess& slot = isMultiByte(view) ? out.multiByte : out.singleByte;
    if (slot.name.empty()) slot = {std::string(view), confidence};
  }
  return out;
}

}  // namespace

std::string detectLegacyCharset(std::string_view bytes) {
  std::string_view sample = bytes.substr(0, kCharsetSampleBytes);
  if (sample.empty() || !looksLikeText(sample)) return {};
  Guesses guesses = askDetector(sample);
  // Korean (EUC-KR) and traditional Chinese (Big5) share GB's byte ranges; the detector's
  // character statistics tell them apart where the ranges cannot.
  // (Each multi-byte recogniser gives a baseline score to any input without invalid sequences.)
  if (guesses.multiByte.confidence >= kMultiByteConfidence && guesses.multiByte.confidence > guesses.gb18030)
    return guesses.multiByte.name;
  if (plausibleGb18030(sample)) return "GB18030";
  // A few accented letters are no statistics: only with enough of them may the detector
  // name another code page than the commonest.
  bool westernGuess = guesses.singleByte.name == "ISO-8859-1" || guesses.singleByte.name == "windows-1252";
  if (guesses.singleByte.confidence >= kMinimumConfidence && (westernGuess || highBytes(sample) >= kMinimumHighBytes)) {
    return guesses.singleByte.name;
  }
  return std::string(kFallback);
}

}  // namespace corvalith::formats
