/*
 * Exercises the legacy readers on documents saved by an office suite, on compound files assembled
 * in memory with libgsf from records built byte by byte, on truncated and randomly corrupted
 * fixtures, and on a receiver that stops early. textOf gathers every piece a reader emits into one
 * string or passes its error on, so each test can compare the whole text or the failure message.
 */
#include "internal/formats/legacy_office.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

using Reader = core::Status (*)(std::string_view, const LegacyTextSink&);

// Reads the whole fixture in binary mode so that no byte is translated on the way in.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The receiver appends every piece and always asks for more, so the result is either the complete
// text or the reader's own error.
core::Result<std::string> textOf(Reader reader, std::string_view bytes) {
  std::string text;
  auto status = reader(bytes, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!status) return std::unexpected(status.error());
  return text;
}

// A compound file holding the given streams, written by libgsf's own writer: a second
// producer beside the office suite, with records built byte by byte.
std::string compoundFile(const std::map<std::string, std::string>& streams) {
  // libgsf has to be initialised before any of its objects are created.
  gsf_init();
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* outfile = gsf_outfile_msole_new(memory);
  for (const auto& [name, content] : streams) {
    // Each stream becomes a top-level child (FALSE: not a storage), and is written, closed and
    // released before the next one.
    GsfOutput* child = gsf_outfile_new_child(outfile, name.c_str(), FALSE);
    gsf_output_write(child, content.size(), reinterpret_cast<const guint8*>(content.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Closing the outfile writes the compound file's directory into the memory output; the bytes
  // belong to that output, so they are copied into a string before it is released.
  gsf_output_close(GSF_OUTPUT(outfile));
  g_object_unref(outfile);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  std::string out(reinterpret_cast<const char*>(data), static_cast<size_t>(gsf_output_size(memory)));
  g_object_unref(memory);
  return out;
}

// Little-endian encoders for hand-built records: le16 keeps the low 16 bits of v, and le32 is two
// le16 halves, low half first.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Each char16_t becomes one little-endian code unit, as Word's and PowerPoint's wide text is
// stored.
std::string utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += le16(c);
  return out;
}
// An Excel record as built here: 16-bit type, 16-bit body length, then the body.
std::string record(uint32_t type, const std::string& body) {
  return le16(type) + le16(static_cast<uint32_t>(body.size())) + body;
}

// Each expected fragment only has to appear somewhere in the reader's output; neither the order of
// fragments nor any text between them is checked, apart from the two exclusions at the end.
TEST(LegacyOffice, ReadsTheOfficeSuitesDocuments) {
  const auto folder = testing::fixturesFolder() / "legacy";
  const struct {
    const char* file;
    Reader reader;
    std::vector<std::string> expected;
  } cases[] = {
      {"report.doc",
       docText,
       {"Quarterly report on the Kinkajou habitats.\n", "Café crème and naïve façades.\n", "季度报告：蜜熊的栖息地。\n",
        "north cell\n", "南方单元格\n", "Last paragraph.\n"}},
      {"figures.xls",
       xlsText,
       {"Regions\n", "汇总\n", "Region\n", "Zürich Straße\n", "北京市朝阳区\n", "总计 Kinkajou\n"}},
      {"slides.ppt", pptText, {"Kinkajou habitats\nPlain ASCII line\n", "蜜熊的栖息地 and café\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto text = textOf(c.reader, slurp(folder / c.file));
    ASSERT_TRUE(text) << text.error().message;
    for (const auto& expected : c.expected)
      EXPECT_NE(text->find(expected), std::string::npos) << expected << "\nin:\n" << *text;
    EXPECT_EQ(text->find("Click to edit"), std::string::npos) << "master placeholders are not document text";
    EXPECT_EQ(text->find("*\n"), std::string::npos) << "nor are the notes master's";
  }
}

// A WordDocument stream and a 1Table stream built by hand, laid out exactly where docText looks
// for them.
TEST(LegacyOffice, ReadsHandBuiltWordPieces) {
  // Two pieces: an 8-bit one with windows-1252 quotes and a field whose code is hidden, and a
  // UTF-16 one in Chinese.
  std::string eight = "\x93Hi\x94 \x13 HYPERLINK \"x\" \x14link\x15 caf\xE9\r";
  std::string wide = utf16(u"中文段落\r");
  // 0x200 zero bytes leave room for the FIB fields patched in below (the last one ends at 0x1A9)
  // before the text starts at offset 0x200.
  std::string word(0x200, '\0');
  size_t eightAt = word.size();
  word += eight;
  size_t wideAt = word.size();
  word += wide;
  // Three character positions, 0, 33 and 38 (the 33-byte 8-bit piece, then 5 UTF-16 units), then
  // two 8-byte descriptors of 2 bytes, a 32-bit fc and 2 bytes; the first fc is twice the offset
  // 512 with bit 0x40000000 set, which docText reads as compressed and halves back to 512, and the
  // second is the plain offset 545.
  std::string plc = le32(0) + le32(static_cast<uint32_t>(eight.size())) +
                    le32(static_cast<uint32_t>(eight.size() + wide.size() / 2)) + le16(0) +
                    le32(static_cast<uint32_t>(eightAt * 2) | 0x40000000u) + le16(0) + le16(0) +
                    le32(static_cast<uint32_t>(wideAt)) + le16(0);
  // The Clx opens with a 0x01 property run of two bytes, which the reader steps over, before the
  // 0x02 entry with the piece table's 32-bit size.
  std::string clx = std::string("\x01", 1) + le16(2) + "ab" + "\x02" + le32(static_cast<uint32_t>(plc.size())) + plc;
  // Two bytes of padding put the Clx at offset 2 of the table stream, the value written as fcClx
  // at 0x01A2 below.
  std::string table = "xx" + clx;
  // Only the identifier, flags and Clx location are set; every other FIB byte stays zero.
  word.replace(0, 2, le16(0xA5EC));
  word.replace(0x0A, 2, le16(0x0200));  // the table stream is "1Table"
  word.replace(0x01A2, 4, le32(2));
  word.replace(0x01A6, 4, le32(static_cast<uint32_t>(clx.size())));
  auto text = textOf(docText, compoundFile({{"WordDocument", word}, {"1Table", table}}));
  ASSERT_TRUE(text) << text.error().message;
  // The field code between 0x13 and 0x14 disappears while its result "link" stays, each paragraph
  // mark becomes a newline, and the two pieces join in character-position order.
  EXPECT_EQ(*text, "\u201CHi\u201D link café\n中文段落\n");

  // 0x0300 keeps the 1Table bit and adds 0x0100, so docText refuses the document before reading
  // any text.
  word.replace(0x0A, 2, le16(0x0300));  // encrypted
  auto encrypted = textOf(docText, compoundFile({{"WordDocument", word}, {"1Table", table}}));
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().message, "doc: the document is encrypted");
}

TEST(LegacyOffice, ReadsHandBuiltBiff8Strings) {
  // Version 0x0600 in the opening record marks BIFF8; the sheet record after it holds a 32-bit
  // position, two option bytes, then the name with length 5 and flag byte 0 for 8-bit characters.
  std::string bof = record(0x0809, le16(0x0600) + le16(0x0005) + std::string(12, '\0'));
  std::string sheet = record(0x0085, le32(0) + le16(0) + std::string("\x05\x00", 2) + "Daten");
  // Three shared strings: compressed Latin-1, UTF-16, and one that starts compressed, runs
  // into a CONTINUE record and goes on there as UTF-16; the second has rich-text runs.
  std::string sst = le32(3) + le32(3) + le16(4) + std::string("\x00", 1) + "Caf\xE9" + le16(2) + "\x09" + le16(1) +
                    utf16(u"北京") + std::string("\x02\x00\x03\x00", 4) + le16(6) + std::string("\x00", 1) + "abc";
  // The third shared string declares six characters but its record holds three; the continuation
  // body starts with flag byte 0x01, so the other three follow as UTF-16.
  std::string cont = std::string("\x01", 1) + utf16(u"上海!");
  // Cells refer to shared strings 2, 1, 0 and 99, then carry an 8-bit inline label and a UTF-16
  // one; the expected text follows that order, and index 99 adds nothing, not even a newline.
  std::string cells = record(0x00FD, le16(0) + le16(0) + le16(15) + le32(2)) +
                      record(0x00FD, le16(1) + le16(0) + le16(15) + le32(1)) +
                      record(0x00FD, le16(2) + le16(0) + le16(15) + le32(0)) +
                      record(0x00FD, le16(3) + le16(0) + le16(15) + le32(99)) +  // no such string
                      record(0x0204, le16(4) + le16(0) + le16(15) + le16(5) + std::string("\x00", 1) + "na\xEFve") +
                      record(0x00D6, le16(5) + le16(0) + le16(15) + le16(2) + "\x01" + utf16(u"한글") + le16(0));
  // Records in the order a workbook stream holds them: opening record, sheet, shared strings with
  // their continuation, cells, then a closing record with an empty body.
  std::string stream = bof + sheet + record(0x00FC, sst) + record(0x003C, cont) + cells + record(0x000A, "");
  auto text = textOf(xlsText, compoundFile({{"Workbook", stream}}));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Daten\nabc上海!\n北京\nCafé\nnaïve\n한글\n");

  // A record of type 0x002F right after the opening record is enough for xlsText to refuse,
  // although a sheet follows it.
  std::string encrypted = bof + record(0x002F, le16(1)) + sheet;
  auto refused = textOf(xlsText, compoundFile({{"Workbook", encrypted}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "xls: the workbook is encrypted");
}

// Excel 5/95 keeps byte strings in the workbook's code page.
TEST(LegacyOffice, ReadsBiff5StringsInTheirCodePage) {
  // Version 0x0500 marks BIFF5, where names and labels carry no flag byte and are read in the code
  // page given by the 0x0042 record.
  std::string bof = record(0x0809, le16(0x0500) + le16(0x0005) + std::string(4, '\0'));
  const struct {
    uint32_t codePage;
    std::string bytes;
    const char* text;
  } cases[] = {
      {936, "\xB1\xA8\xB8\xE6", "报告"},
      {1251, "\xCE\xF2\xF7\xE5\xF2", "Отчет"},
      {1252, "Caf\xE9 \x80", "Café €"},
      {932, "\x95\xF1\x8D\x90", "報告"},
  };
  // Each code page's bytes must come out as the given text twice, once as the sheet name and once
  // as the cell label, here in the "Book" stream.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::string stream =
        bof + record(0x0042, le16(c.codePage)) +
        record(0x0085, le32(0) + le16(0) + std::string(1, static_cast<char>(c.bytes.size())) + c.bytes) +
        record(0x0204, le16(0) + le16(0) + le16(15) + le16(static_cast<uint32_t>(c.bytes.size())) + c.bytes);
    auto text = textOf(xlsText, compoundFile({{"Book", stream}}));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, std::string(c.text) + "\n" + c.text + "\n");
  }
}

// PowerPoint records here have a 16-bit version and instance field (0x000F marks a container), a
// 16-bit type and a 32-bit body length.
TEST(LegacyOffice, ReadsHandBuiltSlideAtomsAndSkipsTheMaster) {
  auto atom = [](uint32_t type, const std::string& body) {
    return le16(0) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
  };
  auto container = [](uint32_t type, const std::string& body) {
    return le16(0x000F) + le16(type) + le32(static_cast<uint32_t>(body.size())) + body;
  };
  // Text inside the master's container must not appear in the output.
  std::string master = container(0x03F8, atom(0x0FA8, "Click to edit Master title style"));
  std::string slide = container(0x03EE, atom(0x0FA8, "Caf\xE9\rline two") + atom(0x0FA0, utf16(u"幻灯片\u000B文字")));
  // The notes master and the notes differ only in the first 32-bit value of their 0x03F1 atom, 0
  // against 256, and only the notes' text is expected.
  std::string notesMaster = container(0x03F0, atom(0x03F1, le32(0) + le32(0)) + atom(0x0FA8, "*"));
  std::string notes = container(0x03F0, atom(0x03F1, le32(256) + le32(0)) + atom(0x0FA8, "speaker note"));
  // The slide's 8-bit atom holds a carriage return and its UTF-16 atom a 0x0B break; both come out
  // as newlines.
  auto text =
      textOf(pptText, compoundFile({{"PowerPoint Document", container(0x03E8, master) + notesMaster + slide + notes}}));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Café\nline two\n幻灯片\n文字\nspeaker note\n");
}

// Damaged documents: every cut and many corrupted bytes of each fixture either read or
// fail; none may crash, hang or read outside the data (run under the sanitizers too).
TEST(LegacyOffice, DamagedDocumentsFailOrReadNeverCrash) {
  const auto folder = testing::fixturesFolder() / "legacy";
  const std::pair<const char*, Reader> cases[] = {
      {"report.doc", docText}, {"figures.xls", xlsText}, {"slides.ppt", pptText}};
  for (const auto& [file, reader] : cases) {
    SCOPED_TRACE(file);
    std::string bytes = slurp(folder / file);
    // Keeping 65536 bytes bounds the cut loop below to 129 truncations per fixture (offsets 0,
    // 511, … 65408).
    if (bytes.size() > 65536) bytes.resize(65536);  // the container's header and first streams
    for (size_t cut = 0; cut < bytes.size(); cut += 511) (void)textOf(reader, std::string_view(bytes).substr(0, cut));
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
      std::string damaged = bytes;
      for (int flip = 0; flip < 8; ++flip) {
        // A fixed seed and a linear congruential step give the same 300 × 8 overwrites on every
        // run, so a failure reproduces; bits from 8 up choose the offset and the top byte the new
        // value.
        seed = seed * 1103515245u + 12345u;
        damaged[(seed >> 8) % damaged.size()] = static_cast<char>(seed >> 24);
      }
      (void)textOf(reader, damaged);
    }
  }
  // Plain text, an empty buffer and 4096 bytes of 0xFF are not compound files, and each reader
  // must fail on them.
  EXPECT_FALSE(textOf(docText, "not a compound file"));
  EXPECT_FALSE(textOf(xlsText, ""));
  EXPECT_FALSE(textOf(pptText, std::string(4096, '\xFF')));
}

TEST(LegacyOffice, StopsWhenTheReceiverHasEnough) {
  std::string bytes = slurp(testing::fixturesFolder() / "legacy" / "figures.xls");
  int calls = 0;
  // The receiver answers true on its first call and false on its second, so reading stops after
  // two pieces and still reports success.
  auto status = xlsText(bytes, [&calls](std::string_view) { return ++calls < 2; });
  ASSERT_TRUE(status);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace corvalith::formats
