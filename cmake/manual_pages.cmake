# The manual pages, each assembled from its source man/NAME.1.in and the
# sections that pages share, man/shared/*.roff. In a source:
#   @include PIECE        the text of man/shared/PIECE.roff (which may include
#                         pieces in turn)
#   @define WORD VALUE    gives @WORD@ the rest of the line, in the page and in
#                         every piece it includes
# @PROGRAM@ is the page's name and @OPHRYX_DOCDIR@ the documentation folder;
# any other @WORD@ left undefined, or a piece that is missing, stops the
# assembly, so that no page ever shows a placeholder.
#
# Run as a script, it assembles every page (or those of -DPAGES=NAME;...)
# into -DOUTPUT_FOLDER= (the checkout's man/, unless given) naming
# -DDOCDIR= (Debian's /usr/share/doc/ophryx-tables, unless given):
#   cmake -P cmake/manual_pages.cmake       writes the checked-in pages again
#   cmake -DCOMPARE=ON -P cmake/manual_pages.cmake
#                                           fails where a checked-in page is
#                                           not what its sources give

set(OPHRYX_MAN_FOLDER "${CMAKE_CURRENT_LIST_DIR}/../man")
get_filename_component(OPHRYX_MAN_FOLDER "${OPHRYX_MAN_FOLDER}" ABSOLUTE)

# The text of page NAME, naming DOCDIR, in OUT.
function(assemble_manual_page name docdir out)
  file(READ "${OPHRYX_MAN_FOLDER}/${name}.1.in" text)
  # A leading line end, so that every directive follows one.
  set(text "\n${text}")
  while(text MATCHES "\n@include ([^\n]*)\n")
    set(piece "${OPHRYX_MAN_FOLDER}/shared/${CMAKE_MATCH_1}.roff")
    if(NOT EXISTS "${piece}")
      message(FATAL_ERROR "${name}.1.in: no piece ${piece}")
    endif()
    file(READ "${piece}" piece_text)
    string(REPLACE "\n@include ${CMAKE_MATCH_1}\n" "\n${piece_text}" text "${text}")
  endwhile()
  set(words PROGRAM OPHRYX_DOCDIR)
  set(value_PROGRAM "${name}")
  set(value_OPHRYX_DOCDIR "${docdir}")
  while(text MATCHES "\n@define ([A-Z_]+) ([^\n]*)\n")
    list(APPEND words ${CMAKE_MATCH_1})
    set(value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    string(REPLACE "\n@define ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n" "\n" text "${text}")
  endwhile()
  foreach(word IN LISTS words)
    string(REPLACE "@${word}@" "${value_${word}}" text "${text}")
  endforeach()
  foreach(left IN ITEMS "@[A-Za-z_]+@" "\n@[a-z]+ [^\n]*")
    if(text MATCHES "${left}")
      message(FATAL_ERROR "${name}.1.in: \"${CMAKE_MATCH_0}\" is left in the page")
    endif()
  endforeach()
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED PAGES)
    file(GLOB sources RELATIVE "${OPHRYX_MAN_FOLDER}" "${OPHRYX_MAN_FOLDER}/*.1.in")
    string(REPLACE ".1.in" "" PAGES "${sources}")
  endif()
  if(NOT DEFINED OUTPUT_FOLDER)
    set(OUTPUT_FOLDER "${OPHRYX_MAN_FOLDER}")
  endif()
  if(NOT DEFINED DOCDIR)
    set(DOCDIR /usr/share/doc/ophryx-tables)
  endif()
  set(stale "")
  foreach(name IN LISTS PAGES)
    assemble_manual_page(${name} "${DOCDIR}" text)
    set(page "${OUTPUT_FOLDER}/${name}.1")
    if(COMPARE)
      if(EXISTS "${page}")
        file(READ "${page}" checked_in)
      else()
        set(checked_in "")
      endif()
      if(NOT checked_in STREQUAL text)
        list(APPEND stale "${page}")
      endif()
    else()
      file(WRITE "${page}" "${text}")
    endif()
  endforeach()
  if(stale)
    list(JOIN stale "\n  " stale)
    message(FATAL_ERROR "These pages are not what their sources in man/ give:\n  ${stale}\n"
                        "`cmake -P cmake/manual_pages.cmake` writes them again.")
  endif()
endif()
