"""depletion-example: a copy of a bundled example to run or change.

    depletion-example [NAME] [DESTINATION]

Copies the bundled example NAME (default world; the examples: world, small,
ensemble) into DESTINATION (default: NAME in the current folder): its
Inputs/ and, for an ensemble, its Uncertainty.csv and notes. Then, for
example, `depletion DESTINATION` runs it, or `depletion-ensemble run
DESTINATION` runs the ensemble. A DESTINATION that already holds files is
left alone. Exit status: 0 copied; 2 an unknown example or a DESTINATION
that is not empty.
"""

import os
import shutil
import sys
from pathlib import Path

from .. import InputError, example


def fail(message):
    print("depletion-example: %s" % message, file=sys.stderr)
    return 2


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) > 2 or any(a.startswith("-") and a != "-" for a in argv[:1]):
        return fail("usage: depletion-example [NAME] [DESTINATION]")
    name = argv[0] if argv else "world"
    try:
        source = example(name)
    except InputError as error:
        return fail(str(error))
    dest = Path(argv[1] if len(argv) > 1 else name)
    if not os.fspath(dest) or "\0" in os.fspath(dest):
        return fail("DESTINATION must be a path")
    if dest.exists() and (not dest.is_dir() or any(dest.iterdir())):
        return fail("%s already holds files; give a new folder" % dest)
    dest.mkdir(parents=True, exist_ok=True)
    for item in sorted(source.iterdir()):
        if item.name.startswith("."):
            continue
        if item.is_dir():
            shutil.copytree(item, dest / item.name, symlinks=False)
        else:
            shutil.copyfile(item, dest / item.name)
    print("%s: a copy of the example %s (run it with `depletion %s`%s)"
          % (dest, name, dest, ", or `depletion-ensemble run %s`" % dest
             if (dest / "Uncertainty.csv").exists() else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
