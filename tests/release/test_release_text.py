#!/usr/bin/python3
"""The texts scripts/release makes itself: RELEASE-NOTES.md cut out of
CHANGELOG.md, the zips' README.txt from its template with CR LF endings, and
the zips' sizes as README.md gives them, which release-check holds README.md
to.

  tests/release/test_release_text.py
"""

import unittest
from pathlib import Path

from release_module import release

README = Path(__file__).resolve().parents[2] / "README.md"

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

# name, zip sizes in bytes, README.md's text, the differences said
ZIP_SIZE_CASES = [
    ("both as README gives them, rounded to 0.1 MB of 10^6 bytes",
     {"win64": 11_349_999, "win32": 12_150_001}, "11.3 MB for win64 and 12.2 MB for win32", []),
    ("a zip grown past README's figure",
     {"win64": 11_350_001, "win32": 12_200_000}, "11.3 MB for win64 and 12.2 MB for win32",
     ["README.md gives 11.3 MB for win64, its zip has 11.4 MB"]),
    ("a kind README does not give, another kind's name, a figure without its kind",
     {"win64": 11_300_000, "win32": 12_200_000}, "11.3 MB for win64 and 12.2 MB for win33; 12.2 MB",
     ["README.md gives no size MB for win32, its zip has 12.2 MB"]),
    ("a kind given twice: its first figure counts",
     {"win64": 11_300_000, "win32": 12_200_000}, "12.2 MB for win32, 11.3 MB for win64, 9.9 MB for win64", []),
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

    def test_zip_sizes(self):
        for name, zip_bytes, readme_text, differences in ZIP_SIZE_CASES:
            with self.subTest(name):
                zip_sizes = {kind: release.megabytes(size) for kind, size in zip_bytes.items()}
                readme_sizes = release.readme_zip_sizes(readme_text)
                self.assertEqual(release.zip_size_differences(readme_sizes, zip_sizes), differences)

    def test_readme_gives_every_zips_size(self):
        sizes = release.readme_zip_sizes(README.read_text(encoding="utf-8"))
        self.assertEqual(sorted(sizes), sorted(release.ZIP_KINDS))


if __name__ == "__main__":
    unittest.main()
