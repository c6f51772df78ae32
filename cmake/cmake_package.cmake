# The CMake package (see ophryx-tables-config.cmake): installed in
# lib/cmake/ophryx-tables, not in the multiarch library folder, since it
# holds programs, not libraries, and serves a build for any target; and
# exported into the build folder with the same files.
include(CMakePackageConfigHelpers)
set(OPHRYX_PACKAGE_FOLDER lib/cmake/${PROJECT_NAME})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${PROJECT_NAME}-config-version.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
foreach(file IN ITEMS ${PROJECT_NAME}-config.cmake ophryx_add_tables.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${file} ${PROJECT_BINARY_DIR}/${file} COPYONLY)
endforeach()
install(EXPORT ${PROJECT_NAME}-targets NAMESPACE ${PROJECT_NAME}:: DESTINATION ${OPHRYX_PACKAGE_FOLDER})
export(EXPORT ${PROJECT_NAME}-targets NAMESPACE ${PROJECT_NAME}:: FILE ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-targets.cmake)
install(FILES ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-config.cmake ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-config-version.cmake
              ${PROJECT_BINARY_DIR}/ophryx_add_tables.cmake
        DESTINATION ${OPHRYX_PACKAGE_FOLDER})
