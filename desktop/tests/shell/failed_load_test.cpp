/*
 * Tests what a window does when its page fails to load or crashes, along with zoom by wheel, the
 * first window's size and the menu's shortcuts. Functions such as failed_load_page,
 * wheel_zoom_step and fit_window_size are run directly, mostly against tables. The fixture tests
 * open a module window first and then drive the hooks recorded for it, as an engine would. The
 * settings window is the counterpart: it has the crash hook but neither the load nor the wheel
 * one.
 */
#include "shell/failed_load.h"

#include <gtest/gtest.h>

#include "fakes/app_fixture.h"
#include "shell/menu.h"
#include "shell/module_window.h"
#include "shell/windows.h"
#include "shell/zoom.h"

namespace vesk::shell {
namespace {

using Kind = platform::LoadFailure::Kind;

// Dereferences the parse result unchecked, so it takes only addresses that parse.
url::Origin origin_of(std::string_view address) { return url::parse(address)->origin(); }

TEST(FailedLoad, WhichFailuresGetThePageAndWhatItSays) {
  const url::Origin server = origin_of("https://ombe.example.org:8443/");
  struct Case {
    Kind kind;
    int status;
    std::string address;
    std::optional<std::string> title;  // none: the engine's own handling
    std::string cause_part;
  };
  // A page is expected only for the server's exact origin, scheme and port included, and for HTTP
  // statuses 500 to 599; the rows 499 and 600 mark both ends.
  const Case cases[] = {
      {Kind::Network, 0, "https://ombe.example.org:8443/vesk/?ombe_app=team", "Serveur injoignable",
       "Le serveur ombe.example.org:8443 ne répond pas"},
      {Kind::Tls, 0, "https://ombe.example.org:8443/vesk/", "Connexion non sécurisée",
       "Le certificat présenté par le serveur ombe.example.org:8443 n’est pas reconnu"},
      {Kind::HttpStatus, 502, "https://ombe.example.org:8443/cloud/", "Le serveur rencontre un problème",
       "(passerelle en erreur) (code 502)"},
      {Kind::HttpStatus, 500, "https://ombe.example.org:8443/vesk/", "Le serveur rencontre un problème",
       "erreur interne (code 500)"},
      {Kind::HttpStatus, 503, "https://ombe.example.org:8443/vesk/", "Le serveur rencontre un problème",
       "momentanément indisponible"},
      {Kind::HttpStatus, 599, "https://ombe.example.org:8443/vesk/", "Le serveur rencontre un problème",
       "a répondu par une erreur (code 599)"},
      // Not server errors: the page the server sent stays.
      {Kind::HttpStatus, 404, "https://ombe.example.org:8443/vesk/", std::nullopt, ""},
      {Kind::HttpStatus, 499, "https://ombe.example.org:8443/vesk/", std::nullopt, ""},
      {Kind::HttpStatus, 600, "https://ombe.example.org:8443/vesk/", std::nullopt, ""},
      {Kind::HttpStatus, 200, "https://ombe.example.org:8443/vesk/", std::nullopt, ""},
      // Only the window's own server: another origin, another port, blank pages or nonsense.
      {Kind::Network, 0, "https://ombe.example.org/vesk/", std::nullopt, ""},
      {Kind::Network, 0, "https://other.example/vesk/", std::nullopt, ""},
      {Kind::Tls, 0, "http://ombe.example.org:8443/vesk/", std::nullopt, ""},
      {Kind::Network, 0, "about:blank", std::nullopt, ""},
      {Kind::Network, 0, "", std::nullopt, ""},
      {Kind::Network, 0, "not an address", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<FailedLoadPage> page = failed_load_page({c.kind, c.status, c.address, server}, {});
    // Both optionals must agree before either is read below; a row without a title expects no page
    // and ends at the continue.
    ASSERT_EQ(page.has_value(), c.title.has_value()) << c.address << " " << c.status;
    if (!page) continue;
    EXPECT_EQ(page->title, *c.title);
    EXPECT_EQ(page->server, "ombe.example.org:8443");
    EXPECT_NE(page->cause.find(c.cause_part), std::string::npos) << page->cause;
    EXPECT_NE(page->html.find("<title>" + *c.title + "</title>"), std::string::npos);
    EXPECT_NE(page->html.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(page->html.find(">Réessayer</button>"), std::string::npos);
    EXPECT_NE(page->html.find(">Réglages des serveurs</button>"), std::string::npos);
    EXPECT_NE(page->html.find("settings: \"https://ombe.example.org:8443/__ombe_desktop_server_settings__\""),
              std::string::npos);
  }
  // A module window whose server is opaque never gets it.
  EXPECT_FALSE(failed_load_page({Kind::Network, 0, "https://a.example/", url::Origin::make_opaque()}, {}));
}

TEST(FailedLoad, RetryScheduleComesFromTheDelays) {
  const url::Origin server = origin_of("https://ombe.example.org/");
  const FailedLoad load{Kind::Network, 0, "https://ombe.example.org/vesk/", server};
  // Default delays reach the page's script in milliseconds. Below, an absent first delay has to be
  // written as null, and the maximum is passed on independently of it.
  const std::string product = failed_load_page(load, {})->html;
  EXPECT_NE(product.find("firstMs: 15000, maxMs: 60000"), std::string::npos);
  util::Delays never;
  never.retry_first = std::nullopt;
  never.retry_max = std::chrono::milliseconds(700);
  EXPECT_NE(failed_load_page(load, never)->html.find("firstMs: null, maxMs: 700"), std::string::npos);
}

TEST(FailedLoad, AddressesCannotBreakOutOfThePage) {
  const url::Origin server = origin_of("https://ombe.example.org/");
  const std::string html =
      failed_load_page({Kind::Network, 0, "https://ombe.example.org/vesk/?q=</script><b>\"x'", server}, {})
          ->html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Both searches must land on the page's own closing script tag. Had the address been written
  // raw, the first would stop earlier, at the closing tag inside the query.
  EXPECT_EQ(html.find("</script><"), html.find("</script></body>"));
}

class FailedLoadHookTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    use_server("https://ombe.example.org/");
  }
};

TEST_F(FailedLoadHookTest, ModuleWindowsShowThePageTheSettingsWindowNever) {
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  const std::string address = "https://ombe.example.org/vesk/?ombe_app=team";
  // fail_load plays the engine's part: it returns the page to show instead, or nothing when the
  // engine keeps its own handling.
  const std::optional<std::string> html =
      platform.fail_load("main", {Kind::Network, 0, address, "Could not connect"});
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("Serveur injoignable"), std::string::npos);
  EXPECT_EQ(platform.log.back(), "failure page main " + address);
  EXPECT_FALSE(platform.fail_load("main", {Kind::HttpStatus, 404, address, ""}));
  EXPECT_FALSE(platform.fail_load("settings", {Kind::Network, 0, "vesk://localhost/index.html", ""}));
  // The settings window is not given this hook at all, so its local page is never replaced.
  EXPECT_FALSE(platform.window("settings").hooks.load_failed);
}

TEST_F(FailedLoadHookTest, CtrlWheelZoomsThroughTheSharedZoom) {
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  platform.window("main").hooks.zoom_wheel(1);
  platform.window("main").hooks.zoom_wheel(1);
  // Exact comparison works because each step is rounded to tenths; adding 0.1 to 1.1 in plain
  // doubles gives 1.2000000000000002.
  EXPECT_EQ(platform.window("main").zoom, 1.2);
  platform.window("main").hooks.zoom_wheel(-1);
  EXPECT_EQ(platform.window("main").zoom, 1.1);
  // Writes to disk are grouped and delayed, so flush before reading the file back.
  settings::flush_settings(state.settings);
  EXPECT_EQ(settings::load_settings(dir.path()).window.zoom, 1.1);
  EXPECT_FALSE(platform.window("settings").hooks.zoom_wheel);
}

// Wheels report notches, or fractions of one (smooth wheels, touchpads): a step once a whole
// notch has turned one way, and what is left is dropped after the step.
TEST(WheelZoom, StepsOncePerWholeNotch) {
  // The turns are summed with their sign. Four times 0.4 reaches 1.2 on the third, steps once and
  // restarts from 0, so the fourth gives nothing. In 0.6, -0.6, -0.6 the total goes 0.6, 0, -0.6
  // and never makes a notch. A turn of 2.5 after the reset is still a single step, and the other
  // 1.5 is lost.
  const struct {
    std::vector<double> turns;
    std::vector<int> steps;
  } cases[] = {
      {{1, 1, -1}, {1, 1, -1}},
      {{0.4, 0.4, 0.4, 0.4}, {0, 0, 1, 0}},
      {{0.6, -0.6, -0.6}, {0, 0, 0}},
      {{-0.5, -0.5, 2.5}, {0, -1, 1}},
  };
  for (const auto& c : cases) {
    // Carries the unfinished notch from call to call; wheel_zoom_step updates it, and each row
    // starts from zero.
    double turned = 0;
    std::vector<int> steps;
    for (double turn : c.turns) steps.push_back(wheel_zoom_step(turned, turn));
    EXPECT_EQ(steps, c.steps);
  }
}

TEST_F(FailedLoadHookTest, ACrashedPageComesBackOncePerGapInEachWindow) {
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  // True brings the page back. A second crash right after gets false, so a page that crashes as it
  // loads cannot reload for ever. The settings window still gets true because the gap is kept per
  // window.
  EXPECT_TRUE(platform.window("main").hooks.page_crashed());
  EXPECT_FALSE(platform.window("main").hooks.page_crashed());
  EXPECT_TRUE(platform.window("settings").hooks.page_crashed());
}

TEST(WindowSize, FirstWindowFitsTheWorkArea) {
  struct Case {
    platform::Size remembered;
    std::optional<platform::Size> area;
    platform::Size expected;
  };
  // Each side is cut to the work area on its own, then raised to this minimum: 1440x920 on 800x600
  // becomes 800x600, then 860x640, even though that overflows the screen. A 0x0 area counts as
  // unknown; taken literally it would shrink the window to the minimum.
  const platform::Size minimum{860, 640};
  const Case cases[] = {
      {{1440, 920}, platform::Size{1920, 1053}, {1440, 920}},  // fits: kept
      {{1440, 920}, platform::Size{1440, 920}, {1440, 920}},   // exactly
      {{1440, 920}, platform::Size{1366, 741}, {1366, 741}},   // a laptop with a panel
      {{1100, 920}, platform::Size{1366, 741}, {1100, 741}},   // only the side that does not fit
      {{1440, 700}, platform::Size{1280, 800}, {1280, 700}},
      {{1440, 920}, platform::Size{800, 600}, {860, 640}},  // never below the minimum
      {{1440, 920}, std::nullopt, {1440, 920}},             // unknown work area
      {{1440, 920}, platform::Size{0, 0}, {1440, 920}},     // nonsense from the desktop
  };
  for (const Case& c : cases) {
    const platform::Size size = fit_window_size(c.remembered, c.area, minimum);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

TEST_F(FailedLoadHookTest, FirstPlatformWindowUsesTheFittedSize) {
  // Set before the window opens, since the fitted size goes into the options the window is created
  // with.
  platform.screen = platform::Size{1366, 741};
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  EXPECT_EQ(platform.window("main").options.width, 1366);
  EXPECT_EQ(platform.window("main").options.height, 741);
  platform.log.clear();
}

TEST(Menu, DesktopShortcuts) {
  std::vector<std::string> found;
  // A lambda cannot name itself, so it receives itself as self to walk the submenus. The declared
  // void return type is needed for that call to compile inside its own body.
  const auto visit = [&](const auto& self, const std::vector<platform::MenuItem>& items) -> void {
    for (const platform::MenuItem& item : items) {
      if (!item.accelerator.empty()) {
        // Items without an id, such as Quit, are listed by the number of their kind. The further
        // accelerators follow the first on the same line, so the exact match below fails if one is
        // missing, added or moved.
        std::string line = (item.id.empty() ? std::to_string(static_cast<int>(item.kind)) : item.id) + " " +
                           item.accelerator;
        for (const std::string& more : item.more_accelerators) line += " " + more;
        found.push_back(line);
      }
      self(self, item.children);
    }
  };
  visit(visit, build_app_menu());
  const auto has = [&](const std::string& line) {
    return std::find(found.begin(), found.end(), line) != found.end();
  };
  using K = platform::MenuItem::Kind;
  EXPECT_TRUE(has(std::to_string(static_cast<int>(K::Quit)) + " CmdOrCtrl+Q"));
  EXPECT_TRUE(has(std::to_string(static_cast<int>(K::CloseWindow)) + " CmdOrCtrl+W"));
  EXPECT_TRUE(has("zoom-in CmdOrCtrl+= CmdOrCtrl+Plus CmdOrCtrl+numadd"));
  EXPECT_TRUE(has("zoom-out CmdOrCtrl+- CmdOrCtrl+numsub"));
  EXPECT_TRUE(has("zoom-reset CmdOrCtrl+0 CmdOrCtrl+num0"));
}

}  // namespace
}  // namespace vesk::shell
