# hwmorlex_library(<name> <sources>...): one of the project's shared libraries.
function(hwmorlex_library name)
  add_library(${name} SHARED ${ARGN})
  add_library(HwMorlex::${name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib"
    INSTALL_RPATH "$ORIGIN"
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_include_directories(${name} PUBLIC
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  # Calls within a library are direct, and those between libraries take one jump. A library is
  # never unloaded, because the framework keeps pointers to its type objects and tables for the life
  # of the process.
  target_compile_options(${name} PRIVATE -fno-semantic-interposition -fno-plt
                                         -ffunction-sections -fdata-sections)
  target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions LINKER:--gc-sections
                                      LINKER:-z,nodelete)
endfunction()
