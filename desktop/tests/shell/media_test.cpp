/*
 * Tests who may use the microphone, camera and screen, and how a meeting page is handed to the
 * browser. decide_permission rules on origin, window kind and capability; permission_prompt turns
 * an accepted request into a question and the keys of its devices. browser_page_address reads the
 * target out of a special route on the server. The MediaWindowsTest fixture then goes through the
 * hooks of a real module window, where answers are remembered from one request to the next and the
 * route is acted on only after a click.
 */
#include "shell/media.h"

#include <gtest/gtest.h>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "shell/module_window.h"
#include "shell/windows.h"

namespace vesk::shell {
namespace {

using platform::PermissionRequest;

// Needs an address that parses, as the result is dereferenced without a check.
url::Origin origin_of(std::string_view address) { return url::parse(address)->origin(); }

// No port is given, so this origin stands on 443, the default for https; an address that spells
// out :443 has the same origin.
const url::Origin server = origin_of("https://ombe.example.org/");

TEST(Permissions, OnlyTheServerPagesOfModuleWindowsMayAskForCapture) {
  // Three conditions must all hold for Ask: the requester has the server's exact origin, the
  // window is a platform or popup one, and the capability is microphone, camera or screen. Most
  // denied rows break just one of them, so a failure points at the condition concerned. A
  // subdomain, plain http or port 8443 already makes another origin, and a data: address has none
  // to match.
  const struct {
    std::string_view requester;
    WindowKind kind;
    Capability capability;
    PermissionAnswer expected;
  } cases[] = {
      {"https://ombe.example.org/vesk/reunion/42", WindowKind::Platform, Capability::Microphone,
       PermissionAnswer::Ask},
      {"https://ombe.example.org/vesk/", WindowKind::Platform, Capability::Camera, PermissionAnswer::Ask},
      {"https://ombe.example.org:443/vesk/", WindowKind::Popup, Capability::Screen, PermissionAnswer::Ask},
      {"https://ombe.example.org/vesk/", WindowKind::Settings, Capability::Microphone,
       PermissionAnswer::Deny},
      {"vesk://localhost/index.html", WindowKind::Settings, Capability::Camera, PermissionAnswer::Deny},
      {"https://meet.example.org/room", WindowKind::Platform, Capability::Microphone, PermissionAnswer::Deny},
      {"https://ombe.example.org:8443/vesk/", WindowKind::Platform, Capability::Camera,
       PermissionAnswer::Deny},
      {"http://ombe.example.org/vesk/", WindowKind::Platform, Capability::Microphone, PermissionAnswer::Deny},
      {"https://sub.ombe.example.org/vesk/", WindowKind::Popup, Capability::Screen, PermissionAnswer::Deny},
      {"data:text/html,x", WindowKind::Platform, Capability::Microphone, PermissionAnswer::Deny},
      {"https://ombe.example.org/vesk/", WindowKind::Platform, Capability::Geolocation,
       PermissionAnswer::Deny},
      {"https://ombe.example.org/vesk/", WindowKind::Platform, Capability::Notifications,
       PermissionAnswer::Deny},
      {"https://ombe.example.org/vesk/", WindowKind::Popup, Capability::Other, PermissionAnswer::Deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_permission(origin_of(c.requester), server, c.kind, c.capability), c.expected)
        << c.requester << " kind " << static_cast<int>(c.kind) << " capability "
        << static_cast<int>(c.capability);
  }
  EXPECT_EQ(window_kind("main"), WindowKind::Platform);
  EXPECT_EQ(window_kind("popup-3"), WindowKind::Popup);
  // A popup label needs something after the dash. Without it the window is classed as Settings,
  // the kind that is refused every capture.
  EXPECT_EQ(window_kind("popup-"), WindowKind::Settings);
  EXPECT_EQ(window_kind("settings"), WindowKind::Settings);
  // An opaque server origin (a window made on an odd address) grants nothing, not even to itself.
  const url::Origin opaque = url::Origin::make_opaque();
  EXPECT_EQ(decide_permission(opaque, opaque, WindowKind::Platform, Capability::Microphone),
            PermissionAnswer::Deny);
}

TEST(Permissions, TheQuestionNamesTheServerAndTheDevices) {
  // Leaves the request's document at its default, since permission_prompt is tested here without
  // any memory of earlier answers.
  const auto media = [](std::string address, bool microphone, bool camera, bool screen) {
    PermissionRequest request;
    request.kind = PermissionRequest::Kind::Media;
    request.address = std::move(address);
    request.microphone = microphone;
    request.camera = camera;
    request.screen = screen;
    return request;
  };
  const std::string page = "https://ombe.example.org/vesk/reunion/42";
  // Each key is the origin, a space and the device, so an answer can be kept per device. The keys
  // run microphone, camera, screen whatever the wording: with the screen and the microphone, the
  // question names the screen first while the microphone's key still leads.
  const struct {
    PermissionRequest request;
    std::string question;  // empty: denied without asking
    std::vector<std::string> keys;
  } cases[] = {
      {media(page, true, true, false),
       "Autoriser ombe.example.org à utiliser le micro et la caméra ?",
       {"https://ombe.example.org microphone", "https://ombe.example.org camera"}},
      {media(page, true, false, false),
       "Autoriser ombe.example.org à utiliser le micro ?",
       {"https://ombe.example.org microphone"}},
      {media(page, false, true, false),
       "Autoriser ombe.example.org à utiliser la caméra ?",
       {"https://ombe.example.org camera"}},
      {media(page, false, false, true),
       "Autoriser ombe.example.org à partager votre écran ?",
       {"https://ombe.example.org screen"}},
      {media(page, true, false, true),
       "Autoriser ombe.example.org à partager votre écran et à utiliser le micro ?",
       {"https://ombe.example.org microphone", "https://ombe.example.org screen"}},
      {media(page, false, false, false), "", {}},
      {media("https://meet.example.org/room", true, true, false), "", {}},
      {media("not an address", true, false, false), "", {}},
      {{PermissionRequest::Kind::Geolocation, false, false, false, page}, "", {}},
      {{PermissionRequest::Kind::Notifications, false, false, false, page}, "", {}},
  };
  for (const auto& c : cases) {
    const std::optional<platform::PermissionPrompt> prompt =
        permission_prompt(c.request, server, WindowKind::Platform);
    SCOPED_TRACE(c.request.address + " " + c.question);
    // No question means no prompt at all; the continue keeps the checks below from reading an
    // empty optional.
    if (c.question.empty()) {
      EXPECT_FALSE(prompt);
      continue;
    }
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->question, c.question);
    EXPECT_EQ(prompt->keys, c.keys);
    EXPECT_EQ(prompt->detail, "Votre réponse « Autoriser » vaut jusqu’à la fermeture de Vesk.");
  }
  // The port is part of the server's name when it is not the default one.
  const url::Origin on_port = origin_of("https://127.0.0.1:8443/");
  const auto prompt =
      permission_prompt(media("https://127.0.0.1:8443/vesk/", true, true, false), on_port, WindowKind::Popup);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->question, "Autoriser 127.0.0.1:8443 à utiliser le micro et la caméra ?");
  EXPECT_FALSE(permission_prompt(media(page, true, true, false), server, WindowKind::Settings));
}

