"""The Engine against the library: parsed events, lifetime, freed texts, typed errors."""

import ctypes
import json
import math

import pytest

import vesk
from vesk import _library
from conftest import VERSION

# A trip of two legs in a made-up town (the example of docs/events.md).
ANSWER = {
    "trip": {
        "units": "kilometers",
        "legs": [
            {
                "shape": "_}wr`B_owyR?_pRozD?",
                "summary": {"length": 1.031, "time": 103.1},
                "maneuvers": [
                    {"type": 1, "instruction": "Head east on Quay Street.",
                     "verbal_pre_transition_instruction": "Head east on Quay Street.",
                     "begin_shape_index": 0, "end_shape_index": 1, "length": 0.697, "time": 69.7},
                    {"type": 15, "instruction": "Turn left onto Mill Road.",
                     "verbal_pre_transition_instruction": "Turn left onto Mill Road.",
                     "begin_shape_index": 1, "end_shape_index": 2, "length": 0.334, "time": 33.4},
                    {"type": 4, "instruction": "You have arrived.", "begin_shape_index": 2,
                     "end_shape_index": 2, "length": 0, "time": 0},
                ],
            }
        ],
    }
}
PARAMS = {"from": [10.4, 51.18], "stops": [{"id": "bakery", "at": [10.41, 51.183]}]}


def types(events):
    return [e["type"] for e in events]


def test_a_trip_gives_parsed_events_in_order():
    with vesk.Engine({"arrive_m": 30}) as nav:
        started = nav.start(PARAMS)
        assert types(started) == ["state", "need_route"]
        assert started[0] == {"state": "loading", "type": "state"}
        request = started[1]
        assert request["id"] == 1 and request["purpose"] == "start"
        answered = nav.route_answer(request["id"], ANSWER)
        assert types(answered) == ["route", "announcement", "state"]
        assert answered[0]["route"]["legs"][0]["shape"][0] == [10.4, 51.18]
        # Unknown speed, course and accuracy are passed as None.
        moved = nav.update(1000, 10.401, 51.18, None, None, None)
        assert moved[0]["type"] == "progress"
        assert moved[0]["progress"]["snapped"]["point"] == {"lat": 51.18, "lng": 10.401}
        assert nav.tick(1500) == []
        assert nav.motion(1600, 0.1, 0.0, 0.0) == []
        assert nav.stops_left()[0]["id"] == "bakery"
        assert nav.stop_states() == [{"id": "bakery", "state": "pending"}]
        assert types(nav.stop()) == ["state"]


def test_lifetime_is_the_with_block_and_close_is_idempotent():
    nav = vesk.Engine()
    with nav:
        assert not nav.closed
    assert nav.closed
    nav.close()
    for method, args in [("start", (PARAMS,)), ("tick", (0,)), ("stop_states", ()), ("journal", (True,))]:
        with pytest.raises(vesk.EngineClosed):
            getattr(nav, method)(*args)


class CountingLibrary:
    """The library, with every returned text and every freed text counted."""

    def __init__(self, lib):
        self._lib = lib
        self.returned = []
        self.freed = []

    def __getattr__(self, name):
        fn = getattr(self._lib, name)
        if name == "vesk_free_string":
            def free(pointer):
                self.freed.append(pointer)
                return fn(pointer)
            return free
        if name in _library._OWNED_TEXT:
            def call(*args):
                pointer = fn(*args)
                self.returned.append(pointer)
                return pointer
            return call
        return fn


def test_every_returned_text_is_freed_once(monkeypatch):
    counting = CountingLibrary(_library.load())
    monkeypatch.setattr(_library, "load", lambda path=None: counting)
    with vesk.Engine() as nav:
        nav.journal(True)
        nav.start(PARAMS)
        nav.route_answer(1, json.dumps(ANSWER))
        nav.update(1000, 10.401, 51.18, 10.0, 90.0, 5.0)
        nav.tick(1000)
        nav.stop_states()
        nav.stops_left()
        nav.journal_take()
        with pytest.raises(vesk.MissingArgument):
            nav.start(None)
        nav.language_for("de_AT")
        with pytest.raises(vesk.UnreadableRoute):
            nav.route_parse("{}")
        nav.stop()
    assert len(counting.returned) == 11
    assert all(counting.returned)
    assert sorted(counting.freed) == sorted(counting.returned)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda nav: nav.start(None), vesk.MissingArgument, "no start parameters"),
        (lambda nav: nav.set_stops(None), vesk.MissingArgument, "no stops"),
        (lambda nav: nav.start('{"from":[10.4]}'), vesk.UnreadableArgument,
         "start parameters: invalid length 1, expected struct LngLat with 2 elements at line 1 column 14"),
        (lambda nav: nav.complete_stops('["a",1]'), vesk.UnreadableArgument, "stop ids: "),
        (lambda nav: nav.set_avoid('"tolls"'), vesk.UnreadableArgument, "avoid: "),
        (lambda nav: nav.start_free_drive("{"), vesk.UnreadableArgument, "free drive parameters: "),
    ],
)
def test_error_arrays_raise_typed_errors(call, error, message):
    with vesk.Engine() as nav:
        with pytest.raises(error) as raised:
            call(nav)
        assert raised.value.message.startswith(message)
        assert isinstance(raised.value, vesk.ArgumentError)
        # Nothing happened: the session is still idle and can start.
        assert types(nav.start(PARAMS)) == ["state", "need_route"]


