#pragma once
// The program's state over a recording platform, its settings window built.

#include <gtest/gtest.h>

#include <string>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "shell/app_state.h"
#include "shell/windows.h"

namespace vesk::testing {

class AppFixture : public ::testing::Test {
 protected:
  TempDir dir;
  RecordingPlatform platform;
  shell::AppState state{platform, dir.path(), settings::Settings{}};

  void SetUp() override { ASSERT_TRUE(shell::build_settings_window(state)); }

  // Makes `address` the only server, and the active one.
  void use_server(const std::string& address) {
    state.settings.value.servers = {{address, "", 0, 0, 0}};
    state.settings.value.active = address;
  }
};

}  // namespace vesk::testing
