# The Linux backend (GTK 3 + WebKitGTK 4.1).

pkg_check_modules(VESK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-2.0)
vesk_library(vesk_platform_gtk platform/gtk LINKS vesk_platform_gio vesk_platform vesk_embedded vesk_url vesk_util)
target_link_libraries(vesk_platform_gtk PRIVATE PkgConfig::VESK_GTK)
# The About dialog's logo when the program runs from the build folder (the icon is not installed).
target_compile_definitions(vesk_platform_gtk PRIVATE
  VESK_SOURCE_ICON="${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128.png")

set(VESK_PLATFORM_LIBRARY vesk_platform_gtk)

# Loaded by WebKit into each web process (see platform/gtk/web_process): holds the window's own
# loads that the program let go for frames only, before their request leaves, and says when a page
# first takes typing (the spelling dictionaries wait for it). The program looks
# for it in web-extensions/ beside itself, then in ../lib/vesk/web-extensions.
pkg_check_modules(VESK_WEB_PROCESS REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(vesk-page-guard MODULE src/platform/gtk/web_process/page_guard.cpp
  src/platform/gtk/web_process/typing_watch.cpp)
target_link_libraries(vesk-page-guard PRIVATE PkgConfig::VESK_WEB_PROCESS)
target_include_directories(vesk-page-guard PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
set_target_properties(vesk-page-guard PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extensions)
add_dependencies(vesk_platform_gtk vesk-page-guard)
install(TARGETS vesk-page-guard LIBRARY DESTINATION lib/vesk/web-extensions)

# A bare window of the engine, beside which tests/e2e/bench_startup.py measures the program; built
# on demand (cmake --build <build> --target bare_webkit).
add_executable(bare_webkit EXCLUDE_FROM_ALL bench/bare_webkit.cpp)
target_link_libraries(bare_webkit PRIVATE PkgConfig::VESK_GTK)
