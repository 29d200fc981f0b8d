# What `cmake --install` lays down. Nothing installed names the prefix, so the tree can be moved.

include(CMakePackageConfigHelpers)

install(TARGETS Kiv HwDevices HwMorlex EXPORT HwMorlexTargets)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/" "${HWMORLEX_GENERATED_DIR}/" TYPE INCLUDE
        FILES_MATCHING PATTERN "*.h")

block()
  set(package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/HwMorlex")
  set(version_file "${PROJECT_BINARY_DIR}/HwMorlexConfigVersion.cmake")
  write_basic_package_version_file("${version_file}" COMPATIBILITY SameMajorVersion)
  install(EXPORT HwMorlexTargets NAMESPACE HwMorlex:: DESTINATION "${package_dir}")
  install(FILES cmake/HwMorlexConfig.cmake "${version_file}" DESTINATION "${package_dir}")

  file(RELATIVE_PATH includedir_from_libdir
       "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
  configure_file(cmake/hwmorlex.pc.in hwmorlex.pc @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/hwmorlex.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endblock()
