"""One navigation session of the engine: ``Engine``, a method per exported function."""

from __future__ import annotations

import json
import math
from typing import Any, Dict, Iterable, List, Optional, Union

from . import _library
from .errors import EngineClosed, OutOfMemory, UnreadableRoute, UnusableOptions, UnusableSnapshot, error_for

Event = Dict[str, Any]
Json = Union[str, bytes, dict, list]


def _text(value: Optional[Json]) -> Optional[bytes]:
    """A JSON argument as the engine reads it: a text as given, anything else written as JSON."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode("utf-8")
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def _plain(value: str) -> bytes:
    return value.encode("utf-8")


def _measure(value: Optional[float]) -> float:
    """None for a measurement that is not known: NaN to the engine."""
    return math.nan if value is None else float(value)


def version(library: Optional[str] = None) -> str:
    """vesk_version: the library's version text."""
    return _library.load(library).vesk_version().decode("utf-8")


def route_parse(answer: Optional[Json], library: Optional[str] = None) -> dict:
    """vesk_route_parse: the route the engine reads from a routing answer.

    Raises UnreadableRoute with the engine's reason ("no legs", "not JSON", ...).
    A route that vesk_route_answer would still count as a failure carries its
    reason in "unusable" (for example "leg 0 has fewer than two shape points").
    """
    lib = _library.load(library)
    parsed = json.loads(_library.take_text(lib, lib.vesk_route_parse(_text(answer))))
    if isinstance(parsed, dict) and set(parsed) == {"error"}:
        raise UnreadableRoute(parsed["error"])
    return parsed


def options_fault(options: Optional[Json], library: Optional[str] = None) -> str:
    """vesk_options_fault: why vesk_new would refuse ``options``; "" when it accepts them."""
    lib = _library.load(library)
    return _library.take_text(lib, lib.vesk_options_fault(_text(options)))


def check(kind: str, text: Optional[Json], start: Optional[Json] = None, library: Optional[str] = None) -> dict:
    """vesk_check: what a host should fix in a text it hands to the engine.

    ``kind`` is "options", "start", "stops", "avoid" or "answer"; for an
    answer, ``start`` may give the trip's start parameters (the vehicle's
    "from" and the "stops" ahead). Returns {"accepted": bool, "kind": ...,
    "problems": [{"at", "engine", "problem", "severity"}, ...]}; raises
    ValueError for an unknown kind.
    """
    lib = _library.load(library)
    result = json.loads(_library.take_text(lib, lib.vesk_check(_plain(kind), _text(text), _text(start))))
    if "error" in result:
        raise ValueError(result["error"])
    return result


def language_for(locales: Optional[str], library: Optional[str] = None) -> str:
    """vesk_language_for: the routing service's instruction language for host locales."""
    lib = _library.load(library)
    return _library.take_text(lib, lib.vesk_language_for(None if locales is None else _plain(locales)))


