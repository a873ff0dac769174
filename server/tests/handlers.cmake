# The end-to-end handler tests inject into the one shared X server (pointer, focus, layout,
# clipboard are global there), so they run alone.
foreach(t pointer_test keyboard_test)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
