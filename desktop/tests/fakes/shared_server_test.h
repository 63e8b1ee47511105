#pragma once
// A fixture whose tests share one HTTPS test server.

#include <gtest/gtest.h>

#include <memory>

#include "fakes/test_server.h"

namespace vesk::testing {

class SharedServerTest : public ::testing::Test {
 protected:
  // Started by the first test rather than the suite, so a server that cannot start fails tests
  // instead of skipping them.
  static TestServer& server() {
    if (!server_) server_ = std::make_unique<TestServer>(1);
    return *server_;
  }
  static void TearDownTestSuite() { server_.reset(); }

 private:
  static inline std::unique_ptr<TestServer> server_;
};

}  // namespace vesk::testing
