if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.22)
endif()

# The layers of the product, each a folder, from the bottom up. A file may
# include its own folder's headers and those of the folders named after its
# own in this list; anything else (a layer above, a program from a pass, one
# program from another) stops the configuration. A pass writes tables and
# shows its progress, and knows nothing of the questions or of the run that
# walks the programs' steps: it stands right above the tables.
set(OPHRYX_LAYERS
  "common/arithmetic:"
  "common/value_text:common/arithmetic"
  "common/platform:"
  "common/console:common/platform common/value_text common/arithmetic"
  "common/tables:common/console common/platform common/value_text common/arithmetic"
  "common/passes:common/tables common/console common/platform common/value_text common/arithmetic"
  "common/dialogue:common/passes common/tables common/console common/platform common/value_text common/arithmetic"
  "common/run:common/dialogue common/passes common/tables common/console common/platform common/value_text common/arithmetic"
)
foreach(program_folder radix2 radix4 testsignal)
  list(APPEND OPHRYX_LAYERS
       "${program_folder}:common/run common/dialogue common/passes common/tables common/console common/platform common/value_text common/arithmetic")
endforeach()

# Fails with the file and its include when a file of `folder` (the layer
# `layer`, e.g. common/tables) includes a header of a folder it may not.
function(ophryx_check_layer_includes layer folder)
  set(allowed "")
  set(known FALSE)
  foreach(entry IN LISTS OPHRYX_LAYERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    if(name STREQUAL layer)
      string(REPLACE "${name}:" "" allowed "${entry}")
      separate_arguments(allowed)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "${layer} is not among the layers of cmake/layer_includes.cmake")
  endif()
  file(GLOB files ${folder}/*.cpp ${folder}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[^\"]+/[^\"/]+\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^#include \"(.+)/[^/]+\".*" "\\1" included_folder "${include}")
      if(NOT included_folder STREQUAL layer AND NOT included_folder IN_LIST allowed)
        message(FATAL_ERROR "${file} may not include ${included_folder}/, which is not below ${layer}: ${include}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Run as a script (cmake -DLAYER=... -DFOLDER=... -P), for the test that
# shows the check refusing an upward include.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED LAYER)
  ophryx_check_layer_includes(${LAYER} ${FOLDER})
endif()

# The check of the folder whose CMakeLists.txt calls it.
macro(ophryx_check_this_layer)
  file(RELATIVE_PATH this_layer ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  ophryx_check_layer_includes(${this_layer} ${CMAKE_CURRENT_SOURCE_DIR})
endmacro()
