/*
 * Converts text between named charsets and UTF-8 using ICU converters, and streams bytes from one
 * charset to another. decodeCharset runs the input through ucnv_toUnicode into a 64K-unit UTF-16
 * buffer, and Utf16ToUtf8 appends each filled buffer to the output as UTF-8. encodeCharset first
 * turns the UTF-8 into UTF-16 and then drains ucnv_fromUnicode through a byte buffer. The names
 * "utf-8" and "utf8" skip ICU: their bytes are checked or repaired directly. StreamConverter
 * chains a source-to-UTF-16 converter and a UTF-16-to-target converter that keep their state
 * between calls, so a character split across pieces is finished by the next piece.
 */
#include "internal/formats/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <vector>

#include "internal/core/utf8.h"

namespace corvalith::formats {

namespace {

// Lets a unique_ptr call ucnv_close, so a converter is closed on every return path, including
// early failures.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The view is copied into a std::string because ucnv_open needs a NUL-terminated name. A failure
// status or a null converter both count as an unknown name.
core::Result<Converter> openConverter(std::string_view charset) {
  std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  // A name shared by several tables ("windows-1252", "Shift_JIS") opens the one the name
  // stands for by default, with a warning only: that is the table wanted.
  if (U_FAILURE(status) || !converter) {
    return core::fail("unknown charset " + name);
  }
  return converter;
}

// Only these two ASCII spellings, in any letter case, take the direct UTF-8 path. Any other name
// ICU accepts for UTF-8 goes through a converter.
bool isUtf8Name(std::string_view charset) {
  std::string lower = core::asciiLower(charset);
  return lower == "utf-8" || lower == "utf8";
}

// Writes U+FFFD for every sequence the converter cannot map, whatever substitute the
// charset itself declares (some declare U+001A).
void substituteReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* status) {
  // Reasons after UCNV_IRREGULAR (reset, close, clone) are notifications, not bad input, so
  // nothing may be written for them.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  static constexpr UChar replacement[] = {0xFFFD};
  // Writes one UTF-16 unit into the conversion target in place of the bad sequence. The converter
  // then continues after that sequence.
  ucnv_cbToUWriteUChars(args, replacement, 1, 0, status);
}

// Appends UTF-16 units as UTF-8, carrying a high surrogate that ends one chunk into the next.
class Utf16ToUtf8 {
 public:
  // Holds a reference, so `out` must outlive the sink.
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}
  // A pair is combined from its two halves. For example, 0xD83D followed by 0xDE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = U+1F600.
  void append(const UChar* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      char32_t unit = units[i];
      if (pendingHigh_) {
        char32_t high = pendingHigh_;
        pendingHigh_ = 0;
        // A pending high surrogate not followed by a low one becomes U+FFFD. The current unit is
        // then handled normally below rather than dropped.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          core::appendUtf8(out_, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          continue;
        }
        core::appendUtf8(out_, core::kReplacementCharacter);
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        pendingHigh_ = unit;
      } else if (unit < 0x80) {
        // ASCII is written as one byte without calling appendUtf8.
        out_ += static_cast<char>(unit);
      } else {
        core::appendUtf8(out_, unit);  // a lone low surrogate becomes U+FFFD there
      }
    }
  }
  // Must be called once after the last append. A high surrogate still pending at the end of all
  // input has no partner and becomes U+FFFD.
  void finish() {
    if (pendingHigh_) core::appendUtf8(out_, core::kReplacementCharacter);
    pendingHigh_ = 0;
  }

 private:
  std::string& out_;
  // Zero means no pending surrogate; a real surrogate unit is never zero.
  char32_t pendingHigh_ = 0;
};

