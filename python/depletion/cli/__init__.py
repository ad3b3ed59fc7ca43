"""The command-line tools, each a thin layer over the package: it parses its
arguments, calls the API and reports. Installed as console commands named
depletion-<tool> (depletion-plot, depletion-ensemble, depletion-hindcast);
`python -m depletion.cli.<tool>` runs the same."""
