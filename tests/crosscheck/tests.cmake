# Differential runs of the program against the independent Python reference.
find_program(DEPLETION_CROSSCHECK_PYTHON NAMES python3)
if(DEPLETION_CROSSCHECK_PYTHON)
  foreach(level 0 1 2 3 4 5)
    add_test(NAME crosscheck_level${level}
             COMMAND ${DEPLETION_CROSSCHECK_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/compare.py 1 25 ${level})
    set_tests_properties(crosscheck_level${level} PROPERTIES
      ENVIRONMENT "DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT 900 LABELS crosscheck)
  endforeach()
endif()
