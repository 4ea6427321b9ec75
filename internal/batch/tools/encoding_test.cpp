/*
 * Tests the text-encoding helpers and the convertEncoding tool. Detection and named decoders go
 * through decoderFor, encoders through encoderFor, and output naming through
 * insertBeforeExtension. Whole runs go through a Controller built over a temporary data folder.
 * The fixture's run passes the controller's tool context to convertEncoding, so in-place runs
 * leave undo entries and backups under data/undo, which later Controller::Undo calls consume;
 * journalFiles counts what is left there. Several tests reuse one input across runs, so the order
 * of their calls matters: an undo succeeds only while the file still matches what its entry
 * recorded.
 */
#include "internal/batch/tools/encoding.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/batch/controller.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::readFile;
using testing::TempDir;

// Shared samples. kChineseUtf8 is 12 bytes of UTF-8 and kChineseGb is 8 bytes; each character
// takes 3 bytes in UTF-8 and 2 in the GB form. The GB bytes are also what the GBK encoder is
// expected to produce from kChineseUtf8.
const std::string kChineseUtf8 = "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95";   // 中文测试
const std::string kChineseGb = "\xd6\xd0\xce\xc4\xb2\xe2\xca\xd4";                     // the same in GB18030
const std::string kCyrillicUtf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // Привет

TEST(Encoding, DetectionAndNamedDecoders) {
  // A UTF-8 text that fills the 1 MiB sample and has a character cut by the sample's end.
  std::string longUtf8(1048575, 'a');
  // 1048575 'a' bytes place the first 3-byte character at offset 1048575. A 1 MiB (1048576-byte)
  // sample therefore ends after that character's first byte, and detection must still settle on
  // UTF-8.
  longUtf8 += kChineseUtf8;
  // Every byte of longUtf8 is valid UTF-8, so the decoded text is expected to equal the input
  // unchanged.
  std::string longResult = longUtf8;
  struct Case {
    std::string from;
    std::string bytes;
    std::string display;
    std::string text;
  };
  // Rows with an empty `from` exercise detection. An empty input or plain ASCII is "UTF-8
  // (assumed)", while a byte-order mark gives a name without "(assumed)" and is stripped from the
  // text. A lone 0x81 is "GB18030 (detected)" and still decodes without error, to substitute
  // bytes. Named rows show that names are trimmed and matched without regard to case, that "utf-8"
  // yields the assumed UTF-8 decoder, and that latin-1 and iso-8859-1 both map to Latin-1.
  const std::vector<Case> cases = {
      {"", "", "UTF-8 (assumed)", ""},
      {"", "\x81", "GB18030 (detected)", "\xef\xbf\xbd"},
      {"", "plain ascii", "UTF-8 (assumed)", "plain ascii"},
      {"", "\xef\xbb\xbfhi", "UTF-8", "hi"},
      {"", std::string("\xff\xfeh\0i\0", 6), "UTF-16LE", "hi"},
      {"", std::string("\xfe\xff\0h\0i", 6), "UTF-16BE", "hi"},
      {"", std::string("\xff\xfeh", 3), "UTF-16LE", "\xef\xbf\xbd"},  // odd trailing byte
      // Valid UTF-8 is never taken for GB18030, however many high bytes it has.
      {"", kChineseUtf8, "UTF-8 (assumed)", kChineseUtf8},
      {"utf-8", kCyrillicUtf8, "UTF-8 (assumed)", kCyrillicUtf8},
      {"", longUtf8, "UTF-8 (assumed)", longResult},
      {"", kChineseGb, "GB18030 (detected)", kChineseUtf8},
      // Bytes that are not UTF-8 and not plausible Chinese: a single-byte code page.
      {"", "abcdefgh\xff", "windows-1252 (detected)", "abcdefgh\xc3\xbf"},
      {"", "Caf\xe9 cr\xe8me", "windows-1252 (detected)", "Caf\xc3\xa9 cr\xc3\xa8me"},
      // Binary data is no text in any code page.
      {"", std::string("ab\0\xe9", 4), "UTF-8 (assumed)", std::string("ab\0\xef\xbf\xbd", 6)},
      {" GBK ", kChineseGb, "GBK", kChineseUtf8},
      {"GB18030", kChineseGb, "GB18030", kChineseUtf8},
      {"latin-1", "caf\xe9", "Latin-1", "caf\xc3\xa9"},
      {"iso-8859-1", "\xe9", "Latin-1", "\xc3\xa9"},
      {"utf-16le", std::string("\xff\xfeh\0", 4), "UTF-16LE", "\xef\xbb\xbfh"},  // the mark stays U+FEFF
      {"utf16be", std::string("\0h", 2), "UTF-16BE", "h"},
      {"utf-8-sig", "\xef\xbb\xbfhi", "UTF-8", "hi"},
      {"utf8-sig", "hi", "UTF-8", "hi"},
  };
  // The trace prints the source name and byte count, not the bytes, because some inputs are binary
  // or about a megabyte long.
  for (const auto& c : cases) {
    SCOPED_TRACE("from '" + c.from + "', " + std::to_string(c.bytes.size()) + " bytes");
    // An empty `from` makes decoderFor choose from the bytes themselves. A non-empty one is
    // resolved by name and the bytes play no part in the choice.
    auto choice = decoderFor(c.from, c.bytes);
    EXPECT_EQ(choice.displayName, c.display);
    // Decoding is expected to succeed even for bad or truncated input, which comes out as
    // substitute bytes. The assertion therefore guards only against an outright error.
    auto text = choice.decoder.decode(c.bytes);
    ASSERT_TRUE(text) << text.error().message;
    // EXPECT_TRUE on `==` reports a mismatch without printing both strings, which matters for the
    // megabyte case.
    EXPECT_TRUE(*text == c.text);
  }
}

