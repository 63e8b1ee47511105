/*
 * Checks how a download gets its file name and how its path passes through the hooks. The Windows
 * rules are tested on every system by calling windows_file_name directly, while download_name
 * applies them only on Windows, so its expectations split by platform. The last test asks for one
 * path twice and then finishes it, with a recording platform but real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "shell/downloads.h"
#include "shell/windows.h"
#include "util/utf8.h"

namespace vesk::shell {
namespace {

TEST(DownloadNames, WindowsSafeNames) {
  // Each forbidden or control character becomes one underscore, so nine of them give nine.
  // Trailing dots and spaces go, and a name with nothing left gets the fallback. A device name
  // counts in any case, up to the first dot and with a trailing space; "aux:" has already become
  // "aux_", which is no device, so it gets no prefix.
  const struct {
    std::string name, safe;
  } cases[] = {
      {"rapport.pdf", "rapport.pdf"},
      {"été 2026 — bilan.pdf", "été 2026 — bilan.pdf"},
      {"rapport:x.pdf", "rapport_x.pdf"},  // would open an alternate data stream
      {"a|b*c", "a_b_c"},
      {"<>:\"/\\|?*", "_________"},
      {"tab\there\x01.txt", "tab_here_.txt"},
      {"rapport. . .", "rapport"},
      {"notes.txt  ", "notes.txt"},
      {". .", "telechargement-ombe"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"COM1", "_COM1"},
      {"lpt9.log", "_lpt9.log"},
      {"COM1 .log", "_COM1 .log"},
      {"aux:", "aux_"},
      {"COM0", "COM0"},
      {"LPT10", "LPT10"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"xcon", "xcon"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_file_name(c.name), c.safe) << c.name;
}

TEST(DownloadNames, FromTheAddressPerSystem) {
  EXPECT_EQ(download_name("https://s.example/media/report.pdf"), "report.pdf");
  // A trailing slash leaves no last segment to name the file, hence the fallback.
  EXPECT_EQ(download_name("https://s.example/media/"), "telechargement-ombe");
#ifdef _WIN32
  EXPECT_EQ(download_name("https://s.example/media/CON"), "_CON");
  EXPECT_EQ(download_name("https://s.example/media/rapport:x.pdf"), "rapport_x.pdf");
  EXPECT_EQ(download_name("https://s.example/media/a|b"), "a_b");
#else
  // Linux file systems hold these names as they are.
  EXPECT_EQ(download_name("https://s.example/media/CON"), "CON");
  EXPECT_EQ(download_name("https://s.example/media/rapport:x.pdf"), "rapport:x.pdf");
#endif
}

// Paths cross the download hooks as UTF-8 text: a folder and a name outside the ANSI code page
// survive the round trip, and the reserved file is the one named.
TEST(DownloadNames, Utf8PathsSurviveTheHooks) {
  testing::TempDir dir;
  testing::RecordingPlatform platform;
  AppState state{platform, dir.path() / "config", settings::Settings{}};
  ASSERT_TRUE(build_settings_window(state));
  platform::WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(platform.create_window(options, {}));
  const std::filesystem::path folder = dir.path() / utf8::to_path("Téléchargements ✓ 日本");
  std::filesystem::create_directories(folder);

  const std::string wanted = utf8::of_path(folder / utf8::to_path("rapport été 😀.pdf"));
  EXPECT_EQ(handle_download_requested(state, "main", "https://s.example/x", wanted), wanted);
  // The first request created the file to hold its name, so the same request now gets a copy
  // number.
  EXPECT_EQ(handle_download_requested(state, "main", "https://s.example/x", wanted),
            utf8::of_path(folder / utf8::to_path("rapport été 😀 (1).pdf")));
  EXPECT_TRUE(std::filesystem::is_regular_file(utf8::to_path(wanted)));
  std::filesystem::resize_file(utf8::to_path(wanted), 3);
  handle_download_finished(state, "main", wanted, true);
  ASSERT_FALSE(platform.window("main").scripts.empty());
  EXPECT_NE(platform.window("main").scripts.back().find("« rapport été 😀.pdf » est enregistré"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::shell
