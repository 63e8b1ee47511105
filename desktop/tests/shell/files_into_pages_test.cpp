/*
 * Tests how dropped files and pasted images become scripts that run in a page. The first test
 * checks the text dropped_files_script builds. The others follow the whole path: a handler queues
 * its work, run_tasks runs it, and the scripts recorded for the "main" window show what arrived. A
 * file or image that cannot be passed on must leave an alert there in its place.
 */
#include "shell/files_into_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "shell/page_scripts.h"

namespace vesk::shell {
namespace {

TEST(DroppedFiles, TheScriptCarriesNamesTypesBytesAndThePoint) {
  const std::string name = "a\"b</script>.txt";
  // The length 5 keeps the bytes after the leading zero, and the literal is split because the hex
  // escape would otherwise swallow "abc". The bytes 00 FF 61 62 63 are "AP9hYmM=" in base64.
  const std::string script = dropped_files_script({{name, "text/plain",
                                                    std::string("\0\xff"
                                                                "abc",
                                                                5)},
                                                   {"vide", "", ""}},
                                                  10.4, 20.6);
  EXPECT_NE(script.find("[" + json_string(name) + ",\"text/plain\",\"AP9hYmM=\"]"), std::string::npos)
      << script;
  EXPECT_NE(script.find("[\"vide\",\"\",\"\"]"), std::string::npos);
  // The point is rounded to whole pixels: 10.4 gives 10 and 20.6 gives 21.
  EXPECT_TRUE(script.ends_with("]),10,21)")) << script;
  // Coordinates that would not make sense in the script are replaced: not-a-number becomes 0 and a
  // huge value stops at 1000000.
  EXPECT_TRUE(dropped_files_script({}, std::nan(""), 1e300).ends_with("[]),0,1000000)"));
}

// A module window's page on a recording platform.
class PageFilesTest : public ::testing::Test {
 protected:
  // Scripts are recorded per window, so "main" has to exist before a handler is called.
  void SetUp() override {
    platform::WindowOptions options;
    options.label = "main";
    ASSERT_TRUE(platform.create_window(options, {}));
  }

  // Declared before state, which is built from both dir and platform and must be destroyed before
  // them.
  testing::TempDir dir;
  testing::RecordingPlatform platform;
  AppState state{platform, dir.path() / "config", settings::Settings{}};
};

// Read on a worker: folders, missing files and what passes the limit are named in alerts, the rest
// reach the page.
TEST_F(PageFilesTest, DroppedRegularFilesWithinTheLimitReachThePage) {
  dir.write("compte-rendu.txt", "douze octets");
  std::filesystem::create_directories(dir.path() / "dossier");
  { std::ofstream big(dir.path() / "enorme.iso"); }
  std::filesystem::resize_file(dir.path() / "enorme.iso", MAX_PAGE_FILE_BYTES + 1);  // sparse: never read

  handle_files_dropped(state, "main",
                       {{(dir.path() / "compte-rendu.txt").string(), "text/plain"},
                        {(dir.path() / "dossier").string(), ""},
                        {(dir.path() / "absent.txt").string(), ""},
                        {(dir.path() / "enorme.iso").string(), ""}},
                       5, 6);
  EXPECT_TRUE(platform.window("main").scripts.empty());  // nothing read on the UI thread
  platform.run_tasks();
  const std::vector<std::string>& scripts = platform.window("main").scripts;
  ASSERT_EQ(scripts.size(), 4u);
  // The accepted file was dropped first but its script comes last: the three alerts go out before
  // it, in the order of the drop.
  EXPECT_EQ(scripts[3], dropped_files_script({{"compte-rendu.txt", "text/plain", "douze octets"}}, 5, 6));
  EXPECT_EQ(scripts[0], page_alert_script(AlertKind::Error,
                                          "« dossier » n’a pas pu être déposé ici : dossier, "
                                          "fichier illisible ou plus de 64 Mo en tout."));
  EXPECT_NE(scripts[1].find("absent.txt"), std::string::npos);
  EXPECT_NE(scripts[2].find("enorme.iso"), std::string::npos);
}

// Encoded on a worker; one past the limit is refused with an alert, without a script of its size.
TEST_F(PageFilesTest, APastedImageReachesThePageAsImagePngWithinTheLimit) {
  handle_image_pasted(state, "main", std::string("\x89PNG", 4));
  EXPECT_TRUE(platform.window("main").scripts.empty());
  platform.run_tasks();
  ASSERT_EQ(platform.window("main").scripts.size(), 1u);
  const std::string& script = platform.window("main").scripts[0];
  EXPECT_EQ(script, pasted_image_script(std::string("\x89PNG", 4)));
  EXPECT_NE(script.find("[\"image.png\",\"image/png\",\"iVBORw==\"]"), std::string::npos) << script;

  // One byte past the limit; the count of two below shows that the alert is the only script this
  // image adds.
  handle_image_pasted(state, "main", std::string(MAX_PAGE_FILE_BYTES + 1, 'x'));
  platform.run_tasks();
  ASSERT_EQ(platform.window("main").scripts.size(), 2u);
  EXPECT_EQ(platform.window("main").scripts[1],
            page_alert_script(AlertKind::Error,
                              "L’image collée n’a pas pu être transmise à la page : plus de 64 Mo."));
}

}  // namespace
}  // namespace vesk::shell
