# cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -DEXPECTED=<version> -P install_test.cmake
# Installs the build into a scratch prefix and runs the installed program.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
include(GNUInstallDirs)
set(program ${PREFIX}/${CMAKE_INSTALL_BINDIR}/depletion)
execute_process(COMMAND ${program} --version RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "depletion ${EXPECTED}\n")
  message(FATAL_ERROR "${program} --version: status ${status}, printed '${output}'")
endif()
file(REMOVE_RECURSE ${PREFIX})
