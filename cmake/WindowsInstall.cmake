# What `cmake --install` puts where on Windows, and the packages made of it: `cpack -G NSIS`, an
# installer into Program Files with a Start-menu entry and an uninstaller; `cpack -G ZIP`, the
# same folder to unpack anywhere (tests/package/check_windows_installer.sh checks both).
#
# The folder is the program, the Qt DLLs and plugins it needs and the compiler's runtime, next
# to each other as Windows looks for them. Debian's Qt has no windeployqt: the install step
# reads the imports of the program and of the plugins (objdump -p, KxWindowsDeploy.cmake) and
# copies each DLL found in the Qt prefix or the compiler's folders; Windows' own DLLs are not
# found there and stay out.
include(${PROJECT_SOURCE_DIR}/resources/maker_settings.cmake)

# The window and the station runner (a console program, so that shells and CI wait for it and
# get its output and exit code).
install(TARGETS kx620m kx620m-run RUNTIME DESTINATION .)

# The platform plugins: the desktop's, and offscreen for running without one (a build server,
# a check of the installed program); the style that draws Windows' own controls.
set(kx_plugins)
foreach(plugin platforms/Qt6::QWindowsIntegrationPlugin platforms/Qt6::QOffscreenIntegrationPlugin
               styles/Qt6::QWindowsVistaStylePlugin)
  string(REPLACE "/" ";" parts ${plugin})
  list(GET parts 0 folder)
  list(GET parts 1 target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "Qt for Windows has no ${target}")
  endif()
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${folder})
  list(APPEND kx_plugins "${folder}/$<TARGET_FILE_NAME:${target}>")
endforeach()

# Where the DLLs come from: the Qt prefix's bin (Qt and the runtime it was built with), then the
# compiler's own folders.
get_target_property(kx_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(kx_qt_bin ${kx_qt_core} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE kx_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kx_gcc_dir ${kx_libgcc} DIRECTORY)
set(kx_dll_dirs ${kx_qt_bin} ${kx_gcc_dir})
foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
  list(APPEND kx_dll_dirs ${root}/bin ${root}/lib)
endforeach()
list(REMOVE_DUPLICATES kx_dll_dirs)
find_program(KX_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump objdump REQUIRED)

install(CODE "
  include(\"${PROJECT_SOURCE_DIR}/cmake/KxWindowsDeploy.cmake\")
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(binaries \"\${root}/$<TARGET_FILE_NAME:kx620m>\" \"\${root}/$<TARGET_FILE_NAME:kx620m-run>\")
  foreach(plugin ${kx_plugins})
    list(APPEND binaries \"\${root}/\${plugin}\")
  endforeach()
  kx_deploy_windows_imports(FOLDER \"\${root}\" BINARIES \${binaries}
    SEARCH ${kx_dll_dirs} OBJDUMP \"${KX_OBJDUMP}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt
        DESTINATION .)

set(CPACK_PACKAGE_NAME kx620m)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${MAKER_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial tool for the KX620M USB flash disk module")
set(CPACK_PACKAGE_FILE_NAME kx620m-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "KX620M Serial Tool")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "KX620M Serial Tool")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The Start-menu entry: the program under its menu name; the uninstaller beside it.
set(CPACK_PACKAGE_EXECUTABLES kx620m "KX620M Serial Tool")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME kx620m.exe)
set(CPACK_NSIS_DISPLAY_NAME "KX620M Serial Tool")
set(CPACK_NSIS_PACKAGE_NAME "KX620M Serial Tool ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_BINARY_DIR}/packaging/windows/kx620m.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_BINARY_DIR}/packaging/windows/kx620m.ico)
set(CPACK_NSIS_URL_INFO_ABOUT ${MAKER_WEB_ADDRESS})
set(CPACK_NSIS_CONTACT "support@xinghe-embedded.example")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The maker's name is Chinese: a Unicode installer. CMake's NSIS template makes an ANSI one, so
# CPack gets the same template with "Unicode true" at its head (after its UTF-8 byte order mark).
set(kx_templates ${PROJECT_BINARY_DIR}/packaging/windows/cpack)
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in kx_template)
string(FIND "${kx_template}" ";" kx_first_line)
string(SUBSTRING "${kx_template}" 0 ${kx_first_line} kx_byte_order_mark)
string(SUBSTRING "${kx_template}" ${kx_first_line} -1 kx_template)
set(kx_template "${kx_byte_order_mark}Target amd64-unicode\n${kx_template}")
# The footer of every page: ours, not the version of NSIS that made the installer. Put in
# directly: CPack's CPACK_NSIS_BRANDING_TEXT adds a /TRIM option that Debian's NSIS refuses.
string(REPLACE "@CPACK_NSIS_BRANDING_TEXT_CODE@"
       "BrandingText \"${MAKER_COMPANY} · KX620M Serial Tool ${PROJECT_VERSION}\""
       kx_template "${kx_template}")
# The Start-menu folder carries the program's name only, as the README says (NSIS would take
# the installer's name, version included).
string(REPLACE "  !insertmacro MUI_PAGE_STARTMENU Application"
       "  !define MUI_STARTMENUPAGE_DEFAULTFOLDER \"@CPACK_PACKAGE_INSTALL_DIRECTORY@\"\n  !insertmacro MUI_PAGE_STARTMENU Application"
       kx_template "${kx_template}")
# The uninstaller removes the maker's own key too once nothing else is in it.
string(REPLACE
       "  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"\n"
       "  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"\n  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\"\n"
       kx_template "${kx_template}")
foreach(kx_needed "BrandingText" "MUI_STARTMENUPAGE_DEFAULTFOLDER" "SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\"\n")
  string(FIND "${kx_template}" "${kx_needed}" kx_found)
  if(kx_found EQUAL -1)
    message(FATAL_ERROR "CMake's NSIS template has changed: ${kx_needed} could not be put in")
  endif()
endforeach()
file(WRITE ${kx_templates}/NSIS.template.in "${kx_template}")
set(CPACK_MODULE_PATH ${kx_templates} ${CMAKE_MODULE_PATH})
set(CPACK_STRIP_FILES ON)
include(CPack)
