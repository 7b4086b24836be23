"""scripts/release as a module, for the tests of what it makes and checks;
beside them, so on their module path."""

import importlib.machinery
import importlib.util
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "release"


def load_release():
    sys.dont_write_bytecode = True  # no __pycache__ beside the script in the sources
    loader = importlib.machinery.SourceFileLoader("release", str(SCRIPT))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("release", loader))
    loader.exec_module(module)
    return module


release = load_release()
