/*
 * Each add method fills only the fields its list uses and leaves the rest empty, so JSON output
 * omits them.
 */
#include "internal/core/report.h"

namespace corvalith::core {

void Report::addDone(std::string path, std::string to, std::string note) {
  done.push_back({std::move(path), std::move(to), {}, std::move(note)});
}

void Report::addFailed(std::string path, std::string error) {
  failed.push_back({std::move(path), {}, std::move(error), {}});
}

void Report::addSkipped(std::string path, std::string note) {
  skipped.push_back({std::move(path), {}, {}, std::move(note)});
}

}  // namespace corvalith::core
