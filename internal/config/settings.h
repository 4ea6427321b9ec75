// Settings of the online services that a build or a user may change: the vendor's service
// address (compiled-in default, overridden by the environment variable
// CORVALITH_SERVICE_URL), the built-in support address, and the User-Agent of requests.
// Thread-safety: reentrant; the environment is only read.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::config {

// A placeholder under a reserved domain until the vendor's real address is known.
inline constexpr std::string_view kDefaultServiceURL = "https://corvalith.example";
inline constexpr std::string_view kDefaultSupportEmail = "support@corvalith.example";
inline constexpr const char* kServiceURLVariable = "CORVALITH_SERVICE_URL";

// CORVALITH_SERVICE_URL when it holds more than white space, else the compiled-in default.
std::string serviceBaseURL();

// "Corvalith/<version> (<system>)", the system being the one the program was built for.
std::string userAgent(std::string_view appVersion);

// The text without white space around it and without any trailing "/".
std::string normalizeBaseURL(std::string_view text);

// True for an absolute http or https address (the scheme in any letter case). Addresses that
// arrive from the network are opened only when this holds.
bool isWebAddress(std::string_view url);

}  // namespace corvalith::config
