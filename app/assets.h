// The front-end files carried inside the executable (frontend/dist), by path below dist.
#pragma once

#include <span>
#include <string_view>

namespace corvalith::app {

struct Asset {
  std::string_view path;  // "index.html", "assets/index-1a2b.js", ...
  std::string_view data;
};

std::span<const Asset> embeddedAssets();
// The asset at `path` (a leading "/" is ignored; "" and "/" mean "index.html"), or null.
const Asset* findAsset(std::string_view path);
std::string_view mimeType(std::string_view path);

}  // namespace corvalith::app
