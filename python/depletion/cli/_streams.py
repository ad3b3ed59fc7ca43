"""A console that stops reading costs no result.

The tools print a report of their work on standard output. When the reader
of that output goes away (`depletion-ensemble run ... | head -1`, a closed
terminal), a write raises BrokenPipeError; left alone it would end the tool
with a traceback in the middle of its work and, at exit, Python's own
"Exception ignored ... BrokenPipeError" and status 120. As the program does
(it ignores SIGPIPE and drops its console text), the tools drop the text
from then on and finish their work: the exit status is that of the work.
"""

import os
import sys


class _DroppingStream:
    """A text stream that forwards to `stream` until a write fails with a
    broken pipe, then points the descriptor at /dev/null and drops the rest."""

    def __init__(self, stream):
        self._stream = stream
        self._broken = False

    def _drop(self):
        self._broken = True
        try:
            # Python flushes the stream once more at exit: let that succeed.
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, self._stream.fileno())
            os.close(null)
        except (OSError, ValueError, AttributeError):
            pass

    def write(self, text):
        if not self._broken:
            try:
                return self._stream.write(text)
            except BrokenPipeError:
                self._drop()
        return len(text)

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def flush(self):
        if not self._broken:
            try:
                self._stream.flush()
            except BrokenPipeError:
                self._drop()

    def __getattr__(self, name):
        return getattr(self._stream, name)


def drop_text_of_closed_pipes():
    """Makes sys.stdout and sys.stderr drop their text once their reader is gone."""
    for name in ("stdout", "stderr"):
        stream = getattr(sys, name)
        if stream is not None and not isinstance(stream, _DroppingStream):
            setattr(sys, name, _DroppingStream(stream))