class Engine:
    """One session of the engine (a ``VeskController``).

    ``options`` is a dict, a JSON text or None (the defaults). Every method
    that drives the session returns the events of the call as a list of
    dicts, in the order the engine emitted them; an error array raises (see
    ``vesk.errors``). Each text the library returns is freed before the method
    returns. Use it as a context manager, or call ``close()``::

        with vesk.Engine({"arrive_m": 30}) as nav:
            events = nav.start({"from": [13.40, 52.50], "stops": [...]})
    """

    def __init__(self, options: Optional[Json] = None, library: Optional[str] = None):
        self._lib = _library.load(library)
        self._handle = self._lib.vesk_new(_text(options))
        if not self._handle:
            fault = _library.take_text(self._lib, self._lib.vesk_options_fault(_text(options)))
            raise UnusableOptions(fault or "out of memory", "vesk_new")

    @classmethod
    def restore(cls, snapshot: Union[str, bytes], library: Optional[str] = None) -> "Engine":
        """vesk_restore: a new session holding the state ``snapshot()`` took.

        Every later call gives the events the original session gives for the
        same call. Raises UnusableSnapshot with the reason (vesk_restore_fault)
        for a text that is not a snapshot, is damaged or of another format.
        """
        lib = _library.load(library)
        text = _text(snapshot)
        handle = lib.vesk_restore(text)
        if not handle:
            fault = _library.take_text(lib, lib.vesk_restore_fault(text))
            raise UnusableSnapshot(fault or "out of memory", "vesk_restore")
        engine = cls.__new__(cls)
        engine._lib = lib
        engine._handle = handle
        return engine

    # --- lifetime -----------------------------------------------------------

    def close(self) -> None:
        """vesk_free: ends the session; later calls raise EngineClosed. Closing twice does nothing."""
        handle, self._handle = self._handle, None
        if handle:
            self._lib.vesk_free(handle)

    def __enter__(self) -> "Engine":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone already
            pass

    @property
    def closed(self) -> bool:
        return not self._handle

    def _live(self) -> int:
        if not self._handle:
            raise EngineClosed("the engine was closed")
        return self._handle

    def _events(self, call: str, pointer: Optional[int]) -> List[Event]:
        events = json.loads(_library.take_text(self._lib, pointer))
        if len(events) == 1 and events[0].get("type") == "error":
            raise error_for(events[0].get("message", ""), call)
        return events

    # --- the trip -------------------------------------------------------------

    def start(self, params: Json) -> List[Event]:
        """vesk_start: a trip from the start parameters (dict or JSON text)."""
        return self._events("vesk_start", self._lib.vesk_start(self._live(), _text(params)))

    def start_free_drive(self, params: Optional[Json] = None) -> List[Event]:
        """vesk_start_free_drive: driving without a destination."""
        return self._events("vesk_start_free_drive", self._lib.vesk_start_free_drive(self._live(), _text(params)))

    def stop(self) -> List[Event]:
        """vesk_stop: ends the trip or free drive."""
        return self._events("vesk_stop", self._lib.vesk_stop(self._live()))

    # --- the services ---------------------------------------------------------

    def route_answer(self, request_id: int, answer: Optional[Json]) -> List[Event]:
        """vesk_route_answer: the routing service's answer (dict or text) to a "need_route"."""
        return self._events(
            "vesk_route_answer", self._lib.vesk_route_answer(self._live(), request_id, _text(answer))
        )

    def route_failed(self, request_id: int) -> List[Event]:
        """vesk_route_failed: the "need_route" request could not be answered."""
        return self._events("vesk_route_failed", self._lib.vesk_route_failed(self._live(), request_id))

    def match_answer(self, request_id: int, answer: Optional[Json]) -> List[Event]:
        """vesk_match_answer: the map-matching service's answer to a "need_match"."""
        return self._events(
            "vesk_match_answer", self._lib.vesk_match_answer(self._live(), request_id, _text(answer))
        )

    def match_failed(self, request_id: int) -> List[Event]:
        """vesk_match_failed: the "need_match" request could not be answered."""
        return self._events("vesk_match_failed", self._lib.vesk_match_failed(self._live(), request_id))

    # --- fixes, ticks, sensors ------------------------------------------------

    def update(
        self,
        time_ms: int,
        lng: float,
        lat: float,
        speed: Optional[float] = None,
        course: Optional[float] = None,
        accuracy: Optional[float] = None,
    ) -> List[Event]:
        """vesk_update: one position fix; None for a speed, course or accuracy not known."""
        return self._events(
            "vesk_update",
            self._lib.vesk_update(
                self._live(), int(time_ms), float(lng), float(lat), _measure(speed), _measure(course), _measure(accuracy)
            ),
        )

    def tick(self, time_ms: int) -> List[Event]:
        """vesk_tick: the host's clock; call it about once a second."""
        return self._events("vesk_tick", self._lib.vesk_tick(self._live(), int(time_ms)))

    def motion(self, time_ms: int, yaw_rate: float, acc_x: float, acc_y: float) -> List[Event]:
        """vesk_motion: one gyroscope and accelerometer sample."""
        return self._events(
            "vesk_motion",
            self._lib.vesk_motion(self._live(), int(time_ms), float(yaw_rate), float(acc_x), float(acc_y)),
        )

    # --- stops and commands ---------------------------------------------------

    def complete_stop(self, stop_id: str) -> List[Event]:
        """vesk_complete_stop: the stop (its plain id) is done."""
        return self._events("vesk_complete_stop", self._lib.vesk_complete_stop(self._live(), _plain(stop_id)))

    def complete_stops(self, stop_ids: Union[Iterable[str], str]) -> List[Event]:
        """vesk_complete_stops: several stops done, in the order given (a list of ids or a JSON text)."""
        ids = stop_ids if isinstance(stop_ids, (str, bytes)) else list(stop_ids)
        return self._events("vesk_complete_stops", self._lib.vesk_complete_stops(self._live(), _text(ids)))

    def skip_stop(self, stop_id: str) -> List[Event]:
        """vesk_skip_stop: the stop is skipped."""
        return self._events("vesk_skip_stop", self._lib.vesk_skip_stop(self._live(), _plain(stop_id)))

    def reopen_stop(self, stop_id: str) -> List[Event]:
        """vesk_reopen_stop: a done or skipped stop is back on the trip."""
        return self._events("vesk_reopen_stop", self._lib.vesk_reopen_stop(self._live(), _plain(stop_id)))

    def set_stops(self, stops: Json) -> List[Event]:
        """vesk_set_stops: replaces the stops ahead (a list of stop objects or a JSON text)."""
        return self._events("vesk_set_stops", self._lib.vesk_set_stops(self._live(), _text(stops)))

    def set_avoid(self, avoid: Union[Iterable[str], str]) -> List[Event]:
        """vesk_set_avoid: the road kinds to avoid ("tolls", "highways", "ferries", "unpaved")."""
        kinds = avoid if isinstance(avoid, (str, bytes)) else list(avoid)
        return self._events("vesk_set_avoid", self._lib.vesk_set_avoid(self._live(), _text(kinds)))

    def choose_alternative(self, index: int) -> List[Event]:
        """vesk_choose_alternative: guides along an offered alternative."""
        return self._events("vesk_choose_alternative", self._lib.vesk_choose_alternative(self._live(), index))

    def accept_faster(self) -> List[Event]:
        """vesk_accept_faster: takes the faster route offered."""
        return self._events("vesk_accept_faster", self._lib.vesk_accept_faster(self._live()))

    def reports_off(self) -> List[Event]:
        """vesk_reports_off: no more "report" events this trip."""
        return self._events("vesk_reports_off", self._lib.vesk_reports_off(self._live()))

    # --- what the session knows -----------------------------------------------

    def stop_states(self) -> List[dict]:
        """vesk_stop_states: every stop of the trip with its state."""
        return json.loads(_library.take_text(self._lib, self._lib.vesk_stop_states(self._live())))

    def stops_left(self) -> List[dict]:
        """vesk_stops_left: the stops from the current one on, each with its "state"."""
        return json.loads(_library.take_text(self._lib, self._lib.vesk_stops_left(self._live())))

    # --- saving the session ---------------------------------------------------

    def snapshot(self) -> str:
        """vesk_snapshot: the whole session as one JSON text, for ``Engine.restore``.

        Store it as it is (a text): re-encoding it as JSON may change it.
        Raises OutOfMemory when the library ran out of memory (the session
        goes on unchanged).
        """
        pointer = self._lib.vesk_snapshot(self._live())
        if not pointer:
            raise OutOfMemory("out of memory", "vesk_snapshot")
        return _library.take_text(self._lib, pointer)

    # --- the journal ----------------------------------------------------------

    def journal(self, on: bool) -> None:
        """vesk_journal: switches the journal on or off."""
        self._lib.vesk_journal(self._live(), bool(on))

    def journal_take(self) -> List[dict]:
        """vesk_journal_take: the journal's lines so far, each parsed; the journal is left empty."""
        text = _library.take_text(self._lib, self._lib.vesk_journal_take(self._live()))
        return [json.loads(line) for line in text.splitlines() if line]

    # --- functions without a session, here too for convenience -----------------

    def version(self) -> str:
        """vesk_version."""
        return self._lib.vesk_version().decode("utf-8")

    def route_parse(self, answer: Optional[Json]) -> dict:
        """vesk_route_parse (see the module function)."""
        parsed = json.loads(_library.take_text(self._lib, self._lib.vesk_route_parse(_text(answer))))
        if isinstance(parsed, dict) and set(parsed) == {"error"}:
            raise UnreadableRoute(parsed["error"])
        return parsed

    def language_for(self, locales: Optional[str]) -> str:
        """vesk_language_for (see the module function)."""
        return _library.take_text(self._lib, self._lib.vesk_language_for(None if locales is None else _plain(locales)))
