# The core layers build and run without a window, and each depends only on the layers below it.
# A core folder that includes Qt, reaches up into the window program or the command line, or includes
# a core folder above its own stops the configuration, not a later link.

# The core folders, lowest first: a folder may include its own files and those of the folders before it.
set(KARVELO_CORE_LAYERS base platform text surface cookies harvest mine library analysis)

function(karvelo_check_core_folder)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${folder}")
  list(FIND KARVELO_CORE_LAYERS "${layer}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "${folder} checks itself as a core folder but has no place in KARVELO_CORE_LAYERS "
                        "(cmake/KarveloLayers.cmake): add it there in its order")
  endif()
  list(LENGTH KARVELO_CORE_LAYERS count)
  set(higher "")
  math(EXPR next "${position} + 1")
  if(next LESS count)
    list(SUBLIST KARVELO_CORE_LAYERS ${next} -1 higher)
  endif()
  set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
    file(STRINGS ${source} offending REGEX "${include}(Q[A-Za-z]+|Qt[A-Za-z]*/|app/|cli/)")
    if(offending)
      message(FATAL_ERROR "${name} is part of the core and must not include the window or command-line layers: ${offending}")
    endif()
    if(higher)
      list(JOIN higher "|" alternatives)
      list(JOIN KARVELO_CORE_LAYERS ", " order)
      file(STRINGS ${source} offending REGEX "${include}(${alternatives})/")
      if(offending)
        message(FATAL_ERROR "${name} is in the ${layer} layer and must not include a layer above it "
                            "(order, lowest first: ${order}): ${offending}")
      endif()
    endif()
  endforeach()
endfunction()
