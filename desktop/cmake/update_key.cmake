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
  # CMake has no Base64 encoder and the build machine may have none: encoded here, 3 bytes at a time.
  file(READ ${VESK_DEV_UPDATE_KEY_DIR}/minisign.pub key_hex HEX)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${key_hex}" hex_length)
  set(VESK_UPDATE_KEY "")
  set(offset 0)
  while(offset LESS hex_length)
    string(SUBSTRING "${key_hex}" ${offset} 6 group)
    string(LENGTH "${group}" group_length)
    string(APPEND group "000000")
    string(SUBSTRING "${group}" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 digit)
      string(APPEND VESK_UPDATE_KEY "${digit}")
    endforeach()
    # A last group of one or two bytes ends in padding.
    if(group_length EQUAL 2)
      string(REGEX REPLACE "..$" "==" VESK_UPDATE_KEY "${VESK_UPDATE_KEY}")
    elseif(group_length EQUAL 4)
      string(REGEX REPLACE ".$" "=" VESK_UPDATE_KEY "${VESK_UPDATE_KEY}")
    endif()
    math(EXPR offset "${offset} + 6")
  endwhile()
  message(STATUS "Updates are signed with the development key in ${VESK_DEV_UPDATE_KEY_DIR}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/update/update_key.h.in generated/update/update/update_key.h @ONLY)
