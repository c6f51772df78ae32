cmake_minimum_required(VERSION 3.22)
# The check of cmake/layer_includes.cmake, run by ctest: each layer's folder
# as it is passes, and the same folder with one more header that includes a
# layer above it (for a program, another program) is refused.
include(${SOURCE_DIR}/cmake/layer_includes.cmake)

set(names "")
foreach(entry IN LISTS OPHRYX_LAYERS)
  string(REGEX REPLACE ":.*" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(LENGTH names count)

foreach(index RANGE 0 ${count})
  if(index EQUAL count)
    break()
  endif()
  list(GET names ${index} layer)
  list(GET OPHRYX_LAYERS ${index} entry)
  string(REGEX REPLACE "^[^:]*:" "" allowed "${entry}")
  separate_arguments(allowed)
  # The first layer after this one (around the end) that it may not include.
  set(above "")
  foreach(step RANGE 1 ${count})
    math(EXPR other "(${index} + ${step}) % ${count}")
    list(GET names ${other} candidate)
    if(NOT candidate STREQUAL layer AND NOT candidate IN_LIST allowed)
      set(above ${candidate})
      break()
    endif()
  endforeach()

  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DFOLDER=${SOURCE_DIR}/${layer}
                          -P ${SOURCE_DIR}/cmake/layer_includes.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${layer} as it is was refused: ${errors}")
  endif()

  set(copy ${WORK_DIR}/${layer})
  file(REMOVE_RECURSE ${copy})
  file(COPY ${SOURCE_DIR}/${layer}/ DESTINATION ${copy} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
  file(WRITE ${copy}/upward.h "#pragma once\n\n#include \"${above}/anything.h\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DFOLDER=${copy}
                          -P ${SOURCE_DIR}/cmake/layer_includes.cmake
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  if(status EQUAL 0 OR NOT errors MATCHES "upward.h may not include ${above}/")
    message(FATAL_ERROR "${layer} including ${above}/ was not refused: ${errors}")
  endif()
  message(STATUS "${layer}: an include of ${above}/ is refused")
endforeach()
