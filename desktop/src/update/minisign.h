#pragma once
// Verification of minisign signatures (Ed25519), the format releases are signed in.
//
// Public key: Base64 of a public-key file: an "untrusted comment:" line, then Base64 of
// "Ed" + 8-byte key id + 32-byte key. Signature: Base64 of a signature file: an "untrusted
// comment:" line, Base64 of algorithm ("Ed": over the file, "ED": over its BLAKE2b-512 hash) +
// key id + 64-byte signature, a "trusted comment: " line, and Base64 of the 64-byte global
// signature over the signature bytes followed by the trusted comment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vesk::update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view base64_file);

// Succeeds only when every check passes, with the trusted comment (signed with the file);
// otherwise a readable English reason.
Result<std::string> verify(std::string_view data, std::string_view base64_signature_file,
                           std::string_view base64_public_key_file);

}  // namespace vesk::update::minisign
