"""Simulated drives along a route answer, and journals replayed."""

import json
import math

import pytest

import vesk
from vesk.drives import _metres


def test_polylines_decode_to_lng_lat():
    assert vesk.decode_polyline("_}wr`B_owyR?_pRozD?") == [(10.4, 51.18), (10.41, 51.18), (10.41, 51.183)]
    assert vesk.decode_polyline("") == []


@pytest.mark.parametrize(
    "points, precision, text",
    [
        ([(10.4, 51.18), (10.41, 51.18), (10.41, 51.183)], 6, "_}wr`B_owyR?_pRozD?"),
        # The format's own worked example, at five digits.
        ([(-120.2, 38.5), (-120.95, 40.7), (-126.453, 43.252)], 5, "_p~iF~ps|U_ulLnnqC_mqNvxq`@"),
        ([(10.41, 51.183), (10.414, 51.186)], 6, "ox}r`B_`kzRozD_yF"),
        ([], 6, ""),
    ],
)
def test_polylines_encode_as_the_engine_decodes(points, precision, text):
    assert vesk.encode_polyline(points, precision) == text
    assert vesk.decode_polyline(text, precision) == points
    # What the engine reads back is the same shape.
    if points and precision == 6:
        answer = {"legs": [{"shape": text}]}
        assert vesk.route_parse(answer)["legs"][0]["shape"] == [list(p) for p in points]


def test_fixes_follow_the_route_at_the_speed_and_stop_at_its_end(sample_answer):
    shape = vesk.route_shape(sample_answer)
    fixes = list(vesk.fixes_along(sample_answer, speed_mps=10.0, start_ms=5000))
    assert fixes[0].time_ms == 5000 and fixes[1].time_ms == 6000
    assert (fixes[0].lng, fixes[0].lat) == pytest.approx(shape[0])
    steps = [_metres((a.lng, a.lat), (b.lng, b.lat)) for a, b in zip(fixes, fixes[1:-1])]
    assert max(steps) <= 10.0 + 1e-3
    assert sum(steps) / len(steps) > 9.5  # corners cut a little
    assert (fixes[-1].lng, fixes[-1].lat) == pytest.approx(shape[-1]) and fixes[-1].speed == 0.0
    assert all(0.0 <= f.course < 360.0 for f in fixes)


def test_noise_moves_fixes_by_about_its_size_and_a_seed_repeats_it(sample_answer):
    clean = list(vesk.fixes_along(sample_answer, noise_m=0.0))
    noisy = list(vesk.fixes_along(sample_answer, noise_m=5.0, seed=3))
    assert noisy == list(vesk.fixes_along(sample_answer, noise_m=5.0, seed=3))
    assert noisy != list(vesk.fixes_along(sample_answer, noise_m=5.0, seed=4))
    gaps = [_metres((a.lng, a.lat), (b.lng, b.lat)) for a, b in zip(clean, noisy)]
    rms = math.sqrt(sum(g * g for g in gaps) / len(gaps))
    assert 5.0 < rms < 9.0  # two directions of 5 m each: about 7 m


def test_a_simulated_trip_reaches_every_stop(sample_params, sample_answer):
    with vesk.Engine({"continuous": True}) as nav:
        calls = vesk.simulate(nav, sample_params, sample_answer, speed_mps=12.0, noise_m=3.0, seed=1)
        events = [e for c in calls for e in c.events]
        arrived = [e["stop"]["id"] for e in events if e["type"] == "arrive"]
        assert arrived == ["bakery", "school", "warehouse"]
        assert not any(e["type"] == "reroute" for e in events)
        assert events[-1] == {"state": "arrived", "type": "state"} or any(
            e == {"state": "arrived", "type": "state"} for e in events
        )
        assert [s["state"] for s in nav.stop_states()] == ["done", "done", "done"]


def test_a_journal_replays_to_the_same_events(tmp_path, sample_params, sample_answer):
    with vesk.Engine({"continuous": True, "report_every_ms": 30000}) as nav:
        nav.journal(True)
        calls = vesk.simulate(nav, sample_params, sample_answer, speed_mps=15.0, noise_m=2.0, start_ms=1718000000000)
        lines = nav.journal_take()
    recorded = [c.events for c in calls]
    replayed = vesk.replay(lines)
    assert [c.name for c in replayed] == [c.name for c in calls]
    assert [c.events for c in replayed] == recorded
    # The same from the journal's text and from a file of it.
    text = "".join(json.dumps(line) + "\n" for line in lines)
    path = tmp_path / "drive.jsonl"
    path.write_text(text)
    assert [c.events for c in vesk.replay(path)] == recorded
    assert [c.events for c in vesk.replay(str(path))] == recorded
    assert [c.events for c in vesk.replay(text)] == recorded


def test_replay_refuses_an_unknown_call():
    with pytest.raises(ValueError, match="unknown call"):
        vesk.replay([{"options": {}}, {"call": "fly"}])


def test_a_simulated_drive_takes_its_reroutes_from_the_route_service(sample_params, sample_answer):
    asked = []

    def service(need_route):
        asked.append(need_route["purpose"])
        # The first reroute fails: the drive goes on and the engine asks again.
        if need_route["purpose"] == "reroute" and asked.count("reroute") == 1:
            return None
        return sample_answer

    with vesk.Engine({"continuous": True, "off_route_fixes": 1, "off_route_ms": 0}) as nav:
        calls = vesk.simulate(nav, sample_params, sample_answer, noise_m=60.0, seed=3, route_service=service)
    names = [c.name for c in calls]
    assert asked[0] == "start" and "reroute" in asked
    assert "route_failed" in names
    failed = next(c for c in calls if c.name == "route_failed")
    assert {"online": False, "reason": "the host reported a failure", "type": "connection"} in failed.events
    assert any(e["type"] == "reroute" for c in calls for e in c.events)


def test_a_failing_route_service_fails_the_start(sample_params, sample_answer):
    with vesk.Engine() as nav:
        calls = vesk.simulate(nav, sample_params, sample_answer, route_service=lambda need_route: None)
    assert calls[1].name == "route_failed"
    assert calls[1].events == [{"reason": "the host reported a failure", "state": "failed", "type": "state"}]
