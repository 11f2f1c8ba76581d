# kx_windows_program(<target>): makes <target> a Windows desktop program: no console window of
# its own (the GUI subsystem; Qt's entry point calls main), and the icon and version information
# of packaging/windows/kx620m.rc.in, with the icon made from resources/kx620m.png at build time.
include(${PROJECT_SOURCE_DIR}/resources/maker_settings.cmake)

function(kx_windows_program target)
  set(generated ${PROJECT_BINARY_DIR}/packaging/windows)
  set(KX_WINDOWS_ICON ${generated}/kx620m.ico)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${KX_WINDOWS_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/png_to_ico.py
            ${PROJECT_SOURCE_DIR}/resources/kx620m.png ${KX_WINDOWS_ICON}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/kx620m.png
            ${PROJECT_SOURCE_DIR}/packaging/windows/png_to_ico.py
    COMMENT "Making the Windows icon from kx620m.png")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kx620m.rc.in ${generated}/kx620m.rc @ONLY)
  set_source_files_properties(${generated}/kx620m.rc PROPERTIES OBJECT_DEPENDS ${KX_WINDOWS_ICON})
  target_sources(${target} PRIVATE ${generated}/kx620m.rc)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
  set(KX_WINDOWS_ICON ${KX_WINDOWS_ICON} PARENT_SCOPE)
endfunction()
