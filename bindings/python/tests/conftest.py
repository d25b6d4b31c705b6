import json
import os
import re
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[3]
EXAMPLES = REPO / "examples"
# The project's one version source: project(vesk VERSION ...) in CMakeLists.txt.
VERSION = re.search(r"project\(vesk VERSION (\S+)", (REPO / "CMakeLists.txt").read_text()).group(1)


def _library() -> str:
    path = os.environ.get("VESK_LIBRARY") or str(REPO / "build" / "libvesk.so")
    if not Path(path).is_file():
        pytest.exit(f"libvesk.so not found at {path}: build it first (./scripts/test does) or set VESK_LIBRARY", 2)
    return path


LIBRARY = _library()
os.environ["VESK_LIBRARY"] = LIBRARY


@pytest.fixture
def sample_params() -> dict:
    return json.loads((EXAMPLES / "sample-start.json").read_text())


@pytest.fixture
def sample_answer() -> str:
    return (EXAMPLES / "sample-route.json").read_text()


@pytest.fixture
def sample_match() -> str:
    return (EXAMPLES / "sample-match.json").read_text()
