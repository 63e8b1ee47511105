#include "shell/navigation.h"

#include <gtest/gtest.h>

#include "embedded/embedded.h"
#include "fakes/app_fixture.h"
#include "shell/external.h"
#include "shell/media.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"

namespace vesk::shell {
namespace {

using platform::Decision;

const url::Origin server_origin = url::parse("https://ombe.example.org/")->origin();

NavigationDecision navigation(std::string_view address) {
  return decide_navigation(server_origin, url::parse(address).value());
}
NavigationDecision new_window(std::string_view address) {
  return decide_new_window(server_origin, url::parse(address).value());
}

TEST(NavigationPolicy, KeepsModuleWindowsOnTheModulePagesOfTheServer) {
  const NavigationDecision allow{Decision::Allow, Action::None};
  const NavigationDecision external{Decision::Refuse, Action::OpenExternally};
  const NavigationDecision dropped{Decision::Refuse, Action::None};
  const struct {
    std::string_view address;
    NavigationDecision expected;
  } cases[] = {
      {"https://ombe.example.org/vesk/", allow},
      {"https://ombe.example.org/vesk/?tab=chats#x", allow},
      {"https://OMBE.example.org:443/cloud/?view=recent", allow},
      {"https://ombe.example.org/", allow},
      {"https://ombe.example.org/media/report.pdf", allow},
      {"https://ombe.example.org/invitation/accept/abc", allow},
      {"https://ombe.example.org/vesk", external},  // no trailing slash
      {"https://ombe.example.org/VESK/", external},
      {"https://ombe.example.org/admin/", external},
      {"https://ombe.example.org/%76esk/", external},  // compared as serialized
      {"https://ombe.example.org/vesk/../admin/", external},
      {"https://ombe.example.org/__ombe_desktop_server_settings__",
       {Decision::Refuse, Action::ShowServerSettings}},
      {"https://ombe.example.org/__ombe_desktop_server_settings__?x=1#y",
       {Decision::Refuse, Action::ShowServerSettings}},
      {"https://ombe.example.org/__ombe_update__/install", {Decision::Refuse, Action::InstallUpdate}},
      {"https://ombe.example.org/__ombe_update__/install/", external},
      {"https://other.example/__ombe_desktop_server_settings__", external},
      {"https://other.example/__ombe_update__/install", external},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__?page=x",
       {Decision::Refuse, Action::OpenInBrowser}},
      {"https://other.example/__ombe_desktop_open_in_browser__?page=x", external},
      {"https://ombe.example.org:8443/vesk/", external},
      {"http://ombe.example.org/vesk/", external},
      {"https://xn--bcher-kva.example/vesk/", external},
      {"https://bücher.example/vesk/", external},
      {"mailto:someone@example.org", external},
      {"tel:+33100000000", external},
      {"about:blank", allow},
      {"about:blank#x", dropped},
      {"about:srcdoc", dropped},
      {"data:text/html,<script>alert(1)</script>", dropped},
      {"blob:https://ombe.example.org/5f1c0e1e-0000-4000-8000-000000000000", external},
      {"javascript:alert(1)", external},
      {"file:///etc/passwd", external},
      {"vesk://localhost/index.html", external},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation(c.address), c.expected) << c.address;
}

// Before the engine says whose load it is, frames must still load what a browser shows in them,
// and nothing may act (open, raise) on a load that may be a frame's.
TEST(NavigationPolicy, LoadsThatMayBeAFramesWaitForTheirResponse) {
  const struct {
    std::string_view address;
    Decision first;
  } cases[] = {
      {"https://ombe.example.org/vesk/", Decision::Allow},
      {"about:blank", Decision::Allow},
      {"https://ombe.example.org/dashboard/", Decision::FramesOnly},
      {"https://player.example/embed/1", Decision::FramesOnly},
      {"http://maps.example/", Decision::FramesOnly},
      {"about:srcdoc", Decision::FramesOnly},
      {"data:text/html,<p>aper\xc3\xa7u</p>", Decision::FramesOnly},
      {"blob:https://ombe.example.org/5f1c0e1e-0000-4000-8000-000000000000", Decision::FramesOnly},
      {"https://other.example/__ombe_update__/install", Decision::FramesOnly},
      // The window's own routes act at once; no frame shows the rest.
      {"https://ombe.example.org/__ombe_desktop_server_settings__", Decision::Refuse},
      {"https://ombe.example.org/__ombe_update__/install", Decision::Refuse},
      {"mailto:someone@example.org", Decision::Refuse},
      {"tel:+33100000000", Decision::Refuse},
      {"about:config", Decision::Refuse},
      {"javascript:alert(1)", Decision::Refuse},
      {"file:///etc/passwd", Decision::Refuse},
      {"ombe-vesk://open/vesk/", Decision::Refuse},
  };
  for (const auto& c : cases) {
    const url::Url address = url::parse(c.address).value();
    EXPECT_EQ(first_decision(decide_navigation(server_origin, address), address), c.first) << c.address;
  }
}

TEST(NavigationPolicy, NewWindowsBecomePopupsOnlyForModulePages) {
  const NavigationDecision popup{Decision::Refuse, Action::OpenPopup};
  const NavigationDecision external{Decision::Refuse, Action::OpenExternally};
  EXPECT_EQ(new_window("https://ombe.example.org/vesk/?tab=chats"), popup);
  EXPECT_EQ(new_window("https://ombe.example.org/"), popup);
  EXPECT_EQ(new_window("https://ombe.example.org/__ombe_desktop_server_settings__"), external);
  EXPECT_EQ(new_window("https://ombe.example.org/admin/"), external);
  EXPECT_EQ(new_window("https://other.example/vesk/"), external);
  EXPECT_EQ(new_window("about:blank"), external);
}

TEST(ExternalOpeners, OnlyWebMailTelephoneAndMicrophoneSettings) {
  const struct {
    std::string_view address;
    ExternalAction action;
  } cases[] = {
      {"https://example.org/page", ExternalAction::OpenWithDefaultHandler},
      {"http://example.org/", ExternalAction::OpenWithDefaultHandler},
      {"mailto:someone@example.org", ExternalAction::OpenWithDefaultHandler},
      {"tel:+33100000000", ExternalAction::OpenWithDefaultHandler},
      {"ms-settings:privacy-microphone", ExternalAction::OpenMicrophoneSettings},
      {"ms-settings:privacy-webcam", ExternalAction::Ignore},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", ExternalAction::Ignore},
      {"ftp://example.org/", ExternalAction::Ignore},
      {"file:///etc/passwd", ExternalAction::Ignore},
      {"javascript:alert(1)", ExternalAction::Ignore},
      {"blob:https://ombe.example.org/x", ExternalAction::Ignore},
      {"ombe-vesk://open?path=%2Fvesk%2F", ExternalAction::Ignore},
      {"mailto:a@b.example?body=\x01", ExternalAction::Ignore},
      {"tel:\xc2\x85", ExternalAction::Ignore},
      {"not a url", ExternalAction::Ignore},
  };
  for (const auto& c : cases) EXPECT_EQ(external_action(c.address), c.action) << c.address;
}

class ModulePageTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    use_server("https://ombe.example.org/");
    state.settings.value.window = {1300, 900, true, 1.2};
  }
};

