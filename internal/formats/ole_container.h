// The streams of an OLE2 compound file (the container of Word, Excel and PowerPoint 97–2003
// documents), read through libgsf from bytes held in memory.
// Thread-safety: one container is used by one thread at a time; separate containers share
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

class OleContainer {
 public:
  // Opens the container in `bytes`, which stay alive and unchanged for its lifetime. Anything
  // that is not a compound file fails with "ole: not a compound file".
  static core::Result<OleContainer> open(std::string_view bytes);

  OleContainer(OleContainer&&) noexcept;
  OleContainer& operator=(OleContainer&&) noexcept;
  ~OleContainer();

  bool has(std::string_view name) const;
  // The whole content of the top-level stream `name`. Fails when it is missing, larger than
  // `limit` or cannot be read (a damaged sector chain).
  core::Result<std::string> read(std::string_view name, uint64_t limit) const;

 private:
  struct State;
  explicit OleContainer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvalith::formats
