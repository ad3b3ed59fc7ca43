"""Numbers in input cells, read the way the depletion program reads them.

The program reads a numeric cell with the C library's strtod in the C locale
(it never sets a locale) and takes whatever number the longest prefix makes:
"1_000" is 1, "12abc" is 12, an Arabic-Indic "٣" or an empty cell is 0,
"0x1A" is 26, "nan" and "inf" are NaN and infinity. Python's float() follows
other rules (it takes "1_000", Unicode digits and Unicode spaces, and refuses
"0x1A"), so a tool that writes a value into an input file checks it here: a cell
is a number when strtod, in the C locale, reads all of it.
"""

import ctypes
import ctypes.util
import functools
import sys

# Blanks that strtod skips before a number and that the tools strip around a cell:
# isspace() of the C locale.
C_SPACES = " \t\n\v\f\r"

# glibc's LC_CTYPE_MASK | LC_NUMERIC_MASK: the categories strtod depends on.
_GLIBC_CTYPE_NUMERIC_MASK = (1 << 0) | (1 << 1)


@functools.lru_cache(maxsize=None)
def _c_reader():
    """A function bytes -> (value, bytes consumed) calling the C library's strtod in the
    C locale: strtod_l with a C locale object where the library has it (glibc), else
    strtod, which is in the C locale as long as nothing in this process calls
    setlocale(LC_NUMERIC) (Python itself never does)."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or None)
    end = ctypes.c_char_p()
    locale = None
    if sys.platform.startswith("linux") and hasattr(libc, "strtod_l"):
        libc.newlocale.restype = ctypes.c_void_p
        libc.newlocale.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p]
        locale = libc.newlocale(_GLIBC_CTYPE_NUMERIC_MASK, b"C", None)
    if locale:
        strtod_l = libc.strtod_l
        strtod_l.restype = ctypes.c_double
        strtod_l.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_void_p]

        def call(buffer):
            return strtod_l(buffer, ctypes.byref(end), locale)
    else:
        strtod = libc.strtod
        strtod.restype = ctypes.c_double
        strtod.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]

        def call(buffer):
            return strtod(buffer, ctypes.byref(end))

    def read(data):
        buffer = ctypes.create_string_buffer(data)  # NUL-terminated, as the program's c_str()
        value = call(buffer)
        consumed = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buffer)
        return value, consumed

    return read


def program_reading(text):
    """(value, whole): the number the program reads from the cell text (UTF-8 bytes
    through strtod), and whether strtod used every byte of it."""
    data = text.encode("utf-8", "surrogateescape")
    value, consumed = _c_reader()(data)
    return value, 0 < consumed == len(data)


def cell_number(text):
    """The number the program reads from a cell, when the whole cell (blanks around it
    aside) is one by the program's rules; None when it is not (the program would read a
    part of it, or 0)."""
    stripped = text.strip(C_SPACES)
    if not stripped:
        return None
    value, whole = program_reading(stripped)
    return value if whole else None


def exact_csv_numbers():
    """The pandas.read_csv options that read every number back to the double
    it was written from (repr): pandas 3 does so by default and deprecates the
    option older versions need."""
    import pandas as pd

    return {} if int(pd.__version__.split(".")[0]) >= 3 else {"float_precision": "round_trip"}
