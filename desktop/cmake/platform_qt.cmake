# The Chromium-based backend (Qt 6 Widgets + Qt WebEngine). Its desktop services (single instance,
# notifications, badge, default handlers) are GIO's, as in the GTK backend.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport WebEngineCore WebEngineWidgets WebChannel)
vesk_library(vesk_platform_qt platform/qt LINKS vesk_platform_gio vesk_platform vesk_embedded vesk_url vesk_util)
target_link_libraries(vesk_platform_qt PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::WebEngineCore Qt6::WebEngineWidgets
  Qt6::WebChannel nlohmann_json::nlohmann_json)
set_target_properties(vesk_platform_qt PROPERTIES AUTOMOC ON)
target_compile_definitions(vesk_platform_qt PRIVATE VESK_SOURCE_ICON="${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128.png")
# Qt's headers are not ours to warn about.
get_target_property(qt_includes Qt6::WebEngineCore INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(vesk_platform_qt SYSTEM PRIVATE ${qt_includes})
set(VESK_PLATFORM_LIBRARY vesk_platform_qt)
target_sources(vesk_platform_qt PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/qt/bridge_host.h)
target_compile_definitions(vesk_platform_qt PRIVATE QT_NO_KEYWORDS)  # GIO uses "signals" as a name
# Qt aborts when no display it may use answers: the backend tries them first.
pkg_check_modules(VESK_DISPLAYS REQUIRED IMPORTED_TARGET xcb wayland-client)
target_link_libraries(vesk_platform_qt PRIVATE PkgConfig::VESK_DISPLAYS)

include(GNUInstallDirs)
# Chromium reads spelling dictionaries in its own format: Hunspell's French (the platform's language)
# and English, converted at build time.
find_program(VESK_CONVERT_DICT qwebengine_convert_dict PATHS /usr/lib/qt6/libexec REQUIRED)
set(VESK_DICTIONARIES)
foreach(pair fr_FR:fr-FR en_US:en-US)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 hunspell)
  list(GET pair 1 language)
  set(bdic ${CMAKE_CURRENT_BINARY_DIR}/qtwebengine_dictionaries/${language}.bdic)
  add_custom_command(OUTPUT ${bdic}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/qtwebengine_dictionaries
    COMMAND ${VESK_CONVERT_DICT} /usr/share/hunspell/${hunspell}.dic ${bdic}
    DEPENDS /usr/share/hunspell/${hunspell}.dic /usr/share/hunspell/${hunspell}.aff VERBATIM)
  list(APPEND VESK_DICTIONARIES ${bdic})
endforeach()
add_custom_target(vesk_dictionaries ALL DEPENDS ${VESK_DICTIONARIES})
install(FILES ${VESK_DICTIONARIES} DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk/qtwebengine_dictionaries)

# A bare window of the engine, beside which tests/e2e/bench_startup.py measures the program; built
# on demand (cmake --build <build> --target bare_qt).
add_executable(bare_qt EXCLUDE_FROM_ALL bench/bare_qt.cpp)
target_link_libraries(bare_qt PRIVATE Qt6::WebEngineWidgets)
