"""The one runner of the checks made of many cases (KvusbDllCheck's check,
the notices' check): a case runs a program, or a check of the test's own,
and its exit code and output are judged together, as run_expect.py
judges a single command for CTest. Also the checks' one way to give up:
fail and skip.

A check is a callable that returns the faults it found: an empty list, or
None, when the case holds; a text or a list of texts otherwise.
"""

import dataclasses
import difflib
import subprocess
import sys
from typing import Callable, Iterable, NoReturn, Optional, Sequence, Tuple, Union

TIMEOUT_SECONDS = 300
# The exit code of a check that cannot run here, as a build or a cache it
# needs is absent: its CTest test has it as SKIP_RETURN_CODE
# (LEDPANEL_SKIP_CODE, TestTools.cmake), so that it shows as skipped,
# not as passed.
SKIP_CODE = 77
# A sanitizer's report fails a case whatever its exit code.
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:")


@dataclasses.dataclass
class Outcome:
    code: int
    output: str


def run_program(command: Sequence[str], **options) -> Outcome:
    """The program's exit code and its standard output and error together,
    carriage returns dropped."""
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=options.pop("stderr", subprocess.STDOUT),
                          timeout=options.pop("timeout", TIMEOUT_SECONDS), check=False, **options)
    return Outcome(done.returncode, done.stdout.decode(errors="replace").replace("\r", ""))


class Failure(Exception):
    """A check that cannot go on: fail raises it, run_check reports it."""


def fail(message: str) -> NoReturn:
    """Ends the check as failed, saying why; what the check holds open (a
    temporary folder, a process) is closed on the way out."""
    raise Failure(message)


def run_check(name: str, check: Callable[[], int]) -> int:
    """The exit code of check(), or 1 with "name: FAILED: why" when it failed."""
    try:
        return check()
    except Failure as failure:
        print(f"{name}: FAILED: {failure}", file=sys.stderr, flush=True)
        return 1


def skip(reason: str) -> NoReturn:
    """Ends the check as skipped, saying why."""
    print(f"skip: {reason}", flush=True)
    sys.exit(SKIP_CODE)


def output_faults(outcome: Outcome, code: int, present: Sequence[str] = (), absent: Sequence[str] = (),
                  exact: Optional[Sequence[str]] = None) -> list:
    """What is wrong with an outcome that must have exit code code, hold
    each text of present, none of absent, and, when given, exactly the lines
    of exact; the output follows, indented, when anything is."""
    output = outcome.output
    if any(mark in output for mark in SANITIZER_MARKS):
        return ["a sanitizer reports a fault" + indented(output)]
    faults = []
    if outcome.code != code:
        faults.append(f"exit code {outcome.code}, not {code}")
    faults += [f'no "{text}" in the output' for text in present if text not in output]
    faults += [f'"{text}" in the output' for text in absent if text in output]
    if exact is not None and output.splitlines() != list(exact):
        lines = difflib.unified_diff(list(exact), output.splitlines(), "expected", "output", lineterm="")
        faults.append("the output differs from the expected one:\n" + "\n".join(lines))
    if faults:
        faults[-1] += indented(output)
    return faults


def indented(output: str, last_lines: int = 40) -> str:
    return "".join(f"\n       {line}" for line in output.splitlines()[-last_lines:])


@dataclasses.dataclass
class Case:
    """One run and what it must give: the exit code, texts its output must
    and must not hold, and, when given, every line of the output."""

    label: str
    run: Union[Sequence[str], Callable[[], Outcome]]  # a command line, or a check made here
    code: int
    present: Sequence[str] = ()
    absent: Sequence[str] = ()
    exact: Optional[Sequence[str]] = None

    def check(self) -> list:
        outcome = self.run() if callable(self.run) else run_program(self.run)
        return output_faults(outcome, self.code, self.present, self.absent, self.exact)

    def as_pair(self) -> Tuple[str, Callable[[], list]]:
        shown = f" -> {self.code}" + (f": {self.present[0]}" if self.present else "")
        return self.label + shown, self.check


Check = Callable[[], Union[None, str, Sequence[str]]]


class Tally:
    """Runs cases section by section, one "ok" or "FAIL" line each, and
    counts them."""

    def __init__(self) -> None:
        self.passed = 0
        self.failed = 0

    def section(self, title: str, cases: Iterable[Union[Case, Tuple[str, Check]]]) -> None:
        print(f"== {title}", flush=True)
        for case in cases:
            label, check = case.as_pair() if isinstance(case, Case) else case
            self.judge(label, check)

    def judge(self, label: str, check: Check) -> None:
        try:
            faults = check()
        except subprocess.TimeoutExpired as timeout:
            faults = [f"it did not end within {timeout.timeout:.0f} s"]
        if isinstance(faults, str):
            faults = [faults]
        if faults:
            self.failed += 1
            print(f"  FAIL {label}: {'; '.join(fault.rstrip() for fault in faults)}")
        else:
            self.passed += 1
            print(f"  ok   {label}")
        sys.stdout.flush()

    def summary(self) -> int:
        """Prints the counts; the exit code of the check."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0
