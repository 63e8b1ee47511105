// A bare Qt WebEngine browser window: the engine with its defaults and none of the program, so
// that the start-up benchmark can set the program's cost beside the engine's own. It opens the
// address it is given, opens the windows its pages ask for, and says on stderr when a page has
// loaded, in the program's words (VESK_REPORT_LOAD).
#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

namespace {

class BareView : public QWebEngineView {
 public:
  BareView() {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 760);
    connect(this, &QWebEngineView::titleChanged, this, &QWidget::setWindowTitle);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
      std::fprintf(stderr, "vesk: load finished: main %s\n", url().toString().toUtf8().constData());
    });
  }

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override {
    auto* created = new BareView;
    created->show();
    return created;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_qt ADDRESS\n");
    return 2;
  }
  auto* view = new BareView;
  view->show();
  view->load(QUrl(QString::fromUtf8(argv[1])));
  return application.exec();
}
