# Installs the build tree BUILD_DIR into PREFIX, runs the installed program (under EMULATOR in
# a cross build) and looks at the installed manual page. Run with cmake -P.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${errors}")
endif()

execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/bitrate --version
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REGEX MATCH "^[^\n]*" firstLine "${output}")
if(NOT status EQUAL 0 OR NOT firstLine STREQUAL "bitrate ${VERSION}" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "installed bitrate --version: status ${status}, output '${output}', "
    "errors '${errors}'")
endif()

set(page ${PREFIX}/share/man/man1/bitrate.1.gz)
if(NOT EXISTS ${page})
  message(FATAL_ERROR "no manual page at ${page}")
endif()
file(READ ${page} magic LIMIT 2 HEX)
if(NOT magic STREQUAL "1f8b")
  message(FATAL_ERROR "${page} is not gzip data (it starts with ${magic})")
endif()
execute_process(COMMAND gzip -dc ${page} RESULT_VARIABLE status OUTPUT_VARIABLE text)
if(NOT status EQUAL 0 OR NOT text MATCHES "\\.TH BITRATE 1 ")
  message(FATAL_ERROR "${page} does not unpack to the manual page (status ${status})")
endif()
# The footer names the version the program reports.
if(NOT text MATCHES "(^|\n)\\.TH BITRATE 1 [0-9-]+ \"bitrate ${VERSION}\" ")
  message(FATAL_ERROR "the footer of ${page} does not name version ${VERSION}")
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
if(NOT installed STREQUAL
    "bin/bitrate;share/bash-completion/completions/bitrate;share/doc/bitrate/changelog.gz;\
share/doc/bitrate/copyright;share/man/man1/bitrate.1.gz")
  message(FATAL_ERROR "installed files: ${installed}")
endif()
