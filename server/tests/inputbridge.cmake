# The input bridge's display tests inject into the one shared X server: keyboard focus, the pointer
# and the keyboard layout are global there, so they run alone.
foreach(t inputbridge_pointer_test inputbridge_keys_test inputbridge_text_test inputbridge_clipboard_test
          inputbridge_instances_test)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()

# The instances test installs a logger of its own before the bridge's set-up runs.
if(TARGET inputbridge_instances_test)
  find_package(spdlog REQUIRED)
  target_link_libraries(inputbridge_instances_test PRIVATE spdlog::spdlog)
endif()
