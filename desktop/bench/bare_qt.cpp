// A bare Qt WebEngine browser window: the engine with its defaults and none of the program, so
// that the start-up benchmark can set the program's cost beside the engine's own. It opens the
// address it is given, opens the windows its pages ask for, and says on stderr when a page has
// loaded, in the program's words (VESK_REPORT_LOAD). Like a browser, and like WebKitGTK's default
// context in the other bare window, it keeps its cookies and cache on disk (a named profile in
// the engine's default folders): an off-the-record profile would spare it the engine's periodic
// writes that any window keeping a sign-in pays.
#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

namespace {

class BareView : public QWebEngineView {
 public:
  explicit BareView(QWebEngineProfile* profile) : profile_(profile) {
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(new QWebEnginePage(profile, this));
    resize(1100, 760);
    connect(this, &QWebEngineView::titleChanged, this, &QWidget::setWindowTitle);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
      std::fprintf(stderr, "vesk: load finished: main %s\n", url().toString().toUtf8().constData());
    });
  }

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override {
    auto* created = new BareView(profile_);
    created->show();
    return created;
  }

 private:
  QWebEngineProfile* profile_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_qt ADDRESS\n");
    return 2;
  }
  auto* profile = new QWebEngineProfile(QStringLiteral("bare"), &application);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  auto* view = new BareView(profile);
  view->show();
  view->load(QUrl(QString::fromUtf8(argv[1])));
  return application.exec();
}