TEST(CallNotice, TheButtonOpensOnlyModulePagesOfTheServer) {
  // The page parameter is found among others and percent-decoded: "%3Fa%3D1%23x" comes back as
  // "?a=1#x". An unencoded value works too, its own question mark and equals sign included. The
  // result must be an absolute address on the server's origin and under a module path, which rules
  // out another host, /admin/, a javascript: address and a bare path.
  const struct {
    std::string_view route;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://ombe.example.org/"
       "__ombe_desktop_open_in_browser__?page=https%3A%2F%2Fombe.example.org%2Fvesk%2Freunion%2F42%3Fa%3D1%"
       "23x",
       "https://ombe.example.org/vesk/reunion/42?a=1#x"},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__?x=1&page=https://ombe.example.org/vesk/"
       "?tab=meetings",
       "https://ombe.example.org/vesk/?tab=meetings"},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__?page=https%3A%2F%2Fevil.example%2Fvesk%2F",
       std::nullopt},
      {"https://ombe.example.org/"
       "__ombe_desktop_open_in_browser__?page=https%3A%2F%2Fombe.example.org%2Fadmin%2F",
       std::nullopt},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__?page=javascript%3Aalert(1)", std::nullopt},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__?page=%2Fvesk%2Freunion%2F42", std::nullopt},
      {"https://ombe.example.org/__ombe_desktop_open_in_browser__", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browser_page_address(*url::parse(c.route), server), c.expected) << c.route;
}

