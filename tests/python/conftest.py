# SPDX-License-Identifier: GPL-3.0-or-later
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("XANDOR_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLES = SOURCE / "tests" / "data" / "samples"
BATCH = os.environ.get("XANDOR_BATCH_EXE", "")


@pytest.fixture
def samples():
    return SAMPLES


@pytest.fixture
def batch(tmp_path):
    """Runs xandor-batch on a script in tmp_path; its standard output."""
    if not BATCH:
        pytest.skip("XANDOR_BATCH_EXE is not set")

    def run(script):
        f = tmp_path / "script.txt"
        f.write_text(script)
        return subprocess.run([BATCH, str(f)], capture_output=True, text=True, cwd=tmp_path).stdout

    return run
