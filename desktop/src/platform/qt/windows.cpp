// The window registry and the window operations of the Platform interface.
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <malloc.h>

#include <optional>

#include <xcb/xcb.h>

#include "platform/qt/qt_platform.h"

namespace vesk::platform::qt {

namespace {

// The window the X11 window manager says is active, or nothing off X11 or without its answer.
std::optional<WId> x11_active_window() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  static const xcb_atom_t atom = [connection] {
    constexpr std::string_view name = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return found;
  }();
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  std::optional<WId> active;
  if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  free(reply);
  return active;
}

// What a page or a window frees stays in the C library's heap, and counts as the program's, until trimmed;
// the engine's own deferred deletions come after the page's.
constexpr int TRIM_DELAY_MS = 1000;

void return_freed_memory_soon() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  QTimer::singleShot(TRIM_DELAY_MS, [] {
    pending = false;
    malloc_trim(0);
  });
}

}  // namespace

Window* QtPlatform::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* QtPlatform::find(const QWebEnginePage* page) {
  for (auto& [label, entry] : windows_) {
    if (entry->page == page) return entry.get();
  }
  return nullptr;
}

Window* QtPlatform::find(const QWidget* window) {
  for (auto& [label, entry] : windows_) {
    if (entry->window == window) return entry.get();
  }
  return nullptr;
}

Window* QtPlatform::active_window() { return find(QApplication::activeWindow()); }

void QtPlatform::forget(Window* window) {
  auto it = windows_.find(window->label);
  if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
  return_freed_memory_soon();
}

void MainWindow::close_without_asking() {
  forced_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!forced_ && window_->hooks.close_requested) {
    auto hook = window_->hooks.close_requested;
    if (!guarded(true, [&] { return hook(); })) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

// Qt 6.4 gives the window a new native window when the engine's first page arrives (its surface
// changes), and the window manager sees a new window without the maximized state. The state the
// old one had is asked for again.
bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WinIdChange) {
    if (internalWinId() == 0) {
      recreated_state_ = windowState();
    } else if (recreated_state_) {
      const Qt::WindowStates state = *recreated_state_;
      recreated_state_.reset();
      if (state & Qt::WindowMaximized) {
        // Qt still believes the old state: it is left and taken again, so that Qt asks for it.
        QMetaObject::invokeMethod(
            this,
            [this, state] {
              setWindowState(state & ~Qt::WindowMaximized);
              setWindowState(state);
            },
            Qt::QueuedConnection);
      }
    }
  }
  return QMainWindow::event(event);
}

void QtPlatform::set_up_page(Window* window) {
  window->page = new Page(profile_, window);
  // A page's own window.open, without the user's gesture, is one the core never lets open or reach
  // the browser: the engine drops it before making the window it would otherwise build and throw
  // away (a page calling it from a timer cost a fifth of a second each on a busy machine), as WebKit does.
  window->page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  window->view->setPage(window->page);
  if (!window->options.document_start_script.empty()) {
    add_script(window->page, QString::fromStdString(window->options.document_start_script), false);
  }
  if (window->local) add_bridge(window);
  configure_media(window);
  connect_web_view(window);
  connect_permissions(window);
}

// The native window, its view and an empty page; hidden until shown.
void QtPlatform::build_window(Window* window) {
  auto* frame = new MainWindow(window);
  window->window = frame;
  frame->setAttribute(Qt::WA_DeleteOnClose);
  window->view = new QWebEngineView(frame);
  set_up_page(window);
  frame->setCentralWidget(window->view);
  const WindowOptions& options = window->options;
  frame->setWindowTitle(QString::fromStdString(options.title));
  frame->resize(static_cast<int>(options.width), static_cast<int>(options.height));
  if (options.min_width > 0 || options.min_height > 0) {
    frame->setMinimumSize(static_cast<int>(options.min_width), static_cast<int>(options.min_height));
  }
  // The Window record goes with its window (not with one it replaced); the page goes with the
  // window, before the profile.
  QObject::connect(frame, &QObject::destroyed, [this, window, frame] {
    if (window->window == frame) forget(window);
  });
  install_menu(this, window);
  install_context_menu(window);
}

Result<void> QtPlatform::create_window(const WindowOptions& options, WindowHooks hooks) {
  if (!profile_) return fail("L'application n'est pas prête.");
  if (options.label.empty()) return fail("Nom de fenêtre vide.");
  if (find(options.label)) return fail("Une fenêtre porte déjà ce nom.");

  auto window = std::make_unique<Window>();
  Window* raw = window.get();
  raw->platform = this;
  raw->label = options.label;
  raw->hooks = std::move(hooks);
  raw->local = options.local_content;
  raw->media = options.media;
  raw->options = options;
  windows_.emplace(options.label, std::move(window));
  build_window(raw);

  if (options.maximized) {
    raw->window->showMaximized();
  } else {
    raw->window->show();
  }
  const std::string address = options.local_content ? gio::local_address(options.address) : options.address;
  raw->loading = true;
  raw->page->load(url_of(address));
  return {};
}