TEST_F(ModulePageTest, FirstOpeningBuildsThePlatformWindowWithTheAppPair) {
  ASSERT_TRUE(open_module_page(state, "/vesk/?tab=chats#top"));
  const testing::FakeWindow& main = platform.window("main");
  EXPECT_EQ(main.options.address, "https://ombe.example.org/vesk/?tab=chats&ombe_app=team#top");
  EXPECT_EQ(main.options.title, "Vesk");
  EXPECT_EQ(main.options.width, 1300);
  EXPECT_EQ(main.options.height, 900);
  EXPECT_EQ(main.options.min_width, 860);
  EXPECT_EQ(main.options.min_height, 640);
  EXPECT_TRUE(main.options.maximized);
  EXPECT_FALSE(main.options.local_content);
  EXPECT_EQ(main.options.document_start_script, module_page_script() + "\n" + call_notice_script());
  EXPECT_TRUE(main.options.media);
  EXPECT_EQ(main.zoom, 1.2);
  EXPECT_FALSE(platform.window("settings").visible);
  settings::flush_settings(state.settings);
  EXPECT_NE(settings::load_settings(dir.path()).servers.at(0).last_opened, 0u);

  // Later openings navigate without the pair, or only raise the window without a path.
  platform.window("main").visible = false;
  ASSERT_TRUE(open_module_page(state, "/cloud/"));
  EXPECT_EQ(platform.window("main").address, "https://ombe.example.org/cloud/");
  EXPECT_TRUE(platform.window("main").visible);
  platform.log.clear();
  ASSERT_TRUE(open_module_page(state, std::nullopt));
  EXPECT_EQ(platform.log, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST_F(ModulePageTest, StartPageWithoutQueryGetsAQuestionMark) {
  ASSERT_TRUE(open_module_page(state, std::nullopt));
  EXPECT_EQ(platform.window("main").options.address, "https://ombe.example.org/vesk/?ombe_app=team");
}

TEST_F(ModulePageTest, RefusesBadPathsMissingServersAndAnotherServersWindow) {
  // A backslash is a slash and tabs and newlines are dropped: these name another host.
  for (std::string_view bad : {"", "vesk/", "//evil.example/vesk/", "\\\\evil", "/\\evil.example/vesk/",
                               "/\t/evil.example/vesk/", "/\n\\evil.example/", "/\r/evil.example/"}) {
    EXPECT_EQ(open_module_page(state, bad).error(), INVALID_PAGE) << bad;
  }
  EXPECT_FALSE(platform.window_exists("main"));

  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  state.settings.value.active = "https://other.example/";
  state.settings.value.servers.push_back({"https://other.example/", "", 0, 0, 0});
  const std::string before = platform.window("main").address;
  EXPECT_EQ(open_module_page(state, "/cloud/").error(), OTHER_SERVER_OPEN);
  EXPECT_EQ(platform.window("main").address, before);

  state.settings.value.active.clear();
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), settings::message::NO_SERVER);
  state.settings.value.active = "http://ombe.example.org/";
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), settings::message::HTTPS_ONLY);
}

