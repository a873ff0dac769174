# Run by CPack in its staging folder before it packs: strips the programs as Debian's dh_strip does
# (the installed names differ from the targets', so CPACK_STRIP_FILES would miss two of them).
file(GLOB programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program ${programs})
  execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
