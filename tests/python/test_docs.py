# SPDX-License-Identifier: GPL-3.0-or-later
"""The code of docs/python.md runs as written, from the project's folder."""
import os
import re

from conftest import SOURCE


def test_the_python_page_runs(capsys):
    text = (SOURCE / "docs" / "python.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks
    here = os.getcwd()
    os.chdir(SOURCE)
    try:
        for code in blocks:
            exec(compile(code, "docs/python.md", "exec"), {})
    finally:
        os.chdir(here)
    out = capsys.readouterr().out
    assert "cubic" in out and "a = 3.7" in out
