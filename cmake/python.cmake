# The Python package `depletion`: the compiled module depletion._core from
# python/bindings.cpp and the package's own .py files, together in
# build/python/depletion/, so that
#   PYTHONPATH=build/python /usr/bin/python3 -c "import depletion"
# works after the plain build. It is built whenever Debian's pybind11-dev and
# python3-dev are present, always for Debian's /usr/bin/python3 (the one with
# Debian's numpy and pandas) even when another python3 comes first on PATH.
#
# Not in the sanitizer build: a module built with AddressSanitizer only loads
# into an interpreter started with libasan preloaded, and the library code it
# runs is the same code the sanitized C++ tests already exercise.

option(DEPLETION_PYTHON "Build the Python module when pybind11 and the Python headers exist" ON)
# tools/test sets this, so that CI fails instead of leaving the package out.
option(DEPLETION_REQUIRE_PYTHON "Fail when the Python module cannot be built" OFF)

if(DEPLETION_PYTHON AND NOT DEPLETION_SANITIZE)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
endif()

if(DEPLETION_PYTHON AND NOT DEPLETION_SANITIZE AND Python3_FOUND AND pybind11_FOUND)
  message(STATUS "Python module depletion._core: built for ${Python3_EXECUTABLE}")
  set(DEPLETION_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)

  # The libraries go into a shared module: position-independent code, and
  # calls within a library may still be inlined (nothing interposes them).
  foreach(lib fields mines simulation driver)
    set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${lib} PRIVATE -fno-semantic-interposition)
  endforeach()

  pybind11_add_module(depletion_python MODULE NO_EXTRAS ${CMAKE_CURRENT_SOURCE_DIR}/python/bindings.cpp)
  target_link_libraries(depletion_python PRIVATE driver)
  set_target_properties(depletion_python PROPERTIES
    OUTPUT_NAME _core
    LIBRARY_OUTPUT_DIRECTORY ${DEPLETION_PYTHON_DIR}/depletion)

  # The package's modules, linked at configure time (a new one is picked up
  # when the build next reconfigures).
  file(GLOB depletion_python_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/python/depletion/*.py)
  file(MAKE_DIRECTORY ${DEPLETION_PYTHON_DIR}/depletion)
  foreach(source IN LISTS depletion_python_sources)
    get_filename_component(name ${source} NAME)
    file(CREATE_LINK ${source} ${DEPLETION_PYTHON_DIR}/depletion/${name} SYMBOLIC)
  endforeach()
  set(DEPLETION_PYTHON_BUILT ON)
else()
  set(DEPLETION_PYTHON_BUILT OFF)
  if(DEPLETION_REQUIRE_PYTHON AND NOT DEPLETION_SANITIZE)
    message(FATAL_ERROR "Python module depletion._core: needs pybind11-dev and python3-dev")
  elseif(DEPLETION_PYTHON AND NOT DEPLETION_SANITIZE)
    message(STATUS "Python module depletion._core: not built (needs pybind11-dev and python3-dev)")
  endif()
endif()

# The tests of the package: pytest with the same interpreter, on this
# build's package and program. Without pytest they fail rather than skip.
if(DEPLETION_TESTS AND DEPLETION_PYTHON_BUILT)
  foreach(suite golden edits batch docs)
    add_test(NAME python_${suite}
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider
                     ${CMAKE_CURRENT_SOURCE_DIR}/tests/python/test_${suite}.py
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/python)
    set_tests_properties(python_${suite} PROPERTIES
      ENVIRONMENT "PYTHONPATH=${DEPLETION_PYTHON_DIR};DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      TIMEOUT 300
      LABELS python)
  endforeach()
endif()
