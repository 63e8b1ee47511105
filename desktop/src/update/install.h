#pragma once
// Putting a verified release in place: the installation layout of an update, one source file per
// system (install_linux.cpp) over the services of platform/system.h. Error texts are plain English.
//
// Linux layout, per user, so that switching versions is one rename:
//   ROOT/versions/VERSION/bin/vesk   each release as `cmake --install` lays out a prefix
//   ROOT/current -> versions/VERSION the running release; launchers start ROOT/current/bin/vesk
// A release archive is a .tar.gz of such a prefix.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vesk::update {

struct Installation {
  std::filesystem::path root;
  std::filesystem::path running;  // ROOT/versions/<running version>
};

// The installation the given program belongs to, when it can replace itself; checked before
// anything is downloaded.
Result<Installation> find_installation(const std::filesystem::path& executable);

// Unpacks a verified archive beside the running version and makes it current. Returns the
// program to start. On failure nothing visible changes: `current` still names the running one.
Result<std::filesystem::path> install_release(const Installation& installation, std::string_view version,
                                              std::string_view archive);

}  // namespace vesk::update