TEST(CallNotice, ScriptCarriesTheMeetingPagesAndTheRoute) {
  const std::string& script = call_notice_script();
  EXPECT_TRUE(script.starts_with("(function(noticeBox,d){"));
  EXPECT_NE(script.find("typeof RTCPeerConnection!=='undefined'"), std::string::npos);
  EXPECT_NE(script.find("heading.textContent=title"), std::string::npos);
  // Texts are set through textContent, so a title is shown as characters and is never parsed as
  // markup.
  EXPECT_EQ(script.find("innerHTML"), std::string::npos);
  // The script closes with the object passed as the function's second argument. These names tie
  // the page's button to the route that browser_page_address and the navigation hook recognise, so
  // both sides have to change together.
  EXPECT_TRUE(script.ends_with(
      R"("route":"/__ombe_desktop_open_in_browser__","pair":"page","prefixes":["/vesk/reunion/"],)"
      R"("pages":["/vesk/?tab=meetings&view=salles"]});)"));
}

// Opens one module window on a meeting page. The server is set after the settings window is built
// and before open_module_page, which takes the active server's address to open the path on.
class MediaWindowsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::RecordingPlatform platform;
  AppState state{platform, dir.path(), settings::Settings{}};

  void SetUp() override {
    ASSERT_TRUE(build_settings_window(state));
    state.settings.value.servers = {{"https://ombe.example.org/", "", 0, 0, 0}};
    state.settings.value.active = "https://ombe.example.org/";
    ASSERT_TRUE(open_module_page(state, "/vesk/reunion/42"));
  }
};

TEST_F(MediaWindowsTest, ModuleWindowsAskAndTheNoticeButtonReachesTheBrowserOnlyOnAClick) {
  PermissionRequest request{PermissionRequest::Kind::Media, true, true, false,
                            "https://ombe.example.org/vesk/reunion/42"};
  // The hooks are called directly, in the order an engine would: ask, show the prompt, then report
  // the answer through permission_answered.
  const platform::PermissionReply reply = platform.window("main").hooks.permission(request);
  ASSERT_EQ(reply.kind, platform::PermissionReply::Kind::Ask);
  EXPECT_EQ(reply.prompt.question, "Autoriser ombe.example.org à utiliser le micro et la caméra ?");
  // Refused: that page is not asked again; an allowed device is, in any window, without a question.
  platform.window("main").hooks.permission_answered(false);
  EXPECT_EQ(platform.window("main").hooks.permission(request).kind, platform::PermissionReply::Kind::Deny);
  // Another document number stands for another page in the same window. The refusal held only for
  // the earlier one, so the question may be put again; once allowed, the same request is granted
  // without a prompt.
  request.document = 1;
  ASSERT_EQ(platform.window("main").hooks.permission(request).kind, platform::PermissionReply::Kind::Ask);
  platform.window("main").hooks.permission_answered(true);
  EXPECT_EQ(platform.window("main").hooks.permission(request).kind, platform::PermissionReply::Kind::Allow);
  // The local page's window has no permission hook: the backend denies everything there.
  EXPECT_FALSE(platform.window("settings").hooks.permission);
  EXPECT_FALSE(platform.window("settings").options.media);

  platform::WindowHooks& hooks = platform.window("main").hooks;
  const std::string route =
      "https://ombe.example.org/__ombe_desktop_open_in_browser__?page="
      "https%3A%2F%2Fombe.example.org%2Fvesk%2Freunion%2F42";
  // The route is never loaded as a page, so every navigation to it is refused. What differs is the
  // side effect: an activation by the page itself or of unknown origin opens nothing, while one by
  // the user sends the decoded address to the browser.
  EXPECT_EQ(hooks.navigation({route, platform::Activation::Page}), platform::Decision::Refuse);
  EXPECT_EQ(hooks.navigation({route, platform::Activation::Unknown, true}), platform::Decision::Refuse);
  // Checked before the click, otherwise an address opened too early could pass for the one
  // expected below.
  EXPECT_TRUE(platform.opened_externally.empty());
  EXPECT_EQ(hooks.navigation({route, platform::Activation::User}), platform::Decision::Refuse);
  EXPECT_EQ(platform.opened_externally, std::vector<std::string>{"https://ombe.example.org/vesk/reunion/42"});
}

}  // namespace
}  // namespace vesk::shell
