# The installed package beside the header: a CMake config file
# (find_package(pictrain)) and a pkg-config file, both relocatable.
include(CMakePackageConfigHelpers)
set(PICTRAIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pictrain)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pictrain-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/pictrain-config.cmake
  INSTALL_DESTINATION ${PICTRAIN_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/pictrain-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/pictrain-config.cmake ${PROJECT_BINARY_DIR}/package/pictrain-config-version.cmake
  DESTINATION ${PICTRAIN_CMAKE_DIR})

file(RELATIVE_PATH PICTRAIN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pictrain.pc.in ${PROJECT_BINARY_DIR}/package/pictrain.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/pictrain.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
