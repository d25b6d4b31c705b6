"""Engine.snapshot and Engine.restore: a restored session goes on exactly as the original."""

import json

import pytest

import vesk
from vesk import _library
from vesk.drives import _replay_one

from test_engine import ANSWER, PARAMS


def recorded_drive(sample_params, sample_answer):
    """The journal lines of a simulated trip with stops, noise and reports."""
    with vesk.Engine({"continuous": True, "report_every_ms": 30000}) as nav:
        nav.journal(True)
        vesk.simulate(nav, sample_params, sample_answer, speed_mps=15.0, noise_m=2.0, start_ms=1718000000000)
        return nav.journal_take()


def test_a_restored_session_gives_the_same_events_at_every_point(sample_params, sample_answer):
    lines = recorded_drive(sample_params, sample_answer)
    options, calls = lines[0]["options"], lines[1:]
    assert len(calls) > 100
    # The start, the route's arrival, early and late in the drive, and after the last call.
    points = sorted({1, 2, 3, len(calls) // 3, len(calls) // 2, len(calls) - 5, len(calls)})
    for point in points:
        with vesk.Engine(options) as original:
            for line in calls[:point]:
                _replay_one(original, line["call"], line)
            saved = original.snapshot()
            assert json.loads(saved)  # a JSON text
            with vesk.Engine.restore(saved) as restored:
                assert restored.snapshot() == saved
                for n, line in enumerate(calls[point:], start=point):
                    want = _replay_one(original, line["call"], line)
                    got = _replay_one(restored, line["call"], line)
                    assert got == want, f"snapshot after call {point}: call {n} ({line['call']}) differs"
                assert restored.stop_states() == original.stop_states()
                assert restored.stops_left() == original.stops_left()


def test_a_snapshot_outlives_its_session_and_restores_more_than_once():
    nav = vesk.Engine({"arrive_m": 30})
    nav.start(PARAMS)
    saved = nav.snapshot()  # taken while the start's request is in flight
    nav.close()
    first, second = vesk.Engine.restore(saved), vesk.Engine.restore(saved.encode("utf-8"))
    with first, second:
        answered = first.route_answer(1, ANSWER)
        assert [e["type"] for e in answered] == ["route", "announcement", "state"]
        assert second.route_answer(1, ANSWER) == answered
        assert first.update(1000, 10.401, 51.18, 10.0, 90.0, 5.0) == second.update(1000, 10.401, 51.18, 10.0, 90.0, 5.0)


def test_a_text_that_is_no_usable_snapshot_raises_with_the_reason():
    with vesk.Engine() as nav:
        saved = json.loads(nav.snapshot())
    cases = [None, "", "not json", "{}", "[1,2]", b"\xff"]
    for text in cases:
        with pytest.raises(vesk.UnusableSnapshot) as raised:
            vesk.Engine.restore(text)
        assert raised.value.fault, f"no reason for {text!r}"
        assert raised.value.call == "vesk_restore"
    # A snapshot of another format is refused, and the reason names the format.
    with pytest.raises(vesk.UnusableSnapshot, match="format"):
        vesk.Engine.restore(json.dumps(dict(saved, format=saved["format"] + 1)))


def test_the_snapshot_text_is_freed(monkeypatch):
    from test_engine import CountingLibrary

    counting = CountingLibrary(_library.load())
    monkeypatch.setattr(_library, "load", lambda path=None: counting)
    with vesk.Engine() as nav:
        nav.start(PARAMS)
        saved = nav.snapshot()
    with pytest.raises(vesk.UnusableSnapshot):
        vesk.Engine.restore("{}")
    vesk.Engine.restore(saved).close()
    assert counting.returned and all(counting.returned)
    assert sorted(counting.freed) == sorted(counting.returned)


def test_a_closed_engine_gives_no_snapshot():
    nav = vesk.Engine()
    nav.close()
    with pytest.raises(vesk.EngineClosed):
        nav.snapshot()


def test_a_journal_switched_on_mid_drive_replays_from_the_session_it_carries(sample_params, sample_answer):
    lines = recorded_drive(sample_params, sample_answer)
    options, calls = lines[0]["options"], lines[1:]
    with vesk.Engine(options) as nav:
        half = len(calls) // 2
        for line in calls[:half]:
            _replay_one(nav, line["call"], line)
        nav.journal(True)
        live = [_replay_one(nav, line["call"], line) for line in calls[half:]]
        journal = nav.journal_take()
    assert "session" in journal[0]
    assert [c.events for c in vesk.replay(journal)] == live
