# The Linux backend (GTK 3 + WebKitGTK 4.1).

pkg_check_modules(VESK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-2.0)
vesk_library(vesk_platform_gtk platform/gtk LINKS vesk_platform_gio vesk_platform vesk_embedded vesk_url vesk_util)
target_link_libraries(vesk_platform_gtk PRIVATE PkgConfig::VESK_GTK)
# The About dialog's logo when the program runs from the build folder (the icon is not installed).
target_compile_definitions(vesk_platform_gtk PRIVATE
  VESK_SOURCE_ICON="${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128.png")

set(VESK_PLATFORM_LIBRARY vesk_platform_gtk)
