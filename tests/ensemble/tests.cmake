# Tests of tools/ensemble (pytest, Debian's /usr/bin/python3 and its numpy,
# scipy, xarray, netCDF4 and matplotlib). They run the Python package of this
# build (build/python), so they are registered in the ordinary build only: the
# package of a sanitizer build would need the sanitizer runtime preloaded
# into Python.
if(NOT DEPLETION_SANITIZE AND EXISTS /usr/bin/python3)
  set(ensemble_tests_dir ${CMAKE_CURRENT_LIST_DIR})
  foreach(name designs uncertainty run slurm)
    add_test(NAME ensemble_${name}
             COMMAND /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider
                     ${ensemble_tests_dir}/test_${name}.py
             WORKING_DIRECTORY ${ensemble_tests_dir})
    set_tests_properties(ensemble_${name} PROPERTIES
      ENVIRONMENT "DEPLETION_PYTHONPATH=${CMAKE_BINARY_DIR}/python;DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      # a test that cannot run here (the Slurm one, when not root) says why and
      # counts as skipped, not passed
      SKIP_REGULAR_EXPRESSION "[0-9]+ skipped"
      TIMEOUT 300
      LABELS ensemble)
  endforeach()
endif()
