# Tests of tools/plot.py and tools/sweep, run with Python's unittest through
# tests/tools/run.py, which exits 77 (a skip here) when every selected test was
# skipped for want of matplotlib, GNU parallel or the program.
#
# Debian's python3-matplotlib belongs to Debian's own interpreter, so that one is
# preferred to whatever python3 comes first on PATH.
find_program(DEPLETION_TOOLS_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(DEPLETION_TOOLS_PYTHON NAMES python3)

if(DEPLETION_TOOLS_PYTHON)
  set(tools_tests_dir ${CMAKE_CURRENT_LIST_DIR})
  # name: the unittest selection it runs
  set(tools_tests
      "tools_shared=test_shared.CellNumbers test_shared.RunFolder"
      "tools_plot_data=test_plot.PlotData test_plot.PlotErrors"
      "tools_plot_charts=test_plot.PlotCharts"
      "tools_sweep=test_sweep.Prepare test_sweep.Collect test_sweep.RunOne"
      "tools_sweep_parallel=test_sweep.ParallelSweep")
  foreach(entry IN LISTS tools_tests)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 selection)
    separate_arguments(selection)
    add_test(NAME ${name}
             COMMAND ${DEPLETION_TOOLS_PYTHON} ${tools_tests_dir}/run.py ${selection}
             WORKING_DIRECTORY ${tools_tests_dir})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "DEPLETION_BINARY=$<TARGET_FILE:depletion>;PYTHONDONTWRITEBYTECODE=1;MPLBACKEND=Agg"
      SKIP_RETURN_CODE 77
      TIMEOUT 600
      LABELS tools)
  endforeach()
else()
  message(STATUS "python3 not found: the tests of tools/ are not registered")
endif()
