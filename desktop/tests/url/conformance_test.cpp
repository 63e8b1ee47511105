// Runs every entry of web-platform-tests' urltestdata.json as its own test case.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

struct Entry {
  std::size_t index = 0;
  nlohmann::json data;
};

// Keeps failure output readable: the index, input and base instead of a byte dump.
void PrintTo(const Entry& entry, std::ostream* os) {
  *os << "#" << entry.index << " input=" << entry.data.value("input", "")
      << " base=" << entry.data["base"].dump();
}

struct Loaded {
  std::vector<Entry> entries;
  std::string error;
};

const Loaded& loaded() {
  static const Loaded result = [] {
    Loaded out;
    const std::string path = std::string(VESK_TEST_DATA) + "/urltestdata.json";
    std::ifstream file(path);
    const auto doc = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_array()) {
      out.error = "cannot read " + path;
      return out;
    }
    for (const auto& item : doc) {
      // Strings between the objects are section comments.
      if (item.is_object()) out.entries.push_back({out.entries.size(), item});
    }
    if (out.entries.empty()) out.error = "no entries in " + path;
    return out;
  }();
  return result;
}

TEST(UrlTestData, Loads) { EXPECT_EQ(loaded().error, ""); }

class UrlTestDataEntry : public testing::TestWithParam<Entry> {};

TEST_P(UrlTestDataEntry, MatchesExpectation) {
  const nlohmann::json& t = GetParam().data;
  const std::string input = t.at("input").get<std::string>();

  std::optional<vesk::url::Url> base;
  if (!t.at("base").is_null()) {
    base = vesk::url::parse(t.at("base").get<std::string>());
    ASSERT_TRUE(base.has_value()) << "base does not parse";
  }
  const auto url = vesk::url::parse(input, base ? &*base : nullptr);

  if (t.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << (url ? url->href() : "");
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed to parse";
  EXPECT_EQ(url->href(), t.at("href").get<std::string>());
  EXPECT_EQ(url->protocol(), t.at("protocol").get<std::string>());
  EXPECT_EQ(url->username, t.at("username").get<std::string>());
  EXPECT_EQ(url->password, t.at("password").get<std::string>());
  EXPECT_EQ(url->host_and_port(), t.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), t.at("hostname").get<std::string>());
  EXPECT_EQ(url->port_string(), t.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), t.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), t.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), t.at("hash").get<std::string>());
  if (t.contains("origin")) {
    EXPECT_EQ(url->origin().serialize(), t.at("origin").get<std::string>());
  }
  if (t.contains("searchParams")) {
    EXPECT_EQ(vesk::url::serialize_form(vesk::url::parse_form(url->query.value_or(""))),
              t.at("searchParams").get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestDataEntry, testing::ValuesIn(loaded().entries),
                         [](const testing::TestParamInfo<Entry>& info) {
                           return "entry" + std::to_string(info.param.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlTestDataEntry);

}  // namespace
