#pragma once
// Helpers of the update tests: keys and signatures made by the real minisign tool, Base64,
// and posting to control paths of the test server.

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "embedded/embedded.h"

extern char** environ;

namespace vesk::testing {

// Runs a program found on PATH, quietly; returns its exit status (-1 when it could not run).
inline int run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n",
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

struct SigningKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_key;  // Base64 of the public-key file, as the build setting holds it
};

// A password-less key pair made by minisign in dir.
inline SigningKey make_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey key{dir / (name + ".pub"), dir / (name + ".key"), ""};
  if (run({"minisign", "-G", "-W", "-p", key.public_file, "-s", key.secret_file}) == 0) {
    key.public_key = base64(read_file(key.public_file));
  }
  return key;
}

// Base64 of the signature file minisign makes for file; empty on failure.
inline std::string sign(const SigningKey& key, const std::filesystem::path& file, bool legacy = false,
                        const std::string& trusted_comment = "release") {
  const std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> command = {"minisign", "-S",      "-s", key.secret_file, "-m", file,
                                      "-x",       signature, "-t", trusted_comment};
  if (legacy) command.push_back("-l");
  if (run(command) != 0) return "";
  return base64(read_file(signature));
}

inline std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// POSTs bytes to an address of the test server; true on a 2xx answer.
inline bool post(const std::string& address, const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore_body);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status >= 200 && status < 300;
}

// The data object a banner script was made with: "(function(noticeBox,d){…})(NOTICE_BOX,DATA);".
inline nlohmann::json banner_data(const std::string& script) {
  const std::string notice_box = embedded::injected_function("/injected/notice-box.js") + ",";
  const std::size_t start = script.find(notice_box);
  if (start == std::string::npos || !script.ends_with(");")) return nullptr;
  const std::size_t data = start + notice_box.size();
  return nlohmann::json::parse(script.substr(data, script.size() - 2 - data), nullptr, false);
}

}  // namespace vesk::testing
