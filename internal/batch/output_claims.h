// Destinations of one batch call that writes a new file per input: no input is replaced
// by another input's output before (or after) it is read, and no two inputs write the same
// file. A clash moves the later output to the first free "stem (n)ext", n from 2.
// Thread-safety: one object per tool call.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::batch {

class OutputClaims {
 public:
  explicit OutputClaims(const std::vector<std::string>& inputs);

  // The path `input` writes to: `wanted` itself when it is the input and `overInput`
  // allows that, or when no other input of the call, no earlier output and no file on disk
  // uses it; otherwise the first "stem (n)ext" that is neither used so far nor present on
  // disk. Fails when n runs past 999.
  core::Result<std::string> claim(const std::string& input, const std::string& wanted, bool overInput = true);

  // claim() for the usual rule of the rewriting tools: the input itself in place, else a
  // file of the input's name in `outDir` (created when missing) or, without one, beside it,
  // never the input itself.
  core::Result<std::string> claimDestination(const std::string& input, bool inPlace, const std::string& outDir);

 private:
  std::set<std::string> inputs_;
  std::set<std::string> outputs_;
};

}  // namespace corvalith::batch
