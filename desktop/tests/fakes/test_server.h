#pragma once
// The HTTPS test server (tests/server/ombe_server.py) run as a child process. Tests using it run
// under tests/server/with-test-ca, which makes its certificate trusted.

#include <string>
#include <vector>

namespace vesk::testing {

class TestServer {
 public:
  explicit TestServer(int sites = 1);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "https://127.0.0.1:PORT/" of site i.
  std::string site(int i = 0) const;
  int untrusted_port = 0;  // serves a certificate nobody trusts
  int silent_port = 0;     // accepts and never answers
  int closed_port = 0;     // nothing listens

  // POSTs a JSON object to a control path of site i; true on success.
  bool configure(int i, const std::string& json) const;
  std::string records(int i = 0) const;  // JSON array of what pages reported

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  std::vector<int> ports_;
};

}  // namespace vesk::testing
