"""Snapshots fit docs/schema/snapshot.schema.json, and the schema refuses
texts that are not a snapshot of this format.

The snapshots are the vesk command's (`vesk replay --snapshot-at T`) over the
sample drive's journal, at moments that reach the members' other forms: a
request in flight, guiding, rerouting, after arrival, free drive, stopped;
and the whole session that starts the journal fixture switched on mid-drive.
The build directory is $VESK_BUILD (default: build/).
"""

import copy
import json
import os
import subprocess
from pathlib import Path

import pytest
from jsonschema import Draft202012Validator

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VESK_BUILD", REPO / "build"))
SCHEMA = json.loads((REPO / "docs" / "schema" / "snapshot.schema.json").read_text())
Draft202012Validator.check_schema(SCHEMA)
SNAPSHOT = Draft202012Validator(SCHEMA)

# The sample drive's clock (ms): just after the start, with the route asked;
# guiding; the reroute asked and not yet answered; arrived; free drive; stopped.
MOMENTS = {
    "loading": 1718003700000,
    "guiding": 1718004100000,
    "rerouting": 1718004276000,
    "arrived": 1718004410000,
    "free_drive": 1718004430000,
    "idle": 1718004450000,
}


def _tool(*args):
    tool = BUILD / "vesk"
    if not tool.is_file():
        pytest.fail(f"{tool} not built")
    return subprocess.run([str(tool), *args], check=True, capture_output=True, text=True).stdout


@pytest.fixture(scope="module")
def snapshots(tmp_path_factory):
    folder = tmp_path_factory.mktemp("snapshots")
    journal = folder / "journal.jsonl"
    _tool("demo", "--json", "--journal", str(journal))
    taken = {}
    for name, at in MOMENTS.items():
        target = folder / f"{name}.json"
        _tool("replay", str(journal), "--snapshot-at", str(at), "--snapshot-to", str(target))
        taken[name] = json.loads(target.read_text())
    first = (REPO / "tests" / "fixtures" / "snapshot-reroute-journal.jsonl").read_text().splitlines()[0]
    taken["journal fixture"] = json.loads(first)["session"]
    return taken


def _faults(snapshot):
    return [f"{e.message[:160]} at {list(e.absolute_path)}" for e in SNAPSHOT.iter_errors(snapshot)]


def test_snapshots_of_every_moment_fit(snapshots):
    faults = [f"{name}: {fault}" for name, s in snapshots.items() for fault in _faults(s)]
    assert not faults, "\n".join(faults[:20])
    # The moments reach what they are named for: else the schema's other forms go untested.
    assert {s["state"] for s in snapshots.values()} >= set(MOMENTS)
    assert snapshots["rerouting"]["requests"]["pending"]["kind"] == "reroute"
    assert snapshots["free_drive"]["free_drive"]["fixes"]
    assert snapshots["guiding"]["route"]["legs"][0]["maneuvers"]


def test_options_hold_only_what_differs_from_the_defaults(snapshots):
    # The sample drive sets three options; the other defaults take no bytes.
    assert snapshots["guiding"]["options"] == {"arrive_m": 40.0, "motion_rate_hz": 10.0, "off_route_m": 35.0}


def _set(path, value):
    def change(s):
        *inner, last = path
        for key in inner:
            s = s[key]
        s[last] = value
    return change


def _drop(path):
    def change(s):
        *inner, last = path
        for key in inner:
            s = s[key]
        del s[last]
    return change


WRONG = [
    ("another format", _set(["format"], 2)),
    ("no format", _drop(["format"])),
    ("a member missing", _drop(["watches"])),
    ("a member the format lacks", _set(["colour"], "red")),
    ("an option the engine lacks", _set(["options", "arrive_feet"], 120)),
    ("an option of the wrong type", _set(["options", "arrive_m"], "40")),
    ("an unknown state", _set(["state"], "lost")),
    ("a motion value the filter lacks", _set(["motion", "wobble"], 1.0)),
    ("a number as an unknown text", _set(["snapper", "reached_m"], "NaN")),
    ("a position of three numbers", _set(["clock", "last", "at"], [10.4, 51.2, 0.0])),
    ("a negative generation", _set(["route_generation"], -1)),
    ("a spoken text of an unknown kind", _set(["voice"], [[0, 1, "soon"]])),
    ("a leg without its shape", _drop(["route", "legs", 0, "shape"])),
]


@pytest.mark.parametrize("name,change", WRONG, ids=[w[0] for w in WRONG])
def test_wrong_snapshots_are_refused(snapshots, name, change):
    wrong = copy.deepcopy(snapshots["guiding"])
    change(wrong)
    assert _faults(wrong), f"{name} passed the schema"