// Valid input is copied as it is. Otherwise each byte that starts no valid character becomes the
// three bytes EF BF BD, and scanning moves on by one byte. For example, "x\xFFy" becomes "x", EF
// BF BD, "y".
std::string replaceInvalidUtf8(std::string_view bytes) {
  if (core::validUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length = core::validCharLength(bytes, pos);
    if (length == 0) {
      core::appendUtf8(out, core::kReplacementCharacter);
      ++pos;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace

// Opens a converter only to test the name; the converter is closed at once.
bool charsetKnown(std::string_view charset) { return openConverter(charset).has_value(); }

core::Result<std::string> decodeCharset(std::string_view charset, std::string_view bytes, OnInvalid onInvalid) {
  if (isUtf8Name(charset)) {
    if (onInvalid == OnInvalid::Replace) return replaceInvalidUtf8(bytes);
    // With OnInvalid::Fail, the first byte that starts no valid character fails, and its index is
    // the reported offset. For "x\xFFy" that offset is 1.
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t length = core::validCharLength(bytes, pos);
      if (length == 0) return core::fail("invalid UTF-8 byte sequence at offset " + std::to_string(pos));
      pos += length;
    }
    return std::string(bytes);
  }

  auto converter = openConverter(charset);
  if (!converter) return std::unexpected(converter.error());
  UErrorCode status = U_ZERO_ERROR;
  if (onInvalid == OnInvalid::Replace) {
    // Replace installs substituteReplacement, so every unmappable sequence writes U+FFFD
    // regardless of the charset's own substitute.
    ucnv_setToUCallBack(converter->get(), substituteReplacement, nullptr, nullptr, nullptr, &status);
  } else {
    // Fail uses the stop callback, so ucnv_toUnicode returns an error status at the first bad
    // sequence.
    ucnv_setToUCallBack(converter->get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) return core::fail(std::string("set up ") + std::string(charset) + ": " + u_errorName(status));

  std::string out;
  // Reserves one and a half times the input size as a first guess; the string still grows as
  // needed.
  out.reserve(bytes.size() + bytes.size() / 2);
  Utf16ToUtf8 sink(out);
  std::vector<UChar> buffer(64 * 1024);
  const char* source = bytes.data();
  const char* sourceLimit = bytes.data() + bytes.size();
  for (;;) {
    UChar* target = buffer.data();
    status = U_ZERO_ERROR;
    // Flush is true because the whole input arrives in one call. An incomplete sequence at the end
    // is therefore replaced or reported instead of held back.
    ucnv_toUnicode(converter->get(), &target, buffer.data() + buffer.size(), &source, sourceLimit, nullptr, true,
                   &status);
    // Units produced before an overflow or an error are passed on before the status is examined.
    sink.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
    // On overflow, the target buffer is full and `source` has advanced, so the loop restarts at
    // the buffer's start with the remaining bytes.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char invalid[32];
      int8_t invalidLength = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      // The bad sequence has already been consumed, so its length is subtracted from the consumed
      // count to find where it began. For example, with "a\x80b\xD6!" the source stops after two
      // bytes and the sequence is one byte long, giving offset 1.
      ucnv_getInvalidChars(converter->get(), invalid, &invalidLength, &ignored);
      size_t consumed = static_cast<size_t>(source - bytes.data());
      // Guards the subtraction so a length larger than the consumed count cannot wrap below zero.
      size_t offset = consumed >= static_cast<size_t>(invalidLength) ? consumed - invalidLength : consumed;
      // Uses ICU's canonical converter name, which can differ in spelling from the caller's name.
      return core::fail("invalid " + std::string(ucnv_getName(converter->get(), &ignored)) +
                        " byte sequence at offset " + std::to_string(offset));
    }
    break;
  }
  // Resolves a high surrogate left pending at the very end of the input.
  sink.finish();
  return out;
}

core::Result<std::string> encodeCharset(std::string_view charset, std::string_view utf8, OnInvalid onInvalid) {
  // For a UTF-8 target, onInvalid has no effect: invalid input bytes become U+FFFD and every code
  // point can be written.
  if (isUtf8Name(charset)) return replaceInvalidUtf8(utf8);

  auto converter = openConverter(charset);
  if (!converter) return std::unexpected(converter.error());
  UErrorCode status = U_ZERO_ERROR;
  if (onInvalid == OnInvalid::Fail) {
    ucnv_setFromUCallBack(converter->get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  } else {
    // Replace uses ICU's substitute callback, which writes the charset's own substitution bytes.
    ucnv_setFromUCallBack(converter->get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) return core::fail(std::string("set up ") + std::string(charset) + ": " + u_errorName(status));

  // UTF-8 to UTF-16 first (invalid bytes as U+FFFD), then through the converter.
  std::vector<UChar> units;
  // The UTF-16 output never has more units than the UTF-8 input has bytes: one to three bytes give
  // one unit, and four bytes give two.
  units.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = core::decodeNext(utf8, pos);
    // Code points above the BMP become a surrogate pair. For example, U+1F600 minus 0x10000 is
    // 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      units.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<UChar>(c));
    }
  }

  std::string out;
  std::vector<char> buffer(64 * 1024);
  const UChar* source = units.data();
  const UChar* sourceLimit = units.data() + units.size();
  for (;;) {
    char* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter->get(), &target, buffer.data() + buffer.size(), &source, sourceLimit, nullptr, true,
                     &status);
    out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    // An unassigned character or an illegal sequence met under the stop callback fails with
    // kUnmappableMessage; any other error is reported with ICU's error name.
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) return core::fail(kUnmappableMessage);
    if (U_FAILURE(status))
      return core::fail(std::string("encode ") + std::string(charset) + ": " + u_errorName(status));
    break;
  }
  return out;
}

