// The one error type carried by value through every fallible call, and the
// formatting of system errors as "<operation> <path>: <reason>".
// Thread-safety: plain values; all functions are reentrant.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace corvalith::core {

struct Error {
  std::string message;  // shown to the user exactly as it stands
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// The system's description of an error code, lower-cased at the front so that it
// reads as the tail of a sentence ("no such file or directory").
std::string reasonText(std::error_code code);

// "<operation> <path>: <reason>", the one format for errors the system reports.
Error systemError(std::string_view operation, const std::filesystem::path& path, std::error_code code);

// The calling thread's errno as an error code.
std::error_code lastSystemError();

}  // namespace corvalith::core
