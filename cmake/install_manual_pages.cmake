# Run at install time (`cmake --install`, and by CPack): each manual page is
# installed as Debian installs them, compressed with gzip -9n (no name, no
# time stamp, so the same page always gives the same bytes), and its SEE ALSO
# names the documentation folder under the prefix being installed to, which
# `cmake --install --prefix` may change after the configuration.
#
# install_manual_pages(GZIP WORK_FOLDER MANDIR DOCDIR PAGE...): MANDIR and
# DOCDIR as GNUInstallDirs gives them, relative to the prefix or absolute.
function(install_manual_pages gzip work mandir docdir)
  foreach(folder IN ITEMS mandir docdir)
    if(NOT IS_ABSOLUTE "${${folder}}")
      set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${work}")
  set(compressed "")
  foreach(page IN LISTS ARGN)
    get_filename_component(name "${page}" NAME)
    file(READ "${page}" text)
    string(REPLACE "@OPHRYX_DOCDIR@" "${docdir}" text "${text}")
    file(WRITE "${work}/${name}" "${text}")
    execute_process(COMMAND "${gzip}" -9nf "${work}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND compressed "${work}/${name}.gz")
  endforeach()
  file(INSTALL ${compressed} DESTINATION "${mandir}/man1" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
