#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system.h"
#include "update/install.h"
#include "util/utf8.h"

namespace vesk::update {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The verified installer is written, byte for byte, to a new private folder of its own each time;
// a version that could name another path is refused before anything is written.
TEST(WindowsInstall, InstallerWrittenToAFreshFolder) {
  Result<Installation> installation = find_installation(platform::own_program());
  ASSERT_TRUE(installation) << installation.error();
  EXPECT_EQ(installation->root, platform::own_program().parent_path());
  EXPECT_FALSE(is_packaged_program(platform::own_program()));
  EXPECT_FALSE(find_installation(fs::temp_directory_path() / "missing.exe"));

  const std::string installer("MZ\0\x01installer bytes\xFF", 20);
  Result<fs::path> first = install_release(*installation, "0.4.0", installer, {});
  Result<fs::path> second = install_release(*installation, "0.4.0", installer, {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->filename(), "vesk-0.4.0-installer.exe");
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ((first->parent_path().parent_path() / "").lexically_normal(),
            (fs::temp_directory_path() / "").lexically_normal());
  EXPECT_EQ(read(*first), installer);
  for (const char* version : {"", "..", "1.0/../../x", "1.0\\x", "1:0", "C:evil"}) {
    EXPECT_FALSE(install_release(*installation, version, installer, {})) << version;
  }
  fs::remove_all(first->parent_path());
  fs::remove_all(second->parent_path());
}

// No trial and no watchdog: the installer replaces the program in place.
TEST(WindowsInstall, NothingToUndo) {
  EXPECT_FALSE(undo_unwatched_trial(platform::own_program(), {}));
  EXPECT_EQ(take_rollback_notice(platform::own_program()), std::nullopt);
}

}  // namespace
}  // namespace vesk::update
