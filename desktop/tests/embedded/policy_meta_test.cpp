#include <gtest/gtest.h>

#include <string>

#include "embedded/embedded.h"

namespace vesk::embedded {
namespace {

const std::string META =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(CONTENT_SECURITY_POLICY) + "\">";

// The policy must come before anything that runs or loads: first in the head, whatever the markup.
TEST(PolicyMeta, FirstInTheHead) {
  const struct {
    const char* html;
    std::string expected;
  } cases[] = {
      {"<!DOCTYPE html><html><head><script>x()</script></head>",
       "<!DOCTYPE html><html><head>" + META + "<script>x()</script></head>"},
      {"<HTML lang=fr><HEAD class=a>\n<title>t</title>",
       "<HTML lang=fr><HEAD class=a>" + META + "\n<title>t</title>"},
      // <header> is not the head; the html tag opens it implicitly.
      {"<html><body><header><script>x()</script>", "<html>" + META + "<body><header><script>x()</script>"},
      {"<!doctype html><script>x()</script>", "<!doctype html>" + META + "<script>x()</script>"},
      {"<script>x()</script>", META + "<script>x()</script>"},
      {"", META},
  };
  for (const auto& c : cases) EXPECT_EQ(with_policy_meta(c.html), c.expected) << c.html;
}

TEST(PolicyMeta, TheLocalPageGetsItBeforeItsScripts) {
  const auto index = find("/index.html");
  ASSERT_TRUE(index);
  const std::string page = with_policy_meta(index->bytes);
  const auto meta = page.find(META);
  ASSERT_NE(meta, std::string::npos);
  EXPECT_LT(meta, page.find("<script"));
  EXPECT_LT(meta, page.find("<link"));
  EXPECT_GT(meta, page.find("<head"));
}

}  // namespace
}  // namespace vesk::embedded
