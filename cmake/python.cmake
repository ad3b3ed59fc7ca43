# The Python package depletion: its compiled module depletion._core from
# python/bindings.cpp. `pip install .` builds it through scikit-build-core
# (pyproject.toml), which sets SKBUILD: the module, the program, the bundled
# examples and the records then go into the wheel beside python/depletion/.
# A plain CMake build leaves the module out unless -DDEPLETION_PYTHON=ON; the
# program and its tests need no Python.
#
# Not in the sanitizer build: a module built with AddressSanitizer only loads
# into an interpreter started with libasan preloaded, and the library code it
# runs is the same code the sanitized C++ tests already exercise.

option(DEPLETION_PYTHON "Build the Python module depletion._core (pybind11)" OFF)

if(DEPLETION_PYTHON AND NOT DEPLETION_SANITIZE)
  find_package(Python COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
  message(STATUS "Python module depletion._core: built for ${Python_EXECUTABLE}")

  # The libraries go into a shared module: position-independent code, and
  # calls within a library may still be inlined (nothing interposes them).
  # Their symbols stay inside the module (the module exports only its init
  # function), so calls between the libraries are direct, not through the
  # procedure linkage table.
  # Link-time optimisation lets the calls between the model's files be
  # inlined too (about 3% of a sample's instructions). It changes no
  # arithmetic: the floating-point flags go with every function, and inlining
  # keeps the operations and their order.
  include(CheckIPOSupported)
  check_ipo_supported(RESULT depletion_has_ipo OUTPUT depletion_ipo_message LANGUAGES CXX)
  foreach(lib fields mines simulation driver)
    set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${lib} PRIVATE -fno-semantic-interposition)
    if(depletion_has_ipo)
      set_target_properties(${lib} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
  endforeach()

  pybind11_add_module(depletion_python MODULE NO_EXTRAS ${CMAKE_CURRENT_SOURCE_DIR}/python/bindings.cpp)
  if(depletion_has_ipo)
    set_target_properties(depletion_python PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
  target_link_libraries(depletion_python PRIVATE driver)
  # depletion.__version__: the version pip's metadata reads from project()
  # too, without importlib.metadata's import (a sixtieth of every start).
  target_compile_definitions(depletion_python PRIVATE DEPLETION_PACKAGE_VERSION="${PROJECT_VERSION}")
  set_target_properties(depletion_python PROPERTIES OUTPUT_NAME _core)

  if(SKBUILD)
    install(TARGETS depletion_python LIBRARY DESTINATION depletion)
    # The bundled examples (inputs and notes, never a run's outputs) and the
    # records and resource tables, found through depletion.example() and
    # depletion.data_path().
    # An example whose Inputs is a link to another's (the ensemble shares the
    # world's) gets a copy of the files: a wheel holds no links.
    file(GLOB depletion_examples LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/examples/*)
    set(linked_inputs)
    foreach(example IN LISTS depletion_examples)
      if(IS_SYMLINK ${example}/Inputs)
        get_filename_component(name ${example} NAME)
        file(REAL_PATH ${example}/Inputs linked)
        list(APPEND linked_inputs REGEX "/examples/${name}/Inputs$" EXCLUDE)
        install(DIRECTORY ${linked}/ DESTINATION depletion/examples/${name}/Inputs)
      endif()
    endforeach()
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/ DESTINATION depletion/examples
            PATTERN Outputs EXCLUDE PATTERN Results EXCLUDE ${linked_inputs})
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/data/ DESTINATION depletion/data)
  endif()
endif()

# The Python tests run with DEPLETION_TEST_PYTHON, an interpreter that has the
# package installed (tools/test makes one: the project's .venv), so they test the
# package as a user installs it, not the source tree.
set(DEPLETION_TEST_PYTHON "" CACHE FILEPATH "Python with the depletion package installed, for its tests")
if(DEPLETION_TESTS AND NOT DEPLETION_TEST_PYTHON STREQUAL "")
  set(DEPLETION_PYTHON_TESTS ON)
  # depletion_python_test(NAME PATH... [TIMEOUT s] [LABEL l]): pytest on files,
  # folders or file::Class selections of tests/, run from a scratch folder
  # outside the checkout.
  function(depletion_python_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;LABEL" "")
    list(TRANSFORM arg_UNPARSED_ARGUMENTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/)
    if(NOT arg_TIMEOUT)
      set(arg_TIMEOUT 300)
    endif()
    if(NOT arg_LABEL)
      set(arg_LABEL python)
    endif()
    set(scratch ${CMAKE_BINARY_DIR}/python-tests/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name}
             COMMAND ${DEPLETION_TEST_PYTHON} -m pytest -q -rs -p no:cacheprovider
                     --rootdir ${CMAKE_CURRENT_SOURCE_DIR}/tests ${arg_UNPARSED_ARGUMENTS}
             WORKING_DIRECTORY ${scratch})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      # a test that cannot run here (the Slurm one, when not root) says why and
      # counts as skipped, not passed
      SKIP_REGULAR_EXPRESSION "[0-9]+ skipped"
      TIMEOUT ${arg_TIMEOUT}
      LABELS ${arg_LABEL})
  endfunction()
else()
  set(DEPLETION_PYTHON_TESTS OFF)
  if(DEPLETION_TESTS)
    message(STATUS "Python tests: not registered (set DEPLETION_TEST_PYTHON to an interpreter with the package installed)")
  endif()
endif()
