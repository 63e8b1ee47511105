# End-to-end tests: the real program under Xvfb, driven through WebKitWebDriver (gtk) or the
# engine's remote-debugging protocol (qt). One entry per test module, each with its own display,
# bus and artifact folder, so two run at once. The modules where the desktop session matters run
# a second time under a headless Wayland compositor (label wayland).
if(VESK_TESTS)
  enable_testing()
  # Rough seconds each long module takes, so that a fresh build directory (no timing history)
  # starts them first and the parallel runs end together.
  set(VESK_E2E_COSTS accessibility=100 updates=80 hostile_pages=80 connection=70 module_windows=65
      failed_load=55 menu_links=50 demo=45)
  # Windows, focus, keys, attention, the permission question, the find bar and the context menu:
  # what Wayland does its own way.
  set(VESK_E2E_WAYLAND_MODULES module_windows shortcuts menu_links attention_downloads media page_tools)
  file(GLOB VESK_E2E_MODULES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/../tests/e2e/test_*.py)
  foreach(module_path ${VESK_E2E_MODULES})
    get_filename_component(module ${module_path} NAME_WE)
    string(REGEX REPLACE "^test_" "" short ${module})
    set(cost 30)
    foreach(entry ${VESK_E2E_COSTS})
      if(entry MATCHES "^${short}=([0-9]+)$")
        set(cost ${CMAKE_MATCH_1})
      endif()
    endforeach()
    # Inside with-test-ca, so the program trusts the HTTPS test server the tests start.
    add_test(NAME e2e.${short}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tests/server/with-test-ca ${CMAKE_CURRENT_BINARY_DIR}/test-ca
              ${CMAKE_CURRENT_SOURCE_DIR}/../tests/e2e/run ${module}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/..)
    set_tests_properties(e2e.${short} PROPERTIES
      TIMEOUT 600
      COST ${cost}
      LABELS e2e
      ENVIRONMENT "VESK_BINARY=$<TARGET_FILE:vesk>;VESK_BACKEND=${VESK_BACKEND};VESK_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts/${short}")
    if(short IN_LIST VESK_E2E_WAYLAND_MODULES)
      add_test(NAME e2e-wayland.${short}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tests/server/with-test-ca ${CMAKE_CURRENT_BINARY_DIR}/test-ca
                ${CMAKE_CURRENT_SOURCE_DIR}/../tests/e2e/run ${module}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/..)
      set_tests_properties(e2e-wayland.${short} PROPERTIES
        TIMEOUT 600
        COST ${cost}
        LABELS "e2e;wayland"
        ENVIRONMENT "VESK_DISPLAY=wayland;VESK_BINARY=$<TARGET_FILE:vesk>;VESK_BACKEND=${VESK_BACKEND};VESK_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/e2e-artifacts/wayland-${short}")
    endif()
  endforeach()
endif()
