// Ctrl+wheel over a web view zooms through the core (so the zoom is saved and shared) instead of
// scrolling. The engine's own widget takes the wheel events: one filter on the application sees
// them first.
#include <QApplication>
#include <QWheelEvent>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// One notch of a wheel, in eighths of a degree.
constexpr int NOTCH = 120;

class WheelZoom final : public QObject {
 public:
  WheelZoom(QtPlatform* platform, QObject* parent) : QObject(parent), platform_(platform) {}

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    if ((wheel->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                               Qt::MetaModifier)) != Qt::ControlModifier) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    Window* window = widget ? platform_->find(widget->window()) : nullptr;
    if (!window || !window->hooks.zoom_wheel || !window->view->isAncestorOf(widget)) return false;
    window->wheel_zoom += wheel->angleDelta().y();
    int direction = 0;
    if (window->wheel_zoom >= NOTCH) direction = 1;
    if (window->wheel_zoom <= -NOTCH) direction = -1;
    if (direction != 0) {
      window->wheel_zoom = 0;
      auto hook = window->hooks.zoom_wheel;
      guarded([&] { hook(direction); });
    }
    return true;
  }

 private:
  QtPlatform* platform_;
};

}  // namespace

void install_wheel_zoom(QtPlatform* platform) { qApp->installEventFilter(new WheelZoom(platform, qApp)); }

}  // namespace vesk::platform::qt
