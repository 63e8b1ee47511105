// Behaviour the web-platform-tests table does not cover: origin equality, domain to ASCII,
// the form format, percent-encoding, relative resolution and invalid UTF-8 input.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"
#include "url/url_internal.h"

namespace {

using vesk::url::Origin;
using vesk::url::parse;

Origin origin_of(const char* input) {
  const auto url = parse(input);
  EXPECT_TRUE(url.has_value()) << input;
  return url ? url->origin() : Origin::make_opaque();
}

TEST(Origin, TuplesCompareBySchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://ombe.example.org/vesk/", "https://OMBE.example.org:443/cloud/?x#y", true},
      {"https://ombe.example.org/", "https://ombe.example.org:8443/", false},
      {"https://ombe.example.org/", "http://ombe.example.org/", false},
      {"https://ombe.example.org/", "https://example.org/", false},
      {"https://user:pw@ombe.example.org/", "https://ombe.example.org/", true},
      {"blob:https://ombe.example.org/0b8a-4c1e", "https://ombe.example.org/", true},
      {"blob:https://ombe.example.org:8443/0b8a", "https://ombe.example.org/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_of(c.a) == origin_of(c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(Origin, OpaqueOriginsEqualOnlyThemselves) {
  // blob: with an inner URL that is not http(s), or none at all, is opaque like file: and data:.
  for (const char* input : {"data:text/plain,hi", "file:///etc/hosts", "blob:ftp://example.org/x",
                            "blob:nonsense", "blob:file:///tmp/x", "vesk-app://module/x"}) {
    const Origin origin = origin_of(input);
    EXPECT_TRUE(origin.opaque) << input;
    EXPECT_EQ(origin.serialize(), "null") << input;
    const Origin copy = origin;
    EXPECT_EQ(origin, copy) << input;
    EXPECT_FALSE(origin == origin_of(input)) << input << ": each call is a new opaque origin";
    EXPECT_FALSE(origin == origin_of("https://example.org/")) << input;
  }
}

TEST(Origin, Serializes) {
  EXPECT_EQ(origin_of("https://[2001:db8::1]:8443/cloud/").serialize(), "https://[2001:db8::1]:8443");
  EXPECT_EQ(origin_of("wss://bücher.example:443/").serialize(), "wss://xn--bcher-kva.example");
  EXPECT_EQ(origin_of("blob:https://ombe.example.org/0b8a").serialize(), "https://ombe.example.org");
}

TEST(DomainToAscii, Table) {
  struct Case {
    const char* input;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {"bücher.example", "xn--bcher-kva.example"},
      {"BÜCHER.Example", "xn--bcher-kva.example"},
      {"Ombe.EXAMPLE.org", "ombe.example.org"},
      {"☕.example", "xn--53h.example"},
      {"faß.example", "xn--fa-hia.example"},  // non-transitional: ß is kept
      {"ｗｗｗ.example", "www.example"},      // full-width letters are mapped
      {"-x.ü", "-x.xn--tda"},                 // hyphens are not checked
      {"a..ü", "a..xn--tda"},                 // nor DNS lengths
      // ASCII input is only lowercased, even when its Punycode is invalid.
      {"XN--A.example", "xn--a.example"},
      {"xn--a.ü", std::nullopt},           // but invalid Punycode fails in a Unicode domain
      {"1\u0627.example", std::nullopt},   // bidi: an RTL label may not start with a digit
      {"a\u05D0.example", std::nullopt},   // bidi: LTR label with an RTL letter
      {"a\u200Cb.example", std::nullopt},  // ZWNJ outside its allowed context
      {"\u00AD", std::nullopt},            // maps to nothing: empty result
      {"", std::nullopt},
      {"exa mple.org", std::nullopt},  // forbidden domain code points
      {"exa%mple.org", std::nullopt},
      {"a\x7F"
       "b.org",
       std::nullopt},
      {"a\uFF05b.\u00FC", std::nullopt},  // full-width % maps to a forbidden one
      {"\xFF.example", std::nullopt},     // invalid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vesk::url::domain_to_ascii(c.input), c.output) << c.input;
  }
}

TEST(DomainToAscii, StrictAddsHyphenAndStd3Checks) {
  EXPECT_EQ(vesk::url::domain_to_ascii("bücher.example", true), "xn--bcher-kva.example");
  EXPECT_EQ(vesk::url::domain_to_ascii("-x.ü", true), std::nullopt);
  EXPECT_EQ(vesk::url::domain_to_ascii("a_b.example", true), std::nullopt);
  EXPECT_EQ(vesk::url::domain_to_ascii("a_b.example", false), "a_b.example");
}

TEST(Form, Parses) {
  using Pairs = vesk::url::FormPairs;
  struct Case {
    const char* input;
    Pairs pairs;
  };
  const Case cases[] = {
      {"a=b+c&d=%26", {{"a", "b c"}, {"d", "&"}}},
      {"x=1+2%202", {{"x", "1 2 2"}}},
      {"&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"name&=v&k=", {{"name", ""}, {"", "v"}, {"k", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"%zz=%4", {{"%zz", "%4"}}},
      {"k=%C3%A9%FF", {{"k", "\u00E9\uFFFD"}}},
      {"%2B=%2b", {{"+", "+"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(vesk::url::parse_form(c.input), c.pairs) << c.input;
}

TEST(Form, SerializesAndRoundTrips) {
  EXPECT_EQ(vesk::url::serialize_form({{"a b", "c&d"}, {"\u00E9", "~*-._!"}, {"", ""}}),
            "a+b=c%26d&%C3%A9=%7E*-._%21&=");
  for (const char* text : {"a=b+c&d=%26", "tab=chats&ombe_app=team", "q=%E2%80%BD+x&empty="}) {
    EXPECT_EQ(vesk::url::serialize_form(vesk::url::parse_form(text)), text);
  }
}

TEST(PercentEncoding, SetsAndDecoding) {
  using vesk::url::EncodeSet;
  using vesk::url::percent_encode;
  EXPECT_EQ(percent_encode("Say what\u203D", EncodeSet::Userinfo), "Say%20what%E2%80%BD");
  EXPECT_EQ(percent_encode("a b#c'd", EncodeSet::Query), "a%20b%23c'd");
  EXPECT_EQ(percent_encode("a b#c'd", EncodeSet::SpecialQuery), "a%20b%23c%27d");
  EXPECT_EQ(percent_encode("`{x}?", EncodeSet::Fragment), "%60{x}?");
  EXPECT_EQ(percent_encode("`{x}?", EncodeSet::Path), "%60%7Bx%7D%3F");
  EXPECT_EQ(percent_encode("a+b,c$&%", EncodeSet::Component), "a%2Bb%2Cc%24%26%25");
  EXPECT_EQ(percent_encode("a b", EncodeSet::Form, true), "a+b");
  EXPECT_EQ(percent_encode("\x01\x7F\xC3", EncodeSet::C0Control), "%01%7F%EF%BF%BD");
  EXPECT_EQ(vesk::url::detail::percent_decode_bytes("%25%s%1G%41%e2%80%bd"), "%%s%1GA\xE2\x80\xBD");
  EXPECT_EQ(vesk::url::decode_form_component("%FF+%41"), "\uFFFD A");
}

TEST(Parse, ResolvesAgainstBaseWithQueryAndFragment) {
  const auto base = parse("https://ombe.example.org/vesk/app?tab=chats#top");
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"", "https://ombe.example.org/vesk/app?tab=chats"},
      {"#msg-12", "https://ombe.example.org/vesk/app?tab=chats#msg-12"},
      {"?tab=files", "https://ombe.example.org/vesk/app?tab=files"},
      {"settings", "https://ombe.example.org/vesk/settings"},
      {"./", "https://ombe.example.org/vesk/"},
      {"../cloud/?view=recent", "https://ombe.example.org/cloud/?view=recent"},
      {"../../../x", "https://ombe.example.org/x"},
      {"/root", "https://ombe.example.org/root"},
      {"\\root", "https://ombe.example.org/root"},
      {"//cdn.example/lib.js", "https://cdn.example/lib.js"},
      {"https:other", "https://ombe.example.org/vesk/other"},
      {"http:other", "http://other/"},
      {"mailto:team@example.org", "mailto:team@example.org"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input, &*base);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  EXPECT_EQ(parse("x", "not a base"), std::nullopt);
  EXPECT_EQ(parse("x", "mailto:opaque"), std::nullopt);
  EXPECT_EQ(parse("#f", "mailto:opaque")->href(), "mailto:opaque#f");
}

TEST(Parse, RepairsInvalidUtf8) {
  // One U+FFFD per maximal ill-formed subsequence: "\xE2\x82" is one, "\xED\xA0\x80" three.
  const auto url = parse("https://x/\xFF\xC3?\xE2\x82#\xED\xA0\x80");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(parse("https://\xFF/"), std::nullopt);
  EXPECT_EQ(parse("https://%FF/"), std::nullopt);
  EXPECT_EQ(parse("sc://\xFF/")->host, "%EF%BF%BD");
}

TEST(Parse, FillsRecordFields) {
  const auto url = parse(" \thttps://u:p@[2001:DB8:0:0:1::1]:443/a/./b/../c?q#f\n");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "[2001:db8::1:0:0:1]");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_EQ(url->serialize(true), "https://u:p@[2001:db8::1:0:0:1]/a/c?q");

  const auto opaque = parse("mailto:a@b?x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path);
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_EQ(opaque->path_string(), "a@b");
}

}  // namespace
