#include "internal/batch/output_claims.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

using testing::TempDir;

// Two spellings of one path are one file: the second output does not take the first's name.
TEST(OutputClaims, SpellingsOfOnePathClash) {
  TempDir dir;
  std::string a = dir.write("a.txt", "a").string(), b = dir.write("b.txt", "b").string();
  OutputClaims claims({a, b});
  std::string out = (dir / "out").string();
  EXPECT_EQ(claims.claim(a, out + "/r.txt").value(), out + "/r.txt");
  EXPECT_EQ(claims.claim(b, out + "/./r.txt").value(), out + "/./r (2).txt");
  // An input named another way is still an input not to be written over.
  EXPECT_EQ(claims.claim(a, dir.path().string() + "/sub/../b.txt").value(), dir.path().string() + "/sub/../b (2).txt");
}

TEST(OutputClaims, RulesNumberingExistingFilesAndReadInputs) {
  TempDir dir;
  std::string plain = dir.write("plain.txt", "p").string();
  std::string existing = dir.write("old.txt", "o").string();

  OutputClaims keep({plain});
  EXPECT_EQ(keep.claim(plain, existing).value(), (dir / "old (2).txt").string());

  OutputClaims replace({plain}, {.firstNumber = 1, .existing = ExistingFile::Replace});
  EXPECT_EQ(replace.claim(plain, existing).value(), existing) << "replaced, as that tool documents";
  EXPECT_EQ(replace.claim(plain, existing).value(), (dir / "old (1).txt").string());

  // An input keeps its name until read; then another output may take it.
  std::string other = (dir / "other.txt").string();
  OutputClaims reading({plain}, {.firstNumber = 1, .existing = ExistingFile::Replace});
  EXPECT_EQ(reading.claim(other, plain, false).value(), (dir / "plain (1).txt").string());
  reading.inputRead(plain);
  EXPECT_EQ(reading.claim(other, plain, false).value(), plain);

  // A name given back (nothing was written) is free again.
  reading.release(plain);
  EXPECT_EQ(reading.claim(other, plain, false).value(), plain);
}

}  // namespace
}  // namespace corvalith::batch
