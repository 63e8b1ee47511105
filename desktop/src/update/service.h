#pragma once
// The update service: where releases are announced, how their description is read and compared
// with the running version, and how a release is fetched. Its error texts are plain English; the
// caller puts a French prefix in front of them.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "update/pending.h"
#include "util/result.h"

namespace vesk::update {

inline constexpr std::string_view UPDATE_API_PATH = "/api/v1/apps/updates/";
// Release descriptions are small; release archives are held in memory until verified.
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = 1 << 20;
inline constexpr std::size_t MAX_ARCHIVE_BYTES = std::size_t{512} << 20;

// This build's names on the update interface: "linux" / "windows" / "darwin", and
// "x86" / "x86_64" / "arm" / "aarch64".
std::string_view target_os();
std::string_view target_arch();

// The endpoint with its placeholders still in place (percent-encoded, as the URL parser leaves
// them); null when the settings name no https server.
std::optional<std::string> endpoint_template(const settings::Settings& settings);
// Fills "{{target}}", "{{arch}}" and "{{current_version}}", raw or percent-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view os, std::string_view arch,
                          std::string_view version);

// A semantic version (SemVer 2.0.0); a leading "v" is tolerated.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;  // ignored by comparisons
};
std::optional<Version> parse_version(std::string_view text);
// Precedence: build metadata ignored, a pre-release below its release.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// Release archives unpack to at most this much (from their listing, before unpacking).
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t{2} << 30;

// Whether a release may replace the running one: the version it reports must be the offered one
// (a leading "v" aside) and strictly newer than the running one. The reason is French.
Result<void> check_release_version(std::string_view offered, std::string_view reported,
                                   std::string_view running);
// The version a signature's trusted comment names in a "version:X" field (fields separated by
// tabs or spaces); null when it names none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Reads a release description. Null when it is not newer than `running`; an error when it is
// unusable. The record's version is the announced one without a leading "v".
Result<std::optional<UpdateRecord>> parse_release(std::string_view json_text, std::string_view running,
                                                  std::string_view os, std::string_view arch);

// GETs the endpoint: the newer release, none (204 or not newer), or an error text.
Result<std::optional<UpdateRecord>> fetch_release(const std::string& endpoint,
                                                  std::chrono::milliseconds timeout);
// GETs a release archive into memory. The time-out bounds connecting and any stall, so a large
// archive on a slow line still arrives; the deadline bounds the whole transfer, so a trickle ends.
Result<std::string> download_release(const std::string& address, std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds deadline);

}  // namespace vesk::update
