"""The errors of the vesk package.

The engine answers an argument it cannot use with an error array,
``[{"message": ..., "type": "error"}]``; the package raises it as one of the
exceptions below, chosen by the message. Problems inside the engine (a failed
request, an answer it cannot use) are events, never exceptions.
"""

from __future__ import annotations

import re
from typing import Optional


class VeskError(Exception):
    """Everything the package raises."""


class LibraryNotFound(VeskError):
    """libvesk.so could not be loaded."""


class EngineClosed(VeskError):
    """A method of an Engine that was closed."""


class ArgumentError(VeskError):
    """The engine's error array: an argument it could not use.

    ``message`` is the engine's text, ``call`` the function that gave it.
    """

    def __init__(self, message: str, call: str = ""):
        super().__init__(f"{call}: {message}" if call else message)
        self.message = message
        self.call = call


class MissingArgument(ArgumentError):
    """A text argument that is needed was missing ("no stop id", "no stops", ...)."""


class UnreadableArgument(ArgumentError):
    """A JSON argument the engine could not read ("start parameters: ...").

    ``what`` is the argument's name in the message, ``fault`` the reader's
    description, ``line`` and ``column`` where it was found (from 1).
    """

    def __init__(self, message: str, call: str = ""):
        super().__init__(message, call)
        what, _, fault = message.partition(": ")
        self.what = what
        self.fault = fault
        found = re.search(r" at line (\d+) column (\d+)$", message)
        self.line: Optional[int] = int(found.group(1)) if found else None
        self.column: Optional[int] = int(found.group(2)) if found else None


class OutOfMemory(ArgumentError):
    """The engine ran out of memory during the call; the session has ended (idle, no stops)."""


class UnusableOptions(ArgumentError):
    """vesk_new refused the options (bad JSON, a wrong type, a repeated key).

    ``message`` and ``fault`` are the reader's description of the fault, as
    vesk_options_fault gives it (for example "invalid type: string \"30\",
    expected f64 at line 1 column 13"); ``line`` and ``column`` say where it
    was found (from 1), None when the fault has no place.
    """

    def __init__(self, message: str, call: str = ""):
        super().__init__(message, call)
        self.fault = message
        found = re.search(r" at line (\d+) column (\d+)$", message)
        self.line: Optional[int] = int(found.group(1)) if found else None
        self.column: Optional[int] = int(found.group(2)) if found else None


class UnusableSnapshot(ArgumentError):
    """vesk_restore refused the snapshot: not one, damaged, or of another format.

    ``message`` and ``fault`` are the reason vesk_restore_fault gives (for
    example "snapshot format 2, this library reads format 1"); "out of memory"
    when the library ran out of it.
    """

    def __init__(self, message: str, call: str = ""):
        super().__init__(message, call)
        self.fault = message


class UnreadableRoute(VeskError):
    """vesk_route_parse could not read the answer; ``reason`` is its error text."""

    def __init__(self, reason: str):
        super().__init__(reason)
        self.reason = reason


def error_for(message: str, call: str = "") -> ArgumentError:
    """The exception for one message of an error array."""
    if message == "out of memory":
        return OutOfMemory(message, call)
    if message.startswith("no "):
        return MissingArgument(message, call)
    if ": " in message:
        return UnreadableArgument(message, call)
    return ArgumentError(message, call)
