// Every tool that writes, under every fault the file layer can meet: the disk fills in the
// middle of a write, reading fails, the destination refuses new files, the source vanishes
// once the run has started. Whatever happens, the user's original keeps its bytes, no
// temporary is left behind, and the report says the file failed.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "internal/batch/controller.h"
#include "internal/batch/test_controller.h"
#include "internal/batch/tools/clean_metadata.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/encoding.h"
#include "internal/batch/tools/excel_replace.h"
#include "internal/batch/tools/highlight.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/batch/tools/stamp.h"
#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/platform/platform.h"
#include "internal/search/result_actions.h"
#include "tests/support/environment.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::TempDir;

// Hex SHA-256 of the bytes from OpenSSL's one-shot EVP_Digest, so a source can be compared before
// and after a run without keeping both copies in the assertions.
std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::ostringstream out;
  // Each byte is written as two hex digits, high nibble then low, so leading zeros survive: 0x0a
  // gives "0a" where streaming the byte as one number would give "a".
  for (unsigned i = 0; i < length; ++i) out << std::hex << (digest[i] >> 4) << (digest[i] & 15);
  return out.str();
}

std::string fileBytes(const fs::path& path) {
  std::error_code error;
  // An absent file reads as the marker "<missing>", so its hash differs from any original's; the
  // error_code overload keeps exists from throwing when the path cannot be checked.
  return fs::exists(path, error) ? testing::readFile(path) : std::string("<missing>");
}

// Every temporary of ours, and any file named like the old fixed temporary, below `folder`.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Catches both the names core reports as its own temporaries and any name containing
    // ".cv-tmp", so a stray file of either style fails the test.
    if (core::isOwnTemporaryName(name) || name.find(".cv-tmp") != std::string::npos) out.push_back(name);
  }
  return out;
}

// One tool run: `prepare` makes its files in the folder and names the source whose bytes
// must survive; `run` calls the tool.
struct ToolCase {
  std::string name;
  // Makes the tool's input files inside the folder and returns the path whose bytes the test
  // hashes and faults.
  std::function<fs::path(const TempDir&)> prepare;
  // Calls the tool on that source; it runs while the faulty file system is installed.
  std::function<core::Result<core::Report>(const TempDir&, const fs::path& source)> run;
};

fs::path copyFixture(const TempDir& dir, const std::string& fixture, const std::string& name) {
  fs::path target = dir / name;
  fs::copy_file(testing::fixturesFolder() / fixture, target);
  return target;
}

