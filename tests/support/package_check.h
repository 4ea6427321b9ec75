// An independent reader for the packages the program writes: Python's zipfile opens the
// package and checks every entry's CRC-32, and the named XML parts must pass a strict
// parse (xml.dom.minidom). Header-only so any module's tests can use it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvalith::testing {

struct PackageCheck {
  bool ok = false;
  std::vector<std::string> names;  // the entries in the order the central directory lists them
  std::string output;              // everything the checker printed, for failure messages
};

namespace detail {

inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline constexpr const char* kPackageCheckScript = R"PY(
import sys, zipfile, xml.dom.minidom
path, parts = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    if bad is not None:
        print("crc mismatch in " + bad); sys.exit(1)
    for name in parts:
        xml.dom.minidom.parseString(z.read(name))
    for info in z.infolist():
        print("entry:" + info.filename)
)PY";

}  // namespace detail

// Runs the check; `xmlParts` are entry names that must parse as well-formed XML.
inline PackageCheck checkPackage(const std::filesystem::path& package, const std::vector<std::string>& xmlParts = {}) {
  // Debian's own interpreter starts quickly; any python3 on the path will do otherwise.
  std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string command =
      python + " -c " + detail::shellQuote(detail::kPackageCheckScript) + " " + detail::shellQuote(package.string());
  for (const auto& part : xmlParts) command += " " + detail::shellQuote(part);
  command += " 2>&1";
  PackageCheck result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    result.output = "cannot run python3";
    return result;
  }
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  int status = ::pclose(pipe);
  result.ok = status == 0;
  size_t pos = 0;
  while (pos < result.output.size()) {
    size_t end = result.output.find('\n', pos);
    if (end == std::string::npos) end = result.output.size();
    std::string line = result.output.substr(pos, end - pos);
    if (line.rfind("entry:", 0) == 0) result.names.push_back(line.substr(6));
    pos = end + 1;
  }
  return result;
}

}  // namespace corvalith::testing
