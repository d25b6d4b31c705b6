"""Scripted drives: fixes along a route answer, a whole trip against a scripted
routing service, and the replay of a journal."""

from __future__ import annotations

import json
import math
import random
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from .engine import Engine, Event

EARTH_RADIUS_M = 6371008.8


@dataclass(frozen=True)
class Fix:
    """One position fix, as ``Engine.update`` takes it."""

    time_ms: int
    lng: float
    lat: float
    speed: Optional[float] = None
    course: Optional[float] = None
    accuracy: Optional[float] = None

    def feed(self, engine: Engine) -> List[Event]:
        return engine.update(self.time_ms, self.lng, self.lat, self.speed, self.course, self.accuracy)


def decode_polyline(text: str, precision: int = 6) -> List[Tuple[float, float]]:
    """An encoded polyline (six digits, as the routing service writes shapes) as (lng, lat) pairs."""
    points = []
    lat = lng = 0
    i = 0
    factor = 10.0**precision

    def value() -> Optional[int]:
        nonlocal i
        result = shift = 0
        while i < len(text):
            chunk = ord(text[i]) - 63
            i += 1
            result |= (chunk & 0x1F) << shift
            shift += 5
            if chunk < 0x20:
                return ~(result >> 1) if result & 1 else result >> 1
        return None

    while i < len(text):
        dlat, dlng = value(), value()
        if dlat is None or dlng is None:
            break
        lat += dlat
        lng += dlng
        points.append((lng / factor, lat / factor))
    return points


def encode_polyline(points: Iterable[Tuple[float, float]], precision: int = 6) -> str:
    """(lng, lat) pairs as an encoded polyline, latitude first, as the routing service writes shapes.

    The inverse of ``decode_polyline``: each coordinate is rounded to
    ``precision`` digits and written as the difference from the one before.
    """
    factor = 10.0**precision
    out: List[str] = []
    last_lat = last_lng = 0

    def put(delta: int) -> None:
        value = ~(delta << 1) if delta < 0 else delta << 1
        while value >= 0x20:
            out.append(chr((0x20 | (value & 0x1F)) + 63))
            value >>= 5
        out.append(chr(value + 63))

    for lng, lat in points:
        lat_i = int(round(lat * factor))
        lng_i = int(round(lng * factor))
        put(lat_i - last_lat)
        put(lng_i - last_lng)
        last_lat, last_lng = lat_i, lng_i
    return "".join(out)


def _metres(a: Tuple[float, float], b: Tuple[float, float]) -> float:
    rad = math.pi / 180
    h = (
        math.sin((b[1] - a[1]) * rad / 2) ** 2
        + math.cos(a[1] * rad) * math.cos(b[1] * rad) * math.sin((b[0] - a[0]) * rad / 2) ** 2
    )
    return 2 * EARTH_RADIUS_M * math.asin(min(1.0, math.sqrt(h)))


def _bearing(a: Tuple[float, float], b: Tuple[float, float]) -> float:
    rad = math.pi / 180
    y = math.sin((b[0] - a[0]) * rad) * math.cos(b[1] * rad)
    x = math.cos(a[1] * rad) * math.sin(b[1] * rad) - math.sin(a[1] * rad) * math.cos(b[1] * rad) * math.cos(
        (b[0] - a[0]) * rad
    )
    return math.degrees(math.atan2(y, x)) % 360.0


def route_shape(answer: Union[dict, str], legs: Optional[Sequence[int]] = None) -> List[Tuple[float, float]]:
    """The (lng, lat) points of a routing answer's legs (all, or those listed), joined in order."""
    if isinstance(answer, str):
        answer = json.loads(answer)
    trip = answer.get("trip") or answer
    all_legs = trip.get("legs") or []
    shape: List[Tuple[float, float]] = []
    for index in legs if legs is not None else range(len(all_legs)):
        points = decode_polyline(all_legs[index].get("shape", ""))
        if shape and points and _metres(shape[-1], points[0]) < 0.5:
            points = points[1:]
        shape.extend(points)
    return shape


