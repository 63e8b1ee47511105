#pragma once
// The command bridge's end in the program, published to the local page over a QWebChannel.

#include <QObject>
#include <QString>

namespace vesk::platform::qt {

struct Window;

class BridgeHost final : public QObject {
  Q_OBJECT

 public:
  BridgeHost(Window* window, QObject* parent) : QObject(parent), window_(window) {}

  // A call of the page: {"name": ..., "args": {...}} as JSON text; answered once through answered.
  Q_INVOKABLE void invoke(double id, const QString& message);

 Q_SIGNALS:
  void answered(double id, bool ok, const QString& payload);

 private:
  Window* window_;
};

}  // namespace vesk::platform::qt
