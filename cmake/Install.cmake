# What `cmake --install` lays down. Nothing installed names the prefix, so the tree can be moved.

include(CMakePackageConfigHelpers)

install(TARGETS Kiv HwDevices HwMorlex EXPORT HwMorlexTargets)
# The headers that a host includes. Those they include in turn are installed with them.
set(HWMORLEX_PUBLIC_HEADERS morlex/Morlex.h kiv/log/Link.h kiv/reflection/Reflection.h)
install(CODE "
  set(ROOTS \"${HWMORLEX_PUBLIC_HEADERS}\")
  set(SEARCH \"${PROJECT_SOURCE_DIR}/src;${HWMORLEX_GENERATED_DIR}\")
  set(DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallHeaders.cmake\")
")

# What a peer in another language needs: the attribute ids, and how they travel.
install(FILES schema/morlex.toml docs/wire-format.md DESTINATION "${CMAKE_INSTALL_DATADIR}/hwmorlex")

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
