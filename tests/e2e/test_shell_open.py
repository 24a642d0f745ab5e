"""Shell open hands an address to the desktop's default handler, and the page's promise settles
once the desktop has taken it. The handler is a script of the test's own, named the default for
web addresses in the test's own XDG folders; no address is ever fetched."""

import stat
import unittest

from tovelin_driver import Tovelin, wait_until

ADDRESS = "http://127.0.0.1:9/opened?by=tovelin"


def with_handler(program):
    """Makes a script of the test's own the default handler of web addresses; answers the file
    it writes the address it was given into."""
    opened = program.home / "opened"
    script = program.home / "opener"
    script.write_text('#!/bin/sh\nprintf %s "$1" > "$0.tmp" && mv "$0.tmp" ' + str(opened) + "\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    applications = program.home / "data" / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "tovelin-test-opener.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    config = program.home / "config"
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=tovelin-test-opener.desktop\n"
        "x-scheme-handler/https=tovelin-test-opener.desktop\n")
    return opened


class ShellOpen(unittest.TestCase):
    def test_the_default_handler_gets_the_address(self):
        program = Tovelin()
        opened = with_handler(program)
        with program:
            self.assertEqual(program.invoke("main", "plugin:shell|open", {"path": ADDRESS}),
                             {"ok": None})
            self.assertTrue(wait_until(opened.exists, 10))
            self.assertEqual(opened.read_text(), ADDRESS)
            # A refused address never reaches the desktop.
            refused = program.invoke("main", "plugin:shell|open", {"path": "file:///bin/sh"})
            self.assertIn("only http, https and mailto", refused["error"])


if __name__ == "__main__":
    unittest.main()
