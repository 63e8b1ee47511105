# Set-up and everyday commands. Each installs the missing Debian packages first
# (when run as root; otherwise it prints the exact apt-get command).
BUILD ?= build
# The web-view backend: gtk (WebKitGTK) or qt (Qt WebEngine, Chromium-based). The Qt build has its
# own folder in CI (QT_BUILD).
BACKEND ?= gtk
QT_BUILD ?= build-qt
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
FUZZ_TARGETS ?= fuzz_url fuzz_settings fuzz_title fuzz_deep_link fuzz_release fuzz_minisign
JOBS ?= $(shell nproc)
# The end-to-end tests spend most of their time waiting on the program: one more than the cores.
TEST_JOBS ?= $(shell echo $$(($$(nproc) + 1)))

PACKAGES := build-essential cmake ninja-build pkg-config git \
  libgtest-dev libbenchmark-dev nlohmann-json3-dev libicu-dev libsodium-dev libssl-dev \
  libcurl4-openssl-dev libbrotli-dev libgtk-3-dev libwebkit2gtk-4.1-dev minisign
# What the tests run besides the build: the displays (X11: Xvfb and openbox; Wayland: a headless
# sway and its screenshots), a session bus, WebDriver, signing, TLS tools, the accessibility bus
# that reads native widgets as a screen reader does, another GTK application beside the program.
TEST_PACKAGES := xvfb openbox xdotool x11-utils dbus-x11 sway grim gir1.2-gtk-3.0 webkit2gtk-driver python3-selenium strace gdb \
  openssl curl ca-certificates procps xdg-utils nodejs imagemagick fonts-noto-color-emoji desktop-file-utils appstream dpkg-dev \
  lintian python3-gi python3-websocket dbus dconf-gsettings-backend gsettings-desktop-schemas glib-networking \
  at-spi2-core gir1.2-atspi-2.0 hunspell-fr locales
# Sanitized and fuzzing builds: clang compiles the unoptimised sanitized code in about half gcc's time.
CLANG_PACKAGES := clang-14 libclang-rt-14-dev
# The Chromium-based backend (Qt 6 WebEngine); its end-to-end driver's WebSocket client is with the
# test packages, as the suite's modules are shared. libqt6webenginecore6-bin holds the engine's helper process; the engine
# trusts certificates from the user's NSS database (certutil puts the test CA there). Qt's and the
# engine's French texts come with qt6-translations-l10n; qt6-wayland runs it on a Wayland desktop.
# The backend tries the displays itself before Qt does (libxcb1-dev, libwayland-dev). The engine's
# spelling dictionaries are converted from Hunspell's when building (qt6-webengine-dev-tools).
QT_PACKAGES := qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginecore6-bin \
  libqt6webengine6-data qt6-translations-l10n qt6-wayland libxcb1-dev libwayland-dev libnss3-tools \
  qt6-webengine-dev-tools hunspell-fr hunspell-en-us
# The Windows build: mingw-w64's compilers, wine to run its tests, ICU's tools to pack its data,
# the native compiler for the page packer it runs while building;
# the libraries are built from Debian's source packages (apt-get source needs dpkg-dev; libsodium's
# comes without its configure script).
WINDOWS_PACKAGES := g++ ca-certificates g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 \
  icu-devtools dpkg-dev autoconf automake libtool libbrotli-dev libgtest-dev nlohmann-json3-dev cmake ninja-build minisign

SANITIZE_BUILD ?= build-sanitize
WINDOWS_BUILD ?= build-windows
WINDOWS_TESTS := test_util test_url test_platform test_settings test_module test_shell test_attention test_app test_update
UNIT_TESTS := test_util test_url test_embedded test_platform test_settings test_module test_shell test_attention test_app test_probe test_update

.PHONY: deps test-deps qt-deps sanitize-deps windows-deps windows-build test-windows qt-build test-qt build run demo test test-sanitize sanitize-build bench fuzz clean

deps:
	@./tools/ensure-packages $(PACKAGES) $(if $(filter qt,$(BACKEND)),$(QT_PACKAGES))

test-deps: deps
	@./tools/ensure-packages $(TEST_PACKAGES)

qt-deps: deps
	@./tools/ensure-packages $(QT_PACKAGES)

