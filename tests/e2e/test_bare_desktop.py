"""A desktop without the shared data the program could look things up in: it starts all the
same, its tray icon drawn from its own picture."""

import unittest

from tovelin_driver import Tovelin

PINS = {"seed": 7, "holdBrain": True}


class BareDesktop(unittest.TestCase):
    def test_without_the_mime_database_the_program_starts_with_its_tray_icon(self):
        # The MIME database (shared-mime-info) lives under XDG_DATA_DIRS.
        with Tovelin(env={"XDG_DATA_DIRS": "/nonexistent"}, pet=PINS) as program:
            self.assertEqual(program.invoke("pet", "get_platform"), {"ok": "linux"})
            self.assertNotIn("tray icon", program.output())
            self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main()
