// The page's own files keep to the rules that make hostile names harmless: data reaches the DOM
// only through textContent and attributes, never through HTML parsing, and the documents hold
// no inline script or style that the Content-Security-Policy would have to allow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "web/WebAssets.h"

namespace kv {
namespace {

// Looks up an embedded asset by name. A missing asset records a non-fatal failure naming it and
// yields an empty string, so each caller's ASSERT_FALSE(text.empty()) stops that case instead of
// reading through a null pointer.
std::string Asset(const char* name) {
  const WebAsset* asset = FindWebAsset(name);
  EXPECT_NE(asset, nullptr) << name;
  return asset ? std::string(asset->bytes) : std::string();
}

TEST(WebAssetsTest, ScriptsNeverParseHtml) {
  // These are plain substring searches, so a match anywhere counts, even inside a comment or a
  // longer identifier. Only the quoted forms of setTimeout are listed, so a string argument is
  // caught while a function argument is still allowed.
  const char* forbidden[] = {"innerHTML",
                             "outerHTML",
                             "insertAdjacentHTML",
                             "document.write",
                             "eval(",
                             "new Function",
                             "setTimeout('",
                             "setTimeout(\"",
                             "DOMParser",
                             "createContextualFragment",
                             "srcdoc"};
  // Each script is checked against every word, and SCOPED_TRACE names the script and word of any
  // failure.
  for (const char* script : {"app.js", "pools.js", "history.js", "charts.js"}) {
    const std::string text = Asset(script);
    ASSERT_FALSE(text.empty());
    for (const char* word : forbidden) {
      SCOPED_TRACE(std::string(script) + ": " + word);
      EXPECT_EQ(text.find(word), std::string::npos);
    }
  }
}

TEST(WebAssetsTest, DocumentsHaveNoInlineScriptOrStyle) {
  for (const char* page : {"index.html", "login.html"}) {
    SCOPED_TRACE(page);
    const std::string text = Asset(page);
    ASSERT_FALSE(text.empty());
    // The negative lookahead lets a script tag pass only when an src attribute appears before its
    // closing bracket. For example, <script src="app.js"> passes, while <script> or <script
    // type="module"> is reported.
    EXPECT_FALSE(std::regex_search(text, std::regex("<script(?![^>]*\\bsrc=)", std::regex::icase)));
    EXPECT_FALSE(std::regex_search(text, std::regex("<style", std::regex::icase)));
    // The leading \s requires whitespace before the attribute name, so a name such as data-style=
    // is not mistaken for a style attribute. The same holds for the on[a-z]+= handler pattern
    // below.
    EXPECT_FALSE(std::regex_search(text, std::regex("\\sstyle=", std::regex::icase)));
    EXPECT_FALSE(std::regex_search(text, std::regex("\\son[a-z]+=", std::regex::icase)));
    EXPECT_FALSE(std::regex_search(text, std::regex("javascript:", std::regex::icase)));
  }
}

TEST(WebAssetsTest, TypesByName) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {.name = "app.js", .type = "text/javascript; charset=utf-8"},
      {.name = "app.css", .type = "text/css; charset=utf-8"},
      {.name = "index.html", .type = "text/html; charset=utf-8"},
      {.name = "favicon.svg", .type = "image/svg+xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WebAsset* asset = FindWebAsset(c.name);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->contentType, c.type);
  }
  // An unknown name yields null, not some fallback asset.
  EXPECT_EQ(FindWebAsset("missing.js"), nullptr);
}

}  // namespace
}  // namespace kv
