// A second reading of an Office package just built, before it replaces anything: every part
// inflates with its checksum, and every XML part is well-formed. A rewrite that produced a
// package no reader could open is caught here instead of by the user.
// Thread-safety: no shared state.
#pragma once

#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// Fails with "package check: <part>: <reason>" for the first part that does not read back.
core::Status checkPackage(std::string_view bytes);

}  // namespace corvalith::formats
