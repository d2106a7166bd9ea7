# Installation: library, header, pkg-config file and CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS ty12 tyimage tyfont EXPORT ty12Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tylib.h ${PROJECT_SOURCE_DIR}/include/tyimage.h
  ${PROJECT_SOURCE_DIR}/include/tyfont.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ty12Targets NAMESPACE ty12::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ty12)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ty12Config.cmake.in
  ${PROJECT_BINARY_DIR}/ty12Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ty12)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ty12ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ty12Config.cmake
  ${PROJECT_BINARY_DIR}/ty12ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ty12)

configure_file(${PROJECT_SOURCE_DIR}/cmake/ty12.pc.in
  ${PROJECT_BINARY_DIR}/ty12.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ty12.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/tyimage.pc.in
  ${PROJECT_BINARY_DIR}/tyimage.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tyimage.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_file(${PROJECT_SOURCE_DIR}/cmake/tyfont.pc.in
  ${PROJECT_BINARY_DIR}/tyfont.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tyfont.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
