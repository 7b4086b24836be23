#!/usr/bin/python3
"""windows/private-source-entry against small apt configurations and this
machine's own: which entry it takes, in which format, and what it keeps.

  tests/release/test_private_source_entry.py
"""

import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

PROGRAM = Path(__file__).resolve().parents[2] / "windows" / "private-source-entry"
OS_RELEASE = 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\n'

SIGNED_BY_KEY = """\
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
"""

# name, the files under etc/apt, the file written (None: it must fail), and
# its whole text.
CASES = [
    ("the stanza with several suites, not the security one before it", {
        "sources.list.d/debian.sources": """\
            Types: deb
            URIs: http://security.example/debian-security
            Suites: bookworm-security
            Components: main

            Types: deb
            # a comment inside the stanza
            URIs: http://archive.example/debian
            Suites: bookworm bookworm-updates
            Components: main contrib
            Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
            """,
    }, ".sources", """\
        Types: deb-src
        URIs: http://archive.example/debian
        Suites: bookworm bookworm-updates
        Components: main contrib
        Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
        """),
    ("a disabled stanza and one without main are passed over", {
        "sources.list.d/a.sources": """\
            Enabled: no
            Types: deb
            URIs: http://disabled.example/debian
            Suites: bookworm
            Components: main

            types: deb deb-src
            URIs: http://contrib.example/debian
            Suites: bookworm
            Components: contrib
            """,
        "sources.list.d/b.sources": """\
            Types: deb
            URIs: http://archive.example/debian
            Suites: bookworm
            Components: main
            Enabled: yes
            """,
    }, ".sources", """\
        Types: deb-src
        URIs: http://archive.example/debian
        Suites: bookworm
        Components: main
        Enabled: yes
        """),
    ("a key written into Signed-By is kept line for line", {
        "sources.list.d/debian.sources": """\
            Types: deb
            URIs: http://archive.example/debian
            Suites: bookworm
            Components: main
""" + textwrap.indent(SIGNED_BY_KEY, " " * 12),
    }, ".sources", """\
        Types: deb-src
        URIs: http://archive.example/debian
        Suites: bookworm
        Components: main
""" + textwrap.indent(SIGNED_BY_KEY, " " * 8)),
    ("a one-line entry with options, when no stanza fits", {
        "sources.list.d/other.sources": """\
            Types: deb
            URIs: http://other.example/debian
            Suites: trixie
            Components: main
            """,
        "sources.list": """\
            # deb http://commented.example/debian bookworm main
            deb-src http://source.example/debian bookworm main
            deb http://archive.example/debian bookworm-updates main
            deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]  http://archive.example/debian bookworm contrib main # the archive
            """,
    }, ".list", """\
        deb-src [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://archive.example/debian bookworm contrib main
        """),
    ("nothing for bookworm main", {
        "sources.list": "deb http://archive.example/debian bookworm contrib non-free\n",
        "sources.list.d/a.list": "deb http://archive.example/debian trixie main\n",
    }, None, ""),
]


def run_program(*arguments):
    return subprocess.run([sys.executable, str(PROGRAM), *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


class PrivateSourceEntry(unittest.TestCase):
    def test_fixtures(self):
        for name, files, suffix, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                scratch = Path(scratch)
                for path, text in files.items():
                    (scratch / "apt" / path).parent.mkdir(parents=True, exist_ok=True)
                    (scratch / "apt" / path).write_text(textwrap.dedent(text))
                (scratch / "os-release").write_text(OS_RELEASE)
                run = run_program("--etc-apt", str(scratch / "apt"), "--os-release", str(scratch / "os-release"),
                                  str(scratch / "private"))
                if suffix is None:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn("no apt source for Debian bookworm main", run.stderr)
                    self.assertEqual(sorted(path.name for path in scratch.iterdir()), ["apt", "os-release"])
                    continue
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, f"{scratch / 'private'}{suffix}\n")
                self.assertEqual((scratch / f"private{suffix}").read_text(), textwrap.dedent(expected))

    def test_no_codename(self):
        with tempfile.TemporaryDirectory() as scratch:
            os_release = Path(scratch) / "os-release"
            os_release.write_text('PRETTY_NAME="Debian GNU/Linux trixie/sid"\n')
            run = run_program("--os-release", str(os_release), str(Path(scratch) / "private"))
        self.assertEqual(run.returncode, 1)
        self.assertIn("no VERSION_CODENAME", run.stderr)

    def test_this_machine(self):
        """windows/build-qt reads this machine's /etc/apt: it must find a
        deb-src entry for the release's codename there."""
        with tempfile.TemporaryDirectory() as scratch:
            run = run_program(str(Path(scratch) / "private"))
            self.assertEqual(run.returncode, 0, run.stderr)
            written = Path(run.stdout.strip())
            text = written.read_text()
        if written.suffix == ".sources":
            self.assertTrue(text.startswith("Types: deb-src\n"), text)
        else:
            self.assertTrue(text.startswith("deb-src "), text)


if __name__ == "__main__":
    unittest.main()
