#!/usr/bin/python3
"""The two texts scripts/release makes itself: RELEASE-NOTES.md cut out of
CHANGELOG.md, and the zips' README.txt from its template with CR LF endings.

  tests/release/test_release_text.py
"""

import unittest

from release_module import release

# name, CHANGELOG.md, RELEASE-NOTES.md
NOTES_CASES = [
    ("the newest of two entries, without the text above it",
     b"# Changelog\n\nIntro.\n\n## [0.2.0] - 2026-12-24\n\n- New.\n  More.\n\n## [0.1.0] - 2026-12-22\n\n- Old.\n",
     b"## [0.2.0] - 2026-12-24\n\n- New.\n  More.\n\n"),
    ("the only entry, its last line without a newline",
     b"## [0.1.0] - 2026-12-22\n\n- First.",
     b"## [0.1.0] - 2026-12-22\n\n- First.\n"),
    ("a heading of another level or indented is part of the entry",
     b"## [1.0.0] - 2027-01-01\n### [detail]\n ## [not a heading]\n## [0.9.0] - 2026-12-01\n",
     b"## [1.0.0] - 2027-01-01\n### [detail]\n ## [not a heading]\n"),
    ("no entry at all", b"# Changelog\n\nNothing yet.\n", b""),
]

# name, template, README.txt
README_CASES = [
    ("both placeholders, each wherever it stands",
     b"LedPanel @LEDPANEL_VERSION@ (@LEDPANEL_BUILD_LABEL@)\n\nVersion @LEDPANEL_VERSION@.\n",
     b"LedPanel 0.2.0 (64-bit)\r\n\r\nVersion 0.2.0.\r\n"),
    ("a last line without a newline still ends in a carriage return",
     b"one\ntwo", b"one\r\ntwo\r"),
]


class ReleaseText(unittest.TestCase):
    def test_release_notes(self):
        for name, changelog, notes in NOTES_CASES:
            with self.subTest(name):
                self.assertEqual(release.release_notes(changelog), notes)

    def test_windows_readme(self):
        for name, template, readme in README_CASES:
            with self.subTest(name):
                self.assertEqual(release.windows_readme(template, "0.2.0", "64-bit"), readme)


if __name__ == "__main__":
    unittest.main()
