"""Python bindings of the vesk navigation guidance engine.

A thin ctypes layer over libvesk.so (no compiled extension): ``Engine`` has a
method per exported function of vesk.h and returns the events of each call as
parsed JSON; ``vesk.drives`` simulates drives and replays journals.
"""

from .drives import Call, Fix, decode_polyline, encode_polyline, fixes_along, replay, route_shape, simulate
from .engine import Engine, check, language_for, options_fault, route_parse, version
from .errors import (
    ArgumentError,
    EngineClosed,
    LibraryNotFound,
    MissingArgument,
    OutOfMemory,
    UnreadableArgument,
    UnreadableRoute,
    UnusableOptions,
    UnusableSnapshot,
    VeskError,
)
from ._library import load

__all__ = [
    "ArgumentError",
    "Call",
    "Engine",
    "EngineClosed",
    "Fix",
    "LibraryNotFound",
    "MissingArgument",
    "OutOfMemory",
    "UnreadableArgument",
    "UnreadableRoute",
    "UnusableOptions",
    "UnusableSnapshot",
    "VeskError",
    "check",
    "decode_polyline",
    "encode_polyline",
    "fixes_along",
    "language_for",
    "load",
    "options_fault",
    "replay",
    "route_parse",
    "route_shape",
    "simulate",
    "version",
]

__version__ = "0.2.10"
