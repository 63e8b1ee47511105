// Feeds arbitrary signature and public-key files to the minisign verifier. Input bytes are
// "<signature file>" or "<signature file>\0<public-key file>"; both are Base64-encoded as the
// release description carries them, so mutations reach the files' own structure. Without a key
// the seed corpus's key is used. It must never crash, and must never accept a signature for
// data other than what was signed.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/minisign.h"

namespace {

constexpr std::string_view SEED_PUBLIC_KEY =
    "untrusted comment: minisign public key 60B001C5A2A83268\n"
    "RWRoMqiixQGwYPttxb+KDToUcn12Q5z+CvwX9qCCigxijoPF24qmqcqb\n";
constexpr std::string_view SIGNED_DATA = "payload";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::update;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string signature = base64(bytes.substr(0, nul));
  const std::string key = base64(nul == std::string_view::npos ? SEED_PUBLIC_KEY : bytes.substr(nul + 1));

  const bool parsed_key = static_cast<bool>(minisign::parse_public_key(key));
  if (minisign::verify(SIGNED_DATA, signature, key)) {
    if (!parsed_key) __builtin_trap();
    // A signature over the data cannot also hold for different data.
    if (minisign::verify("payloaD", signature, key)) __builtin_trap();
  }
  // The raw bytes as the Base64 texts themselves.
  (void)minisign::parse_public_key(bytes);
  (void)minisign::verify(SIGNED_DATA, bytes, key);
  return 0;
}
