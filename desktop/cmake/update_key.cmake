# The public key that update archives must be signed with, fixed at build time. Release builds
# pass the Base64 text of their minisign public-key file (about 152 characters: the tool writes
# the key id without leading zeros). Left empty, a development key pair is made once in the
# build folder: its secret key never leaves it, and tests and the demo sign with it.
set(VESK_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Base64 of the minisign public-key file that signs updates; empty makes a development key")

set(VESK_UPDATE_KEY "${VESK_UPDATE_PUBLIC_KEY}")
if("${VESK_UPDATE_KEY}" STREQUAL "")
  set(VESK_DEV_UPDATE_KEY_DIR ${CMAKE_CURRENT_BINARY_DIR}/dev-update-key)
  if(NOT EXISTS ${VESK_DEV_UPDATE_KEY_DIR}/minisign.pub OR NOT EXISTS ${VESK_DEV_UPDATE_KEY_DIR}/minisign.key)
    find_program(VESK_MINISIGN minisign REQUIRED)
    file(MAKE_DIRECTORY ${VESK_DEV_UPDATE_KEY_DIR})
    execute_process(
      COMMAND ${VESK_MINISIGN} -G -f -W -p ${VESK_DEV_UPDATE_KEY_DIR}/minisign.pub -s ${VESK_DEV_UPDATE_KEY_DIR}/minisign.key
      RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE why)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Could not make the development update key: ${why}")
    endif()
  endif()
  # CMake has no Base64 encoder; coreutils has one.
  execute_process(COMMAND base64 -w0 ${VESK_DEV_UPDATE_KEY_DIR}/minisign.pub
    OUTPUT_VARIABLE VESK_UPDATE_KEY RESULT_VARIABLE encoded OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT encoded EQUAL 0)
    message(FATAL_ERROR "Could not encode the development update key")
  endif()
  message(STATUS "Updates are signed with the development key in ${VESK_DEV_UPDATE_KEY_DIR}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/update/update_key.h.in generated/update/update/update_key.h @ONLY)

# libsodium checks the signatures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_SODIUM REQUIRED IMPORTED_TARGET libsodium)