TEST_F(ModulePageTest, WindowErrorsAreReturnedAndOtherFailuresIgnored) {
  platform.failing = {"create main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "create main failed");
  platform.failing = {"set_zoom main", "hide settings"};
  dir.write("blocked", "a file where the settings folder should be");
  state.settings.config_dir = dir.path() / "blocked";  // the last_opened save fails
  EXPECT_TRUE(open_module_page(state, "/vesk/"));
  platform.failing = {"focus main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "focus main failed");
  platform.failing = {"current_address main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "current_address main failed");
}

TEST(SettingsRoute, RaisesForTheUserAlwaysAndForPagesOncePerGap) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> last_ago;  // when it last raised, if ever
    bool user_initiated;
    bool raised;
  } cases[] = {
      {"first script navigation", std::nullopt, false, true},
      {"script right after a raise", 25ms, false, false},
      {"script just inside the gap", 4999ms, false, false},
      {"script once the gap is over", 5000ms, false, true},
      {"click right after a raise", 25ms, true, true},
      {"first click", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::chrono::steady_clock::time_point> last;
    if (c.last_ago) last = t0 - *c.last_ago;
    const auto before = last;
    EXPECT_EQ(may_raise_settings(c.user_initiated, t0, last, 5000ms), c.raised);
    EXPECT_EQ(last, c.raised ? std::optional(t0) : before);
  }
}

TEST_F(ModulePageTest, ModuleWindowsCarryOutTheirDecisions) {
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  platform::WindowHooks& hooks = platform.window("main").hooks;

  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/vesk/?tab=chats", true}), Decision::Allow);
  // Another site may be a frame's until the response says it is the window's own: only then is
  // it refused and handed to the system, whoever started it.
  EXPECT_EQ(hooks.navigation({"https://foreign.example/page", false}), Decision::FramesOnly);
  EXPECT_TRUE(platform.opened_externally.empty());
  EXPECT_EQ(hooks.navigation({"https://foreign.example/page", false, true}), Decision::Refuse);
  EXPECT_EQ(platform.opened_externally, std::vector<std::string>{"https://foreign.example/page"});
  // One opening per window in a gap: a page looping on it opens nothing more, whether by
  // navigation, new window or click.
  EXPECT_EQ(hooks.navigation({"https://foreign.example/again", true, true}), Decision::Refuse);
  hooks.new_window("https://foreign.example/tab");
  EXPECT_EQ(hooks.navigation({"mailto:someone@example.org", true}), Decision::Refuse);
  EXPECT_EQ(platform.opened_externally.size(), 1u);

  platform.window("settings").visible = false;
  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/__ombe_desktop_server_settings__", true}),
            Decision::Refuse);
  EXPECT_TRUE(platform.window("settings").visible);
  EXPECT_EQ(platform.window("settings").scripts.back(), SERVER_SETTINGS_SCRIPT);

  // A page sending itself there again without a click does not take the focus back at once.
  platform.window("settings").visible = false;
  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/__ombe_desktop_server_settings__", false}),
            Decision::Refuse);
  EXPECT_FALSE(platform.window("settings").visible);

  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/__ombe_update__/install", true}), Decision::Refuse);
  EXPECT_EQ(platform.tasks.size(), 1u);

  // Popups are numbered from one, zoomed like the platform window, and keep the server origin.
  state.settings.value.window.zoom = 1.4;
  hooks.new_window("https://ombe.example.org/vesk/?tab=chats");
  hooks.new_window("https://ombe.example.org/cloud/");
  ASSERT_TRUE(platform.window_exists("popup-1"));
  ASSERT_TRUE(platform.window_exists("popup-2"));
  const testing::FakeWindow& popup = platform.window("popup-1");
  EXPECT_EQ(popup.options.address, "https://ombe.example.org/vesk/?tab=chats");
  EXPECT_EQ(popup.options.width, 1200);
  EXPECT_EQ(popup.options.min_height, 480);
  EXPECT_EQ(popup.zoom, 1.4);
  EXPECT_EQ(popup.options.document_start_script, platform.window("main").options.document_start_script);
  EXPECT_TRUE(popup.options.media);
  EXPECT_EQ(platform.window("popup-2").hooks.navigation({"https://ombe.example.org/vesk/", true}),
            Decision::Allow);
  // Each window has its own gap.
  EXPECT_EQ(platform.window("popup-2").hooks.navigation({"https://other.example/vesk/", true, true}),
            Decision::Refuse);
  EXPECT_EQ(platform.opened_externally.back(), "https://other.example/vesk/");

  // A popup's close changes nothing; the platform window's close stores its state.
  EXPECT_TRUE(platform.request_close("popup-1"));
  EXPECT_TRUE(platform.request_close("main"));
  EXPECT_TRUE(platform.window("settings").visible);
}