// Both converters keep partial sequences from one convert call to the next. The two buffers are
// allocated once per stream and reused for every piece.
struct StreamConverter::State {
  Converter from;
  Converter to;
  std::vector<UChar> units = std::vector<UChar>(64 * 1024);
  std::vector<char> bytes = std::vector<char>(256 * 1024);
  uint64_t consumed = 0;  // source bytes converted in earlier pieces
};

// The move operations and the destructor are defaulted here, where State is complete, because
// unique_ptr needs the full type to destroy it.
StreamConverter::StreamConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}
StreamConverter::StreamConverter(StreamConverter&&) noexcept = default;
StreamConverter& StreamConverter::operator=(StreamConverter&&) noexcept = default;
StreamConverter::~StreamConverter() = default;

// If the target name is unknown, the source converter already opened is closed when `source` goes
// out of scope.
core::Result<StreamConverter> StreamConverter::open(std::string_view from, std::string_view to) {
  auto state = std::make_unique<State>();
  auto source = openConverter(from);
  if (!source) return std::unexpected(source.error());
  auto target = openConverter(to);
  if (!target) return std::unexpected(target.error());
  state->from = std::move(*source);
  state->to = std::move(*target);
  UErrorCode status = U_ZERO_ERROR;
  // Both setters share `status`. ICU calls return at once when given a failure status, so one
  // check after both is enough.
  ucnv_setToUCallBack(state->from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(state->to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return core::fail(std::string("set up converters: ") + u_errorName(status));
  return StreamConverter(std::move(state));
}

std::expected<void, StreamConverter::Failure> StreamConverter::convert(std::string_view piece, bool last,
                                                                       std::string& out) {
  State& state = *state_;
  // Drains UTF-16 units into the target charset, appending each filled byte buffer to `out` and
  // repeating on overflow.
  auto encode = [&](const UChar* units, const UChar* unitsEnd, bool flush) -> std::expected<void, Failure> {
    for (;;) {
      char* target = state.bytes.data();
      UErrorCode status = U_ZERO_ERROR;
      ucnv_fromUnicode(state.to.get(), &target, state.bytes.data() + state.bytes.size(), &units, unitsEnd, nullptr,
                       flush, &status);
      out.append(state.bytes.data(), static_cast<size_t>(target - state.bytes.data()));
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      // U_TRUNCATED_CHAR_FOUND covers a high surrogate left unpaired when the target is flushed;
      // it is reported as unmappable as well.
      if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND || status == U_TRUNCATED_CHAR_FOUND) {
        return std::unexpected(Failure{Stage::Encode, core::Error{kUnmappableMessage}});
      }
      if (U_FAILURE(status)) {
        UErrorCode ignored = U_ZERO_ERROR;
        return std::unexpected(Failure{
            Stage::Encode,
            core::Error{std::string("encode ") + ucnv_getName(state.to.get(), &ignored) + ": " + u_errorName(status)}});
      }
      return {};
    }
  };

  const char* source = piece.data();
  const char* sourceLimit = piece.data() + piece.size();
  for (;;) {
    UChar* target = state.units.data();
    UErrorCode status = U_ZERO_ERROR;
    // Passing `last` as flush makes a non-final piece leave an incomplete trailing sequence inside
    // the converter for the next piece. On the final piece, that sequence fails instead.
    ucnv_toUnicode(state.from.get(), &target, state.units.data() + state.units.size(), &source, sourceLimit, nullptr,
                   last, &status);
    // Overflow only means the unit buffer is full, so the loop converts more from the same piece
    // after encoding what was produced.
    bool more = status == U_BUFFER_OVERFLOW_ERROR;
    if (U_FAILURE(status) && !more) {
      char invalid[32];
      int8_t invalidLength = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(state.from.get(), invalid, &invalidLength, &ignored);
      // The bad sequence may have begun in an earlier piece.
      uint64_t consumed = state.consumed + static_cast<uint64_t>(source - piece.data());
      uint64_t offset = consumed >= static_cast<uint64_t>(invalidLength) ? consumed - invalidLength : 0;
      return std::unexpected(
          Failure{Stage::Decode, core::Error{"invalid " + std::string(ucnv_getName(state.from.get(), &ignored)) +
                                             " byte sequence at offset " + std::to_string(offset)}});
    }
    // Units are encoded before the buffer is refilled. The target is flushed only on the final
    // piece, and only once the source has nothing more to give.
    if (auto encoded = encode(state.units.data(), target, last && !more); !encoded) return encoded;
    if (!more) break;
  }
  // The whole piece is counted, including bytes still held inside the converter as an unfinished
  // character, so later offsets stay measured from the start of the stream.
  state.consumed += piece.size();
  return {};
}

}  // namespace corvalith::formats
