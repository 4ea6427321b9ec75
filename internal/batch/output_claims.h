// Destinations of one batch call that writes a new file per input: no input is replaced
// by another input's output before it is read, and no two inputs write the same file. A
// clash moves the later output to the first free "stem (n)ext". Paths are compared in
// their absolute, normalised form, so "./a.txt" and "a.txt" are one file.
// Thread-safety: one object per tool call.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::batch {

// What a file already on disk (other than an input still to be read) means for an output.
enum class ExistingFile {
  Keep,     // never written over: the output takes a numbered name
  Replace,  // written over, as the tool documents
};

struct ClaimRules {
  int firstNumber = 2;  // the n of the first numbered name
  ExistingFile existing = ExistingFile::Keep;
};

// The form paths are compared in: absolute and lexically normal.
std::string comparablePath(const std::string& path);

class OutputClaims {
 public:
  explicit OutputClaims(const std::vector<std::string>& inputs, ClaimRules rules = {});

  // From now on `input` (one occurrence of it in the list) no longer holds its name: its
  // content has been read. Tools that never call this keep every input's name for the
  // whole call.
  void inputRead(const std::string& input);

  // The path `input` writes to: `wanted` itself when it is the input and `overInput`
  // allows that, or when no other unread input of the call, no earlier output and (with
  // ExistingFile::Keep) no file on disk uses it; otherwise the first "stem (n)ext" that is
  // neither used so far nor present on disk. Fails when n runs past 999.
  core::Result<std::string> claim(const std::string& input, const std::string& wanted, bool overInput = true);

  // claim() for the usual rule of the rewriting tools: the input itself in place, else a
  // file of the input's name in `outDir` (created when missing) or, without one, beside it,
  // never the input itself.
  core::Result<std::string> claimDestination(const std::string& input, bool inPlace, const std::string& outDir);

  // Gives a claimed name back: nothing was written there.
  void release(const std::string& output);

 private:
  bool taken(const std::string& key, const std::string& inputKey, bool overInput) const;

  ClaimRules rules_;
  std::map<std::string, int> unread_;  // comparable input → occurrences not yet read
  std::set<std::string> outputs_;      // comparable outputs claimed so far
};

}  // namespace corvalith::batch
