/*
 * Finds out whether a newer release exists and fetches it, keeping no state between calls. The
 * server in the settings becomes an endpoint template, fill_endpoint puts the build's names and
 * version into it, and fetch_release hands the answer to parse_release, which gives an
 * UpdateRecord, nothing or an error. download_release takes the address from such a record and
 * returns the raw bytes; checking their signature is left to the caller. The version parsing and
 * ordering serve both that reading and check_release_version, which judges a program by the
 * version it reports.
 */
#include "update/service.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "module/module.h"
#include "url/url.h"
#include "util/http_client.h"

namespace vesk::update {
namespace {

using nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Empty text counts as all digits, so the callers rule it out beforehand.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// No part is dropped: empty text gives one empty part and "1..2" gives "1", "" and "2", which lets
// parse_version refuse stray dots.
std::vector<std::string> split_identifiers(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.emplace_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<std::uint64_t> numeric_part(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a digit 5
    // still fits, while a 6 gives null.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Numeric identifiers of any length compare by value: shorter is smaller (no leading zeros).
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // "9" is below "10" because it is shorter, where comparing them as text would say the
    // opposite. This relies on parse_version refusing leading zeros.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-rc.
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Optional text member: absent or null gives empty text.
Result<std::string> optional_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return fail(std::string("the release's \"") + key + "\" is not text");
  return found->get<std::string>();
}

// A GET whose failures, an oversized answer included, become one error text.
Result<http::Response> http_get(const std::string& address, std::string accept,
                                std::chrono::milliseconds timeout, http::TimeLimit limit,
                                std::size_t max_bytes, std::chrono::milliseconds deadline = {}) {
  http::Request request;
  request.address = address;
  request.accept = std::move(accept);
  request.user_agent = "Vesk/" + std::string(module::RELEASE_VERSION) + " (" + std::string(target_os()) +
                       " " + std::string(target_arch()) + ")";
  request.timeout = timeout;
  request.limit = limit;
  request.deadline = deadline;
  request.max_bytes = max_bytes;
  request.max_redirects = 5;
  Result<http::Response> response = http::get(request);
  if (!response) return response;
  // Size is tested before failure, so an answer flagged as both gets the message about its size.
  // The status code is left to the callers.
  if (response->too_large) return fail("the answer is larger than " + std::to_string(max_bytes) + " bytes");
  if (response->failure) return fail(response->error);
  return response;
}

}  // namespace

// The name goes into the endpoint and also forms the platform key in parse_release, such as
// linux-x86_64, so changing it changes what the server has to publish.
std::string_view target_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

// An unknown processor stops the build, so no program asks for a release under a wrong name.
std::string_view target_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
#error "unknown processor architecture for updates"
#endif
}

// Only the origin of the configured address is used, so a path in it is dropped. href() returns
// the braces percent-encoded, which is why fill_endpoint knows both spellings.
std::optional<std::string> endpoint_template(const settings::Settings& settings) {
  const Result<url::Url> server = settings::active_server_url(settings);
  if (!server || server->scheme != "https" || !server->host || server->host->empty()) return std::nullopt;
  const std::string text = server->origin().serialize() + std::string(UPDATE_API_PATH) +
                           std::string(module::SERVER_APP_ID) + "/{{target}}/{{arch}}/{{current_version}}/";
  const std::optional<url::Url> endpoint = url::parse(text);
  if (!endpoint) return std::nullopt;
  return endpoint->href();
}

std::string fill_endpoint(std::string_view endpoint, std::string_view os, std::string_view arch,
                          std::string_view version) {
  const std::pair<std::string_view, std::string_view> placeholders[] = {
      {"{{target}}", os},         {"{{arch}}", arch},         {"{{current_version}}", version},
      {"%7B%7Btarget%7D%7D", os}, {"%7B%7Barch%7D%7D", arch}, {"%7B%7Bcurrent_version%7D%7D", version},
  };
  std::string out(endpoint);
  for (const auto& [name, value] : placeholders) {
    // The search resumes behind the inserted text, so a value holding the same placeholder is not
    // expanded again and the loop ends.
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size())) {
      out.replace(at, name.size(), value);
    }
  }
  return out;
}

