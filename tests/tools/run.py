"""Runs the unittest tests named on the command line (modules or module.Class of this
folder) for CTest. Exit status: 0 passed, 1 failed, 77 (CTest's skip code here) when
every selected test was skipped, e.g. for want of matplotlib, GNU parallel or the
depletion program; the reasons are printed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main(names):
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    for test, reason in result.skipped:
        print(f"skipped {test.id()}: {reason}")
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
