/*
 * Checks the updater's decisions on fixed texts, with no network. The pieces follow an update's
 * path: the server address becomes an endpoint, the answer is parsed into a record or into no
 * update, versions are compared, and the release is offered to the user. The tests share no state,
 * so their order doesn't matter. System, architecture and running version are passed in as
 * arguments, so results don't depend on the machine except in the checks of target_os and
 * target_arch.
 */
#include "update/service.h"

#include <gtest/gtest.h>

#include "update/update.h"

namespace vesk::update {
namespace {

// Chains the two steps that turn the active server into a request address: endpoint_template may
// refuse the address, and only an accepted one is filled. Platform and version are fixed, so the
// expected path is the same on any machine.
std::optional<std::string> endpoint_for(const std::string& active) {
  settings::Settings settings;
  settings.active = active;
  const std::optional<std::string> endpoint = endpoint_template(settings);
  if (!endpoint) return std::nullopt;
  return fill_endpoint(*endpoint, "linux", "x86_64", "0.3.0");
}

TEST(UpdateEndpoint, IsTheServerOriginWithTheFilledTemplate) {
  const std::string path = "/api/v1/apps/updates/team/linux/x86_64/0.3.0/";
  // Only the origin of the active address survives: the path and the default port 443 are dropped,
  // 8443 and 9000 stay, a bare host gets https, and a name with non-ASCII letters is lowercased
  // and turned into its ASCII form. Plain http, a query, a user name, a space in the host or no
  // address at all give no endpoint.
  const struct {
    std::string active;
    std::optional<std::string> endpoint;
  } cases[] = {
      {"https://a.example/", "https://a.example" + path},
      {"https://a.example:443/", "https://a.example" + path},
      {"https://a.example:443/some/path", "https://a.example" + path},
      {"a.example", "https://a.example" + path},
      {"https://a.example:8443/", "https://a.example:8443" + path},
      {"https://Bücher.Example/", "https://xn--bcher-kva.example" + path},
      {"https://[::1]:8443/", "https://[::1]:8443" + path},
      {"https://127.0.0.1:9000/", "https://127.0.0.1:9000" + path},
      {"", std::nullopt},
      {"http://a.example/", std::nullopt},
      {"https://a.example/?q=1", std::nullopt},
      {"https://user@a.example/", std::nullopt},
      {"https://exa mple/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_for(c.active), c.endpoint) << c.active;

  // Stops after the first step, to see the template before it is filled.
  settings::Settings settings;
  settings.active = "https://a.example/";
  // The URL parser encodes the braces; the template still carries the placeholders.
  EXPECT_EQ(endpoint_template(settings),
            "https://a.example/api/v1/apps/updates/team/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
            "%7B%7Bcurrent_version%7D%7D/");
}

// One address may mix {{...}} with its percent-encoded form and repeat a placeholder: arch and
// current_version each occur twice here, in path and query, and must be filled both times.
TEST(UpdateEndpoint, FillsRawAndEncodedPlaceholdersEverywhere) {
  EXPECT_EQ(fill_endpoint(
                "x/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?a={{arch}}&v=%7B%7Bcurrent_version%7D%7D",
                "linux", "aarch64", "1.2.3"),
            "x/linux/aarch64/1.2.3?a=aarch64&v=1.2.3");
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(fill_endpoint("{{target}}{{target}}", "{{target}}", "", ""), "{{target}}{{target}}");
#ifdef _WIN32
  EXPECT_EQ(target_os(), "windows");
#else
  EXPECT_EQ(target_os(), "linux");
#endif
  // The result depends on the machine that runs the test, so any of the four names passes.
  EXPECT_TRUE(target_arch() == "x86_64" || target_arch() == "aarch64" || target_arch() == "x86" ||
              target_arch() == "arm");
}

TEST(UpdateVersions, AReleaseMustBeWhatItIsOfferedAsAndNewerThanTheRunningOne) {
  // Two rules are tested. The reported version must equal the offered one, where a leading v is
  // ignored but build data is not: 0.4.0+other isn't 0.4.0. It must also be newer than the running
  // one, where build data doesn't help: 0.3.0+b is no newer than 0.3.0. A running version that
  // can't be parsed, such as "unknown", leads to refusal.
  const struct {
    const char *offered, *reported, *running;
    const char* reason;  // null: accepted
  } cases[] = {
      {"0.4.0", "0.4.0", "0.3.0", nullptr},
      {"0.4.0", "v0.4.0", "0.3.0", nullptr},
      {"1.0.0", "1.0.0", "1.0.0-rc.1", nullptr},
      {"9.9.9", "0.2.0", "0.3.0",
       "le programme reçu est la version « 0.2.0 » et non la version « 9.9.9 » annoncée."},
      {"0.4.0", "0.4.0+other", "0.3.0", "et non la version « 0.4.0 »"},
      {"0.4.0", "", "0.3.0", "et non la version « 0.4.0 »"},
      {"0.4.0", "Vesk 0.4.0", "0.3.0", "et non la version"},
      {"0.3.0", "0.3.0", "0.3.0",
       "la version « 0.3.0 » n'est pas plus récente que la version « 0.3.0 » utilisée."},
      {"0.2.0", "0.2.0", "0.3.0", "n'est pas plus récente"},
      {"0.3.0+b", "0.3.0+b", "0.3.0", "n'est pas plus récente"},
      {"0.4.0", "0.4.0", "unknown", "n'est pas plus récente"},
  };
  for (const auto& c : cases) {
    const Result<void> checked = check_release_version(c.offered, c.reported, c.running);
    if (!c.reason) {
      EXPECT_TRUE(checked) << c.offered << " " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.offered << " " << c.reported << " " << c.running;
      // The reason is searched for as a part, so a row may give the whole sentence or a fragment.
      EXPECT_NE(checked.error().find(c.reason), std::string::npos) << checked.error();
    }
  }
}

TEST(UpdateVersions, ASignatureNamesItsReleaseOnlyThroughAVersionField) {
  // The field must start the comment or follow a tab or space, and its value ends at the next one.
  // So myversion: doesn't count, and neither does a version inside a file name such as
  // vesk-0.4.0.tar.gz.
  const struct {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:0.4.0", "0.4.0"},
      {"timestamp:1765875600\tfile:vesk-0.4.0.tar.gz\tversion:0.4.0\thashed", "0.4.0"},
      {"release version:1.2.3 signed", "1.2.3"},
      {"timestamp:1765875600\tfile:vesk-0.4.0.tar.gz\thashed", std::nullopt},
      {"release", std::nullopt},
      {"", std::nullopt},
      {"myversion:1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

TEST(UpdateVersions, FollowSemanticVersionPrecedence) {
  // Each row is strictly lower than the next.
  const char* ascending[] = {"0.2.9",
                             "0.3.0-alpha",
                             "0.3.0-alpha.1",
                             "0.3.0-alpha.beta",
                             "0.3.0-beta",
                             "0.3.0-beta.2",
                             "0.3.0-beta.11",
                             "0.3.0-rc.1",
                             "v0.3.0+build.7",
                             "0.3.1-0",
                             "0.3.1-9",
                             "0.3.1-99999999999999999999999",
                             "0.3.1-a",
                             "0.3.1",
                             "0.10.0",
                             "1.0.0",
                             "1.9.0",
                             "1.10.0",
                             "18446744073709551615.0.0"};
  // Compares neighbours only: 19 entries give 18 pairs, and i + 1 < size keeps the second index in
  // range. Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.3.1 before
  // 0.10.0; in a pre-release, numbers rank below words, and a pre-release ranks below its release.
  // One pre-release number has more digits than 64 bits can hold, so converting it to such an
  // integer would not do.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_version(ascending[i]), higher = parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    // The reverse is checked too, so a comparison that answers "less" whatever it gets would fail.
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater) << ascending[i + 1];
  }
  const struct {
    const char *a, *b;
  } equal[] = {{"0.3.0", "v0.3.0"}, {"0.3.0+a", "0.3.0+b.c"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
  for (const auto& c : equal) {
    // Both results are dereferenced without a check, so the rows here must be valid versions.
    EXPECT_EQ(compare_versions(*parse_version(c.a), *parse_version(c.b)), std::strong_ordering::equal) << c.a;
  }
  // The accepted form is strict: exactly three numbers, no leading zeros there or in numeric
  // pre-release parts, no empty parts, at most one lower-case v and no spaces around. The largest
  // number is 2^64 - 1: 18446744073709551615 passes above, and one more is refused here.
  for (const char* garbage : {"",
                              "v",
                              "1",
                              "1.2",
                              "1.2.3.4",
                              "01.2.3",
                              "1.02.3",
                              "1.2.3-",
                              "1.2.3-01",
                              "1.2.3+",
                              "1.2.3-a..b",
                              "1.2.3+a..b",
                              "1.2.3-\xc3\xbc",
                              "V1.2.3",
                              "vv1.2.3",
                              " 1.2.3",
                              "1.2.3 ",
                              "1.2.x",
                              "-1.2.3",
                              "18446744073709551616.0.0",
                              "1.2.3-rc_1",
                              "latest"}) {
    EXPECT_FALSE(parse_version(garbage)) << garbage;
  }
}

TEST(UpdateRelease, ReadsTheDescriptionForThisPlatform) {
  // Fragments of JSON members without the enclosing braces, which the cases join into whole
  // objects.
  const std::string top = R"("url": "https://h.example/top.tar.gz", "signature": "U0lH")";
  const std::string platforms =
      R"("platforms": {"linux-x86_64": {"url": "https://h.example/x64.tar.gz", "signature": "WDY0"},
                       "windows-x86_64": {"url": "https://h.example/setup.exe", "signature": "V0lO"}})";
  // The running version is 0.3.0. The entry for the system and architecture wins over the
  // top-level address, which is the fallback when that entry is missing; version wins over name. A
  // version that isn't newer gives no update and no error, even without any address, as with
  // v0.3.0+build.9. For a newer one, a missing or non-https address, a missing signature or notes
  // that are a number give an error, while null notes count as empty.
  const struct {
    std::string json;
    std::string arch;
    std::optional<UpdateRecord> record;  // null: no update
    std::string error;                   // part of the error text, when it fails
  } cases[] = {
      {R"({"version": "0.4.0", "notes": " n ", "pub_date": "2025-01-02T03:04:05Z", )" + top + "}", "x86_64",
       UpdateRecord{"0.4.0", " n ", "2025-01-02T03:04:05Z", "https://h.example/top.tar.gz", "U0lH"}, ""},
      {R"({"name": "v0.4.0", )" + top + "}", "x86_64",
       UpdateRecord{"0.4.0", "", "", "https://h.example/top.tar.gz", "U0lH"}, ""},
      {R"({"version": "0.5.0", "name": "0.4.0", "notes": null, )" + top + "}", "x86_64",
       UpdateRecord{"0.5.0", "", "", "https://h.example/top.tar.gz", "U0lH"}, ""},
      {R"({"version": "0.3.1-rc.1", )" + top + "}", "x86_64",
       UpdateRecord{"0.3.1-rc.1", "", "", "https://h.example/top.tar.gz", "U0lH"}, ""},
      {R"({"version": "0.4.0", )" + platforms + "}", "x86_64",
       UpdateRecord{"0.4.0", "", "", "https://h.example/x64.tar.gz", "WDY0"}, ""},
      {R"({"version": "0.4.0", )" + platforms + ", " + top + "}", "x86_64",
       UpdateRecord{"0.4.0", "", "", "https://h.example/x64.tar.gz", "WDY0"}, ""},
      {R"({"version": "0.4.0", )" + platforms + ", " + top + "}", "aarch64",
       UpdateRecord{"0.4.0", "", "", "https://h.example/top.tar.gz", "U0lH"}, ""},
      {R"({"version": "0.3.0", )" + top + "}", "x86_64", std::nullopt, ""},
      {R"({"version": "v0.3.0+build.9"})", "x86_64", std::nullopt, ""},
      {R"({"version": "0.3.0-rc.2", )" + top + "}", "x86_64", std::nullopt, ""},
      {R"({"version": "0.2.10", )" + top + "}", "x86_64", std::nullopt, ""},
      {R"({"version": "0.4.0", )" + platforms + "}", "aarch64", std::nullopt,
       "no download for linux-aarch64"},
      {R"({"version": "0.4.0", "url": "https://h.example/a"})", "x86_64", std::nullopt, "no signature"},
      {R"({"version": "0.4.0", "signature": "U0lH"})", "x86_64", std::nullopt, "no download address"},
      {R"({"version": "0.4.0", "url": "http://h.example/a", "signature": "U0lH"})", "x86_64", std::nullopt,
       "not an https address"},
      {R"({"version": "0.4.0", "url": "/relative", "signature": "U0lH"})", "x86_64", std::nullopt,
       "not an https address"},
      {R"({"version": "0.4.0", "notes": 3, )" + top + "}", "x86_64", std::nullopt, "\"notes\" is not text"},
      {R"({"version": "0.4.0", "platforms": {"linux-x86_64": "x"}})", "x86_64", std::nullopt,
       "not an object"},
      {R"({"version": 4, )" + top + "}", "x86_64", std::nullopt, "no version"},
      {R"({"version": "four", )" + top + "}", "x86_64", std::nullopt, "\"four\" is not a semantic version"},
      {R"({)" + top + "}", "x86_64", std::nullopt, "no version"},
      {R"([{"version": "0.4.0"}])", "x86_64", std::nullopt, "not a JSON object"},
      {"<html>", "x86_64", std::nullopt, "not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_release(c.json, "0.3.0", "linux", c.arch);
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed) << c.json;
      EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.json << ": " << parsed.error();
      continue;
    }
    // Success has two forms, with and without a record, so the presence of the record is compared
    // before its contents.
    ASSERT_TRUE(parsed) << c.json << ": " << parsed.error();
    ASSERT_EQ(parsed->has_value(), c.record.has_value()) << c.json;
    if (!c.record) continue;
    // The first star opens the Result, the second the optional inside; both were checked above.
    const UpdateRecord& record = **parsed;
    EXPECT_EQ(
        std::tie(record.version, record.notes, record.pub_date, record.url, record.signature),
        std::tie(c.record->version, c.record->notes, c.record->pub_date, c.record->url, c.record->signature))
        << c.json;
  }
}

TEST(UpdateOffer, TrimsTheNotesAndDropsTheirLineWhenEmpty) {
  const std::string version_line = "Version 0.4.0 disponible (vous utilisez la 0.3.0).\n";
  const std::string kept = "Vos documents et vos réglages sont conservés.";
  // Blanks are trimmed at both ends, including multi-byte UTF-8 spaces that a test of single ASCII
  // characters would miss, while the line break inside the notes stays. If nothing is left, the
  // version line is followed directly by the closing sentence, with no empty line between.
  const struct {
    std::string notes, text;
  } cases[] = {
      {"  Corrections de la messagerie.  ", version_line + "Corrections de la messagerie.\n" + kept},
      {"\n\tLigne 1\nLigne 2\xe2\x80\x83\n", version_line + "Ligne 1\nLigne 2\n" + kept},
      {"", version_line + kept},
      {" \n\t\xc2\xa0\xe3\x80\x80 ", version_line + kept},
  };
  for (const auto& c : cases) EXPECT_EQ(offer_text("0.4.0", "0.3.0", c.notes), c.text) << c.notes;
}

}  // namespace
}  // namespace vesk::update
