# The core layers build and run without a window: a core folder that includes Qt or reaches up
# into the window program or the command line stops the configuration, not a later link.
function(karvelo_check_core_folder)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} offending REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]+|Qt[A-Za-z]*/|app/|cli/)")
    if(offending)
      file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
      message(FATAL_ERROR "${name} is part of the core and must not include the window or command-line layers: ${offending}")
    endif()
  endforeach()
endfunction()
