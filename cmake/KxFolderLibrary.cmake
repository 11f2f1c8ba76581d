# kx_folder_library(<target> PREFIX <include prefix> SOURCES <files...> [LINKS <targets...>])
#
# One library per source folder, and the folder rules enforced by the compiler: a library's
# headers are reachable as "<prefix>/<name>.h" only from an include root of its own, which
# holds links to the headers named in SOURCES and nothing else. A library sees its own root
# and the roots of the libraries it links (LINKS), so an include of a folder that its README
# does not allow fails to compile instead of working by accident.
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
endfunction()
