# Tests of the sensitivity analysis (tools/depletion_tools/sensitivity.py and
# its use by tools/ensemble), run with pytest on Debian's own interpreter, the
# one that has numpy, scipy and pytest.
find_program(DEPLETION_SENSITIVITY_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)

if(DEPLETION_SENSITIVITY_PYTHON)
  # name: the test file it runs
  set(sensitivity_tests
      "sensitivity_estimators=test_sensitivity.py")
  foreach(entry IN LISTS sensitivity_tests)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    add_test(NAME ${name}
             COMMAND ${DEPLETION_SENSITIVITY_PYTHON} -m pytest -q -rs -p no:cacheprovider
                     ${CMAKE_CURRENT_LIST_DIR}/${file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      TIMEOUT 300
      LABELS sensitivity)
  endforeach()
else()
  message(STATUS "/usr/bin/python3 not found: the sensitivity tests are not registered")
endif()