def fixes_along(
    shape: Union[dict, str, Sequence[Tuple[float, float]]],
    speed_mps: float = 12.0,
    start_ms: int = 0,
    every_ms: int = 1000,
    noise_m: float = 0.0,
    accuracy_m: float = 5.0,
    seed: Optional[int] = 0,
    legs: Optional[Sequence[int]] = None,
) -> Iterator[Fix]:
    """Fixes every ``every_ms`` of a vehicle driving along a shape at ``speed_mps``.

    ``shape`` is a list of (lng, lat) points or a routing answer (dict or JSON
    text), whose legs are driven in order (or those in ``legs``). With
    ``noise_m`` each position is moved by a normal error of that many metres
    in each direction (the same ``seed`` gives the same drive). The last fix
    stands at the end with speed 0.
    """
    points = list(shape) if isinstance(shape, (list, tuple)) else route_shape(shape, legs)
    if len(points) < 2:
        return
    rng = random.Random(seed)
    cum = [0.0]
    for a, b in zip(points, points[1:]):
        cum.append(cum[-1] + _metres(a, b))
    total = cum[-1]
    step = speed_mps * every_ms / 1000.0
    along = 0.0
    seg = 0
    time_ms = start_ms
    while True:
        along = min(along, total)
        while seg + 2 < len(points) and cum[seg + 1] < along:
            seg += 1
        a, b = points[seg], points[seg + 1]
        span = cum[seg + 1] - cum[seg]
        t = 0.0 if span <= 0 else (along - cum[seg]) / span
        lng = a[0] + (b[0] - a[0]) * t
        lat = a[1] + (b[1] - a[1]) * t
        if noise_m > 0:
            north, east = rng.gauss(0.0, noise_m), rng.gauss(0.0, noise_m)
            lat += math.degrees(north / EARTH_RADIUS_M)
            lng += math.degrees(east / (EARTH_RADIUS_M * math.cos(math.radians(lat))))
        at_end = along >= total
        yield Fix(time_ms, lng, lat, 0.0 if at_end else speed_mps, _bearing(a, b), accuracy_m)
        if at_end:
            return
        along += step
        time_ms += every_ms


@dataclass
class Call:
    """One call of a drive: its name, its arguments and the events it returned."""

    name: str
    args: Dict[str, Any] = field(default_factory=dict)
    events: List[Event] = field(default_factory=list)

    def types(self) -> List[str]:
        return [e.get("type", "") for e in self.events]


def simulate(
    engine: Engine,
    params: Union[dict, str],
    answer: Union[dict, str],
    speed_mps: float = 12.0,
    start_ms: int = 0,
    noise_m: float = 0.0,
    seed: Optional[int] = 0,
    complete_stops: bool = True,
    route_service: Optional[Callable[[Event], Union[dict, str, None]]] = None,
) -> List[Call]:
    """A whole trip: starts it, answers every "need_route", drives along the
    answer's legs with a fix and a tick every second, and, when the engine
    waits at a stop (continuous mode), completes it.

    ``route_service`` is the routing service: called with each "need_route"
    event, it returns the answer (a dict or a text), or None for a failed
    request (``route_failed``). Without it every request, reroutes included,
    is answered with ``answer``; keep ``noise_m`` below the option
    "off_route_m" then, for a drive that stays on the route. The vehicle
    follows ``answer``'s legs either way.

    Returns every call with its events.
    """
    calls: List[Call] = []
    text = answer if isinstance(answer, str) else json.dumps(answer, separators=(",", ":"))

    def record(name: str, args: Dict[str, Any], events: List[Event]) -> List[Event]:
        calls.append(Call(name, args, events))
        for event in events:
            if event.get("type") == "need_route":
                request_id = event["id"]
                given = text if route_service is None else route_service(event)
                if given is None:
                    record("route_failed", {"id": request_id}, engine.route_failed(request_id))
                else:
                    record("route_answer", {"id": request_id}, engine.route_answer(request_id, given))
        return events

    record("start", {"params": params}, engine.start(params))
    for fix in fixes_along(answer, speed_mps, start_ms, noise_m=noise_m, seed=seed):
        events = record("fix", fix.__dict__.copy(), fix.feed(engine))
        record("tick", {"time_ms": fix.time_ms}, engine.tick(fix.time_ms))
        if complete_stops:
            for event in events:
                if event.get("type") == "arrive" and event.get("stop") and engine.stops_left():
                    state = engine.stops_left()[0].get("state")
                    if state == "awaiting":
                        stop_id = event["stop"]["id"]
                        record("complete_stop", {"id": stop_id}, engine.complete_stop(stop_id))
    return calls


