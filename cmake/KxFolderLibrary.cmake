# kx_folder_library(<target> PREFIX <include prefix> SOURCES <files...> [LINKS <targets...>])
#
# One library per source folder, and the folder rules enforced by the compiler: a library's
# headers are reachable as "<prefix>/<name>.h" only from an include root of its own, which
# holds links to the headers named in SOURCES and nothing else. A library sees its own root
# and the roots of the libraries it links (LINKS), so an include of a folder that its README
# does not allow fails to compile instead of working by accident.
#
# A library that links no Qt Widgets (not even through another library) cannot include a Qt
# Widgets header either: Qt's include root, which every Qt module's target brings, would
# otherwise find <QtWidgets/...> for it. Every Widgets header starts with
# <QtWidgets/qtwidgetsglobal.h>, which such a library finds first in a folder of its own that
# stops the compile with the reason.
#
# The library's sources share precompiled headers with the libraries of the same Qt modules
# (see kx_precompile_headers): Widgets when it links Qt6::Widgets or a library that does, else
# Core likewise, else none.
include(${CMAKE_CURRENT_LIST_DIR}/KxPrecompiledHeaders.cmake)

function(kx_folder_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "SOURCES;LINKS")
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${arg_PREFIX})
  foreach(file IN LISTS arg_SOURCES)
    if(file MATCHES "\\.h$")
      get_filename_component(name ${file} NAME)
      if(CMAKE_HOST_WIN32)
        # Windows lets only some users make symbolic links: a copy, made again by CMake
        # whenever the header changes.
        configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${file} ${root}/${arg_PREFIX}/${name} COPYONLY)
      else()
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${root}/${arg_PREFIX}/${name} SYMBOLIC)
      endif()
    endif()
  endforeach()
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})

  set(qt none)
  foreach(link IN LISTS arg_LINKS)
    set(link_qt none)
    if(link STREQUAL "Qt6::Widgets")
      set(link_qt widgets)
    elseif(link STREQUAL "Qt6::Core")
      set(link_qt core)
    elseif(TARGET ${link})
      get_target_property(link_qt ${link} KX_QT_MODULES)
    endif()
    if(link_qt STREQUAL "widgets" OR (link_qt STREQUAL "core" AND qt STREQUAL "none"))
      set(qt ${link_qt})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES KX_QT_MODULES ${qt})
  if(NOT qt STREQUAL "widgets")
    set(no_widgets ${CMAKE_BINARY_DIR}/include_roots/no_widgets/${target})
    file(WRITE ${no_widgets}/QtWidgets/qtwidgetsglobal.h
         "#error \"${target} links no Qt Widgets: its folder may not include a Qt Widgets header\"\n")
    target_include_directories(${target} BEFORE PRIVATE ${no_widgets})
  endif()
  if(NOT qt STREQUAL "none")
    kx_precompile_headers(${target} ${qt})
  endif()
endfunction()
