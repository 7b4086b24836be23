#!/usr/bin/python3
"""Configures each release preset of CMakePresets.json as scripts/release
does, each in a temporary folder, and holds that none configures a test or
names a test tool (clang, lld-link, llvm-dlltool, wine) in its
CMakeCache.txt, by scripts/release's own reading of the cache, which it
applies to every tree it builds. The driver preset with its tests must name
them, so the check can fail.

  tests/release/check_release_trees.py
"""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

from cases import fail, run_check  # tests/support/cases.py
from release_module import release

ROOT = Path(__file__).resolve().parents[2]


def release_presets():
    presets = json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]
    return [preset["name"] for preset in presets if preset["name"].startswith("release-")]


def configured(preset, build):
    """The cache entries of the preset configured in build."""
    done = subprocess.run(["cmake", "-S", str(ROOT), "--preset", preset, "-B", str(build)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print(done.stdout)
        fail(f"the preset {preset} does not configure")
    return release.cache_entries((build / "CMakeCache.txt").read_text(errors="replace"))


def main():
    for preset in release_presets():
        with tempfile.TemporaryDirectory(prefix=f"{preset}.") as build:
            entries = configured(preset, Path(build))
            tools = release.test_tools_in(entries)
            if entries.get("BUILD_TESTING") != "OFF" or tools or (Path(build) / "tests").exists():
                fail(f"{preset} has tests or test tools: BUILD_TESTING={entries.get('BUILD_TESTING')} "
                     f"{' '.join(tools)}")
            print(f"{preset}: no test configured, no test tool among its {len(entries)} cache entries", flush=True)
    with tempfile.TemporaryDirectory(prefix="win32-driver.") as build:
        tools = release.test_tools_in(configured("win32-driver", Path(build)))
        if not any(tool.startswith("KVUSB_LLD_LINK=") for tool in tools):
            fail(f"the check finds no lld-link in the win32-driver build with its tests: {tools}")
        print(f"win32-driver with its tests names {len(tools)} test tools, as it must: {' '.join(tools)}")
    return 0


if __name__ == "__main__":
    sys.exit(run_check("check_release_trees", main))