def _journal_lines(journal: Union[str, Path, Iterable[Any]]) -> List[dict]:
    if isinstance(journal, Path) or (isinstance(journal, str) and "\n" not in journal and Path(journal).is_file()):
        journal = Path(journal).read_text(encoding="utf-8")
    if isinstance(journal, str):
        return [json.loads(line) for line in journal.splitlines() if line.strip()]
    return [json.loads(line) if isinstance(line, str) else line for line in journal]


def replay(journal: Union[str, Path, Iterable[Any]], library: Optional[str] = None) -> List[Call]:
    """Makes every call of a journal again in a new engine and returns them with their events.

    ``journal`` is a file path, the text of ``vesk_journal_take``, or its lines
    (texts or parsed, as ``Engine.journal_take`` gives them). The engine takes
    the options of the first snapshot line (the defaults when there is none);
    a journal switched on in the middle of a session carries the whole session
    there, and the engine goes on from it (UnusableSnapshot when this library
    cannot restore it).
    """
    lines = _journal_lines(journal)
    calls: List[Call] = []
    engine: Optional[Engine] = None
    try:
        for line in lines:
            if "call" not in line:
                if engine is None:
                    engine = _first_engine(line, library)
                continue
            if engine is None:
                engine = Engine(None, library=library)
            name = line["call"]
            calls.append(Call(name, line, _replay_one(engine, name, line)))
    finally:
        if engine is not None:
            engine.close()
    return calls


def _first_engine(line: dict, library: Optional[str]) -> Engine:
    """The engine a journal starts from: a journal switched on in the middle of
    a session carries the whole session in its first line, and goes on from it;
    else a new engine with the line's options."""
    if "session" in line:
        session = line["session"]
        text = session if isinstance(session, str) else json.dumps(session, ensure_ascii=False, separators=(",", ":"))
        return Engine.restore(text, library=library)
    return Engine(line.get("options"), library=library)


def _answer_of(line: dict) -> Any:
    if "answer" in line:
        return line["answer"]
    return line.get("text")


def _replay_one(engine: Engine, name: str, line: dict) -> List[Event]:
    if name == "fix":
        at = line["at"]
        return engine.update(line["time"], at["lng"], at["lat"], line.get("speed"), line.get("course"), line.get("accuracy"))
    if name == "tick":
        return engine.tick(line["time_ms"])
    if name == "motion":
        t, yaw, ax, ay = line["m"]
        return engine.motion(t, math.nan if yaw is None else yaw, 0.0 if ax is None else ax, 0.0 if ay is None else ay)
    if name == "start":
        return engine.start(line["params"])
    if name == "start_free_drive":
        return engine.start_free_drive(line["params"])
    if name == "route_answer":
        return engine.route_answer(line["id"], _answer_of(line))
    if name == "match_answer":
        return engine.match_answer(line["id"], _answer_of(line))
    if name in ("route_failed", "match_failed"):
        # An answer text the engine could not read is recorded as a failure with its reason: made again.
        reason = line.get("reason", "")
        again: Optional[bytes] = None
        if reason.startswith("not UTF-8 at byte "):
            again = b" " * int(reason[len("not UTF-8 at byte "):]) + b"\xff"
        if reason == "no answer text" or again is not None:
            answer_call = engine.route_answer if name == "route_failed" else engine.match_answer
            return answer_call(line["id"], again)
        return engine.route_failed(line["id"]) if name == "route_failed" else engine.match_failed(line["id"])
    if name == "complete_stop":
        return engine.complete_stop(line["id"])
    if name == "skip_stop":
        return engine.skip_stop(line["id"])
    if name == "reopen_stop":
        return engine.reopen_stop(line["id"])
    if name == "complete_stops":
        return engine.complete_stops(line["ids"])
    if name == "set_stops_left":
        return engine.set_stops(line["stops"])
    if name == "set_avoid":
        return engine.set_avoid(line["avoid"])
    if name == "choose_alternative":
        return engine.choose_alternative(line["index"])
    if name == "accept_faster":
        return engine.accept_faster()
    if name == "reports_off":
        return engine.reports_off()
    if name == "stop":
        return engine.stop()
    raise ValueError(f"unknown call {name!r} in the journal")
