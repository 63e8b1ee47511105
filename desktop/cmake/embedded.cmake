# The local pages, compressed into the program at build time.

pkg_check_modules(VESK_BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)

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

vesk_library(vesk_embedded embedded SOURCES src/embedded/embedded.cpp ${VESK_PAGES_CPP})
target_link_libraries(vesk_embedded PRIVATE PkgConfig::VESK_BROTLI_DEC)
