# Tests of tools/ensemble (pytest, Debian's /usr/bin/python3 and its numpy,
# scipy, xarray, netCDF4 and matplotlib). They run the Python package of this
# build (build/python), so they are registered where cmake/python.cmake built
# it (not in the sanitizer build).
if(DEPLETION_TESTS AND DEPLETION_PYTHON_BUILT)
  set(ensemble_tests_dir ${CMAKE_CURRENT_LIST_DIR})
  foreach(name designs uncertainty store run slurm calibrate)
    add_test(NAME ensemble_${name}
             COMMAND /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider
                     ${ensemble_tests_dir}/test_${name}.py
             WORKING_DIRECTORY ${ensemble_tests_dir})
    set_tests_properties(ensemble_${name} PROPERTIES
      ENVIRONMENT "DEPLETION_PYTHONPATH=${DEPLETION_PYTHON_DIR};DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      # a test that cannot run here (the Slurm one, when not root) says why and
      # counts as skipped, not passed
      SKIP_REGULAR_EXPRESSION "[0-9]+ skipped"
      TIMEOUT 300
      LABELS ensemble)
  endforeach()
endif()