bool QtPlatform::window_exists(std::string_view label) { return find(label) != nullptr; }

std::vector<std::string> QtPlatform::window_labels() { return gio::labels_of(windows_); }

Result<void> QtPlatform::close_window(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { window.window->close_without_asking(); });
}

Result<void> QtPlatform::show(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { window.window->show(); });
}

Result<void> QtPlatform::hide(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { window.window->hide(); });
}

// The engine keeps a page's render process while DevTools (the tests' driver) is attached, so a
// page is not discarded; and a hidden window keeps what it was last drawn with (its GL surfaces and
// X11 shared memory, some 30 MiB with the software renderer). The whole window is replaced by a
// new hidden one, where it was, whose page has loaded nothing and has no renderer yet.
Result<void> QtPlatform::release_page(std::string_view label) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  if (window->window->isVisible()) return fail("La page d'une fenêtre affichée ne peut pas être libérée.");
  MainWindow* old_window = window->window;
  window->bridge = nullptr;  // goes with the old page's channel
  window->committed_address.clear();
  window->find_bar = nullptr;
  window->find_field = nullptr;
  window->find_status = nullptr;
  window->download_bar = nullptr;
  window->download_rows.clear();
  build_window(window);
  window->window->setWindowTitle(old_window->windowTitle());
  window->window->resize(old_window->size());
  window->window->move(old_window->pos());
  window->window->setWindowState(old_window->windowState() & ~Qt::WindowMinimized);
  delete old_window;  // with its view and page
  return_freed_memory_soon();
  gio::report_page_released(window->label);
  return {};
}

Result<void> QtPlatform::focus(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) {
    window.window->show();
    window.window->raise();
    window.window->activateWindow();
  });
}

Result<void> QtPlatform::unminimize(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) {
    window.window->setWindowState(window.window->windowState() & ~Qt::WindowMinimized);
  });
}

// Qt's X11 windows stay active for 400 ms after losing the focus, in case it comes back: a page
// title changed meanwhile would count as seen. The window manager's answer comes at once.
Result<bool> QtPlatform::is_focused(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) {
    if (!window.window->isActiveWindow()) return false;
    const std::optional<WId> active = x11_active_window();
    return !active || QWidget::find(*active) != nullptr;
  });
}

Result<bool> QtPlatform::is_visible(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { return window.window->isVisible(); });
}

Result<bool> QtPlatform::is_loading(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { return window.loading; });
}

Result<bool> QtPlatform::is_maximized(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { return window.window->isMaximized(); });
}

Result<double> QtPlatform::scale_factor(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { return window.window->devicePixelRatioF(); });
}

Result<Size> QtPlatform::inner_size_physical(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) {
    // The size windows are created with (menu bar included), so a stored size reopens unchanged.
    const double scale = window.window->devicePixelRatioF();
    return Size{window.window->width() * scale, window.window->height() * scale};
  });
}

Result<Size> QtPlatform::work_area() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return fail("Aucun écran.");
  const QRect area = screen->availableGeometry();
  if (area.width() <= 0 || area.height() <= 0) return fail("Aucun écran.");
  return Size{static_cast<double>(area.width()), static_cast<double>(area.height())};
}

Result<void> QtPlatform::set_title(std::string_view label, std::string_view title) {
  return gio::on_window(find(label), [&](Window& window) {
    window.window->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  });
}

Result<std::string> QtPlatform::current_address(std::string_view label) {
  return gio::on_window(find(label), [](Window& window) { return address_of(window.page->url()); });
}

Result<void> QtPlatform::navigate(std::string_view label, std::string_view address) {
  return gio::on_window(find(label), [&](Window& window) {
    window.loading = true;
    window.page->load(url_of(address));
  });
}

Result<void> QtPlatform::evaluate_script(std::string_view label, std::string_view script) {
  return gio::on_window(find(label), [&](Window& window) {
    window.page->runJavaScript(QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())));
  });
}

Result<void> QtPlatform::set_zoom(std::string_view label, double zoom) {
  Window* window = find(label);
  if (!window) return fail(NO_WINDOW);
  if (!(zoom > 0)) return fail("Facteur de zoom invalide.");
  window->page->setZoomFactor(zoom);
  return {};
}

}  // namespace vesk::platform::qt
