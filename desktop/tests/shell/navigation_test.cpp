/*
 * Checks how page addresses become decisions and what a window then does with them. The table
 * tests call the deciders directly with parsed addresses, and the ModulePageTest cases open pages
 * through open_module_page on a fake platform, then call the hooks registered for the created
 * window as an engine would. A decision pairs the answer to the engine with an action; whether
 * that action runs depends on who started the load and when a similar one last ran. Window state,
 * tasks and opened addresses accumulate in the fake platform during a test, so later steps of the
 * longer tests build on earlier ones.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include "embedded/embedded.h"
#include "fakes/app_fixture.h"
#include "shell/external.h"
#include "shell/media.h"
#include "shell/module_window.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"
#include "shell/zoom.h"

namespace vesk::shell {
namespace {

using platform::Decision;

const url::Origin server_origin = url::parse("https://ombe.example.org/")->origin();

// Table addresses must parse, since value() is taken without a check; text that is not an address
// can't be tested through this helper.
NavigationDecision navigation(std::string_view address) {
  return decide_navigation(server_origin, url::parse(address).value());
}
// Same inputs as navigation() but for a page asking for another window, where the answers differ:
// about:blank is allowed as a navigation and goes external as a new window.
NavigationDecision new_window(std::string_view address) {
  return decide_new_window(server_origin, url::parse(address).value());
}

// Module paths match with their trailing slash and their exact case, while query and fragment
// don't count. The address is normalised before the comparison: "/vesk/../admin/" has become
// "/admin/" and goes external. Percent escapes of letters are not decoded by that step, so
// "/%76esk/" is not "/vesk/" even though %76 is the letter v.
TEST(NavigationPolicy, KeepsModuleWindowsOnTheModulePagesOfTheServer) {
  const NavigationDecision allow{Decision::Allow, Action::None};
  const NavigationDecision external{Decision::Refuse, Action::OpenExternally};
  const NavigationDecision dropped{Decision::Refuse, Action::None};
  // This form carries the run's token in its query, and a row below has the same path without it.
  // Both give InstallUpdate, because the decision looks at the path; the token is compared later,
  // when the window carries the action out.
  const std::string install = "https://ombe.example.org" + update::install_route();
  const struct {
    std::string address;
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
      {install, {Decision::Refuse, Action::InstallUpdate}},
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
  // The expected first answer, given while the load may still belong to a frame. FramesOnly covers
  // what a frame can show, including pages of the server outside the modules such as
  // "/dashboard/". The update route on another host is an ordinary web page here, so it gets
  // FramesOnly and not the immediate refusal of the server's own route.
  const struct {
    std::string address;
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
  // A popup is still a Refuse to the engine: the shell creates its own window for the address,
  // with its own label, hooks and scripts, instead of letting the engine make one.
  const NavigationDecision popup{Decision::Refuse, Action::OpenPopup};
  const NavigationDecision external{Decision::Refuse, Action::OpenExternally};
  EXPECT_EQ(new_window("https://ombe.example.org/vesk/?tab=chats"), popup);
  EXPECT_EQ(new_window("https://ombe.example.org/"), popup);
  // The shell's own routes have no special meaning in a new window; they are not module pages, so
  // they take the external path like "/admin/".
  EXPECT_EQ(new_window("https://ombe.example.org/__ombe_desktop_server_settings__"), external);
  EXPECT_EQ(new_window("https://ombe.example.org/admin/"), external);
  EXPECT_EQ(new_window("https://other.example/vesk/"), external);
  EXPECT_EQ(new_window("about:blank"), external);
}

// external_action takes raw text, so it must also cope with input that is no address at all. An
// accepted scheme is not enough: a control character, such as \x01 in a mail body or U+0085 (the
// bytes c2 85) in a telephone number, makes the address ignored. The microphone page is the one
// settings address let through here; the webcam page beside it is ignored.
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

// Starts each test with an https server in use and a stored window state, but with no platform
// window open yet.
class ModulePageTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    use_server("https://ombe.example.org/");
    // Width, height, maximized and zoom, in that order. The first opening must hand these on to
    // the new window, so the values below are checked against them.
    state.settings.value.window = {1300, 900, true, 1.2};
  }
};

TEST_F(ModulePageTest, FirstOpeningBuildsThePlatformWindowWithTheAppPair) {
  ASSERT_TRUE(open_module_page(state, "/vesk/?tab=chats#top"));
  const testing::FakeWindow& main = platform.window("main");
  // The app pair is added to the query, not to the end of the text: "?tab=chats#top" becomes
  // "?tab=chats&ombe_app=team#top". Placed after the fragment it would not be sent to the server.
  EXPECT_EQ(main.options.address, "https://ombe.example.org/vesk/?tab=chats&ombe_app=team#top");
  EXPECT_EQ(main.options.title, "Vesk");
  EXPECT_EQ(main.options.width, 1300);
  EXPECT_EQ(main.options.height, 900);
  EXPECT_EQ(main.options.min_width, 860);
  EXPECT_EQ(main.options.min_height, 640);
  EXPECT_TRUE(main.options.maximized);
  EXPECT_FALSE(main.options.local_content);
  // The order matters to this check: the page script, a newline, then the call notice script, as
  // one script run at document start.
  EXPECT_EQ(main.options.document_start_script, module_page_script() + "\n" + call_notice_script());
  EXPECT_TRUE(main.options.media);
  EXPECT_EQ(main.zoom, 1.2);
  // Opening the platform window puts the settings window out of sight; it is hidden, not closed,
  // and so still exists in the fake.
  EXPECT_FALSE(platform.window("settings").visible);
  // The folder is read back from disk on the next line, so pending changes have to be written out
  // first.
  settings::flush_settings(state.settings);
  EXPECT_NE(settings::load_settings(dir.path()).servers.at(0).last_opened, 0u);

  // Later openings navigate without the pair, or only raise the window without a path.
  platform.window("main").visible = false;
  ASSERT_TRUE(open_module_page(state, "/cloud/"));
  EXPECT_EQ(platform.window("main").address, "https://ombe.example.org/cloud/");
  EXPECT_TRUE(platform.window("main").visible);
  // Emptying the log leaves just the calls of the next opening. The exact comparison then proves
  // two things: no navigation takes place, and the window is unminimized before it is shown and
  // focused.
  platform.log.clear();
  ASSERT_TRUE(open_module_page(state, std::nullopt));
  EXPECT_EQ(platform.log, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

// Without a path the start page "/vesk/" is opened. It has no query yet, so the pair is introduced
// with "?" where the earlier test, with "?tab=chats", needed "&".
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
  // Checked after the whole loop: a refused path must fail before a window is created, not leave
  // one behind.
  EXPECT_FALSE(platform.window_exists("main"));

  // The window now belongs to the first server. Switching the active server underneath it must not
  // let "/cloud/" of the second server load in a window whose hooks were made for the first.
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  state.settings.value.active = "https://other.example/";
  state.settings.value.servers.push_back({"https://other.example/", "", 0, 0, 0});
  // Copied as text, because the window itself is compared again after the refused call to show
  // that it was not navigated.
  const std::string before = platform.window("main").address;
  EXPECT_EQ(open_module_page(state, "/cloud/").error(), OTHER_SERVER_OPEN);
  EXPECT_EQ(platform.window("main").address, before);

  // These two errors win over OTHER_SERVER_OPEN although the window is still open: the active
  // server is validated first. An empty value means no server is chosen, and an http address is
  // refused even for the host already shown.
  state.settings.value.active.clear();
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), settings::message::NO_SERVER);
  state.settings.value.active = "http://ombe.example.org/";
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), settings::message::HTTPS_ONLY);
}

// Failures fall into two kinds. Creating, focusing or asking for the address of the window makes
// the opening fail with the platform's message; setting the zoom, hiding the settings window or
// saving last_opened does not.
TEST_F(ModulePageTest, WindowErrorsAreReturnedAndOtherFailuresIgnored) {
  platform.failing = {"create main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "create main failed");
  // Assigning replaces the earlier set, so creation works again from here on while these two calls
  // fail.
  platform.failing = {"set_zoom main", "hide settings"};
  // A plain file in place of the folder makes writing settings below it impossible.
  dir.write("blocked", "a file where the settings folder should be");
  state.settings.config_dir = dir.path() / "blocked";  // the last_opened save fails
  EXPECT_TRUE(open_module_page(state, "/vesk/"));
  platform.failing = {"focus main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "focus main failed");
  // The address of an open window is needed to tell which server it shows. When it can't be read,
  // the opening stops instead of navigating blindly.
  platform.failing = {"current_address main"};
  EXPECT_EQ(open_module_page(state, "/vesk/").error(), "current_address main failed");
}

// What pages set off without the user: the settings window comes forward and the system's
// opener is reached at most once per gap, whatever the window; nothing opens windows or browser
// pages unasked. The user's own actions always go through, and restart the gap.
TEST(PageActions, OnlyTheUserActsAtOnceAndPagesOncePerGap) {
  using namespace std::chrono_literals;
  using platform::Activation;
  // A fixed moment, so no row depends on real time. The hour of margin keeps t0 minus the longest
  // wait, 5000 ms, after the clock's epoch.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  // Both gaps are set here, so the rows keep their meaning whatever the defaults are.
  util::Delays delays;
  delays.settings_route_gap = 5000ms;
  delays.external_open_gap = 1000ms;
  const struct {
    const char* name;
    Action action;
    Activation activation;
    // Empty stands for never: a first scripted raise or hand-over passes without waiting.
    std::optional<std::chrono::milliseconds> last_ago;  // when the same kind of action last happened
    bool done;
  } cases[] = {
      {"first scripted raise", Action::ShowServerSettings, Activation::Page, std::nullopt, true},
      {"scripted raise right after one", Action::ShowServerSettings, Activation::Page, 100ms, false},
      {"scripted raise just inside the gap", Action::ShowServerSettings, Activation::Page, 4999ms, false},
      {"scripted raise once the gap is over", Action::ShowServerSettings, Activation::Page, 5000ms, true},
      {"raise the engine cannot attribute", Action::ShowServerSettings, Activation::Unknown, 100ms, false},
      {"clicked raise right after one", Action::ShowServerSettings, Activation::User, 100ms, true},
      {"first scripted hand-over", Action::OpenExternally, Activation::Page, std::nullopt, true},
      {"scripted hand-over inside the gap", Action::OpenExternally, Activation::Unknown, 999ms, false},
      {"scripted hand-over after the gap", Action::OpenExternally, Activation::Page, 1000ms, true},
      {"second click 0.3 s after the first", Action::OpenExternally, Activation::User, 300ms, true},
      {"scripted popup", Action::OpenPopup, Activation::Page, std::nullopt, false},
      {"popup the engine cannot attribute", Action::OpenPopup, Activation::Unknown, std::nullopt, false},
      {"clicked popup", Action::OpenPopup, Activation::User, std::nullopt, true},
      {"scripted open-in-browser", Action::OpenInBrowser, Activation::Page, std::nullopt, false},
      {"open-in-browser the engine cannot attribute", Action::OpenInBrowser, Activation::Unknown,
       std::nullopt, false},
      {"clicked open-in-browser", Action::OpenInBrowser, Activation::User, 300ms, true},
      {"nothing to do", Action::None, Activation::Page, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, since may_carry_out updates it; a shared one would let one row restart the
    // gap of the next.
    PageActionTimes last;
    std::optional<std::chrono::steady_clock::time_point> before;
    if (c.last_ago) before = t0 - *c.last_ago;
    last.settings_raised = last.handed_over = before;
    // The gap ends exactly at its length: with 5000 ms, a raise 4999 ms after the last is refused
    // and one 5000 ms after it passes. Unknown activation is treated like Page, so an engine that
    // can't attribute a load gains nothing by it.
    EXPECT_EQ(may_carry_out(c.action, c.activation, t0, last, delays), c.done);
    // What was raised or handed over starts its gap again.
    const bool restarts = c.done && c.action != Action::OpenPopup && c.action != Action::None;
    // Raising the settings window has its own time; handing an address to the system and opening
    // the browser share the other one.
    const auto& changed = c.action == Action::ShowServerSettings ? last.settings_raised : last.handed_over;
    // A refused attempt must leave the time as it was. If it restarted the gap, a page retrying
    // every 100 ms would keep pushing the end of the gap away and never be let through again.
    EXPECT_EQ(changed, restarts ? std::optional(t0) : before);
  }
}

TEST_F(ModulePageTest, ModuleWindowsCarryOutTheirDecisions) {
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  // These are the hooks that open_module_page registered, so the calls below run the shell's own
  // code, with the test in the place of the engine.
  platform::WindowHooks& hooks = platform.window("main").hooks;

  using platform::Activation;
  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/vesk/?tab=chats", Activation::User}),
            Decision::Allow);
  // Another site may be a frame's until the response says it is the window's own: only then is
  // it refused and handed to the system, whoever started it.
  EXPECT_EQ(hooks.navigation({"https://foreign.example/page", Activation::Page}), Decision::FramesOnly);
  EXPECT_TRUE(platform.opened_externally.empty());
  // The third value tells the hook that the load is the window's own. The same address that was
  // answered with FramesOnly above is now refused, and it is handed over even though a page
  // started it, because no hand-over came before.
  EXPECT_EQ(hooks.navigation({"https://foreign.example/page", Activation::Page, true}), Decision::Refuse);
  EXPECT_EQ(platform.opened_externally, std::vector<std::string>{"https://foreign.example/page"});
  // Within the gap a page opens nothing more, by navigation or new window; a frame's mail
  // address needs a click.
  EXPECT_EQ(hooks.navigation({"https://foreign.example/again", Activation::Unknown, true}), Decision::Refuse);
  // This one is held back by the gap. The popup asked for on the next line is held back for
  // another reason: popups need a click, with or without a gap.
  hooks.new_window("https://foreign.example/tab", Activation::Page);
  hooks.new_window("https://ombe.example.org/vesk/?tab=chats", Activation::Page);
  EXPECT_EQ(hooks.navigation({"mailto:someone@example.org", Activation::Page}), Decision::Refuse);
  // Still the one hand-over from before, after four more attempts without a click.
  EXPECT_EQ(platform.opened_externally.size(), 1u);
  EXPECT_FALSE(platform.window_exists("popup-1"));
  // The user's clicks always go through.
  EXPECT_EQ(hooks.navigation({"mailto:someone@example.org", Activation::User}), Decision::Refuse);
  hooks.new_window("https://foreign.example/tab", Activation::User);
  // The exact list also shows the order, and that the refused attempts were not queued up to be
  // opened later.
  EXPECT_EQ(platform.opened_externally,
            (std::vector<std::string>{"https://foreign.example/page", "mailto:someone@example.org",
                                      "https://foreign.example/tab"}));

  // Hidden by hand, so that its visibility afterwards can come from the route alone.
  platform.window("settings").visible = false;
  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/__ombe_desktop_server_settings__", Activation::User}),
            Decision::Refuse);
  EXPECT_TRUE(platform.window("settings").visible);
  EXPECT_EQ(platform.window("settings").scripts.back(), SERVER_SETTINGS_SCRIPT);

  // A page sending itself there again without a click does not take the focus back at once.
  platform.window("settings").visible = false;
  // The click just above restarted the gap for raising the window, so this scripted attempt falls
  // inside it. The navigation is refused all the same: the route is never loaded as a page.
  EXPECT_EQ(hooks.navigation({"https://ombe.example.org/__ombe_desktop_server_settings__", Activation::Page}),
            Decision::Refuse);
  EXPECT_FALSE(platform.window("settings").visible);

  // Only the banner's own address installs: without this run's token the route comes from some
  // other page or frame.
  const std::string install = "https://ombe.example.org" + update::install_route();
  // No token, a wrong token, and the right one with something added: the query has to match as a
  // whole, not merely contain or begin with the token.
  const std::string others[] = {"https://ombe.example.org/__ombe_update__/install",
                                "https://ombe.example.org/__ombe_update__/install?jeton=0123456789abcdef",
                                install + "&x"};
  // Tried as the window's own load with a click and as a possible frame's load without one, since
  // neither may make up for the missing token.
  for (const std::string& other : others) {
    EXPECT_EQ(hooks.navigation({other, Activation::User, true}), Decision::Refuse) << other;
    EXPECT_EQ(hooks.navigation({other, Activation::Unknown}), Decision::Refuse) << other;
  }
  EXPECT_TRUE(platform.tasks.empty());
  // With the right token no click is needed, and the fragment "#x" is left out of the comparison.
  // The install is queued as one task; the hook returns to the engine without running it.
  EXPECT_EQ(hooks.navigation({install + "#x", Activation::Page}), Decision::Refuse);
  EXPECT_EQ(platform.tasks.size(), 1u);

  // Popups are numbered from one, zoomed like the platform window, and keep the server origin.
  state.settings.value.window.zoom = 1.4;
  hooks.new_window("https://ombe.example.org/vesk/?tab=chats", Activation::User);
  hooks.new_window("https://ombe.example.org/cloud/", Activation::User);
  // The popup refused earlier used up no number, so the first one really created is popup-1.
  ASSERT_TRUE(platform.window_exists("popup-1"));
  ASSERT_TRUE(platform.window_exists("popup-2"));
  const testing::FakeWindow& popup = platform.window("popup-1");
  // Popups get the address as asked for; the app pair added to the first platform window's address
  // is missing here.
  EXPECT_EQ(popup.options.address, "https://ombe.example.org/vesk/?tab=chats");
  EXPECT_EQ(popup.options.width, 1200);
  EXPECT_EQ(popup.options.min_height, 480);
  EXPECT_EQ(popup.zoom, 1.4);
  EXPECT_EQ(popup.options.document_start_script, platform.window("main").options.document_start_script);
  EXPECT_TRUE(popup.options.media);
  EXPECT_EQ(popup.options.opener, "main");
  EXPECT_EQ(platform.window("popup-2").hooks.navigation({"https://ombe.example.org/vesk/", Activation::User}),
            Decision::Allow);
  // The gap is the program's, not each window's: a popup's page opens nothing more.
  const std::size_t opened = platform.opened_externally.size();
  EXPECT_EQ(
      platform.window("popup-2").hooks.navigation({"https://other.example/vesk/", Activation::Page, true}),
      Decision::Refuse);
  EXPECT_EQ(platform.opened_externally.size(), opened);

  // A popup's close changes nothing; the platform window's close stores its state.
  EXPECT_TRUE(platform.request_close("popup-1"));
  EXPECT_TRUE(platform.request_close("main"));
  // The scripted raise above left the settings window hidden; closing the platform window brings
  // it back, so the user is not left without a window.
  EXPECT_TRUE(platform.window("settings").visible);
}

TEST(PageScripts, DescriptorAlertsAndBanner) {
#ifdef _WIN32
  const std::string os = "windows";
#else
  const std::string os = "linux";
#endif
  const std::string& script = module_page_script();
  // Compared as a whole: the descriptor object has to come first, so that it exists by the time
  // the toolbar script runs, and it is frozen so that page code can't change its fields.
  EXPECT_EQ(script, "window.OMBEDesktopShell=Object.freeze({version:\"0.1.0\",os:\"" + os +
                        "\","
                        "settingsRoute:\"/__ombe_desktop_server_settings__\"});\n" +
                        embedded::embedded_text("/injected/platform-toolbar.js").value());
  // Accents and the ellipsis must come through embedding as UTF-8, unchanged.
  EXPECT_NE(script.find("Connexion serveur…"), std::string::npos);

  // The guards in front of the call make the script do nothing on a page that has no OMBEAlerts or
  // lacks that function, instead of throwing there.
  EXPECT_EQ(page_alert_script(AlertKind::Info, "Zoom : 110 %"),
            "window.OMBEAlerts&&typeof OMBEAlerts.info==='function'&&OMBEAlerts.info(\"Zoom : 110 %\");");
  // The message is written as a quoted JavaScript string. Quote, backslash and line break have to
  // be escaped or the text would end the string early; the French quotation marks stay as they
  // are.
  EXPECT_EQ(
      page_alert_script(AlertKind::Error, "« a\"b\\c\nd »"),
      "window.OMBEAlerts&&typeof OMBEAlerts.error==='function'&&OMBEAlerts.error(\"« a\\\"b\\\\c\\nd »\");");

  // Title and text travel as JSON data, so markup in the title needs no escaping, and the empty
  // third argument becomes a null "accept".
  const std::string banner = update::update_banner_script("<b>Titre</b>", "Ligne 1\nLigne 2", "");
  EXPECT_TRUE(banner.starts_with("(function(noticeBox,d){"));
  EXPECT_TRUE(
      banner.ends_with(R"(}),{"title":"<b>Titre</b>","text":"Ligne 1\nLigne 2","accept":null,"route":")" +
                       update::install_route() + R"(","close_ms":20000});)"));
  EXPECT_TRUE(update::install_route().starts_with("/__ombe_update__/install?jeton="));
  // The title is set as text content, so "<b>Titre</b>" shows its tags literally; the next check
  // makes sure no part of the script builds HTML from strings.
  EXPECT_NE(banner.find("heading.textContent=title"), std::string::npos);
  EXPECT_EQ(banner.find("innerHTML"), std::string::npos);
}

}  // namespace
}  // namespace vesk::shell