std::vector<ToolCase> toolCases() {
  // 200,013 bytes in all: 200,000 'x' then " the cat sat\n", so the one match for "cat" lies at
  // the very end of a large file.
  static const std::string kText = std::string(200000, 'x') + " the cat sat\n";
  auto textFile = [](const TempDir& dir) { return dir.write("notes.txt", kText); };
  return {
      {"replace text in place", textFile,
       [](const TempDir&, const fs::path& source) {
         ReplaceParams params;
         params.paths = {source.string()};
         params.find = "cat";
         params.replace = "dog";
         params.in_place = true;
         return replaceText(scratchContext(), params);
       }},
      {"replace docx in place", [](const TempDir& dir) { return copyFixture(dir, "office/report.docx", "r.docx"); },
       [](const TempDir&, const fs::path& source) {
         ReplaceParams params;
         params.paths = {source.string()};
         params.find = "cat";
         params.replace = "dog";
         params.in_place = true;
         return replaceText(scratchContext(), params);
       }},
      {"spreadsheet replace in place",
       [](const TempDir& dir) { return copyFixture(dir, "office/sheet.xlsx", "s.xlsx"); },
       [](const TempDir&, const fs::path& source) {
         ExcelReplaceParams params;
         params.paths = {source.string()};
         params.find = "cat";
         params.replace = "dog";
         params.in_place = true;
         return excelReplace(scratchContext(), params);
       }},
      {"metadata in place", [](const TempDir& dir) { return copyFixture(dir, "office/report.docx", "m.docx"); },
       [](const TempDir&, const fs::path& source) {
         MetaParams params;
         params.paths = {source.string()};
         params.in_place = true;
         return cleanMetadata(scratchContext(), params);
       }},
      {"header docx in place", [](const TempDir& dir) { return copyFixture(dir, "stamp/letter.docx", "h.docx"); },
       [](const TempDir&, const fs::path& source) {
         HeaderFooterParams params;
         params.paths = {source.string()};
         params.header = "Draft";
         params.in_place = true;
         return applyHeaderFooter(scratchContext(), params);
       }},
      {"header pdf in place", [](const TempDir& dir) { return copyFixture(dir, "stamp/letter.pdf", "h.pdf"); },
       [](const TempDir&, const fs::path& source) {
         HeaderFooterParams params;
         params.paths = {source.string()};
         params.header = "Draft";
         params.in_place = true;
         return applyHeaderFooter(scratchContext(), params);
       }},
      {"watermark docx in place", [](const TempDir& dir) { return copyFixture(dir, "stamp/letter.docx", "w.docx"); },
       [](const TempDir&, const fs::path& source) {
         WatermarkParams params;
         params.paths = {source.string()};
         params.type = "text";
         params.text = "Draft";
         params.in_place = true;
         return applyWatermark(scratchContext(), params);
       }},
      {"highlight differences",
       [](const TempDir& dir) {
         copyFixture(dir, "stamp/letter.docx", "other.docx");
         return copyFixture(dir, "office/report.docx", "first.docx");
       },
       [](const TempDir& dir, const fs::path& source) {
         return highlightDocx(scratchContext(), source.string(), (dir / "other.docx").string());
       }},
      {"encoding in place", textFile,
       [](const TempDir& dir, const fs::path& source) {
         // The encoding tool takes its context from a real Controller whose data folder is made
         // inside the case's folder, so anything it leaves there is found by the leftover scan.
         testing::FixedDataDir data{dir / "data"};
         Controller controller{data, platform::systemPlatform()};
         EncodingParams params;
         params.paths = {source.string()};
         params.from = "utf-8";
         params.to = "utf-16le";
         params.in_place = true;
         return convertEncoding(controller.toolContext(), params);
       }},
      {"encrypt", textFile,
       [](const TempDir&, const fs::path& source) {
         CryptoParams params;
         params.paths = {source.string()};
         params.passphrase = "correct horse";
         return encrypt(scratchContext(), params);
       }},
      {"decrypt",
       [](const TempDir& dir) {
         fs::path plain = dir.write("plain.txt", kText);
         // The container is sealed in prepare, before the faulty layer is installed, so only
         // decrypt meets the fault; the plain text is then removed, leaving the sealed file as the
         // only input.
         EXPECT_TRUE(encryptFile(plain, dir / "sealed.cvenc", "correct horse", Flush::Always));
         fs::remove(plain);
         return dir / "sealed.cvenc";
       },
       [](const TempDir&, const fs::path& source) {
         CryptoParams params;
         params.paths = {source.string()};
         params.passphrase = "correct horse";
         return decrypt(scratchContext(), params);
       }},
      {"split", textFile,
       [](const TempDir&, const fs::path& source) {
         SplitParams params;
         params.path = source.string();
         // 65,536-byte parts of the 200,013-byte text: three full parts (196,608 bytes) and a last
         // one of 3,405.
         params.size = 65536;
         return splitFile(scratchContext(), params);
       }},
      {"merge",
       [](const TempDir& dir) {
         dir.write("part1.txt", kText);
         return dir.write("part2.txt", kText);
       },
       [](const TempDir& dir, const fs::path& source) {
         MergeParams params;
         // Both parts are inputs but only the second is the faulted source, so the merge meets the
         // fault after part1 has already gone in.
         params.paths = {(dir / "part1.txt").string(), source.string()};
         params.out = (dir / "merged.txt").string();
         return mergeFiles(scratchContext(), params);
       }},
      {"copy search hits", textFile,
       [](const TempDir& dir, const fs::path& source) -> core::Result<core::Report> {
         fs::create_directory(dir / "copies");
         // Copies into a folder made inside the case's folder, so a copy's temporary is found by
         // the leftover scan.
         return search::CopySelection({source.string()}, (dir / "copies").string(), false);
       }},
  };
}

