# ophryx_add_tables(NAME PROGRAM P [FORMAT F] [OUTPUT_DIRECTORY D]
#                   [OPTIONS ...] REPLIES ...)
#
# Makes the tables that program P (BINTAB, MONOSIG, ...) writes for the
# replies, given as its arguments after --format=F and the OPTIONS, in the
# folder D (by default the current binary folder), and makes NAME an
# INTERFACE target that puts D on the include path of whatever links it and
# has the tables made first. Which replies are file names is the program's
# own knowledge: it tells them (--list-files) when this runs, and the
# build's outputs are those files. The tables are made again when the
# program changes, or when a reply or an option does: the command line is
# kept in a stamp file that changes only then, which the tables depend on,
# so that every generator sees a changed command (Ninja and CMake's
# Makefiles would by themselves; others need not).
function(ophryx_add_tables name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;FORMAT;OUTPUT_DIRECTORY" "OPTIONS;REPLIES")
  set(context "ophryx_add_tables(${name})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${context}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PROGRAM OR NOT TARGET ophryx-tables::${arg_PROGRAM})
    message(FATAL_ERROR "${context}: PROGRAM \"${arg_PROGRAM}\" is not one of the programs of ophryx-tables")
  endif()
  if(NOT arg_REPLIES)
    message(FATAL_ERROR "${context}: no REPLIES")
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR})
  if(DEFINED arg_OUTPUT_DIRECTORY)
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIRECTORY BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE
               OUTPUT_VARIABLE folder)
  endif()
  set(arguments "")
  if(DEFINED arg_FORMAT)
    list(APPEND arguments --format=${arg_FORMAT})
  endif()
  list(APPEND arguments ${arg_OPTIONS} -- ${arg_REPLIES})

  _ophryx_tables_location(ophryx-tables::${arg_PROGRAM} program)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "${context}: ${program} does not exist: build ophryx-tables first")
  endif()
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${program} --list-files ${arguments} WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE status OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(STRIP "${errors}" errors)
    message(FATAL_ERROR "${context}: ${arg_PROGRAM} refuses the replies (status ${status}): ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" names "${listed}")  # one name to a line, none empty
  set(tables "")
  foreach(table IN LISTS names)
    cmake_path(ABSOLUTE_PATH table BASE_DIRECTORY ${folder} NORMALIZE)
    list(APPEND tables ${table})
    cmake_path(GET table PARENT_PATH table_folder)  # a name may hold folders, which the program does not make
    file(MAKE_DIRECTORY ${table_folder})
  endforeach()

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/ophryx-tables/${name}.command)
  string(REPLACE ";" "\n" command "${program};${folder};${arguments}")
  set(kept "")
  if(EXISTS ${stamp})
    file(READ ${stamp} kept)
  endif()
  if(NOT kept STREQUAL "${command}\n")
    file(WRITE ${stamp} "${command}\n")
  endif()

  add_custom_command(OUTPUT ${tables}
                     COMMAND ophryx-tables::${arg_PROGRAM} ${arguments}
                     DEPENDS ophryx-tables::${arg_PROGRAM} ${stamp}
                     WORKING_DIRECTORY ${folder}
                     COMMENT "${arg_PROGRAM}: the tables of ${name}"
                     VERBATIM)
  add_custom_target(${name}-tables DEPENDS ${tables})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${folder})
  add_dependencies(${name} ${name}-tables)
endfunction()

# The file of an imported program, for a run at configure time: of the
# configuration that the build uses where it has one, else of the first.
function(_ophryx_tables_location target out)
  get_target_property(location ${target} IMPORTED_LOCATION)
  get_target_property(configurations ${target} IMPORTED_CONFIGURATIONS)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" wanted)
  if(configurations AND NOT wanted IN_LIST configurations)
    list(GET configurations 0 wanted)
  endif()
  if(configurations)
    get_target_property(location ${target} IMPORTED_LOCATION_${wanted})
  endif()
  set(${out} ${location} PARENT_SCOPE)
endfunction()
