# Run at install time (`cmake --install`, and by CPack): each manual page is
# assembled again, as the build does, naming in its SEE ALSO the
# documentation folder under the prefix being installed to (which
# `cmake --install --prefix` may change after the configuration), and
# installed as Debian installs them, compressed with gzip -9n (no name, no
# time stamp, so the same page always gives the same bytes).
#
# install_manual_pages(GZIP WORK_FOLDER MANDIR DOCDIR NAME...): MANDIR and
# DOCDIR as GNUInstallDirs gives them, relative to the prefix or absolute.
include("${CMAKE_CURRENT_LIST_DIR}/manual_pages.cmake")

function(install_manual_pages gzip work mandir docdir)
  foreach(folder IN ITEMS mandir docdir)
    if(NOT IS_ABSOLUTE "${${folder}}")
      set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${work}")
  set(compressed "")
  foreach(name IN LISTS ARGN)
    assemble_manual_page(${name} "${docdir}" text)
    file(WRITE "${work}/${name}.1" "${text}")
    execute_process(COMMAND "${gzip}" -9nf "${work}/${name}.1" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND compressed "${work}/${name}.1.gz")
  endforeach()
  file(INSTALL ${compressed} DESTINATION "${mandir}/man1" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
