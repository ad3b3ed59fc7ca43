# Tests of depletion.hindcast and tools/hindcast, depletion.priors and
# depletion.calibration with tools/calibrate (pytest, Debian's interpreter,
# which has pandas, numpy and matplotlib; the calibration tests need the `cma`
# package and the built `depletion` package of build/python, and skip without
# them); the end-to-end case runs the program named by DEPLETION_BINARY on the
# world example.
if(EXISTS /usr/bin/python3)
  add_test(NAME history_hindcast
           COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(history_hindcast PROPERTIES
    ENVIRONMENT "DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
    TIMEOUT 600 LABELS tools)
else()
  message(STATUS "/usr/bin/python3 not found: the tests of tools/hindcast are not registered")
endif()
