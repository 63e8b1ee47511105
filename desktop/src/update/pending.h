#pragma once
// The update found by the last check, kept until the user accepts it.

#include <mutex>
#include <optional>
#include <string>

namespace vesk::update {

// An update found by a check, waiting for the user's accept.
struct UpdateRecord {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the release artefact
  std::string signature;  // Base64 of a minisign signature file
};

// Written by the check and taken by the installation, both on the worker pool.
struct Pending {
  std::mutex mutex;
  bool poisoned = false;
  std::optional<UpdateRecord> record;
};

}  // namespace vesk::update
