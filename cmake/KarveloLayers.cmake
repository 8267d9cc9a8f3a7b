# The core layers build and run without a window, and each depends only on the layers below it.
# A core folder that includes Qt, reaches up into the window program or the command line, or includes
# a core folder above its own stops the configuration, not a later link.

# The core folders, lowest first, each with the core folders it may include besides its own. The
# page reader sits below both the classic window loop and the miner, so neither pulls the other in:
# mine/, library/ and analysis/ never see the window surface.
set(KARVELO_CORE_LAYERS base platform text page surface cookies classic mine library analysis)
set(KARVELO_LAYER_USES_base "")
set(KARVELO_LAYER_USES_platform base)
set(KARVELO_LAYER_USES_text base platform)
set(KARVELO_LAYER_USES_page base platform text)
set(KARVELO_LAYER_USES_surface base platform text)
set(KARVELO_LAYER_USES_cookies base platform text surface)
set(KARVELO_LAYER_USES_classic base platform text page surface cookies)
set(KARVELO_LAYER_USES_mine base platform text page)
set(KARVELO_LAYER_USES_library base platform text page mine)
set(KARVELO_LAYER_USES_analysis base platform text page mine library)

function(karvelo_check_core_folder)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${folder}")
  list(FIND KARVELO_CORE_LAYERS "${layer}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "${folder} checks itself as a core folder but has no place in KARVELO_CORE_LAYERS "
                        "(cmake/KarveloLayers.cmake): add it there in its order")
  endif()
  # Every core folder that is neither this one nor one it may use is out of bounds.
  set(forbidden ${KARVELO_CORE_LAYERS})
  list(REMOVE_ITEM forbidden ${layer} ${KARVELO_LAYER_USES_${layer}})
  set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
    file(STRINGS ${source} offending REGEX "${include}(Q[A-Za-z]+|Qt[A-Za-z]*/|app/|cli/)")
    if(offending)
      message(FATAL_ERROR "${name} is part of the core and must not include the window or command-line layers: ${offending}")
    endif()
    if(forbidden)
      list(JOIN forbidden "|" alternatives)
      list(JOIN KARVELO_LAYER_USES_${layer} ", " allowed)
      file(STRINGS ${source} offending REGEX "${include}(${alternatives})/")
      if(offending)
        message(FATAL_ERROR "${name} is in the ${layer} layer, which may include only its own folder and "
                            "${allowed}: ${offending}")
      endif()
    endif()
  endforeach()
endfunction()
