"""The package installs with pip from the source tree without a package index,
and finds the library by itself from a source checkout."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import LIBRARY, REPO, VERSION

PACKAGE = REPO / "bindings" / "python"

CHECK = "import vesk; e = vesk.Engine(); print(vesk.version(), e.start({'from': [10.4, 51.18]})[0]['state']); e.close()"


def run(args, cwd, env):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


def test_installs_offline_and_runs(tmp_path):
    if run([sys.executable, "-m", "pip", "--version"], tmp_path, dict(os.environ)).returncode != 0:
        pytest.skip("pip is not installed for this python (apt-get install python3-pip)")
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "python"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
    target = tmp_path / "site"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    installed = run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--target", str(target),
         str(source)],
        tmp_path,
        env,
    )
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert (target / "vesk" / "engine.py").is_file()
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(target), "VESK_LIBRARY": LIBRARY}
    used = run([sys.executable, "-c", CHECK], tmp_path, env)
    assert used.returncode == 0, used.stderr
    assert used.stdout.split() == [VERSION, "loading"]


def test_finds_the_library_of_the_build_directory():
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(PACKAGE / "src")}
    if Path(LIBRARY).resolve() != (REPO / "build" / "libvesk.so").resolve():
        pytest.skip("the library under test is not the checkout's build/libvesk.so")
    used = run([sys.executable, "-c", CHECK], REPO / "docs", env)
    assert used.returncode == 0, used.stderr
    assert used.stdout.split() == [VERSION, "loading"]


def test_says_how_to_point_at_the_library(tmp_path):
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(PACKAGE / "src"),
           "VESK_LIBRARY": str(tmp_path / "nowhere.so")}
    used = run([sys.executable, "-c", CHECK], tmp_path, env)
    assert used.returncode != 0
    assert "LibraryNotFound" in used.stderr and "VESK_LIBRARY" in used.stderr


def test_the_worked_example_of_the_readme_runs(tmp_path):
    import re

    readme = (PACKAGE / "README.md").read_text()
    example = re.findall(r"```python\n(.*?)```", readme, re.S)[0]
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": str(PACKAGE / "src"), "VESK_LIBRARY": LIBRARY}
    ran = run([sys.executable, "-c", example], REPO, env)
    assert ran.returncode == 0, ran.stderr
    # What the example says it prints, it prints.
    for line in ["{'id': 'warehouse', 'state': 'done'}", "('announcement', 23)", "pre Head east on Quay Street."]:
        assert line in ran.stdout
