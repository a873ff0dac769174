# Client code of the Wayland protocols the bridge speaks beyond the core one, generated with
# wayland-scanner: KWin's fake input from the XML that plasma-wayland-protocols installs (the kde
# backend), the virtual keyboard and pointer from descriptions of our own in src/wlroots/protocols/
# (Debian 12 packages none for clients). The generated C is built apart, without the project's
# warnings, which are for code of our own.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_package(PlasmaWaylandProtocols REQUIRED)
find_program(NV_WAYLAND_SCANNER wayland-scanner REQUIRED)

set(NV_PROTOCOL_DIR ${CMAKE_CURRENT_BINARY_DIR}/protocols)
set(NV_PROTOCOL_SOURCES)
foreach(xml ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml
            ${CMAKE_CURRENT_SOURCE_DIR}/src/wlroots/protocols/virtual-keyboard-unstable-v1.xml
            ${CMAKE_CURRENT_SOURCE_DIR}/src/wlroots/protocols/wlr-virtual-pointer-unstable-v1.xml)
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${NV_PROTOCOL_DIR}/${name}-client-protocol.h ${NV_PROTOCOL_DIR}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NV_PROTOCOL_DIR}
    COMMAND ${NV_WAYLAND_SCANNER} client-header ${xml} ${NV_PROTOCOL_DIR}/${name}-client-protocol.h
    COMMAND ${NV_WAYLAND_SCANNER} private-code ${xml} ${NV_PROTOCOL_DIR}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND NV_PROTOCOL_SOURCES ${NV_PROTOCOL_DIR}/${name}-client-protocol.h ${NV_PROTOCOL_DIR}/${name}-protocol.c)
endforeach()

add_library(nvwaylandprotocols STATIC ${NV_PROTOCOL_SOURCES})
target_include_directories(nvwaylandprotocols PUBLIC ${NV_PROTOCOL_DIR})
target_link_libraries(nvwaylandprotocols PUBLIC PkgConfig::WAYLAND_CLIENT)
