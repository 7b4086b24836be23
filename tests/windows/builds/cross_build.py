#!/usr/bin/python3
"""Configures and builds one Windows build of LedPanel from its preset:

  cross_build.py [--configure-only] PRESET FOLDER [CMAKE OPTION...]

A preset built with Qt (LEDPANEL_QT not OFF) gets the Qt for Windows of its
MINGW_ARCH from windows/build-qt (built once, then reused from the cache
outside the clone).
The build's output goes to FOLDER/build.log, whose end is printed when the
build fails; a warning fails the build itself (cmake/Warnings.cmake).
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
LOG_LINES_SHOWN = 60


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--configure-only", action="store_true")
    parser.add_argument("preset")
    parser.add_argument("folder", type=Path)
    return parser.parse_known_args()


def preset_cache_variables(name):
    """The preset's cache variables, with those of the presets it inherits."""
    presets = json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]
    preset = next(preset for preset in presets if preset["name"] == name)
    parents = preset.get("inherits", [])
    variables = {}
    for parent in reversed([parents] if isinstance(parents, str) else parents):
        variables.update(preset_cache_variables(parent))
    variables.update(preset.get("cacheVariables", {}))
    return variables


def host_multiarch():
    return subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def qt_prefix(arch):
    """The install prefix windows/build-qt prints last; its progress goes to
    standard error, which is this test's output."""
    built = subprocess.run([str(ROOT / "windows" / "build-qt"), arch], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, text=True)
    if built.returncode != 0:
        sys.exit(f"FAIL: windows/build-qt {arch} exited with {built.returncode}")
    return built.stdout.strip().splitlines()[-1]


def run_logged(command, log, environment):
    with open(log, "a") as output:
        output.write("$ " + " ".join(command) + "\n")
        output.flush()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.STDOUT, env=environment)
    if done.returncode != 0:
        lines = Path(log).read_text(errors="replace").splitlines()
        print("\n".join(lines[-LOG_LINES_SHOWN:]))
        sys.exit(f"FAIL: {command[0]} {command[1]} ... exited with {done.returncode} (all of it in {log})")


def main():
    arguments, cmake_options = parse_arguments()
    folder = arguments.folder.resolve()
    folder.mkdir(parents=True, exist_ok=True)
    log = folder / "build.log"
    log.write_text("")
    environment = dict(os.environ, DEB_HOST_MULTIARCH=host_multiarch())
    variables = preset_cache_variables(arguments.preset)
    if variables.get("LEDPANEL_QT", "ON") != "OFF":
        arch = variables["MINGW_ARCH"]
        environment["LEDPANEL_QT_PREFIX"] = qt_prefix(arch)
        print(f"Qt for {arch}: {environment['LEDPANEL_QT_PREFIX']}")
    run_logged(["cmake", "-S", str(ROOT), "--preset", arguments.preset, "-B", str(folder), *cmake_options],
               log, environment)
    if arguments.configure_only:
        print(f"{arguments.preset} configures with {' '.join(cmake_options)}")
        return
    run_logged(["cmake", "--build", str(folder), "--parallel", str(len(os.sched_getaffinity(0)))], log, environment)
    print(f"{arguments.preset} built in {folder}")


if __name__ == "__main__":
    main()
