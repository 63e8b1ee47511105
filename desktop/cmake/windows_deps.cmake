# The third-party libraries of a Windows build, built as static libraries by tools/windows-deps
# into VESK_WINDOWS_DEPS under the names the Linux build finds through pkg-config and CMake.
set(VESK_WINDOWS_DEPS "" CACHE PATH "Prefix that tools/windows-deps installed into")
if(NOT EXISTS "${VESK_WINDOWS_DEPS}/lib")
  message(FATAL_ERROR "A Windows build needs VESK_WINDOWS_DEPS (see tools/windows-deps)")
endif()
list(APPEND CMAKE_PREFIX_PATH ${VESK_WINDOWS_DEPS})

# curl's own package configuration brings its system libraries (Schannel, Winsock, crypt32).
find_package(CURL CONFIG REQUIRED)

function(vesk_static_library target)
  add_library(${target} INTERFACE IMPORTED)
  set(libraries "")
  foreach(name ${ARGN})
    list(APPEND libraries ${VESK_WINDOWS_DEPS}/lib/lib${name}.a)
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VESK_WINDOWS_DEPS}/include
    INTERFACE_LINK_LIBRARIES "${libraries}")
endfunction()
vesk_static_library(ICU::uc icuuc)
target_compile_definitions(ICU::uc INTERFACE U_STATIC_IMPLEMENTATION)
vesk_static_library(PkgConfig::VESK_BROTLI_DEC brotlidec brotlicommon)
vesk_static_library(PkgConfig::VESK_SODIUM sodium)
target_compile_definitions(PkgConfig::VESK_SODIUM INTERFACE SODIUM_STATIC)