// Covers encoderFor across names, byte-order marks and characters a target cannot hold.
TEST(Encoding, Encoders) {
  struct Case {
    std::string to;
    std::string text;
    std::string display;
    std::string bytes;  // empty with `error` set
    std::string error;
  };
  // Names match regardless of case and hyphen, and an empty target gives UTF-8. The "-sig" and
  // UTF-16 encoders put a byte-order mark before the text. Latin-1 turns "a" plus a two-byte é
  // into the two bytes a, 0xE9. Characters outside Latin-1 or GBK fail with the message shown
  // instead of producing bytes, while GB18030 encodes the 4-byte emoji as four bytes.
  const std::vector<Case> cases = {
      {"utf8", "a\xc3\xa9", "UTF-8", "a\xc3\xa9", ""},
      {"iso-8859-1", "a\xc3\xa9", "UTF-8", "a\xc3\xa9", ""},
      {"", "a", "UTF-8", "a", ""},
      {"UTF-8-SIG", "a", "UTF-8 with BOM",
       "\xef\xbb\xbf"
       "a",
       ""},
      {"utf16le", "a", "UTF-16LE",
       std::string("\xff\xfe"
                   "a\0",
                   4),
       ""},
      {"utf-16be", "a", "UTF-16BE", std::string("\xfe\xff\0a", 4), ""},
      {"latin1", "a\xc3\xa9", "Latin-1", "a\xe9", ""},
      {"latin-1", kChineseUtf8, "Latin-1", "", "encoding: rune not supported by encoding."},
      {"gbk", kChineseUtf8, "GBK", kChineseGb, ""},
      {"gbk", "\xf0\x9f\x98\x80", "GBK", "", "encoding: rune not supported by encoding."},  // emoji
      {"gb18030", "\xf0\x9f\x98\x80", "GB18030", "\x94\x39\xfc\x36", ""},
  };
  // The trace names the target encoding so a failing row can be found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    auto choice = encoderFor(c.to);
    EXPECT_EQ(choice.displayName, c.display);
    auto bytes = choice.encoder.encode(c.text);
    // An empty expected error means the row must encode; otherwise the result must be an error
    // carrying exactly that message.
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error().message;
      EXPECT_EQ(*bytes, c.bytes);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().message, c.error);
    }
  }
}

