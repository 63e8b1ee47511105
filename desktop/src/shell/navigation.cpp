/*
 * Judges addresses against the server's origin and turns each into a decision for the web view
 * plus an action for the caller to run. decide_navigation gives the top-level verdict,
 * first_decision adapts it for loads that may belong to a frame, and may_carry_out limits the
 * actions a page starts by itself, using times the caller keeps.
 */
#include "shell/navigation.h"

#include "shell/media.h"
#include "shell/windows.h"
#include "util/delays.h"

namespace vesk::shell {
namespace {

constexpr NavigationDecision allow{platform::Decision::Allow, Action::None};

NavigationDecision refuse(Action action) { return {platform::Decision::Refuse, action}; }

}  // namespace

bool may_carry_out(Action action, platform::Activation activation, std::chrono::steady_clock::time_point now,
                   PageActionTimes& last, const util::Delays& delays) {
  const bool user = activation == platform::Activation::User;
  switch (action) {
    case Action::ShowServerSettings:
      // A click restarts the gap too, so a page cannot raise the window again right after the user
      // did.
      if (user) last.settings_raised = now;
      return user || util::gap_passed(last.settings_raised, now, delays.settings_route_gap);
    case Action::OpenExternally:
      // A page that loops, or opens windows from a timer, cannot open a browser tab each time.
      if (user) last.handed_over = now;
      return user || util::gap_passed(last.handed_over, now, delays.external_open_gap);
    case Action::OpenInBrowser:
      // This stamps the same time as OpenExternally, so a click here also delays the page's own
      // next hand-over.
      if (user) last.handed_over = now;
      return user;
    case Action::OpenPopup:
      return user;
    // InstallUpdate passes here because carry_out tests its address before installing.
    case Action::InstallUpdate:
    case Action::None:
      return true;
  }
  return false;
}

bool is_module_path(std::string_view path) {
  if (path == "/") return true;
  // The prefixes end in a slash: "/cloud/a" matches and "/cloud" does not.
  for (std::string_view prefix : MODULE_PATH_PREFIXES) {
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

NavigationDecision decide_navigation(const url::Origin& server_origin, const url::Url& address) {
  if (address.origin() == server_origin) {
    const std::string path = address.pathname();
    // The routes come before the prefixes, so a route that also lies under a prefix still triggers
    // its action.
    if (path == SETTINGS_ROUTE) return refuse(Action::ShowServerSettings);
    if (path == UPDATE_INSTALL_ROUTE) return refuse(Action::InstallUpdate);
    if (path == OPEN_IN_BROWSER_ROUTE) return refuse(Action::OpenInBrowser);
    if (is_module_path(path)) return allow;
    return refuse(Action::OpenExternally);
  }
  if (address.scheme == "about") {
    return address.href() == "about:blank" ? allow : refuse(Action::None);
  }
  if (address.scheme == "data") return refuse(Action::None);
  return refuse(Action::OpenExternally);
}

platform::Decision first_decision(const NavigationDecision& top_level, const url::Url& address) {
  if (top_level.decision == platform::Decision::Allow) return platform::Decision::Allow;
  // The application's own routes keep their refusal, so that the caller goes on to their action,
  // which FramesOnly would skip.
  if (top_level.action != Action::None && top_level.action != Action::OpenExternally)
    return top_level.decision;
  const bool frames_show = address.scheme == "http" || address.scheme == "https" ||
                           address.scheme == "data" || address.scheme == "blob" ||
                           address.href() == "about:srcdoc";
  return frames_show ? platform::Decision::FramesOnly : platform::Decision::Refuse;
}

NavigationDecision decide_new_window(const url::Origin& server_origin, const url::Url& address) {
  if (address.origin() == server_origin && is_module_path(address.pathname()))
    return refuse(Action::OpenPopup);
  return refuse(Action::OpenExternally);
}

}  // namespace vesk::shell
