/*
 * Turns the navigation policy's decisions into actions, and builds and opens the windows that show
 * module pages. Both kinds of window, the platform window and the popups, take their options and
 * hooks from the same two builders, so a popup's pages are judged by the same rules against the
 * same server origin. A page's request enters through a hook, is parsed and decided, and then
 * reaches carry_out, which may post the opening of a further popup. The hooks share one AppState
 * by reference and keep their own label and origin, fixed when the window is created.
 */
#include "shell/module_window.h"

#include <memory>

#include "attention/attention.h"
#include "module/module.h"
#include "shell/downloads.h"
#include "shell/external.h"
#include "shell/failed_load.h"
#include "shell/files_into_pages.h"
#include "shell/media.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"
#include "shell/zoom.h"
#include "update/update.h"
#include "util/delays.h"
#include "util/unix_time.h"

namespace vesk::shell {
namespace {

// Carries out a decision's action; called from web-view callbacks, so nothing here waits.
// `window`: the window whose page asked.
platform::Decision carry_out(AppState& state, const std::string& window, const NavigationDecision& decision,
                             const url::Url& address, const url::Origin& server_origin,
                             platform::Activation activation) {
  // The gate covers the action alone: when it refuses, the web view still gets the decision's
  // answer, so a navigation is allowed or refused the same way whether or not the action ran.
  if (!may_carry_out(decision.action, activation, std::chrono::steady_clock::now(), state.page_actions,
                     util::delays())) {
    return decision.decision;
  }
  switch (decision.action) {
    case Action::ShowServerSettings:
      show_settings_window(state, true);
      break;
    case Action::InstallUpdate:
      // Without this run's token the route comes from some other page or frame: nothing happens.
      if (update::is_install_address(address)) {
        // Capturing state by reference holds on the worker because the one AppState is never
        // destroyed.
        state.platform.run_task([&state] { update::install_pending_update(state.platform, state.pending); });
      }
      break;
    case Action::OpenExternally:
      open_externally(state, address.href());
      break;
    case Action::OpenInBrowser:
      // An address that yields no page opens nothing, and the decision is still returned.
      if (const std::optional<std::string> page = browser_page_address(address, server_origin)) {
        open_externally(state, *page);
      }
      break;
    // The target, origin and window label are copied into the task, since the references this
    // function received may be gone when it runs.
    case Action::OpenPopup:
      // The window is built after the web view's callback has returned.
      state.platform.post_to_ui([&state, target = address.href(), server_origin, window] {
        open_popup_window(state, target, server_origin, window);
      });
      break;
    case Action::None:
      break;
  }
  return decision.decision;
}

}  // namespace

// Each call makes a hook with its own time, empty at first. The time sits behind a shared pointer
// so that copies of the std::function work on one value instead of each starting afresh.
std::function<bool()> crash_reload_hook() {
  return [last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>()] {
    return util::gap_passed(*last, std::chrono::steady_clock::now(), CRASH_RELOAD_GAP);
  };
}

// Sets what the platform window and popups have in common; sizes, opener and maximized state are
// left to the caller.
platform::WindowOptions module_window_options(std::string label, std::string address) {
  platform::WindowOptions options;
  options.label = std::move(label);
  options.title = module::MODULE_NAME;
  options.address = std::move(address);
  // The line break keeps the end of the first script from running into the start of the second.
  options.document_start_script = module_page_script() + "\n" + call_notice_script();
  options.media = true;
  return options;
}

// The hooks outlive this call, so label and origin are captured by value. A window therefore stays
// bound to the origin it was created with, whatever server becomes active later.
platform::WindowHooks module_window_hooks(AppState& state, const std::string& label,
                                          url::Origin server_origin) {
  platform::WindowHooks hooks;
  hooks.navigation = [&state, server_origin, label](const platform::NavigationRequest& request) {
    const std::optional<url::Url> address = url::parse(request.address);
    if (!address) return platform::Decision::Refuse;
    const NavigationDecision decision = decide_navigation(server_origin, *address);
    // A frame's navigation can end here without any action. For example, a mail link followed by a
    // frame's script returns the first decision, while the same link clicked by the user goes on
    // to carry_out.
    if (!request.top_level) {
      const platform::Decision first = first_decision(decision, *address);
      if (first == platform::Decision::FramesOnly) return first;
      // Mail and telephone addresses, which no frame shows, may come from a frame too: only a
      // click hands them on, as a browser does.
      if (decision.action == Action::OpenExternally && request.activation != platform::Activation::User)
        return first;
    }
    return carry_out(state, label, decision, *address, server_origin, request.activation);
  };
  // The decision's answer is dropped because this hook returns nothing: a popup comes from the
  // posted task in carry_out, and an address that does not parse opens nothing.
  hooks.new_window = [&state, server_origin, label](const std::string& text,
                                                    platform::Activation activation) {
    if (const std::optional<url::Url> address = url::parse(text)) {
      carry_out(state, label, decide_new_window(server_origin, *address), *address, server_origin,
                activation);
    }
  };
  hooks.title_changed = [&state, label](const std::string& title) {
    attention::handle_page_title(state.platform, state.attention, label, title);
  };
  hooks.download_started = [&state, label](const std::string& address, const std::string& proposed) {
    return handle_download_requested(state, label, address, proposed);
  };
  hooks.download_finished = [&state, label](const std::string&, const std::string& path, bool success) {
    handle_download_finished(state, label, path, success);
  };
  hooks.download_progress = [&state, label](const std::string& path, std::uint64_t received,
                                            std::optional<std::uint64_t> size) {
    handle_download_progress(state, label, path, received, size, std::chrono::steady_clock::now());
  };
  hooks.download_stop = [&state](const std::string& path) { handle_download_stop(state, path); };
  hooks.files_dropped = [&state, label](const std::vector<platform::DroppedFile>& files, double x, double y) {
    handle_files_dropped(state, label, files, x, y);
  };
  hooks.image_pasted = [&state, label](std::string png) {
    handle_image_pasted(state, label, std::move(png));
  };
  // The return type is spelled out because the two returns, nullopt and a string, would otherwise
  // deduce different types.
  hooks.load_failed = [server_origin](const platform::LoadFailure& failure) -> std::optional<std::string> {
    std::optional<FailedLoadPage> page =
        failed_load_page({failure.kind, failure.status, failure.address, server_origin}, util::delays());
    if (!page) return std::nullopt;
    return std::move(page->html);
  };
  // The key joins label and document number: label "a" with document 3 gives "a 3", so another
  // document in the same window has another key. When there is no question to ask, a default reply
  // goes back and the stored answers stay untouched.
  hooks.permission = [&state, server_origin, label](const platform::PermissionRequest& request) {
    std::optional<platform::PermissionPrompt> prompt =
        permission_prompt(request, server_origin, window_kind(label));
    if (!prompt) return platform::PermissionReply{};
    return next_permission_step(state.permission_answers, state.permission_question,
                                label + " " + std::to_string(request.document), std::move(*prompt),
                                std::chrono::steady_clock::now(), util::delays().permission_focus_gap);
  };
  hooks.permission_answered = [&state](bool allowed) {
    remember_permission_answer(state.permission_answers, state.permission_question, allowed);
  };
  // The wheel's running total lives as long as the hook and is separate for each window. Only the
  // sign of the step counts, so one call changes the zoom by at most one ZOOM_STEP.
  hooks.zoom_wheel = [&state, turned = std::make_shared<double>(0)](double notches) {
    const int direction = wheel_zoom_step(*turned, notches);
    if (direction == 0) return;
    apply_zoom(state, true, direction > 0 ? ZOOM_STEP : -ZOOM_STEP);
  };
  hooks.page_crashed = crash_reload_hook();
  // Popups get no close hook, so closing one does not go through save_window_state.
  if (label == PLATFORM_WINDOW) hooks.close_requested = [&state] { return save_window_state(state); };
  return hooks;
}

void open_popup_window(AppState& state, const std::string& address, const url::Origin& server_origin,
                       const std::string& opener) {
  // The number is taken before the window is created and not given back on failure, so labels do
  // not repeat during a run; the first popup gets 1.
  const std::uint64_t number = ++state.popup_counter;
  const std::string label = std::string(POPUP_PREFIX) + std::to_string(number);
  const double zoom = settings::settings_snapshot(state.settings).window.zoom;
  platform::WindowOptions options = module_window_options(label, address);
  options.width = 1200;
  options.height = 800;
  options.min_width = 640;
  options.min_height = 480;
  options.opener = opener;
  if (!state.platform.create_window(options, module_window_hooks(state, label, server_origin))) return;
  (void)state.platform.set_zoom(label, zoom);
}

// Reuses the platform window when it exists, otherwise creates it. Every check on the server and
// the path comes before any window is touched, so a refused page changes nothing.
Result<void> open_module_page(AppState& state, std::optional<std::string_view> path) {
  const settings::Settings snapshot = settings::settings_snapshot(state.settings);
  Result<url::Url> server = settings::active_server_url(snapshot);
  if (!server) return fail(server.error());

  const std::string_view page = path.value_or(module::MODULE_START);
  // "/" and "/a" pass; "a" and "//host/a" are refused, the latter because it would resolve to
  // another host.
  if (page.empty() || page.front() != '/' || (page.size() > 1 && page.starts_with("//"))) {
    return fail(std::string(INVALID_PAGE));
  }
  std::optional<url::Url> target = url::parse(page, &server.value());
  // A backslash counts as a slash and tabs are dropped, so "/\\host/" names another host: a page
  // is always the server's own.
  if (!target || !(target->origin() == server->origin())) return fail(std::string(INVALID_PAGE));
  const url::Origin origin = target->origin();

  platform::Platform& platform = state.platform;
  if (platform.window_exists(PLATFORM_WINDOW)) {
    Result<std::string> shown = platform.current_address(PLATFORM_WINDOW);
    if (!shown) return fail(shown.error());
    const std::optional<url::Url> shown_url = url::parse(shown.value());
    // The open window's hooks still judge addresses by their original origin, so another server's
    // page is refused here instead of being loaded into it.
    if (!shown_url || !(shown_url->origin() == origin)) return fail(std::string(OTHER_SERVER_OPEN));
    // Without a path the window is just brought forward, keeping the page the user was on.
    if (path) {
      if (Result<void> navigated = platform.navigate(PLATFORM_WINDOW, target->href()); !navigated)
        return navigated;
    }
    (void)platform.unminimize(PLATFORM_WINDOW);
    if (Result<void> shown_now = platform.show(PLATFORM_WINDOW); !shown_now) return shown_now;
    return platform.focus(PLATFORM_WINDOW);
  }

  const std::string pair =
      url::serialize_form({{std::string(APP_QUERY_NAME), std::string(module::SERVER_APP_ID)}});
  // An existing query is kept: "a=1" becomes "a=1&" plus the pair, while an absent or empty one
  // becomes the pair alone, with no stray "&".
  target->query = target->query && !target->query->empty() ? *target->query + "&" + pair : pair;

  platform::WindowOptions options = module_window_options(std::string(PLATFORM_WINDOW), target->href());
  // A failed work-area query does not stop the opening; the size is then fitted without an area.
  const Result<platform::Size> area = platform.work_area();
  const platform::Size size =
      fit_window_size({snapshot.window.width, snapshot.window.height},
                      area ? std::optional<platform::Size>(area.value()) : std::nullopt,
                      {settings::MIN_WIDTH, settings::MIN_HEIGHT});
  options.width = size.width;
  options.height = size.height;
  options.min_width = settings::MIN_WIDTH;
  options.min_height = settings::MIN_HEIGHT;
  options.maximized = snapshot.window.maximized;
  const std::string label(PLATFORM_WINDOW);
  // A failure returns before the opening is recorded and before the settings window is hidden, so
  // the user still has that window.
  if (Result<void> built = platform.create_window(options, module_window_hooks(state, label, origin));
      !built) {
    return built;
  }
  (void)platform.set_zoom(PLATFORM_WINDOW, snapshot.window.zoom);

  // Queues the write without waiting for it. With no callback, a failed save goes unreported here
  // and the page stays open. If no profile matches the active address, the edit changes nothing.
  settings::change_settings(
      state.settings, settings::Save::Now,
      [&](settings::Settings& s) -> std::optional<std::string> {
        for (settings::ServerProfile& profile : s.servers) {
          if (profile.url == s.active) {
            profile.last_opened = unix_now();
            break;
          }
        }
        return std::nullopt;
      },
      nullptr);
  hide_settings_window(state);
  return {};
}

}  // namespace vesk::shell