// insertBeforeExtension puts the suffix before the last extension of the file name only.
// "/d/a.b.txt" becomes "/d/a.b.GBK.txt". A dot in a folder name ("/d.x/notes") is not an
// extension, and a name without one gets the suffix at its end.
TEST(Encoding, SuffixGoesBeforeTheExtension) {
  struct Case {
    std::string path, suffix, result;
  };
  const Case cases[] = {
      {"/d/notes.txt", ".UTF-8withBOM", "/d/notes.UTF-8withBOM.txt"},
      {"/d/notes.txt", "_conv", "/d/notes_conv.txt"},
      {"/d/notes", ".GBK", "/d/notes.GBK"},
      {"/d.x/notes", ".GBK", "/d.x/notes.GBK"},
      {"/d/a.b.txt", ".GBK", "/d/a.b.GBK.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(insertBeforeExtension(c.path, c.suffix), c.result);
}

// Members are initialised in declaration order. The temp dir must exist before the data folder
// inside it, and the data folder before the Controller that uses it.
class ConvertEncoding : public ::testing::Test {
 protected:
  TempDir dir;
  FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};

  // A failed call is recorded as a test failure and turned into an empty Report. The caller's
  // later checks then fail on sizes instead of crashing on a missing value.
  core::Report run(EncodingParams params) {
    auto report = convertEncoding(controller.toolContext(), params);
    EXPECT_TRUE(report) << report.error().message;
    return report ? *report : core::Report{};
  }
  // Every file the journal holds, entries, logs and backups alike.
  size_t journalFiles() const {
    // Counts regular files at any depth under data/undo, and returns 0 when that folder was never
    // made. A zero count means every undo entry, log and backup is gone.
    size_t count = 0;
    if (!fs::exists(dir / "data" / "undo")) return 0;
    for (const auto& item : fs::recursive_directory_iterator(dir / "data" / "undo")) count += item.is_regular_file();
    return count;
  }
};

// Without in_place, each target writes a new file beside the input and the input itself stays
// unchanged.
TEST_F(ConvertEncoding, DefaultNamesAndNotes) {
  auto gb = dir.write("in/notes.txt", kChineseGb);
  struct Case {
    std::string to, name, bytes;
  };
  // The default suffix is "." plus the encoder's display name with its spaces removed: "UTF-8 with
  // BOM" gives "notes.UTF-8withBOM.txt". The utf8-sig row expects the byte-order mark in front of
  // the text.
  const Case cases[] = {
      {"utf8-sig", "notes.UTF-8withBOM.txt", "\xef\xbb\xbf" + kChineseUtf8},
      {"utf8", "notes.UTF-8.txt", kChineseUtf8},
      {"utf16le", "notes.UTF-16LE.txt", std::string("\xff\xfe\x2d\x4e\x87\x65\x4b\x6d\xd5\x8b", 10)},
      {"gbk", "notes.GBK.txt", kChineseGb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    // The positional fields are the paths, the source encoding (empty: detect), the target,
    // in_place, the name suffix, and a final flag left false.
    auto report = run({{gb.string()}, "", c.to, false, "", false});
    ASSERT_EQ(report.done.size(), 1u);
    EXPECT_EQ(report.tool, "encoding");
    EXPECT_EQ(report.done[0].to, (dir / "in" / c.name).string());
    // The note joins the decoder's display name and the encoder's display name with an arrow, and
    // the source was detected as GB18030.
    EXPECT_EQ(report.done[0].note, "GB18030 (detected) \u2192 " + encoderFor(c.to).displayName);
    EXPECT_EQ(readFile(dir / "in" / c.name), c.bytes);
    // `extra` stays empty because a run that writes new files records no undo entry.
    EXPECT_TRUE(report.extra.empty());
  }
  EXPECT_EQ(readFile(gb), kChineseGb);  // the input is left alone

  // A suffix that is given replaces the encoding-based default and is still placed before ".txt".
  auto custom = run({{gb.string()}, "", "utf8", false, "_conv", false});
  ASSERT_EQ(custom.done.size(), 1u);
  EXPECT_EQ(custom.done[0].to, (dir / "in" / "notes_conv.txt").string());
}

// A Latin-1 file converted with the source detected: the accents survive, the note names
// the code page chosen.
TEST_F(ConvertEncoding, DetectedLatin1ConvertsLosslessly) {
  auto latin = dir.write("menu.txt", "Caf\xe9 cr\xe8me, cr\xeape br\xfbl\xe9\x65\n");
  auto report = run({{latin.string()}, "", "utf8", false, "", false});
  ASSERT_EQ(report.done.size(), 1u) << (report.failed.empty() ? "" : report.failed[0].error);
  // The note names the source as detected, followed by the target UTF-8.
  EXPECT_EQ(report.done[0].note, "ISO-8859-1 (detected) \u2192 UTF-8");
  EXPECT_EQ(readFile(dir / "menu.UTF-8.txt"), "Café crème, crêpe brûlée\n");
}

TEST_F(ConvertEncoding, ByteOrderMarks) {
  auto le = dir.write("le.txt", std::string("\xff\xfeh\0", 4));
  auto withMark = dir.write("mark.txt", "\xef\xbb\xbfhi");
  // Named source: the mark is a character and survives into UTF-8.
  run({{le.string()}, "utf-16le", "utf8", false, "", false});
  // With the source named, the UTF-16LE mark decodes to a character and is written out as UTF-8
  // mark bytes ahead of "h".
  EXPECT_EQ(readFile(dir / "le.UTF-8.txt"), "\xef\xbb\xbfh");
  // Detected: the mark is consumed.
  run({{le.string()}, "", "utf8", false, "", false});
  // The second run writes to the same output name as the first, so this read sees only the
  // detected run's result.
  EXPECT_EQ(readFile(dir / "le.UTF-8.txt"), "h");
  // One mark, not two.
  run({{withMark.string()}, "", "utf8-sig", false, "", false});
  // Detection consumes the input's mark and the utf8-sig encoder writes one, so the output carries
  // exactly one.
  EXPECT_EQ(readFile(dir / "mark.UTF-8withBOM.txt"), "\xef\xbb\xbfhi");
}

TEST_F(ConvertEncoding, InPlaceKeepsBackupAndRecordsRestoreSteps) {
  auto first = dir.write("a.txt", kChineseUtf8);
  auto second = dir.write("b.txt", "plain");
  // The folder is given instead of the files. Both files in it are converted, and done[0] is
  // a.txt.
  auto report = run({{dir.path().string()}, "", "gbk", true, "", false});
  ASSERT_EQ(report.done.size(), 2u) << (report.failed.empty() ? "" : report.failed[0].error);
  EXPECT_EQ(report.done[0].to, first.string());
  EXPECT_EQ(report.done[0].note, "UTF-8 (assumed) \u2192 GBK");
  EXPECT_EQ(readFile(first), kChineseGb);
  EXPECT_FALSE(fs::exists(first.string() + ".cv-orig"));  // nothing beside the user's file

  // `extra` is the id of the undo entry, which is stored as data/undo/<id>.json.
  ASSERT_TRUE(report.extra.starts_with("encoding-")) << report.extra;
  auto entry = core::Json::parse(readFile(dir / "data" / "undo" / (report.extra + ".json")));
  UndoEntry recorded;
  ASSERT_TRUE(fromJson(entry, recorded));
  // One restore step per converted file, even "plain", whose ASCII bytes do not change under GBK.
  ASSERT_EQ(recorded.steps.size(), 2u);
  EXPECT_EQ(recorded.tool, "encoding");
  EXPECT_FALSE(recorded.open);
  EXPECT_EQ(recorded.steps[0].from, first.string());
  EXPECT_EQ(recorded.steps[0].kind, "restore");
  // Backups live in a folder named after the entry id, one file per step, named by index ("0",
  // "1", ...).
  fs::path backups = dir / "data" / "undo" / "backups" / report.extra;
  EXPECT_EQ(recorded.steps[0].to, (backups / "0").string());
  EXPECT_EQ(readFile(backups / "0"), kChineseUtf8);
  // The backup is readable by its owner only (0600) and its folder is 0700.
  EXPECT_EQ(fs::status(backups / "0").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(fs::status(backups).permissions() & fs::perms::all, fs::perms(0700));
  // backup_sha256 describes the saved original. `left` records the hash, size and modification
  // time of the file the run left behind, and Undo checks these before restoring.
  EXPECT_EQ(recorded.steps[0].backup_sha256, sha256Hex(kChineseUtf8));
  ASSERT_TRUE(recorded.steps[0].left);
  EXPECT_EQ(recorded.steps[0].left->sha256, sha256Hex(kChineseGb));
  EXPECT_EQ(recorded.steps[0].left->size, static_cast<int64_t>(kChineseGb.size()));
  EXPECT_NE(recorded.steps[0].left->mod_unix_nano, 0);

  // Undo puts the backups back in place of the converted files, and the backups go.
  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_EQ(readFile(first), kChineseUtf8);
  EXPECT_EQ(readFile(second), "plain");
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_EQ(journalFiles(), 0u);

  // Two runs keep two backups: undone newest first, the original comes back; the older
  // entry refuses while the newer one's result is still there.
  auto toUtf16 = run({{second.string()}, "", "utf16le", true, "", false});
  auto toUtf8Mark = run({{second.string()}, "", "utf8-sig", true, "", false});
  EXPECT_EQ(readFile(second), "\xef\xbb\xbfplain");
  // The older entry's `left` no longer matches the file, so its undo is refused and the file is
  // left as the newer run wrote it.
  auto early = controller.Undo(toUtf16.extra);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "not restored: " + second.string() + " has changed since this operation");
  EXPECT_EQ(readFile(second), "\xef\xbb\xbfplain");
  ASSERT_TRUE(controller.Undo(toUtf8Mark.extra));
  // Undoing the newer entry restores the UTF-16LE form, which matches the older entry's `left`
  // again.
  EXPECT_EQ(readFile(second), std::string("\xff\xfep\0l\0a\0i\0n\0", 12));
  // Now the older entry's check passes and the original "plain" returns.
  ASSERT_TRUE(controller.Undo(toUtf16.extra));
  EXPECT_EQ(readFile(second), "plain");
}

TEST_F(ConvertEncoding, FileListedTwiceIsConvertedOnce) {
  auto file = dir.write("folder/a.txt", "plain");
  // The file is named directly and again through its folder. Duplicates are dropped, so there is a
  // single backup "0" and no "1".
  auto report = run({{file.string(), (dir / "folder").string()}, "", "utf16le", true, "", false});
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(readFile(dir / "data" / "undo" / "backups" / report.extra / "0"), "plain");
  EXPECT_FALSE(fs::exists(dir / "data" / "undo" / "backups" / report.extra / "1"));
  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_EQ(readFile(file), "plain");
}

TEST_F(ConvertEncoding, FailuresLeaveFilesAlone) {
  auto chinese = dir.write("zh.txt", kChineseUtf8);
  auto ok = dir.write("ok.txt", "caf\xc3\xa9");
  // Both files go to Latin-1. The Chinese text cannot be encoded, while "café" can.
  auto report = run({{chinese.string(), ok.string()}, "", "latin-1", true, "", false});
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, chinese.string());
  // The encoder's message is prefixed with "encode: ", the stage that failed.
  EXPECT_EQ(report.failed[0].error, "encode: encoding: rune not supported by encoding.");
  EXPECT_EQ(readFile(chinese), kChineseUtf8);
  EXPECT_FALSE(fs::exists(chinese.string() + ".cv-orig"));
  EXPECT_EQ(readFile(ok), "caf\xe9");
  EXPECT_TRUE(report.skipped.empty());
  // The run still made an undo entry for ok.txt. Undoing it restores that file and leaves nothing
  // in the journal.
  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_EQ(journalFiles(), 0u);

  // The converted file cannot be written (it is read-only): the backup goes again and no
  // undo entry is recorded.
  auto blocked = dir.write("blocked.txt", "text");
  ::chmod(blocked.c_str(), 0444);
  // The read-only file is backed up before the write fails. The failure then takes the backup away
  // again, so neither the journal nor `extra` keeps anything.
  auto failed = run({{blocked.string()}, "", "utf16le", true, "", false});
  ASSERT_EQ(failed.failed.size(), 1u);
  EXPECT_EQ(failed.failed[0].error, "write " + blocked.string() + ": the file is read-only");
  EXPECT_FALSE(fs::exists(blocked.string() + ".cv-orig"));
  EXPECT_EQ(readFile(blocked), "text");
  EXPECT_TRUE(failed.extra.empty());
  EXPECT_EQ(journalFiles(), 0u);
}

// Files larger than one read are converted piece by piece: characters cut by a piece's end
// come out whole, and a bad byte beyond what detection looked at still fails the file with
// the original, the journal and the folder as they were.
TEST_F(ConvertEncoding, LargeFilesConvertAcrossPiecesAndFailWhole) {
  // 1 MiB + 1 puts the cut inside the first Chinese character, and beyond detection's reach.
  std::string text = std::string((1 << 20) + 1, 'a');
  // text is 1,048,577 + 100,000 × 12 = 2,248,577 bytes. gb is the same 'a' prefix followed by
  // 100,000 × 8 bytes, since each 12-byte UTF-8 group is 8 bytes in GBK.
  for (int i = 0; i < 100000; ++i) text += kChineseUtf8;
  std::string gb = std::string((1 << 20) + 1, 'a');
  for (int i = 0; i < 100000; ++i) gb += kChineseGb;
  auto good = dir.write("big/good.txt", text);
  // The source is named as UTF-8, so the conversion does not depend on what detection samples.
  auto report = run({{good.string()}, "utf-8", "gbk", true, "", false});
  ASSERT_EQ(report.done.size(), 1u) << (report.failed.empty() ? "" : report.failed[0].error);
  // The comparisons use EXPECT_TRUE on `==` so a mismatch does not print megabytes.
  EXPECT_TRUE(readFile(good) == gb);
  EXPECT_TRUE(readFile(dir / "data" / "undo" / "backups" / report.extra / "0") == text);
  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_TRUE(readFile(good) == text);

  struct Case {
    std::string name, bytes, to, error;
  };
  // Each bad input is the large valid text plus a tail. A 0xFF byte fails at offset text.size(),
  // which is 2,248,577. A 3-byte character cut to its first two bytes at the end of the file fails
  // at that same offset. An emoji has no GBK form.
  const Case cases[] = {
      {"bad-utf8.txt", text + "\xff", "gbk",
       "decode: invalid UTF-8 byte sequence at offset " + std::to_string(text.size())},
      {"cut-at-end.txt", text + "\xe4\xb8", "utf16le",
       "decode: invalid UTF-8 byte sequence at offset " + std::to_string(text.size())},
      {"unmappable.txt", text + "\xf0\x9f\x98\x80", "gbk", "encode: encoding: rune not supported by encoding."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = dir.write("big/" + c.name, c.bytes);
    // The failure must be the same whether the file is converted in place or written to a new
    // "_out" file, and the input bytes must stay as they were.
    for (bool inPlace : {true, false}) {
      auto failed = run({{file.string()}, "", c.to, inPlace, "_out", false});
      ASSERT_EQ(failed.failed.size(), 1u);
      EXPECT_EQ(failed.failed[0].error, c.error);
      EXPECT_TRUE(readFile(file) == c.bytes);
      EXPECT_TRUE(failed.extra.empty());
    }
    EXPECT_EQ(journalFiles(), 0u);
    // After the input is removed, only good.txt may remain in big/. No "_out" file or temporary
    // file from a failed run may be left.
    fs::remove(file);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir / "big")) names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"good.txt"});
  }
}

TEST_F(ConvertEncoding, CallErrors) {
  // An empty target fails the whole call before any path is looked at, so the missing path "x"
  // never shows up.
  auto empty = convertEncoding(controller.toolContext(), {{(dir / "x").string()}, "", "", false, "", false});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "choose a target encoding");
  auto missing =
      convertEncoding(controller.toolContext(), {{(dir / "missing.txt").string()}, "", "utf8", false, "", false});
  ASSERT_FALSE(missing);
  // A path that does not exist fails the whole call instead of becoming a per-file entry in the
  // report.
  EXPECT_EQ(missing.error().message, "cannot access " + (dir / "missing.txt").string() + ": no such file or directory");
}

}  // namespace
}  // namespace corvalith::batch
