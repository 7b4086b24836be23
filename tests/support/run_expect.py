#!/usr/bin/python3
"""Runs a command and checks its exit code and its output together, for
CTest cases whose verdict is more than an exit code (CTest's
PASS_REGULAR_EXPRESSION alone would ignore the exit code):

  run_expect.py [--exit N] [--line TEXT]... [--last TEXT] [--count N REGEX]...
                [--absent REGEX]... [--env NAME=VALUE]... [--unset-prefix P]... -- COMMAND...

--exit: the exit code wanted (default 0). --line: a line the output must
hold, whole. --last: the output's last line. --count: the number of lines
matching REGEX. --absent: no line may match REGEX. Standard output and error
are read together, carriage returns dropped. Prints the output, then one
line per check that failed; exits 1 when any did. --unset-prefix: drops the
environment's variables whose names begin with P (say the simulator's
KVSIM_ settings, so that a case runs on the defaults) before --env adds.
"""

import argparse
import os
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--line", action="append", default=[])
    parser.add_argument("--last")
    parser.add_argument("--count", nargs=2, action="append", default=[], metavar=("N", "REGEX"))
    parser.add_argument("--absent", action="append", default=[])
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--unset-prefix", action="append", default=[])
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()

    environment = {name: value for name, value in os.environ.items()
                   if not any(name.startswith(prefix) for prefix in options.unset_prefix)}
    environment.update(setting.split("=", 1) for setting in options.env)
    run = subprocess.run(options.command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment)
    output = run.stdout.decode("utf-8", "replace").replace("\r", "")
    lines = output.splitlines()
    print(output, end="" if output.endswith("\n") or not output else "\n")

    problems = []
    if run.returncode != options.exit:
        problems.append("exit code %d, not %d" % (run.returncode, options.exit))
    problems += ["no line %r" % line for line in options.line if line not in lines]
    if options.last is not None and (not lines or lines[-1] != options.last):
        problems.append("the last line is %r, not %r" % (lines[-1] if lines else "", options.last))
    for count, pattern in options.count:
        found = sum(1 for line in lines if re.search(pattern, line))
        if found != int(count):
            problems.append("%d lines match %r, not %s" % (found, pattern, count))
    problems += ["a line matches %r" % pattern for pattern in options.absent
                 if any(re.search(pattern, line) for line in lines)]
    for problem in problems:
        print("FAIL: " + problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
