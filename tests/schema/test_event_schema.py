"""Every event the engine writes fits docs/schema/events.schema.json, and the
schema is strict enough to notice a member that the docs do not describe.

The texts come from the vesk command (the sample drive with two seeds, and
the replay of its journal) and from the fuzz session inputs kept in the
repository, whose calls the fuzz target prints with VESK_FUZZ_TRACE set. The
build directory is $VESK_BUILD (default: build/).
"""

import copy
import json
import os
import re
import subprocess
from pathlib import Path

import pytest
from jsonschema import Draft202012Validator

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VESK_BUILD", REPO / "build"))
SCHEMA = json.loads((REPO / "docs" / "schema" / "events.schema.json").read_text())
EVENT = Draft202012Validator(SCHEMA)
Draft202012Validator.check_schema(SCHEMA)


def _validator(name):
    return Draft202012Validator({"$ref": f"#/$defs/{name}", "$defs": SCHEMA["$defs"]})


ERROR_ARRAY = _validator("error_array")


def _tool(*args):
    tool = BUILD / "vesk"
    if not tool.is_file():
        pytest.fail(f"{tool} not built")
    return subprocess.run([str(tool), *args], check=True, capture_output=True, text=True).stdout


def _faults(text):
    """What is wrong with one returned array, as texts (none when it fits)."""
    events = json.loads(text)
    if not isinstance(events, list):
        return [f"not an array: {text[:120]}"]
    if ERROR_ARRAY.is_valid(events):
        return []
    out = []
    for event in events:
        for error in EVENT.iter_errors(event):
            out.append(f"{event.get('type')}: {error.message[:200]} at {list(error.absolute_path)}")
    return out


def _check_all(texts, source):
    seen = set()
    faults = []
    for n, text in enumerate(texts):
        for fault in _faults(text):
            if fault not in seen:
                seen.add(fault)
                faults.append(f"{source} call {n + 1}: {fault}")
    assert not faults, "\n".join(faults[:20])
    return [e["type"] for t in texts for e in json.loads(t) if e.get("type") != "error"]


@pytest.fixture(scope="module")
def demo_journal(tmp_path_factory):
    journal = tmp_path_factory.mktemp("demo") / "journal.jsonl"
    texts = _tool("demo", "--json", "--journal", str(journal)).splitlines()
    return texts, journal


def test_the_sample_drive_and_its_replay_fit(demo_journal):
    texts, journal = demo_journal
    types = set(_check_all(texts, "demo"))
    # The sample drive reaches most types: a schema that dropped one would show here.
    assert {"state", "route", "progress", "announcement", "arrive", "need_route", "need_match"} <= types
    replayed = _tool("replay", str(journal)).splitlines()
    assert replayed == texts
    _check_all(_tool("demo", "--json", "--seed", "3").splitlines(), "demo --seed 3")


def _fuzz_traces():
    binary = BUILD / "fuzz_regress_test"
    if not binary.is_file():
        pytest.fail(f"{binary} not built")
    run = subprocess.run(
        [str(binary), "--gtest_filter=*/FuzzInputs.*/session"],
        env={**os.environ, "VESK_FUZZ_TRACE": "1"},
        capture_output=True,
        text=True,
        errors="replace",
    )
    assert run.returncode == 0, run.stdout[-2000:]
    texts = []
    for line in run.stderr.splitlines():
        what, sep, text = line.partition(" -> ")
        if sep and text.startswith("["):
            texts.append(text)
    return texts


def test_every_event_of_the_kept_fuzz_sessions_fits():
    texts = _fuzz_traces()
    assert len(texts) > 1000
    types = set(_check_all(texts, "fuzz session"))
    # The sessions drive every exported function: all eighteen types come out.
    assert types == set(SCHEMA["properties"]["type"]["enum"])


