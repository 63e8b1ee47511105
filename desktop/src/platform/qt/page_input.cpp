// Ctrl+wheel over a web view zooms through the core (so the zoom is saved and shared) instead of
// scrolling; clicks and keys in a page are noted as the user's. The engine's own widget takes
// the input events: one filter on the application sees them first.
#include <QApplication>
#include <QWheelEvent>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// One notch of a wheel, in eighths of a degree.
constexpr int NOTCH = 120;

class PageInput final : public QObject {
 public:
  PageInput(QtPlatform* platform, QObject* parent) : QObject(parent), platform_(platform) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    const QEvent::Type type = event->type();
    // What the user did in a page, for the links and forms that follow (a page's script cannot
    // make such events).
    const bool input = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                        type == QEvent::KeyPress) &&
                       event->spontaneous();
    if (!input && type != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    Window* window = widget ? platform_->find(widget->window()) : nullptr;
    if (!window || !window->view->isAncestorOf(widget)) return false;
    if (input) {
      window->last_input = g_get_monotonic_time();
      return false;
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    if ((wheel->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                               Qt::MetaModifier)) != Qt::ControlModifier) {
      return false;
    }
    auto hook = window->hooks.zoom_wheel;
    if (!hook) return false;
    guarded([&] { hook(static_cast<double>(wheel->angleDelta().y()) / NOTCH); });
    return true;
  }

 private:
  QtPlatform* platform_;
};

}  // namespace

void install_page_input(QtPlatform* platform) { qApp->installEventFilter(new PageInput(platform, qApp)); }

}  // namespace vesk::platform::qt
