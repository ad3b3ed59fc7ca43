"""depletion: the depletion simulation as a Python library."""
