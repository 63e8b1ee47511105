/*
 * Exercises the Windows side of the platform layer against the real system: known folders, durable
 * writes, locks, the environment and child programs. Tests that write files do so in a temporary
 * folder of their own. Optionals that later lines dereference are guarded by ASSERT, which ends
 * the test before an empty one is read. Names, variables and arguments carry accents and emoji
 * because text is UTF-8 in the program and UTF-16 in the system, and both conversions have to
 * hold.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/temp_dir.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace vesk::platform {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so comparisons are byte for byte. A file
// that cannot be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(WindowsSystem, KnownFolders) {
  const std::optional<fs::path> config = user_config_base();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->is_absolute());
  EXPECT_EQ(config->filename(), "Roaming");
  EXPECT_EQ(config->parent_path().filename(), "AppData");
  const std::optional<fs::path> downloads = downloads_dir();
  ASSERT_TRUE(downloads);
  EXPECT_EQ(downloads->filename(), "Downloads");
}

TEST(WindowsSystem, DurableWriteAndReplace) {
  testing::TempDir dir;
  const fs::path target = dir.path() / utf8::to_path("réglages.json");
  const fs::path fresh = dir.path() / utf8::to_path("réglages.json.tmp");
  ASSERT_TRUE(write_file_durably(target, "old"));
  const std::optional<FileIdentity> before = file_identity(target);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 3u);
  // A stale file in the way is replaced, not appended to.
  ASSERT_TRUE(write_file_durably(fresh, "stale file"));
  ASSERT_TRUE(write_file_durably(fresh, "new!"));
  ASSERT_TRUE(replace_file(fresh, target));
  EXPECT_EQ(read(target), "new!");
  EXPECT_FALSE(fs::exists(fresh));
  const std::optional<FileIdentity> after = file_identity(target);
  ASSERT_TRUE(after);
  // The path is the same, but the file behind it is now the replacement, 4 bytes instead of 3, so
  // the identity must differ.
  EXPECT_NE(*after, *before);
  EXPECT_FALSE(file_identity(dir.path() / "missing"));

  EXPECT_FALSE(write_private_file(target, "again"));  // never over an existing file
  EXPECT_TRUE(keep_copy(target, dir.path() / "copy"));
  EXPECT_FALSE(keep_copy(target, dir.path() / "copy"));
  EXPECT_EQ(read(dir.path() / "copy"), "new!");
  Result<fs::path> folder = make_private_folder(dir.path(), "vesk-");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_TRUE(check_writable(*folder));
}

TEST(WindowsSystem, LocksAreHeldUntilReleased) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "lock";
  ASSERT_TRUE(write_private_file(file, ""));
  EXPECT_FALSE(lock_held(file));
  const std::optional<int> lock = hold_lock(file);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock_held(file));
  // A second hold is refused even though the same process owns the lock.
  EXPECT_FALSE(hold_lock(file));
  release_lock(*lock);
  EXPECT_FALSE(lock_held(file));
}

TEST(WindowsSystem, EnvironmentIsReadInUtf8) {
  // U+1F600 does not fit in one 16-bit wide character, so the system holds it as a pair that must
  // come back as one four-byte UTF-8 sequence.
  ASSERT_EQ(_wputenv_s(L"VESK_TEST_VARIABLE", L"https://\u00e9t\u00e9.example/\U0001F600"), 0);
  EXPECT_EQ(environment_variable("VESK_TEST_VARIABLE"), "https://été.example/😀");
  // In the Windows C runtime an empty value removes the variable, hence nullopt and not an empty
  // string.
  ASSERT_EQ(_wputenv_s(L"VESK_TEST_VARIABLE", L""), 0);
  EXPECT_EQ(environment_variable("VESK_TEST_VARIABLE"), std::nullopt);
}

TEST(WindowsSystem, OwnProgram) {
  const fs::path program = own_program();
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(program.filename(), "test_platform.exe");
  EXPECT_TRUE(is_executable(program));
  EXPECT_EQ(own_arguments().size(), static_cast<std::size_t>(__argc));
}

// Arguments reach a started program as written, whatever their characters, and come back as
// UTF-8: quoting on the way out, GetCommandLineW and the conversion on the way in.
TEST(WindowsSystem, ArgumentsAreUtf8BothWays) {
  testing::TempDir dir;
  // These are the cases where quoting matters: a space, an inner quote, backslashes at the end or
  // just before a quote, and an empty argument, which would vanish without quotes.
  const std::vector<std::string> sent = {
      "Téléchargements", "a b", "q\"uote", "back\\slash\\", "trail\\\\\"x", "日本語 😀", "",
  };
  // The child prints each argument it receives on a line of its own.
  std::vector<std::string> arguments = {utf8::of_path(own_program().parent_path() / "echo_arguments.exe")};
  arguments.insert(arguments.end(), sent.begin(), sent.end());
  Result<void> ran = run_program(arguments, dir.path() / "out", dir.path() / "err", std::chrono::seconds(60));
  ASSERT_TRUE(ran) << ran.error() << read(dir.path() / "err");
  std::string expected;
  for (const std::string& argument : sent) expected += argument + "\n";
  EXPECT_EQ(read(dir.path() / "out"), expected);
}

TEST(WindowsSystem, AMissingProgramFails) {
  testing::TempDir dir;
  EXPECT_FALSE(run_program({"C:\\nowhere\\missing.exe"}, dir.path() / "out", dir.path() / "err"));
}

}  // namespace
}  // namespace vesk::platform
