/*
 * Signs a small file with the real minisign program, then checks that verify accepts the untouched
 * signatures and refuses each altered input for the expected reason. Keys and signatures travel as
 * Base64 of whole files whose second line is Base64 again, so the edit helpers unwrap two layers,
 * change bytes and wrap them up again. The suite makes its two keys and two signatures once, and
 * the tests share them without changing them. The last test needs no minisign program and looks
 * only at the built-in key.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/temp_dir.h"
#include "update/helpers.h"
#include "update/update.h"

namespace vesk::update::minisign {
namespace {

using testing::base64;
using testing::unbase64;

// Splits a signature or key (Base64 of a file) into its lines, and joins them back.
std::vector<std::string> file_lines(const std::string& encoded) {
  // getline drops the newline and from_lines puts one after each line, so a file that ends in a
  // newline comes back unchanged.
  std::vector<std::string> lines;
  std::istringstream text(unbase64(encoded));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}
std::string from_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return base64(text);
}
// Changes the decoded bytes of line `index` of an encoded file.
std::string edit_line_bytes(const std::string& encoded, std::size_t index,
                            const std::function<void(std::string&)>& edit) {
  // The index counts from 0. In a signature, 1 is the file signature, 2 the trusted comment in
  // plain text and 3 the global signature, so only 1 and 3 can be edited this way. at() throws if
  // the line is absent.
  std::vector<std::string> lines = file_lines(encoded);
  std::string bytes = unbase64(lines.at(index));
  edit(bytes);
  lines.at(index) = base64(bytes);
  return from_lines(lines);
}

class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The file must exist before it is signed, and the legacy signature
  // goes to a file name of its own, so it doesn't overwrite the other.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    key_ = testing::make_key(dir_->path(), "a");
    other_ = testing::make_key(dir_->path(), "b");
    dir_->write("release.tar.gz", data());
    signature_ = testing::sign(key_, dir_->path() / "release.tar.gz");
    legacy_ = testing::sign(key_, dir_->path() / "release.tar.gz", /*legacy=*/true);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    // make_key and sign report failure as empty strings, so a missing tool shows here instead of
    // as odd verification errors later.
    ASSERT_FALSE(key_.public_key.empty()) << "minisign must be installed";
    ASSERT_FALSE(signature_.empty());
    ASSERT_FALSE(legacy_.empty());
  }

  // The length of 14 keeps the zero byte and what follows it; without it the string would end
  // after "release". The total is 14 + 5000 = 5014 bytes.
  static std::string data() { return std::string("release\0bytes\xff", 14) + std::string(5000, 'x'); }

  // A pointer, so the folder is made in SetUpTestSuite and removed in TearDownTestSuite, not at
  // static initialization and exit.
  static testing::TempDir* dir_;
  static testing::SigningKey key_, other_;
  static std::string signature_, legacy_;
};
testing::TempDir* MinisignTest::dir_;
testing::SigningKey MinisignTest::key_, MinisignTest::other_;
std::string MinisignTest::signature_, MinisignTest::legacy_;

TEST_F(MinisignTest, SignaturesOfTheRealToolVerify) {
  // Both algorithms really are exercised: prehashed by default, raw with -l.
  EXPECT_EQ(unbase64(file_lines(signature_).at(1)).substr(0, 2), "ED");
  EXPECT_EQ(unbase64(file_lines(legacy_).at(1)).substr(0, 2), "Ed");
  for (const std::string& signature : {signature_, legacy_}) {
    const auto verified = verify(data(), signature, key_.public_key);
    EXPECT_TRUE(verified) << verified.error();
  }
  // The tool writes the key id in the comment without leading zeros, so a key file's length
  // varies; only its second line counts.
  std::vector<std::string> lines = file_lines(key_.public_key);
  lines.at(0) = "untrusted comment: minisign public key 1DD4C1E26EEB6D";
  const auto short_comment = verify(data(), signature_, from_lines(lines));
  EXPECT_TRUE(short_comment) << short_comment.error();
}

