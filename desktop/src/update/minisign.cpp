/*
 * Checks data against a minisign signature and public key, each given as the Base64 of a whole
 * minisign file. The key and signature lines inside are Base64 again, so decoding happens twice.
 * verify prepares libsodium, parses the key, matches the key ids, checks the signature over the
 * data and then the one over the trusted comment. It returns that comment only when both hold; a
 * failed step ends the check with an error text.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vesk::update::minisign {
namespace {

// Two bytes of algorithm, eight of key id, then the key or signature: 2 + 8 + 32 = 42 here and 2 +
// 8 + 64 = 74 below. The offsets 2 and 10 used later follow from this layout.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + crypto_sign_BYTES;
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Strict standard Base64; null unless the whole text decodes.
std::optional<std::string> decode_base64(std::string_view text) {
  text = trim_ascii(text);
  // Four characters carry three bytes; the extra 3 leaves room for a partial group. "QUJD" gets 6
  // bytes of space and is cut to the 3 decoded ones at the end.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the end must be compared with the end of the text.
  if (text.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a decoded file, without line ends; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded string must outlive them. Blank lines in the
  // middle are kept and count towards the callers' exact line counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_id(const std::uint8_t* id) {
  // minisign prints key ids as a little-endian 64-bit number.
  std::string out;
  char digits[3];
  // `id` must hold eight bytes. They are printed last to first: 01 followed by seven zeros becomes
  // "0000000000000001".
  for (int i = 7; i >= 0; --i) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

bool sodium_ready() {
  // Initialised on first use and remembered. sodium_init returns 1 when it was already done, hence
  // the test for not negative.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  const std::optional<std::string> file = decode_base64(base64_file);
  if (!file) return fail("the public key is not Base64 text");
  const std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return fail("the public key is not a minisign public-key file");
  }
  const std::optional<std::string> key_line = decode_base64(lines[1]);
  if (!key_line || key_line->size() != KEY_LINE_BYTES) return fail("the public key line is malformed");
  if (key_line->compare(0, 2, "Ed") != 0) return fail("the public key is not an Ed25519 key");
  PublicKey key;
  // The length check above keeps both copies within the line.
  std::copy_n(bytes(*key_line) + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes(*key_line) + 10, key.key.size(), key.key.begin());
  return key;
}

Result<std::string> verify(std::string_view data, std::string_view base64_signature_file,
                           std::string_view base64_public_key_file) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  Result<PublicKey> key = parse_public_key(base64_public_key_file);
  if (!key) return fail(key.error());

  const std::optional<std::string> file = decode_base64(base64_signature_file);
  if (!file) return fail("the signature is not Base64 text");
  const std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX)) {
    return fail("the signature is not a minisign signature file");
  }
  const std::optional<std::string> signature_line = decode_base64(lines[1]);
  if (!signature_line || signature_line->size() != SIGNATURE_LINE_BYTES)
    return fail("the signature line is malformed");
  const std::optional<std::string> global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail("the trusted comment signature is malformed");

  const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
  // The case of the second letter decides: "ED" signs the BLAKE2b-512 hash of the data, "Ed" the
  // data itself.
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return fail("the signature uses an unknown algorithm");
  const unsigned char* key_id = bytes(*signature_line) + 2;
  // Gives a clear message for a wrong key. The id proves nothing by itself; the signature checks
  // below do.
  if (!std::equal(key.value().key_id.begin(), key.value().key_id.end(), key_id)) {
    return fail("the signature was made with another key (key id " + hex_id(key_id) + ", expected " +
                hex_id(key.value().key_id.data()) + ")");
  }
  const std::string_view signature = std::string_view(*signature_line).substr(10);

  int verified;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512");
    // The null key of length 0 selects the plain, unkeyed hash, over which the signature was made.
    crypto_generichash(hash, sizeof hash, bytes(data), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(bytes(signature), hash, sizeof hash, key.value().key.data());
  } else {
    verified =
        crypto_sign_verify_detached(bytes(signature), bytes(data), data.size(), key.value().key.data());
  }
  if (verified != 0) return fail("the signature does not match the downloaded file");

  // The trusted comment is bound to this signature: neither can be swapped.
  const std::string signed_comment =
      std::string(signature) + std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // "trusted comment: " prefix. The signature's algorithm and key id bytes are not part of it.
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(),
                                  key.value().key.data()) != 0) {
    return fail("the trusted comment of the signature does not match");
  }
  return std::string(lines[2].substr(TRUSTED_PREFIX.size()));
}

}  // namespace vesk::update::minisign
