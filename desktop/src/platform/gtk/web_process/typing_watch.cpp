// Tells the program once a page first puts the caret where the user types: only then does WebKit
// need the spelling dictionaries, which the program reads into its own process at that moment.
#include "platform/gtk/web_process/typing_watch.h"

#include "platform/gtk/web_process/page_guard_messages.h"

namespace vesk::platform::gtk::web_process {
namespace {

constexpr char TOLD_KEY[] = "vesk-typing-told";

// Each frame's document has its own listener. It runs in the page's own world: in a world of its
// own, WebKit's collector woke some 40 times a second on an idle page. The page cannot reach `tell`,
// and whatever it changes can at most start the dictionaries early or keep them away from itself.
// The first element of the event's path is the one in focus, even inside a shadow tree.
constexpr char WATCH_SOURCE[] = R"((tell) => {
  const typing = (element) => {
    const name = element.localName;
    return element.isContentEditable || name === "textarea" ||
           (name === "input" && (element.type === "text" || element.type === "search"));
  };
  const listener = (event) => {
    const target = event.composedPath()[0];
    if (!(target instanceof Element) || !typing(target)) return;
    removeEventListener("focusin", listener, true);
    tell();
  };
  addEventListener("focusin", listener, true);
})";

void tell_typing(WebKitWebPage* page) {
  if (g_object_get_data(G_OBJECT(page), TOLD_KEY)) return;
  g_object_set_data(G_OBJECT(page), TOLD_KEY, GINT_TO_POINTER(1));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(page_guard::TYPING_MESSAGE, nullptr),
                                       nullptr, nullptr, nullptr);
}

// A new document in a frame of the page: watched until the page has told once.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (g_object_get_data(G_OBJECT(page), TOLD_KEY)) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* watch = jsc_context_evaluate(context, WATCH_SOURCE, -1);
  JSCValue* tell =
      jsc_value_new_function(context, nullptr, G_CALLBACK(tell_typing), page, nullptr, G_TYPE_NONE, 0);
  if (watch && jsc_value_is_function(watch)) {
    JSCValue* done = jsc_value_function_call(watch, JSC_TYPE_VALUE, tell, G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  g_object_unref(tell);
  if (watch) g_object_unref(watch);
  g_object_unref(context);
}

}  // namespace

void watch_typing() {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace vesk::platform::gtk::web_process