sanitize-deps:
	@./tools/ensure-packages $(CLANG_PACKAGES)

build: deps
	@cmake -S desktop -B $(BUILD) -G Ninja -DVESK_BACKEND=$(BACKEND) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Without a display the program cannot start: said before anything is installed or built.
# Builds only the program itself (no tests, benchmarks or variants).
run:
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : lancez « make run » depuis une session graphique))
	@./tools/ensure-packages $(PACKAGES)
	@cmake -S desktop -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target vesk
	$(BUILD)/vesk

# The application against a local demo server, with a temporary configuration folder.
demo: test-deps
	@cmake -S desktop -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target vesk vesk-next-release
	BUILD=$(abspath $(BUILD)) ./tools/demo

test: test-deps
	@cmake -S desktop -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@# The pinned accessibility checker, fetched where names resolve (not inside the tests' namespace).
	@python3 tests/e2e/axe.py $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The Qt WebEngine build and its end-to-end and install tests (the unit tests do not depend on the
# backend; they run in the default build).
qt-build: test-deps qt-deps
	@cmake -S desktop -B $(QT_BUILD) -G Ninja -DVESK_BACKEND=qt -DVESK_BENCH=OFF >/dev/null
	@cmake --build $(QT_BUILD) -j $(JOBS)

test-qt: qt-build
	@python3 tests/e2e/axe.py $(QT_BUILD)
	ctest --test-dir $(QT_BUILD) --output-on-failure -j $(TEST_JOBS) -L 'e2e|install'

# The unit and network tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: sanitize-build
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(TEST_JOBS) -LE 'e2e|install' -E page_helpers

# The sanitizer build alone (CI starts it beside the other tests).
sanitize-build: test-deps sanitize-deps
	@CC=clang-14 CXX=clang++-14 cmake -S desktop -B $(SANITIZE_BUILD) -G Ninja -DVESK_SANITIZE=ON -DVESK_PCH=ON -DVESK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(UNIT_TESTS)

windows-deps:
	@./tools/ensure-packages $(WINDOWS_PACKAGES)
	@./tools/ensure-deb-src

# The portable core and its unit tests cross-compiled for 64-bit Windows, the libraries first.
windows-build: windows-deps
	@$(MAKE) --no-print-directory -f tools/windows-deps/Makefile WORK=$(WINDOWS_BUILD)/deps -j $(JOBS)
	@mkdir -p $(WINDOWS_BUILD)/host
	@$(if $(wildcard $(WINDOWS_BUILD)/host/embed_pages),,c++ -std=c++20 -O2 desktop/tools/embed_pages.cpp -lbrotlienc -o $(WINDOWS_BUILD)/host/embed_pages)
	@cmake -S desktop -B $(WINDOWS_BUILD)/core -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(abspath desktop/cmake/mingw-w64-x86_64.cmake) \
	  -DVESK_WINDOWS_DEPS=$(abspath $(WINDOWS_BUILD)/deps/prefix) -DVESK_HOST_EMBED_PAGES=$(abspath $(WINDOWS_BUILD)/host/embed_pages) \
	  -DVESK_BENCH=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD)/core -j $(JOBS) --target $(WINDOWS_TESTS)

# Runs them under wine, in a wine prefix of the build folder.
test-windows: windows-build
	@WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine WINEDEBUG=-all tools/windows-tests $(WINDOWS_BUILD)/core $(WINDOWS_TESTS)

bench: build
	$(BUILD)/bench_url --benchmark_min_time=0.5
	$(BUILD)/bench_navigation --benchmark_min_time=0.5
	$(BUILD)/bench_settings --benchmark_min_time=0.5

# Runs every fuzz target for FUZZ_SECONDS under AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz:
	@./tools/ensure-packages $(PACKAGES) $(CLANG_PACKAGES)
	@CC=clang-14 CXX=clang++-14 cmake -S desktop -B $(FUZZ_BUILD) -G Ninja -DVESK_FUZZ=ON -DVESK_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@for target in $(addprefix $(FUZZ_BUILD)/,$(FUZZ_TARGETS)); do \
	  name=$${target##*/fuzz_}; mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$name"; \
	  $$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$name desktop/fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD)