def test_the_documented_examples_fit_and_every_documented_type_is_in_the_schema():
    doc = (REPO / "docs" / "events.md").read_text()
    headings = set(re.findall(r'^## "([a-z_]+)"$', doc, re.M))
    assert headings == set(SCHEMA["properties"]["type"]["enum"])
    examples = re.findall(r"<!-- example:([a-z_]+) -->\n```json\n(.*?)\n```", doc, re.S)
    assert {name for name, _ in examples} == headings
    for name, body in examples:
        errors = [e.message for e in EVENT.iter_errors(json.loads(body))]
        assert not errors, f"example {name}: {errors}"


ROUTE_EVENT = {
    "route": {
        "language": "en-US",
        "legs": [
            {
                "cum": [0.0, 10.0],
                "length_m": 10.0,
                "maneuvers": [
                    {
                        "bearing_after": None,
                        "begin_shape_index": 0,
                        "end_shape_index": 1,
                        "instruction": "Go.",
                        "length_m": 10.0,
                        "street_names": [],
                        "time_s": 1.0,
                        "type": 1,
                        "verbal_alert": None,
                        "verbal_post": None,
                        "verbal_pre": "Go.",
                        "verbal_succinct": None,
                    }
                ],
                "shape": [[10.4, 51.18], [10.4001, 51.18]],
                "time_s": 1.0,
            }
        ],
        "length_m": 10.0,
        "stops": [
            {"at": {"lat": 51.18, "lng": 10.4001}, "id": "a", "is_end": True, "order_ids": [], "stop_number": None}
        ],
        "time_s": 1.0,
        "traffic": None,
    },
    "type": "route",
}


def _set(path, value):
    def change(event):
        node = event
        for key in path[:-1]:
            node = node[key]
        if value is _DROP:
            del node[path[-1]]
        else:
            node[path[-1]] = value
        return event

    return change


_DROP = object()


@pytest.mark.parametrize(
    "event, change",
    [
        # Members nobody described, at each depth of a fixed form.
        ({"state": "idle", "type": "state"}, _set(["extra"], 1)),
        (ROUTE_EVENT, _set(["route", "colour"], "red")),
        (ROUTE_EVENT, _set(["route", "legs", 0, "names_"], [])),
        (ROUTE_EVENT, _set(["route", "legs", 0, "maneuvers", 0, "verbal"], "x")),
        (ROUTE_EVENT, _set(["route", "stops", 0, "state"], "done")),
        # Members that must be there, and their types.
        (ROUTE_EVENT, _set(["route", "traffic"], _DROP)),
        (ROUTE_EVENT, _set(["route", "legs", 0, "maneuvers", 0, "verbal_alert"], _DROP)),
        (ROUTE_EVENT, _set(["route", "stops", 0, "stop_number"], _DROP)),
        (ROUTE_EVENT, _set(["route", "legs", 0, "shape", 0], [10.4])),
        (ROUTE_EVENT, _set(["route", "legs", 0, "maneuvers", 0, "begin_shape_index"], -1)),
        ({"state": "idle", "type": "state"}, _set(["state"], "parked")),
        ({"state": "idle", "type": "state"}, _set(["reason"], 3)),
        ({"online": True, "type": "connection"}, _set(["online"], "yes")),
        ({"reason": "off_route", "type": "reroute"}, _set(["reason"], "whim")),
        ({"type": "speeding_ended"}, _set(["type"], "speeding_over")),
        ({"type": "speeding_ended"}, _set(["limit_kph"], 50.0)),
    ],
)
def test_the_schema_refuses_what_the_docs_do_not_describe(event, change):
    assert EVENT.is_valid(event)
    assert not EVENT.is_valid(change(copy.deepcopy(event)))


def test_a_reason_may_come_with_state_and_connection():
    assert EVENT.is_valid({"reason": "no route to the stops", "state": "failed", "type": "state"})
    assert EVENT.is_valid({"online": False, "reason": "timeout", "type": "connection"})


def test_error_arrays_are_no_events():
    error = [{"message": "no controller", "type": "error"}]
    assert ERROR_ARRAY.is_valid(error) and not EVENT.is_valid(error[0])
    assert not ERROR_ARRAY.is_valid(error * 2)
