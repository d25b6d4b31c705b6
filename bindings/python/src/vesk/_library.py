"""Finding and loading libvesk.so, and the C signatures of its functions.

The library is looked for, in this order: the path given to ``load`` or to
``Engine(library=...)``; the environment variable ``VESK_LIBRARY`` (the path
of the file); a ``build`` directory of a source checkout (beside this
package's sources, or at or above the working directory); the system loader
(an installed ``libvesk.so``, e.g. under /usr/local/lib).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
from pathlib import Path
from typing import Optional

from .errors import LibraryNotFound

_loaded: dict = {}

# Every function that returns a text the host must free: (name, argument types).
_OWNED_TEXT = {
    "vesk_accept_faster": [ctypes.c_void_p],
    "vesk_check": [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p],
    "vesk_choose_alternative": [ctypes.c_void_p, ctypes.c_uint32],
    "vesk_complete_stop": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_complete_stops": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_journal_take": [ctypes.c_void_p],
    "vesk_language_for": [ctypes.c_char_p],
    "vesk_match_answer": [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p],
    "vesk_match_failed": [ctypes.c_void_p, ctypes.c_uint64],
    "vesk_options_fault": [ctypes.c_char_p],
    "vesk_motion": [ctypes.c_void_p, ctypes.c_int64, ctypes.c_double, ctypes.c_double, ctypes.c_double],
    "vesk_reopen_stop": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_reports_off": [ctypes.c_void_p],
    "vesk_restore_fault": [ctypes.c_char_p],
    "vesk_route_answer": [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p],
    "vesk_route_failed": [ctypes.c_void_p, ctypes.c_uint64],
    "vesk_route_parse": [ctypes.c_char_p],
    "vesk_set_avoid": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_set_stops": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_skip_stop": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_snapshot": [ctypes.c_void_p],
    "vesk_start": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_start_free_drive": [ctypes.c_void_p, ctypes.c_char_p],
    "vesk_stop": [ctypes.c_void_p],
    "vesk_stop_states": [ctypes.c_void_p],
    "vesk_stops_left": [ctypes.c_void_p],
    "vesk_tick": [ctypes.c_void_p, ctypes.c_int64],
    "vesk_update": [
        ctypes.c_void_p,
        ctypes.c_int64,
        ctypes.c_double,
        ctypes.c_double,
        ctypes.c_double,
        ctypes.c_double,
        ctypes.c_double,
    ],
}


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, args in _OWNED_TEXT.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        # A plain pointer, not c_char_p: the text must be handed back to vesk_free_string.
        fn.restype = ctypes.c_void_p
    lib.vesk_new.argtypes = [ctypes.c_char_p]
    lib.vesk_new.restype = ctypes.c_void_p
    lib.vesk_restore.argtypes = [ctypes.c_char_p]
    lib.vesk_restore.restype = ctypes.c_void_p
    lib.vesk_free.argtypes = [ctypes.c_void_p]
    lib.vesk_free.restype = None
    lib.vesk_free_string.argtypes = [ctypes.c_void_p]
    lib.vesk_free_string.restype = None
    lib.vesk_journal.argtypes = [ctypes.c_void_p, ctypes.c_bool]
    lib.vesk_journal.restype = None
    lib.vesk_version.argtypes = []
    lib.vesk_version.restype = ctypes.c_char_p  # static: never freed
    return lib


def _build_dirs():
    """Build directories of a source checkout that may hold the library."""
    here = Path(__file__).resolve().parent
    starts = [here, Path.cwd().resolve()]
    for start in starts:
        for folder in [start, *start.parents]:
            yield folder / "build"


def _candidates(path: Optional[str]):
    if path:
        yield path
        return
    env = os.environ.get("VESK_LIBRARY")
    if env:
        yield env
        return
    for build in _build_dirs():
        lib = build / "libvesk.so"
        if lib.is_file():
            yield str(lib)
    yield "libvesk.so"
    found = ctypes.util.find_library("vesk")
    if found:
        yield found


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """The library, loaded once per path; raises LibraryNotFound."""
    tried = []
    for candidate in _candidates(path):
        if candidate in _loaded:
            return _loaded[candidate]
        try:
            lib = _declare(ctypes.CDLL(candidate))
        except OSError as error:
            tried.append(f"{candidate}: {error}")
            continue
        _loaded[candidate] = lib
        return lib
    raise LibraryNotFound(
        "libvesk.so was not found; set VESK_LIBRARY to its path, build it in a 'build' "
        "directory of the source checkout, or install it (cmake --install). Tried:\n  " + "\n  ".join(tried)
    )


def take_text(lib: ctypes.CDLL, pointer: Optional[int]) -> str:
    """The text a function returned, given back to the library at once."""
    if not pointer:
        return ""
    try:
        return ctypes.string_at(pointer).decode("utf-8")
    finally:
        lib.vesk_free_string(pointer)