TEST_F(MinisignTest, EveryTamperingOrMalformedInputFails) {
  std::string flipped_data = data();
  flipped_data[3] ^= 1;
  // B's key under A's key id: the id check passes, the signature check must not.
  const std::string forged_key = edit_line_bytes(other_.public_key, 1, [](std::string& bytes) {
    // The decoded key line has 2 bytes of algorithm, 8 of key id, then the key itself. Only bytes
    // 2 to 9 are replaced.
    bytes.replace(2, 8, unbase64(file_lines(key_.public_key).at(1)).substr(2, 8));
  });
  const std::string other_id = unbase64(file_lines(other_.public_key).at(1)).substr(2, 8);

  // Each case spoils one input, and the reason shows which check caught it. Turning "ED" into "Ed"
  // names a known algorithm, so that case gets past the algorithm check and must fail on the
  // signature. Byte 20 lies after the 10 bytes of algorithm and key id, inside the signature.
  const struct {
    std::string name;
    std::string data, signature, key;
    std::string reason;  // part of the error text
  } cases[] = {
      {"flipped file byte", flipped_data, signature_, key_.public_key, "does not match the downloaded file"},
      {"flipped file byte, legacy", flipped_data, legacy_, key_.public_key,
       "does not match the downloaded file"},
      {"flipped signature byte", data(),
       edit_line_bytes(signature_, 1, [](std::string& b) { b[20] ^= 0x40; }), key_.public_key,
       "does not match"},
      {"algorithm switched to legacy", data(),
       edit_line_bytes(signature_, 1, [](std::string& b) { b[1] = 'd'; }), key_.public_key, "does not match"},
      {"unknown algorithm", data(), edit_line_bytes(signature_, 1, [](std::string& b) { b[1] = 'X'; }),
       key_.public_key, "unknown algorithm"},
      {"trusted comment changed", data(),
       [] {
         // The file signature still holds here; the global signature, which covers the trusted
         // comment, is what must catch the change.
         std::vector<std::string> lines = file_lines(signature_);
         lines.at(2) += "!";
         return from_lines(lines);
       }(),
       key_.public_key, "trusted comment"},
      {"global signature flipped", data(), edit_line_bytes(signature_, 3, [](std::string& b) { b[0] ^= 1; }),
       key_.public_key, "trusted comment"},
      {"another key", data(), signature_, other_.public_key, "another key"},
      {"key id of the signature changed", data(),
       edit_line_bytes(signature_, 1, [&](std::string& b) { b.replace(2, 8, other_id); }), key_.public_key,
       "another key"},
      {"forged key under the right id", data(), signature_, forged_key, "does not match"},
      {"truncated signature", data(), signature_.substr(0, signature_.size() / 2), key_.public_key,
       "signature"},
      {"signature without its last line", data(),
       [] {
         std::vector<std::string> lines = file_lines(signature_);
         // Leaves three of the four lines.
         lines.pop_back();
         return from_lines(lines);
       }(),
       key_.public_key, "not a minisign signature"},
      {"signature line cut", data(), edit_line_bytes(signature_, 1, [](std::string& b) { b.pop_back(); }),
       key_.public_key, "malformed"},
      {"signature not Base64", data(), "not*base64!", key_.public_key, "not Base64"},
      {"empty signature", data(), "", key_.public_key, "not Base64"},
      {"truncated key", data(), signature_, key_.public_key.substr(0, 100), "public key"},
      {"key not Base64", data(), signature_, "RWR!!!", "public key"},
      {"key line cut", data(), signature_,
       edit_line_bytes(key_.public_key, 1, [](std::string& b) { b.pop_back(); }), "public key"},
      {"key given as the signature", data(), key_.public_key, key_.public_key, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    const auto verified = verify(c.data, c.signature, c.key);
    // Stops on an accepted input, because error() is read next and needs a failed result.
    ASSERT_FALSE(verified) << c.name;
    EXPECT_NE(verified.error().find(c.reason), std::string::npos) << c.name << ": " << verified.error();
  }
}

TEST(BuiltInKey, IsAUsablePublicKeyFile) {
  const std::string_view key = built_in_public_key();
  const Result<PublicKey> parsed = parse_public_key(key);
  EXPECT_TRUE(parsed) << parsed.error();
  // 2 bytes of algorithm + 8 of key id + 32 of Ed25519 key = 42.
  EXPECT_EQ(unbase64(file_lines(std::string(key)).at(1)).size(), 42u);
}

}  // namespace
}  // namespace vesk::update::minisign
