# The local pages, compressed into the program at build time.

set(VESK_PAGES_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../src)

# Build-time tool: compresses the local pages into a C++ source. It runs on the build machine, so a
# cross build is handed one built there.
if(CMAKE_CROSSCOMPILING)
  set(VESK_HOST_EMBED_PAGES "" CACHE FILEPATH "tools/embed_pages.cpp built for the build machine")
  if(NOT EXISTS "${VESK_HOST_EMBED_PAGES}")
    message(FATAL_ERROR "A cross build needs VESK_HOST_EMBED_PAGES (tools/embed_pages.cpp built for this machine)")
  endif()
  set(embed_pages ${VESK_HOST_EMBED_PAGES})
else()
  pkg_check_modules(VESK_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_executable(embed_pages tools/embed_pages.cpp)
  target_link_libraries(embed_pages PRIVATE PkgConfig::VESK_BROTLI_ENC)
  set(embed_pages embed_pages)
endif()

file(GLOB_RECURSE VESK_PAGES CONFIGURE_DEPENDS ${VESK_PAGES_DIR}/*)
set(VESK_PAGES_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/pages.cpp)
add_custom_command(
  OUTPUT ${VESK_PAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded
  COMMAND ${embed_pages} ${VESK_PAGES_DIR} ${VESK_PAGES_CPP}
  DEPENDS ${embed_pages} ${VESK_PAGES}
  COMMENT "Embedding the local pages"
  VERBATIM)

vesk_library(vesk_embedded embedded SOURCES src/embedded/embedded.cpp ${VESK_PAGES_CPP})
target_link_libraries(vesk_embedded PRIVATE PkgConfig::VESK_BROTLI_DEC)
