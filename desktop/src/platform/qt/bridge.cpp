// The command bridge: window.VeskBridge in the local page, and the core's answers back to it. The
// page's script (injected/bridge.js) posts to a message handler; here that handler is a small
// adapter over Qt's web channel, given only to windows made for local content.
#include <QFile>
#include <QWebChannel>
#include <QWebEngineScript>

#include <atomic>
#include <nlohmann/json.hpp>

#include "embedded/embedded.h"
#include "platform/qt/bridge_host.h"
#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// window.webkit.messageHandlers.vesk.postMessage(message) → a promise of the answer, as the
// page's bridge script expects it.
constexpr const char* CHANNEL_ADAPTER = R"JS(
(() => {
  if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel !== "function") return;
  const waiting = new Map();
  let next = 0;
  const ready = new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const host = channel.objects.vesk;
      host.answered.connect((id, ok, payload) => {
        const entry = waiting.get(id);
        if (!entry) return;
        waiting.delete(id);
        if (!ok) { entry.reject(payload); return; }
        let value;
        try { value = JSON.parse(payload); } catch (error) { entry.reject("Réponse de commande invalide."); return; }
        entry.resolve(value);
      });
      resolve(host);
    });
  });
  const postMessage = (message) => ready.then((host) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    host.invoke(id, JSON.stringify(message));
  }));
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ vesk: Object.freeze({ postMessage }) }) }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

// The order matters: Qt's library defines QWebChannel, the adapter needs it to build
// window.webkit, and the page's script, which posts to that handler, comes last. If the library's
// resource can't be opened, the adapter's typeof test makes it return without defining the
// handler. The newlines keep a last line ending in a // comment from swallowing the next piece.
QString bridge_script() {
  QFile channel(":/qtwebchannel/qwebchannel.js");
  QString script;
  if (channel.open(QIODevice::ReadOnly)) script = QString::fromUtf8(channel.readAll());
  script += "\n";
  script += CHANNEL_ADAPTER;
  script += "\n";
  script += QString::fromStdString(embedded::embedded_text("/injected/bridge.js").value_or(""));
  return script;
}

// Runs after the command was called, when the program's platform or the window may be gone, so it
// holds a weak pointer and a label and looks both up again. An answer with nobody left to receive
// it is dropped.
void deliver(const std::weak_ptr<QtPlatform*>& alive, const std::string& label, double id,
             Result<std::string> result) {
  const auto platform = alive.lock();
  if (!platform) return;
  Window* window = (*platform)->find(label);
  if (!window || !window->bridge) return;
  if (result) {
    Q_EMIT window->bridge->answered(id, true, QString::fromStdString(*result));
  } else {
    // The error travels as plain text and becomes the promise's rejection. A success must be JSON
    // text, since the adapter passes it to JSON.parse.
    Q_EMIT window->bridge->answered(id, false, QString::fromStdString(result.error()));
  }
}

}  // namespace

void BridgeHost::invoke(double id, const QString& message) {
  // Only local windows have the bridge; the core checks which window calls and what it shows.
  QtPlatform* platform = window_->platform;
  // With exceptions turned off, bad JSON gives a discarded value, for which is_object() is false:
  // it ends in the same refusal as a message without a name.
  const nlohmann::json parsed = nlohmann::json::parse(message.toStdString(), nullptr, false);
  std::optional<std::string> name;
  std::optional<std::string> args;
  if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string()) {
    name = parsed["name"].get<std::string>();
    const auto found = parsed.find("args");
    // Missing and null arguments both count as none: {"name":"x"} gives "{}". An array, a string
    // or a number leaves args unset, and the call is refused below.
    if (found == parsed.end() || found->is_null()) {
      args = "{}";
    } else if (found->is_object()) {
      args = found->dump();
    }
  }
  if (!name || !args) {
    Q_EMIT answered(id, false, "Commande invalide.");
    return;
  }
  if (!platform->hooks().command) {
    Q_EMIT answered(id, false, "Commande inconnue.");
    return;
  }
  // Shared by the copies of the reply, so that the page gets one answer for an id however often
  // the reply is called. exchange gives back the old value: the first call sees false and goes on,
  // a later one sees true and stops, even from another thread.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Captures the label and the id by value, not this: the host belongs to the page's channel and
  // may be deleted before the command answers.
  CommandReply reply = [alive = platform->alive(), label = window_->label, id,
                        done](Result<std::string> result) {
    if (done->exchange(true)) return;
    gio::post_idle([alive, label, id, result = std::move(result)]() mutable {
      deliver(alive, label, id, std::move(result));
    });
  };
  CommandCall call{window_->label, std::move(*name), std::move(*args)};
  guarded([&] { platform->hooks().command(call, std::move(reply)); });
}

// The page owns the channel and the channel owns the host, so both go with the page. The name
// registered here is the one the adapter reads as channel.objects.vesk.
void add_bridge(Window* window) {
  auto* channel = new QWebChannel(window->page);
  window->bridge = new BridgeHost(window, channel);
  channel->registerObject("vesk", window->bridge);
  // The adapter must run in the world of the page's own scripts: in an isolated one, the page
  // wouldn't see window.webkit.
  window->page->setWebChannel(channel, QWebEngineScript::MainWorld);
  // Put together at the first call and reused for later windows.
  static const QString script = bridge_script();
  add_script(window->page, script, false);
}

}  // namespace vesk::platform::qt
