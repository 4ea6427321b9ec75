#include <gtest/gtest.h>

#include "app/assets.h"

namespace corvalith::app {
namespace {

// The executable must carry the whole built page: the document, one stylesheet, one
// script and the logo, each findable by the path the document refers to.
TEST(EmbeddedAssets, CarryThePageAndEverythingItLoads) {
  const Asset* index = findAsset("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index, findAsset("index.html"));
  EXPECT_NE(index->data.find("<title>Corvalith — Find anything in your files</title>"), std::string_view::npos);

  int styles = 0, scripts = 0, logos = 0;
  for (const Asset& asset : embeddedAssets()) {
    if (!asset.path.starts_with("assets/")) continue;
    EXPECT_FALSE(asset.data.empty()) << asset.path;
    if (asset.path.ends_with(".css")) ++styles;
    if (asset.path.ends_with(".js")) ++scripts;
    if (asset.path.ends_with(".svg")) ++logos;
    if (!asset.path.ends_with(".svg")) {
      // Stylesheet and script are linked from the document by their hashed names.
      EXPECT_NE(index->data.find(asset.path), std::string_view::npos) << asset.path;
    }
  }
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(logos, 1);
  EXPECT_EQ(findAsset("missing.js"), nullptr);
  EXPECT_EQ(mimeType("assets/app.js"), "text/javascript; charset=utf-8");
}

}  // namespace
}  // namespace corvalith::app
