// Excel 97–2003 (BIFF8): the "Workbook" stream is a run of records. Text lies in the sheet
// names (BOUNDSHEET), the shared string table (SST, continued over CONTINUE records) that
// LABELSST cells point into, and the strings of LABEL and RSTRING cells. A BIFF8 string is
// either compressed (one byte a character: U+0000–U+00FF) or UTF-16, decided by a flag per
// string, and again at the start of every CONTINUE record it runs into. Excel 5/95 (BIFF5)
// workbooks keep byte strings in the code page their CODEPAGE record names.
#include <string>
#include <vector>

#include "internal/formats/charset.h"
#include "internal/formats/legacy_bytes.h"
#include "internal/formats/legacy_office.h"
#include "internal/formats/ole_container.h"

namespace corvalith::formats {

namespace {

using legacy_detail::u16;
using legacy_detail::u32;

constexpr uint32_t kBof = 0x0809;
constexpr uint32_t kFilePass = 0x002F;
constexpr uint32_t kBoundSheet = 0x0085;
constexpr uint32_t kSst = 0x00FC;
constexpr uint32_t kContinue = 0x003C;
constexpr uint32_t kLabelSst = 0x00FD;
constexpr uint32_t kLabel = 0x0204;
constexpr uint32_t kRString = 0x00D6;
constexpr uint32_t kBiff8 = 0x0600;
constexpr uint32_t kBiff5 = 0x0500;
constexpr uint32_t kCodePage = 0x0042;
constexpr uint64_t kMaxStream = 512ull << 20;
// The shared strings kept for the cells to point into; past this the table is cut.
constexpr size_t kMaxSharedText = 64u << 20;

struct Record {
  uint32_t type = 0;
  std::string_view body;
};

// The records of the stream; a record whose length runs past the end ends the list.
std::vector<Record> splitRecords(std::string_view stream, bool& truncated) {
  std::vector<Record> out;
  size_t at = 0;
  truncated = false;
  while (at + 4 <= stream.size()) {
    uint32_t type = *u16(stream, at);
    uint32_t length = *u16(stream, at + 2);
    at += 4;
    if (length > stream.size() - at) {
      truncated = true;
      break;
    }
    out.push_back({type, stream.substr(at, length)});
    at += length;
  }
  return out;
}

// Reads BIFF8 strings out of a record and the CONTINUE records after it.
class StringReader {
 public:
  StringReader(const std::vector<Record>& records, size_t first) : records_(records), index_(first) {
    data_ = records_[index_].body;
  }
  void skip(size_t n) { offset_ += n; }

  // One XLUnicodeRichExtendedString (lengthBytes 2) or XLUnicodeString; nullopt when the
  // data ends first.
  std::optional<std::string> next(size_t lengthBytes, bool extended) {
    if (!ensure(lengthBytes + 1)) return std::nullopt;
    uint32_t count = lengthBytes == 2 ? *u16(data_, offset_) : static_cast<unsigned char>(data_[offset_]);
    offset_ += lengthBytes;
    auto flags = static_cast<unsigned char>(data_[offset_++]);
    uint32_t runs = 0, extension = 0;
    if (extended && (flags & 0x08)) {
      if (!ensure(2)) return std::nullopt;
      runs = *u16(data_, offset_);
      offset_ += 2;
    }
    if (extended && (flags & 0x04)) {
      if (!ensure(4)) return std::nullopt;
      extension = *u32(data_, offset_);
      offset_ += 4;
    }
    bool wide = flags & 0x01;
    std::string text;
    while (count > 0) {
      if (offset_ >= data_.size()) {
        // The characters go on in a CONTINUE record, which opens with its own width flag.
        if (!nextRecord() || data_.empty()) return std::nullopt;
        wide = static_cast<unsigned char>(data_[offset_++]) & 0x01;
        continue;
      }
      size_t width = wide ? 2 : 1;
      size_t fit = std::min<size_t>(count, (data_.size() - offset_) / width);
      if (fit == 0) return std::nullopt;  // half a character before the record's end
      std::string_view chars = data_.substr(offset_, fit * width);
      if (wide) {
        legacy_detail::appendUtf16Le(text, chars);
      } else {
        legacy_detail::appendLatin1(text, chars);
      }
      offset_ += fit * width;
      count -= static_cast<uint32_t>(fit);
    }
    if (!skipAcross(uint64_t(runs) * 4 + extension)) return std::nullopt;
    return text;
  }