// Takes the text apart from the right: v1.4.0-rc.1+b7 gives build b7, then pre-release rc and 1,
// then core 1, 4 and 0. The plus has to be cut first, or the hyphen in 1.0.0+a-b would start a
// pre-release. An empty identifier makes the whole text invalid. Leading zeros are refused in core
// and pre-release numbers but allowed in build data.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty() || text.size() > 256) return std::nullopt;
  Version version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    for (const std::string& part : split_identifiers(version.build)) {
      if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = split_identifiers(text.substr(dash + 1));
    for (const std::string& part : version.pre_release) {
      if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string> core = split_identifiers(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric_part(core[0]), minor = numeric_part(core[1]), patch = numeric_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0) {
    return order;
  }
  // With equal cores, the side without a pre-release has true here and ranks higher: 1.4.0 is
  // above 1.4.0-rc. Two plain releases come out equal.
  if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() <=> b.pre_release.empty();
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // When the shared identifiers are equal, the longer list wins: rc.1 is above rc.
  return a.pre_release.size() <=> b.pre_release.size();
}

// The texts must match as well as parse, so build data counts: 1.4.0+a reported for an offered
// 1.4.0+b is refused, though compare_versions calls them equal. A running version that cannot be
// parsed also refuses the release, since nothing can be shown to be newer.
Result<void> check_release_version(std::string_view offered, std::string_view reported,
                                   std::string_view running) {
  const std::optional<Version> offer = parse_version(offered);
  const std::optional<Version> said = parse_version(reported);
  const auto without_v = [](std::string_view text) { return text.starts_with('v') ? text.substr(1) : text; };
  if (!offer || !said || without_v(offered) != without_v(reported)) {
    return fail("le programme reçu est la version « " + std::string(reported.substr(0, 64)) +
                " » et non la version « " + std::string(offered) + " » annoncée.");
  }
  const std::optional<Version> current = parse_version(running);
  if (!current || compare_versions(*offer, *current) != std::strong_ordering::greater) {
    return fail("la version « " + std::string(offered) + " » n'est pas plus récente que la version « " +
                std::string(running) + " » utilisée.");
  }
  return {};
}

std::optional<std::string> signed_version(std::string_view comment) {
  while (!comment.empty()) {
    // The minimum turns "no separator found" into the rest of the text, so the last field is read
    // too. The first version field wins, and the empty field between two adjacent separators is
    // passed over.
    const std::size_t end = std::min(comment.size(), comment.find_first_of(" \t"));
    const std::string_view field = comment.substr(0, end);
    comment.remove_prefix(std::min(comment.size(), end + 1));
    if (field.starts_with("version:")) return std::string(field.substr(8));
  }
  return std::nullopt;
}

Result<std::optional<UpdateRecord>> parse_release(std::string_view json_text, std::string_view running,
                                                  std::string_view os, std::string_view arch) {
  const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object())
    return fail("the release description is not a JSON object");

  const json* version_member = nullptr;
  // "name" is used when "version" is absent or not text.
  for (const char* key : {"version", "name"}) {
    if (const auto found = document.find(key); found != document.end() && found->is_string()) {
      version_member = &*found;
      break;
    }
  }
  if (!version_member) return fail("the release description has no version");
  std::string announced = version_member->get<std::string>();
  const std::optional<Version> candidate = parse_version(announced);
  if (!candidate) return fail("the release version \"" + announced + "\" is not a semantic version");
  const std::optional<Version> current = parse_version(running);
  if (!current) return fail("the running version \"" + std::string(running) + "\" is not a semantic version");
  // Returns before the other members are read, so a description of the running version or an older
  // one may lack a download without being an error.
  if (compare_versions(*candidate, *current) <= 0) return std::optional<UpdateRecord>();

  UpdateRecord record;
  record.version = announced.starts_with('v') ? announced.substr(1) : announced;
  Result<std::string> notes = optional_text(document, "notes");
  if (!notes) return fail(notes.error());
  record.notes = std::move(notes.value());
  Result<std::string> pub_date = optional_text(document, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  record.pub_date = std::move(pub_date.value());

  // A platform entry for this build wins over the top-level download.
  const std::string platform_key = std::string(os) + "-" + std::string(arch);
  // Address and signature come from one source: a platform entry with a url but no signature is an
  // error even if the top level has one. When "platforms" lacks this build's key, the top level is
  // used.
  const json* source = &document;
  if (const auto platforms = document.find("platforms");
      platforms != document.end() && platforms->is_object()) {
    if (const auto entry = platforms->find(platform_key); entry != platforms->end()) {
      if (!entry->is_object()) return fail("the release's entry for " + platform_key + " is not an object");
      source = &*entry;
    }
  }
  const auto url = source->find("url");
  const auto signature = source->find("signature");
  if (url == source->end() && signature == source->end()) {
    return fail("the release description has no download for " + platform_key);
  }
  if (url == source->end() || !url->is_string() || url->get<std::string>().empty()) {
    return fail("the release description has no download address for " + platform_key);
  }
  if (signature == source->end() || !signature->is_string() || signature->get<std::string>().empty()) {
    return fail("the release description has no signature for " + platform_key);
  }
  record.url = url->get<std::string>();
  record.signature = signature->get<std::string>();
  const std::optional<url::Url> download = url::parse(record.url);
  if (!download || download->scheme != "https" || !download->host) {
    return fail("the download address \"" + record.url + "\" is not an https address");
  }
  return std::optional<UpdateRecord>(std::move(record));
}

Result<std::optional<UpdateRecord>> fetch_release(const std::string& endpoint,
                                                  std::chrono::milliseconds timeout) {
  Result<http::Response> response =
      http_get(endpoint, "application/json", timeout, http::TimeLimit::WholeRequest, MAX_DESCRIPTION_BYTES);
  if (!response) return fail(response.error());
  // 204 lies within 200 to 299, so it is caught before that test; its empty body would otherwise
  // fail as JSON.
  if (response->status == 204) return std::optional<UpdateRecord>();
  if (response->status < 200 || response->status > 299) {
    return fail("the update server answered with status " + std::to_string(response->status));
  }
  return parse_release(response->body, module::RELEASE_VERSION, target_os(), target_arch());
}

Result<std::string> download_release(const std::string& address, std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds deadline) {
  Result<http::Response> response = http_get(address, "application/octet-stream", timeout,
                                             http::TimeLimit::Stalls, MAX_ARCHIVE_BYTES, deadline);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail("Download request failed with status: " + std::to_string(response->status));
  }
  // Moved, because the body can be as large as MAX_ARCHIVE_BYTES, 512 MiB.
  return std::move(response->body);
}

}  // namespace vesk::update
