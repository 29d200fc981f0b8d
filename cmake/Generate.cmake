# Runs tools/generate.py. Sets HWMORLEX_GENERATED to the files that it writes, and adds the target
# `generate`, which brings them up to date.

function(hwmorlex_can_generate result python)
  execute_process(COMMAND "${python}" -c "import jinja2, tomllib"
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The first python3 on the path is often a private one that lacks the system's packages.
find_program(HWMORLEX_PYTHON NAMES python3 python VALIDATOR hwmorlex_can_generate
             DOC "A Python that can import Jinja2")
if(NOT HWMORLEX_PYTHON)
  message(FATAL_ERROR "The build needs Python 3.11 or later with Jinja2, and found none. "
                      "On Debian: apt-get install python3-jinja2")
endif()

# Generated code is formatted as the hand-written code is, so that it reads the same.
find_program(HWMORLEX_CLANG_FORMAT NAMES clang-format clang-format-14
             DOC "The clang-format that formats generated code")
if(NOT HWMORLEX_CLANG_FORMAT)
  message(WARNING "No clang-format was found, so generated code is left unformatted. "
                  "On Debian: apt-get install clang-format")
endif()

set(HWMORLEX_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")

block(PROPAGATE HWMORLEX_GENERATED)
  set(schema "${PROJECT_SOURCE_DIR}/schema/morlex.toml")
  set(tools "${PROJECT_SOURCE_DIR}/tools/generate.py" "${PROJECT_SOURCE_DIR}/tools/schema.py")
  set(generate "${HWMORLEX_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/generate.py" "${schema}"
               "${PROJECT_SOURCE_DIR}/src" "${HWMORLEX_GENERATED_DIR}")
  set(format)
  if(HWMORLEX_CLANG_FORMAT)
    set(format "--clang-format=${HWMORLEX_CLANG_FORMAT}")
  endif()
  file(GLOB_RECURSE templates CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.jinja")

  # Which files there are depends on the schema's types.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${schema}" ${tools})
  execute_process(COMMAND ${generate} --list OUTPUT_VARIABLE listing
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" HWMORLEX_GENERATED "${listing}")

  set(stamp "${PROJECT_BINARY_DIR}/generated.stamp")
  add_custom_command(OUTPUT "${stamp}" BYPRODUCTS ${HWMORLEX_GENERATED}
                     COMMAND ${generate} ${format}
                     COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
                     DEPENDS "${schema}" ${tools} ${templates} "${PROJECT_SOURCE_DIR}/.clang-format"
                     COMMENT "Generating the model from its schema" VERBATIM)
  add_custom_target(generate DEPENDS "${stamp}")
endblock()