 private:
  bool nextRecord() {
    if (index_ + 1 >= records_.size() || records_[index_ + 1].type != kContinue) return false;
    ++index_;
    data_ = records_[index_].body;
    offset_ = 0;
    return true;
  }
  // At least `n` bytes ahead in this record, moving on to a CONTINUE record when this one
  // has ended (a string's header never straddles two records).
  bool ensure(size_t n) {
    if (offset_ >= data_.size() && !nextRecord()) return false;
    return data_.size() - offset_ >= n;
  }
  bool skipAcross(uint64_t n) {
    while (n > 0) {
      if (offset_ >= data_.size() && !nextRecord()) return false;
      uint64_t step = std::min<uint64_t>(n, data_.size() - offset_);
      offset_ += step;
      n -= step;
    }
    return true;
  }

  const std::vector<Record>& records_;
  size_t index_;
  std::string_view data_;
  size_t offset_ = 0;
};

bool emitLine(const LegacyTextSink& emit, const std::string& text) {
  if (text.empty()) return true;
  return emit(text) && emit("\n");
}

// The converter name of a Windows code page number as a CODEPAGE record gives it.
std::string charsetOfCodePage(uint32_t codePage) {
  switch (codePage) {
    case 367: return "US-ASCII";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1200: return "UTF-16LE";
    case 10000: return "macintosh";
    case 32768: return "macintosh";
    case 32769: return "windows-1252";
    default: return "windows-" + std::to_string(codePage);
  }
}

// A BIFF5 byte string of `count` bytes at `offset`, in the workbook's code page; nullopt when
// it runs past the record.
std::optional<std::string> byteString(std::string_view body, size_t offset, size_t count, const std::string& charset) {
  if (offset > body.size() || body.size() - offset < count) return std::nullopt;
  auto text = decodeCharset(charset, body.substr(offset, count), OnInvalid::Replace);
  if (!text) text = decodeCharset("windows-1252", body.substr(offset, count), OnInvalid::Replace);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Excel 5/95: sheet names and LABEL/RSTRING cells, all byte strings in the code page.
core::Status biff5Text(const std::vector<Record>& records, const LegacyTextSink& emit) {
  std::string charset = "windows-1252";
  for (const Record& record : records) {
    std::optional<std::string> text;
    if (record.type == kFilePass) return core::fail("xls: the workbook is encrypted");
    if (record.type == kCodePage) {
      if (auto page = u16(record.body, 0)) charset = charsetOfCodePage(*page);
    } else if (record.type == kBoundSheet && record.body.size() > 6) {
      text = byteString(record.body, 7, static_cast<unsigned char>(record.body[6]), charset);
    } else if (record.type == kLabel || record.type == kRString) {
      if (auto count = u16(record.body, 6)) text = byteString(record.body, 8, *count, charset);
    }
    if (text && !emitLine(emit, *text)) return {};
  }
  return {};
}

}  // namespace

core::Status xlsText(std::string_view bytes, const LegacyTextSink& emit) {
  auto container = OleContainer::open(bytes);
  if (!container) return std::unexpected(container.error());
  auto stream = container->read("Workbook", kMaxStream);
  if (!stream) stream = container->read("Book", kMaxStream);
  if (!stream) return core::fail("xls: no Workbook stream (not an Excel workbook)");
  bool truncated = false;
  std::vector<Record> records = splitRecords(*stream, truncated);
  if (records.empty() || records[0].type != kBof) return core::fail("xls: not a workbook");
  auto version = u16(records[0].body, 0);
  if (version && *version == kBiff5) return biff5Text(records, emit);
  if (!version || *version != kBiff8) return core::fail("xls: not a BIFF8 or BIFF5 workbook");

  std::vector<std::string> shared;
  size_t sharedBytes = 0;
  bool anything = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& record = records[i];
    switch (record.type) {
      case kFilePass: return core::fail("xls: the workbook is encrypted");
      case kBoundSheet: {
        StringReader reader(records, i);
        reader.skip(6);
        auto name = reader.next(1, false);
        if (name) {
          anything = true;
          if (!emitLine(emit, *name)) return {};
        }
        break;
      }
      case kSst: {
        auto unique = u32(record.body, 4);
        if (!unique) break;
        StringReader reader(records, i);
        reader.skip(8);
        for (uint32_t n = 0; n < *unique && sharedBytes < kMaxSharedText; ++n) {
          auto text = reader.next(2, true);
          if (!text) break;  // a damaged table keeps the strings read so far
          sharedBytes += text->size() + sizeof(std::string);
          shared.push_back(std::move(*text));
        }
        anything = true;
        break;
      }
      case kLabelSst: {
        auto index = u32(record.body, 6);
        if (index && *index < shared.size()) {
          anything = true;
          if (!emitLine(emit, shared[*index])) return {};
        }
        break;
      }
      case kLabel:
      case kRString: {
        StringReader reader(records, i);
        reader.skip(6);
        auto text = reader.next(2, false);
        if (text) {
          anything = true;
          if (!emitLine(emit, *text)) return {};
        }
        break;
      }
      default: break;
    }
  }
  if (!anything && truncated) return core::fail("xls: damaged record");
  return {};
}

}  // namespace corvalith::formats
