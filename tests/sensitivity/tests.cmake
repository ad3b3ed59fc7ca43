# Tests of the sensitivity analysis (tools/depletion_tools/sensitivity.py and
# its use by tools/ensemble), run with pytest on Debian's own interpreter, the
# one that has numpy, scipy and pytest.
#   sensitivity_estimators  the designs and estimators on functions with known
#                           indices (pure Python, seconds)
#   sensitivity_analysis    tables, charts and index of `analyze` on hand-made
#                           ensemble results (pure Python)
#   sensitivity_world       run and analyze on the world example, through the
#                           compiled module of this build (build/python)
find_program(DEPLETION_SENSITIVITY_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)

if(DEPLETION_TESTS AND DEPLETION_SENSITIVITY_PYTHON)
  set(sensitivity_tests "sensitivity_estimators=test_sensitivity.py"
                        "sensitivity_analysis=test_analysis.py")
  # The compiled module of a sanitizer build cannot be loaded into an
  # uninstrumented interpreter: the model test runs in the other builds.
  if(NOT DEPLETION_SANITIZE)
    list(APPEND sensitivity_tests "sensitivity_world=test_world_sensitivity.py")
  endif()
  foreach(entry IN LISTS sensitivity_tests)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    add_test(NAME ${name}
             COMMAND ${DEPLETION_SENSITIVITY_PYTHON} -m pytest -q -rs -p no:cacheprovider
                     ${CMAKE_CURRENT_LIST_DIR}/${file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg;DEPLETION_PYTHONPATH=${CMAKE_BINARY_DIR}/python"
      TIMEOUT 300
      LABELS sensitivity)
  endforeach()
  if(NOT DEPLETION_SANITIZE)
    if(TARGET depletion_python)
      # This build makes the module: the test must find it, not skip.
      set_property(TEST sensitivity_world APPEND PROPERTY ENVIRONMENT "DEPLETION_REQUIRE_MODULE=1")
    else()
      # Skipped (with pytest's reason) where the module is not built.
      set_tests_properties(sensitivity_world PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED \\[")
    endif()
  endif()
elseif(DEPLETION_TESTS)
  message(STATUS "/usr/bin/python3 not found: the sensitivity tests are not registered")
endif()