def test_an_unreadable_argument_says_where():
    with vesk.Engine() as nav:
        with pytest.raises(vesk.UnreadableArgument) as raised:
            nav.start('{"from":\n [10.4, x]}')
    assert raised.value.what == "start parameters"
    assert (raised.value.line, raised.value.column) == (2, 9)


@pytest.mark.parametrize("options", ["{", "{} x", {"arrive_m": "far"}, '{"arrive_m":1,"arrive_m":2}'])
def test_unusable_options_raise(options):
    with pytest.raises(vesk.UnusableOptions):
        vesk.Engine(options)


def test_functions_without_a_session():
    assert vesk.version() == VERSION
    assert vesk.language_for("pt-BR") == "pt-PT"
    assert vesk.language_for(None) == "en-US"
    route = vesk.route_parse(ANSWER)
    assert len(route["legs"]) == 1 and route["legs"][0]["cum"][0] == 0.0
    for answer, reason in [(None, "not JSON"), ("{", "not JSON"), ("{}", "no legs"), ({"trip": 5}, "no trip")]:
        with pytest.raises(vesk.UnreadableRoute) as raised:
            vesk.route_parse(answer)
        assert raised.value.reason == reason


def test_the_journal_comes_back_parsed():
    with vesk.Engine({"continuous": True}) as nav:
        nav.journal(True)
        nav.start(PARAMS)
        nav.route_failed(1)
        lines = nav.journal_take()
        assert "options" in lines[0] and lines[0]["options"]["continuous"] is True
        assert [line.get("call") for line in lines[1:]] == ["start", "route_failed"]
        assert nav.journal_take() == []


def test_an_impossible_position_reaches_the_engine_which_ignores_it():
    with vesk.Engine() as nav:
        nav.start(PARAMS)
        nav.route_answer(1, ANSWER)
        assert nav.update(1000, math.nan, math.nan) == []
        assert nav.update(1000, 10.401, 91.0) == []
        assert nav.update(1000, 10.401, 51.18)[0]["type"] == "progress"


@pytest.mark.parametrize(
    "options, fault, place",
    [
        ({"arrive_m": "30"}, 'invalid type: string "30", expected f64', (1, 16)),
        ('{"continuous":1}', "invalid type: integer `1`, expected a boolean", (1, 15)),
        ("{arrive_m:30}", "key must be a string", (1, 2)),
    ],
)
def test_unusable_options_say_which_key_and_why(options, fault, place):
    with pytest.raises(vesk.UnusableOptions) as raised:
        vesk.Engine(options)
    assert raised.value.fault.startswith(fault)
    assert raised.value.message == vesk.options_fault(options)
    assert (raised.value.line, raised.value.column) == place
    assert vesk.options_fault({"arrive_m": 30}) == ""


def test_failures_carry_their_reason():
    with vesk.Engine() as nav:
        nav.start(PARAMS)
        assert nav.route_answer(1, "<html>502</html>")[0]["reason"].startswith("not JSON: ")
        nav.start(PARAMS)
        assert nav.route_failed(2) == [{"reason": "the host reported a failure", "state": "failed", "type": "state"}]
        nav.start(PARAMS)
        assert nav.route_answer(3, b'{"legs":"\xe9"}')[0]["reason"] == "not UTF-8 at byte 9"


def test_an_unreadable_answer_replays_with_its_reason():
    with vesk.Engine() as nav:
        nav.journal(True)
        recorded = [nav.start(PARAMS), nav.route_answer(1, b"  \xff"), nav.start(PARAMS), nav.route_answer(2, None)]
        lines = nav.journal_take()
    assert [c.events for c in vesk.replay(lines)] == recorded
    assert recorded[1][0]["reason"] == "not UTF-8 at byte 2"
    assert recorded[3][0]["reason"] == "no answer text"


def test_the_checker_lists_problems_with_their_place():
    report = vesk.check("start", {"from": [13.4, 52.5], "stop": [], "avoid": ["toll"]})
    assert report["accepted"] is True
    found = {(p["at"], p["severity"]) for p in report["problems"]}
    assert ("stop", "warning") in found and ("avoid[0]", "warning") in found
    assert any("did you mean `stops`?" in p["problem"] for p in report["problems"])
    refused = vesk.check("options", '{"arrive_m":"30"}')
    assert refused["accepted"] is False and refused["problems"][0]["at"] == "line 1 column 16"
    answer = vesk.check("answer", ANSWER, {"from": [2.35, 48.85]})
    assert any(p["problem"].startswith("the route begins") for p in answer["problems"])
    with pytest.raises(ValueError, match="unknown kind"):
        vesk.check("route", "{}")
