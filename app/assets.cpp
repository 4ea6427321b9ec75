/*
 * Finds the front-end files built into the executable and picks the content type to serve each one
 * with.
 */
#include "app/assets.h"

namespace corvalith::app {

const Asset* findAsset(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  // A linear scan; an unknown path returns null.
  for (const Asset& asset : embeddedAssets())
    if (asset.path == path) return &asset;
  return nullptr;
}

std::string_view mimeType(std::string_view path) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
  };
  for (const Type& type : types)
    if (path.ends_with(type.extension)) return type.mime;
  return "application/octet-stream";
}

}  // namespace corvalith::app
