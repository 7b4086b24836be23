#!/usr/bin/python3
"""One line per test of a CTest JUnit report (ctest --output-junit), with the
QtTest totals its output ends with, and the tests QtTest skipped; a
heading per report:

  junit_summary.py REPORT.xml...
"""

import re
import sys
import xml.etree.ElementTree as ElementTree


def main():
    for report in sys.argv[1:]:
        print(report)
        summarize(report)


def summarize(report):
    suite = ElementTree.parse(report).getroot()
    cases = suite.findall(".//testcase")
    failed = [case for case in cases if case.find("failure") is not None or case.get("status") == "fail"]
    print("%d of %d passed" % (len(cases) - len(failed), len(cases)))
    for case in cases:
        output = (case.findtext("system-out") or "").replace("\r", "")
        totals = re.search(r"Totals: (\d+ passed, \d+ failed, \d+ skipped)", output)
        if totals:
            print("  %s: %s" % (case.get("name"), totals.group(1)))
        else:
            # A check of ours: the facts it printed.
            print("  %s:" % case.get("name"))
            for line in output.strip().splitlines():
                print("    " + line)
        for skip in re.findall(r"^SKIP   : (.*)$", output, re.MULTILINE):
            print("    skipped %s" % skip)


if __name__ == "__main__":
    main()
