# The server on Wayland: a headless GNOME compositor (mutter) or sway on a private session bus, wev as the
# receiving application. It binds the fixed discovery port like the other servers of the e2e tests.
find_program(NV_MUTTER mutter)
find_program(NV_SWAY sway)
find_program(NV_WEV wev)
find_program(NV_TEST_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NV_MUTTER AND NV_WEV AND NV_TEST_PYTHON)
  add_test(NAME wayland_test
    COMMAND ${NV_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/wayland/wayland_test.py
            $<TARGET_FILE:server> $<TARGET_FILE:norvane-remote>)
  set_tests_properties(wayland_test PROPERTIES TIMEOUT 300 RESOURCE_LOCK discovery_port)
  # The portal backend against a portal of the test's own that forwards to mutter (the real portal's
  # consent dialog cannot be accepted headless).
  add_test(NAME wayland_portal_test
    COMMAND ${NV_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/wayland/portal_test.py
            $<TARGET_FILE:server> $<TARGET_FILE:norvane-remote>)
  set_tests_properties(wayland_portal_test PROPERTIES TIMEOUT 300 RESOURCE_LOCK discovery_port)
else()
  message(WARNING "mutter, wev or /usr/bin/python3 missing: the Wayland tests are left out (scripts/bootstrap installs them)")
endif()

# The kde backend on a headless KWin that grants its fake input to the test's server by a .desktop file.
find_program(NV_KWIN kwin_wayland)
if(NV_KWIN AND NV_WEV AND NV_TEST_PYTHON)
  add_executable(kde_bridge_probe wayland/kde_bridge_probe.cpp)
  target_compile_options(kde_bridge_probe PRIVATE ${NV_WARNINGS})
  target_link_libraries(kde_bridge_probe PRIVATE inputbridge)
  add_test(NAME wayland_kde_test
    COMMAND ${NV_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/wayland/kde_test.py
            $<TARGET_FILE:server> $<TARGET_FILE:norvane-remote> $<TARGET_FILE:kde_bridge_probe>)
  set_tests_properties(wayland_kde_test PROPERTIES TIMEOUT 300 RESOURCE_LOCK discovery_port)
else()
  message(WARNING "kwin_wayland, wev or /usr/bin/python3 missing: the KDE test is left out (scripts/bootstrap installs them)")
endif()

# The wlroots backend on a headless sway; bridge_call drives the bridge's calls the server never makes.
if(NV_SWAY AND NV_WEV AND NV_TEST_PYTHON)
  add_executable(bridge_call ${CMAKE_CURRENT_SOURCE_DIR}/wayland/bridge_call.cpp)
  target_compile_options(bridge_call PRIVATE ${NV_WARNINGS})
  target_link_libraries(bridge_call PRIVATE inputbridge)
  add_test(NAME sway_test
    COMMAND ${NV_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/wayland/sway_test.py
            $<TARGET_FILE:server> $<TARGET_FILE:norvane-remote> $<TARGET_FILE:bridge_call>)
  set_tests_properties(sway_test PROPERTIES TIMEOUT 600 RESOURCE_LOCK discovery_port)
else()
  message(WARNING "sway, wev or /usr/bin/python3 missing: the wlroots test is left out (scripts/bootstrap installs them)")
endif()
