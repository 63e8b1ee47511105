# The Linux backend (GTK 3 + WebKitGTK 4.1), the embedded local pages and the end-to-end tests.

pkg_check_modules(VESK_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-2.0)
pkg_check_modules(VESK_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(VESK_BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(VESK_PAGES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../src)

# Build-time tool: compresses the local pages into a C++ source.
add_executable(embed_pages tools/embed_pages.cpp)
target_link_libraries(embed_pages PRIVATE PkgConfig::VESK_BROTLI_ENC)

file(GLOB_RECURSE VESK_PAGES CONFIGURE_DEPENDS ${VESK_PAGES_DIR}/*)
set(VESK_PAGES_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/pages.cpp)
add_custom_command(
  OUTPUT ${VESK_PAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded
  COMMAND embed_pages ${VESK_PAGES_DIR} ${VESK_PAGES_CPP}
  DEPENDS embed_pages ${VESK_PAGES}
  COMMENT "Embedding the local pages"
  VERBATIM)

add_library(vesk_embedded STATIC src/embedded/embedded.cpp ${VESK_PAGES_CPP})
target_include_directories(vesk_embedded PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vesk_embedded PRIVATE PkgConfig::VESK_BROTLI_DEC)

file(GLOB VESK_PLATFORM_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/gtk/*.cpp)
list(FILTER VESK_PLATFORM_GTK_SOURCES EXCLUDE REGEX "/system\\.cpp$")
add_library(vesk_platform_gtk STATIC ${VESK_PLATFORM_GTK_SOURCES})
target_include_directories(vesk_platform_gtk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vesk_platform_gtk PUBLIC vesk_embedded vesk_url vesk_util vesk_system PRIVATE PkgConfig::VESK_GTK)

# End-to-end tests: the real program under Xvfb, driven through WebKitWebDriver. One entry per
# test module, each with its own display, bus and artifact folder, so two run at once.
if(VESK_TESTS)
  enable_testing()
  file(GLOB VESK_E2E_MODULES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../tests/e2e/test_*.py)
  foreach(module_path ${VESK_E2E_MODULES})
    get_filename_component(module ${module_path} NAME_WE)
    string(REGEX REPLACE "^test_" "" short ${module})
    # Inside with-test-ca, so the program trusts the HTTPS test server the tests start.
    add_test(NAME e2e.${short}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tests/server/with-test-ca ${CMAKE_CURRENT_BINARY_DIR}/test-ca
              ${CMAKE_CURRENT_SOURCE_DIR}/../tests/e2e/run ${module}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/..)
    set_tests_properties(e2e.${short} PROPERTIES
      TIMEOUT 600
      LABELS e2e
      ENVIRONMENT "VESK_BINARY=$<TARGET_FILE:vesk>;VESK_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts/${short}")
  endforeach()
endif()