// Whether the run told of a failure for the file: the whole call refused, or a failed entry
// and no done entry for the source.
bool reportedFailure(const core::Result<core::Report>& result, const fs::path& source) {
  // A call that failed outright counts as reported; otherwise a done entry for the source is a
  // claim of success and outweighs failed entries, e.g. one done entry for the source plus two
  // failed ones still gives false.
  if (!result) return true;
  for (const auto& entry : result->done) {
    if (entry.path == source.string()) return false;
  }
  // With no done entry for the source, only a failed entry counts: an empty report for it is not
  // an honest one.
  return !result->failed.empty();
}

std::string describe(const core::Result<core::Report>& result) {
  if (!result) return "error: " + result.error().message;
  std::string out = std::to_string(result->done.size()) + " done, " + std::to_string(result->skipped.size()) +
                    " skipped, " + std::to_string(result->failed.size()) + " failed";
  // Only the first failure's message is shown, keeping each table row to one line.
  if (!result->failed.empty()) out += " (" + result->failed.front().error + ")";
  return out;
}

TEST(FaultInjection, EveryWriterLeavesTheOriginalWholeAndSaysItFailed) {
  // Four faults crossed with every tool case: fourteen cases give 56 runs, each in a fresh folder.
  const std::vector<Fault> faults = {Fault::DiskFullMidWrite, Fault::ReadError, Fault::ReadOnlyDestination,
                                     Fault::SourceVanishes};
  std::ostringstream table;
  table << "| tool | fault | original intact | leftovers | report |\n|---|---|---|---|---|\n";
  for (const auto& tool : toolCases()) {
    for (Fault fault : faults) {
      SCOPED_TRACE(tool.name + " / " + testing::faultName(fault));
      TempDir dir;
      fs::path source = tool.prepare(dir);
      // The hash is taken before the faulty layer goes in, so it reflects the real bytes on disk.
      const std::string before = sha256(fileBytes(source));
      // Built lazily: gtest streams a message only when its expectation fails, so the folder is
      // walked only then.
      auto listing = [&] {
        std::string out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) out += entry.path().string() + "\n";
        return out;
      };
      testing::FaultyFileSystem faulty(fault, source);
      // Holds a failure until the tool runs, so the result can outlive the scope in which the
      // faulty layer is installed.
      core::Result<core::Report> result = core::fail("not run");
      {
        // Installed only for the tool's run: the scope ends before the checks, so the hash, the
        // leftover scan and the listing all see the real file system.
        core::ScopedFileSystem installed(faulty);
        result = tool.run(dir, source);
      }
      const bool vanished = fault == Fault::SourceVanishes;
      // When the fault makes the source vanish there are no original bytes left to compare, so the
      // case counts as intact.
      const bool intact = vanished || sha256(fileBytes(source)) == before;
      const auto left = leftovers(dir.path());
      const bool honest = reportedFailure(result, source);
      EXPECT_TRUE(intact) << listing();
      EXPECT_TRUE(left.empty()) << listing();
      EXPECT_TRUE(honest) << describe(result);
      // One row per tool and fault; "NO" marks an original whose hash changed, and only the first
      // leftover name is shown.
      table << "| " << tool.name << " | " << faultName(fault) << " | "
            << (vanished ? "source gone (by design)"
                : intact ? "yes"
                         : "NO")
            << " | " << (left.empty() ? "none" : left.front()) << " | " << describe(result) << " |\n";
    }
  }
  // The table goes to the log: it is the evidence quoted when this behaviour is reviewed.
  std::cout << table.str();
}

}  // namespace
}  // namespace corvalith::batch
