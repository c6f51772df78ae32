# One Debian package of the installed files: `cmake --preset package &&
# cmake --build --preset package`. Debian wants each library linked from its
# own package, so that its security updates reach the programs: only a build
# that links MPFR, GMP and the C++ runtime as shared libraries is packaged.
# The Maintainer field names whoever publishes the package; no default could
# name a real one, so a build without it has no package target.
set(OPHRYX_MAINTAINER "" CACHE STRING "The Maintainer field of the Debian package: Name <address>")
if(OPHRYX_LINK_STATIC OR OPHRYX_FULLY_STATIC)
  message(STATUS "No package target: the programs link MPFR, GMP and the C++ runtime statically")
elseif(NOT OPHRYX_MAINTAINER)
  message(STATUS "No package target: set OPHRYX_MAINTAINER to \"Name <address>\"")
else()
  if(OPHRYX_MAINTAINER MATCHES "[.]invalid>$")
    message(STATUS "The package's Maintainer is a placeholder (${OPHRYX_MAINTAINER}): set OPHRYX_MAINTAINER before publishing it")
  endif()
  # A package of its own project is native: its changelog is changelog.gz.
  configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                     COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
                     DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
  set(CPACK_PACKAGE_CONTACT ${OPHRYX_MAINTAINER})
  set(CPACK_PACKAGE_VENDOR "The OPHRYX table suite developers")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-numpy, python3-matplotlib")  # for the examples
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "Six console programs: QUADTAB, QUADRTAB, BINTAB and BINRTAB write the\n"
         "twiddle and coefficient tables of the OPHRYX radix-4 and radix-2 real FFT\n"
         "routines; MONOSIG and DUOSIG write test signals of summed sines, cosines,\n"
         "pulses and noise. Every table is a text file of one value per line.")
  set(CPACK_STRIP_FILES ON)
  # Installed under /usr through DESTDIR, so that the manual pages name the
  # documentation folder under /usr, not under CPack's staging folder.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  include(CPack)
endif()
