# The tests of the Python package, its command-line tools and the shell
# recipes: pytest with DEPLETION_TEST_PYTHON, the interpreter that has the
# package installed (cmake/python.cmake). Each runs from a scratch folder of
# the build, outside the checkout; DEPLETION_BINARY names this build's program.

# The package: golden runs in memory, edits, batches, the docs' code.
foreach(suite golden edits batch docs notebook)
  depletion_python_test(python_${suite} python/test_${suite}.py)
endforeach()

# Ensembles: designs, factors, the store, runs, Slurm (a real one-node
# cluster; skipped with its reason where it cannot start) and calibration.
foreach(name designs uncertainty store run slurm calibrate)
  depletion_python_test(ensemble_${name} ensemble/test_${name}.py LABEL ensemble)
endforeach()
# Dask's distributed scheduler on a LocalCluster of worker processes.
depletion_python_test(ensemble_distributed ensemble/test_distributed.py LABEL ensemble)
# 20,000 samples on a real Slurm cluster of three nodes, each slurmd in a
# network namespace of its own, one node killed halfway (tests/slurm/nodes).
depletion_python_test(ensemble_slurm_nodes ensemble/test_slurm_nodes.py TIMEOUT 1200 LABEL ensemble)

# Sensitivity: the estimators on functions with known indices, the tables and
# charts of `analyze` on hand-made results, and the world example.
depletion_python_test(sensitivity_estimators sensitivity/test_sensitivity.py LABEL sensitivity)
depletion_python_test(sensitivity_analysis sensitivity/test_analysis.py LABEL sensitivity)
depletion_python_test(sensitivity_world sensitivity/test_world_sensitivity.py LABEL sensitivity)
# Sobol indices against SALib's own analysis of the same samples.
depletion_python_test(sensitivity_salib sensitivity/test_salib.py LABEL sensitivity)

# Hindcasts against the records.
depletion_python_test(history_hindcast history TIMEOUT 600 LABEL tools)

# The run charts and the scenario sweep (GNU parallel).
depletion_python_test(tools_shared tools/test_shared.py::CellNumbers tools/test_shared.py::RunFolder LABEL tools)
depletion_python_test(tools_plot_data tools/test_plot.py::PlotData tools/test_plot.py::PlotErrors LABEL tools)
depletion_python_test(tools_plot_charts tools/test_plot.py::PlotCharts TIMEOUT 600 LABEL tools)
depletion_python_test(tools_sweep tools/test_sweep.py::Prepare tools/test_sweep.py::Collect tools/test_sweep.py::RunOne TIMEOUT 600 LABEL tools)
depletion_python_test(tools_sweep_parallel tools/test_sweep.py::ParallelSweep TIMEOUT 600 LABEL tools)

# Scenario discovery and robustness on plain data (PRIM, trees, regret,
# conditions), then on ensembles run with policies (the store, the Python and
# command-line paths, bad input) and the docs' world example.
depletion_python_test(discovery discovery/test_prim.py discovery/test_trees.py
  discovery/test_robustness.py discovery/test_charts.py discovery/test_inputs.py
  discovery/test_conditions.py LABEL discovery)
depletion_python_test(discovery_experiment discovery/test_experiment.py TIMEOUT 600 LABEL discovery)
depletion_python_test(discovery_world discovery/test_world_discovery.py TIMEOUT 600 LABEL discovery)

# The results in the modeller's tools, against the real packages: pyam (IAMC
# tables), xarray and the IOOS CF checker (ensemble.nc), SALib (Sobol
# indices on the same Saltelli samples), the EMA workbench (perform_experiments
# against an ensemble), and the docs' section on them.
foreach(name iamc cf salib ema docs)
  depletion_python_test(interop_${name} interop/test_${name}.py LABEL interop)
endforeach()

# Reliability of the API and the tools on hostile input (names, paths,
# threads, closed pipes, commands in folder names, --help): tables of cases.
depletion_python_test(reliability_api reliability/test_api.py LABEL tools)
depletion_python_test(reliability_tools reliability/test_tools.py TIMEOUT 600 LABEL tools)
# The ensemble store's rules, and runs and merges killed at random points.
depletion_python_test(reliability_store reliability/test_store.py TIMEOUT 600 LABEL ensemble)
