// The command bridge: window.VeskBridge in the local page, and the core's answers back to it.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "embedded/embedded.h"
#include "platform/gio/guard.h"
#include "platform/gtk/gtk_platform.h"

namespace vesk::platform::gtk {

namespace {

// This name must match the detail after "::" in connect_bridge, or the page's messages never reach
// on_script_message.
constexpr const char* BRIDGE_HANDLER = "vesk";

// Defines window.VeskBridge in the local page, before its own scripts.
const std::string& bridge_script() {
  static const std::string script = embedded::embedded_text("/injected/bridge.js").value_or("");
  return script;
}

// Looks the window up again by label, because it may have closed while the command ran; without
// the window or the pending entry, the answer is dropped. Otherwise the page receives a value or
// an error, and the two references taken in on_script_message are released.
void deliver_reply(GtkPlatform* platform, const std::string& label, std::uint64_t id,
                   Result<std::string> result) {
  Window* window = platform->find(label);
  if (!window) return;
  auto it = window->replies.find(id);
  if (it == window->replies.end()) return;
  // Copied out before the erase, which destroys the entry; the references now belong to this
  // function.
  PendingReply pending = it->second;
  window->replies.erase(it);
  if (result) {
    JSCValue* value = jsc_value_new_from_json(pending.context, result->c_str());
    if (value && !jsc_context_get_exception(pending.context)) {
      webkit_script_message_reply_return_value(pending.reply, value);
    } else {
      // Malformed JSON leaves an exception on the page's context; clearing it keeps it from being
      // taken for the failure of a later reply.
      jsc_context_clear_exception(pending.context);
      webkit_script_message_reply_return_error_message(pending.reply, "Réponse de commande invalide.");
    }
    if (value) g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, result.error().c_str());
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

// The type is tested before the conversion, which would otherwise turn a number such as 42 into
// "42". A missing or non-string property gives nullopt.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (value && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return text;
}

// Absent, undefined or null arguments become "{}", so a command without arguments needs no args.
// An array, a function or a plain value such as 5 gives nullopt, which the caller rejects as an
// invalid command.
std::optional<std::string> json_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> json;
  if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
    json = "{}";
  } else if (jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value)) {
    char* chars = jsc_value_to_json(value, 0);
    if (chars) json = chars;
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return json;
}

// Returns TRUE on every path: the reply is either sent here or kept for later. Validation comes
// before anything is stored, so a refused message leaves no pending entry.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           Window* window) {
  // Only local windows have the bridge; the core checks which window calls and what it shows.
  GtkPlatform* platform = window->platform;
  std::optional<std::string> name =
      jsc_value_is_object(message) ? string_property(message, "name") : std::nullopt;
  std::optional<std::string> args = name ? json_property(message, "args") : std::nullopt;
  if (!name || !args) {
    webkit_script_message_reply_return_error_message(reply, "Commande invalide.");
    return TRUE;
  }
  if (!platform->hooks().command) {
    webkit_script_message_reply_return_error_message(reply, "Commande inconnue.");
    return TRUE;
  }

  std::uint64_t id = platform->next_reply_id();
  // The answer may come after this handler returns, so both the reply and the context needed to
  // build its value are kept alive by references, released in deliver_reply.
  window->replies[id] = PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  // Copies of the answer function share this flag: the first call wins and later ones do nothing.
  // It is atomic so that two threads answering at once cannot both pass.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CommandReply answer = [alive = platform->alive(), label = window->label, id,
                         answered](Result<std::string> result) {
    if (answered->exchange(true)) return;
    // Delivery is posted, not done here. The platform is locked only when the posted task runs, so
    // an answer that outlives it is discarded. The label is captured rather than the window, whose
    // pointer could dangle by then.
    post_idle([alive, label, id, result = std::move(result)]() mutable {
      if (auto platform = alive.lock()) deliver_reply(*platform, label, id, std::move(result));
    });
  };
  CommandCall call{window->label, std::move(*name), std::move(*args)};
  guarded([&] { platform->hooks().command(call, std::move(answer)); });
  return TRUE;
}

}  // namespace

void add_bridge(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, nullptr);
  add_document_start_script(content, bridge_script().c_str());
}

void connect_bridge(Window* window) {
  g_signal_connect(window->content, "script-message-with-reply-received::vesk", G_CALLBACK(on_script_message),
                   window);
}

}  // namespace vesk::platform::gtk
