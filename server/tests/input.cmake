# The input facade, keyboard and clipboard tests inject into the one shared X server (keyboard
# focus, pointer, clipboard and layout are global there) and change the layout: they run alone.
foreach(t input_facade_test input_keyboard_test input_clipboard_test)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
