// Test helpers for time and the data folder: the process's local zone set for one test, and
// a data folder fixed to a path.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "internal/core/run_context.h"

namespace corvalith::testing {

// New York's rules as a TZ rule (no zone database needed): daylight-saving time began on
// 10 March 2024 at 2:00.
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Sets TZ for the life of the object and restores the previous zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Like the App, the provider hands out a folder that exists.
class FixedDataDir : public core::DataDirProvider {
 public:
  explicit FixedDataDir(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }
  std::filesystem::path DataDir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace corvalith::testing
