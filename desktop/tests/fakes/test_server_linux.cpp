#include "fakes/test_server.h"

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace vesk::testing {
namespace {

// Tests that use the test server run inside tests/server/with-test-ca, where its certificate is
// trusted. Started any other way (ctest, by hand), the binary starts itself again in there.
[[maybe_unused]] const bool in_trusting_namespace = [] {
  if (std::getenv("VESK_TEST_CA_DIR")) return true;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  std::vector<std::string> arguments = {VESK_WITH_TEST_CA, VESK_TEST_CA_DEFAULT_DIR, self};
  if (FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
    std::string all;
    for (int c; (c = std::fgetc(cmdline)) != EOF;) all += static_cast<char>(c);
    std::fclose(cmdline);
    for (std::size_t start = all.find('\0'); start != std::string::npos && start + 1 < all.size();) {
      const std::size_t end = all.find('\0', start + 1);
      arguments.push_back(all.substr(start + 1, end - start - 1));
      start = end;
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  std::perror("with-test-ca");
  return false;
}();

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A plain HTTPS request with the standard verification (the test CA is trusted in the namespace).
bool request(const std::string& url, const std::string* post, std::string& out) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  if (post) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->c_str());
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status >= 200 && status < 300;
}

}  // namespace

TestServer::TestServer(int sites) {
  const char* ca_dir = std::getenv("VESK_TEST_CA_DIR");
  if (!ca_dir) throw std::runtime_error("run under tests/server/with-test-ca");
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    const std::string count = std::to_string(sites);
    execlp("python3", "python3", VESK_TEST_SERVER, "--cert-dir", ca_dir, "--sites", count.c_str(), nullptr);
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  std::string line;
  char c;
  while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
  close(from_child[0]);
  const nlohmann::json ports = nlohmann::json::parse(line, nullptr, false);
  if (ports.is_discarded()) throw std::runtime_error("test server did not start: " + line);
  for (const auto& port : ports["sites"]) ports_.push_back(port.get<int>());
  untrusted_port = ports["untrusted"];
  silent_port = ports["silent"];
  closed_port = ports["closed"];
}

TestServer::~TestServer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the server ends when its input closes
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TestServer::site(int i) const { return "https://127.0.0.1:" + std::to_string(ports_.at(i)) + "/"; }

bool TestServer::configure(int i, const std::string& json) const {
  std::string out;
  return request(site(i) + "__test__/configure", &json, out);
}

std::string TestServer::records(int i) const {
  std::string out;
  return request(site(i) + "__test__/records", nullptr, out) ? out : "";
}

}  // namespace vesk::testing