TEST(PageScripts, DescriptorAlertsAndBanner) {
  const std::string& script = module_page_script();
  EXPECT_EQ(script,
            "window.OMBEDesktopShell=Object.freeze({version:\"0.1.0\",os:\"linux\","
            "settingsRoute:\"/__ombe_desktop_server_settings__\"});\n" +
                embedded::embedded_text("/injected/platform-toolbar.js").value());
  EXPECT_NE(script.find("Connexion serveur…"), std::string::npos);

  EXPECT_EQ(page_alert_script(AlertKind::Info, "Zoom : 110 %"),
            "window.OMBEAlerts&&typeof OMBEAlerts.info==='function'&&OMBEAlerts.info(\"Zoom : 110 %\");");
  EXPECT_EQ(
      page_alert_script(AlertKind::Error, "« a\"b\\c\nd »"),
      "window.OMBEAlerts&&typeof OMBEAlerts.error==='function'&&OMBEAlerts.error(\"« a\\\"b\\\\c\\nd »\");");

  const std::string banner = update::update_banner_script("<b>Titre</b>", "Ligne 1\nLigne 2", "");
  EXPECT_TRUE(banner.starts_with("(function(noticeBox,d){"));
  EXPECT_TRUE(banner.ends_with(
      R"(}),{"title":"<b>Titre</b>","text":"Ligne 1\nLigne 2","accept":null,"route":"/__ombe_update__/install","close_ms":20000});)"));
  EXPECT_NE(banner.find("heading.textContent=title"), std::string::npos);
  EXPECT_EQ(banner.find("innerHTML"), std::string::npos);
}

}  // namespace
}  // namespace vesk::shell
