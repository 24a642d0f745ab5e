#!/usr/bin/env python3
"""Two copies of the program on one data folder: in each round both start at once on a fresh
folder with the token in NOTION_TOKEN, each stores it, both quit, and a later run reads the
stored token back. Prints how many rounds kept it, without a keyring (the key file) and with a
fresh real GNOME Keyring per round (a private D-Bus session, so every round makes its key).
Rounds run a few at a time, each on its own folder.
Run under an X server after a build:
    scripts/with-x python3 bench/two_copies.py [rounds] [at once] [file|keyring|both]"""

import shutil
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from notion_double import NotionDouble  # noqa: E402
from test_token_store import (DECRYPT, NO_BUS, SEALED, STORED_TOKEN, KeyringSession,  # noqa: E402
                              stored_on_disk)
from tovelin_driver import Tovelin, wait_until  # noqa: E402

def two_copies_round(home, bus, token, notion_base):
    """Starts two copies on one fresh data folder at once, both with `token` in NOTION_TOKEN,
    quits both once they have stored it, then answers what a later run reads back."""
    env = {"DBUS_SESSION_BUS_ADDRESS": bus, "TOVELIN_TEST_NOTION_BASE": notion_base}
    copies = [Tovelin(home=home, socket_name=f"copy-{i}.sock", env={**env, "NOTION_TOKEN": token})
              for i in range(2)]
    try:
        for copy in copies:
            copy.launch()
        # Two programs starting at once on a busy machine take their time.
        for copy in copies:
            copy.connect(90)
        # Each copy stores the token (one of them in its private copy of the page storage); a
        # build that shares one storage between them may not keep both writes, so one stored
        # record is what must be there.
        stored = [lambda copy=copy: copy.eval("main", STORED_TOKEN).startswith(SEALED) for copy in copies]
        if not wait_until(lambda: any(s() for s in stored), 60):
            raise AssertionError("no copy stored the token")
        wait_until(lambda: all(s() for s in stored), 20)
        stored_on_disk(copies[0], SEALED)
        for copy in copies:
            copy.quit_from("pet")
    finally:
        for copy in copies:
            copy.stop()
    later = Tovelin(home=home, env=env).start(90)
    try:
        read_back = later.eval("pet", DECRYPT)
        # What was stored instead, for the report (never the token: a form and a length).
        stored = later.eval("pet", STORED_TOKEN)
        return read_back["token"] or f"not read back: {read_back['store']}, stored {stored[:22]!r}+{len(stored)}"
    finally:
        later.stop()


ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
AT_ONCE = int(sys.argv[2]) if len(sys.argv) > 2 else 1
STORES = sys.argv[3] if len(sys.argv) > 3 else "both"
TOKEN = "secret_two_copies_4711"


def one_round(base, with_keyring):
    home = Path(tempfile.mkdtemp(prefix="tovelin-bench-copies-"))
    keyring = KeyringSession() if with_keyring else None
    try:
        return two_copies_round(home, keyring.address if keyring else NO_BUS, TOKEN, base)
    except Exception as error:  # a round that breaks counts as lost, with its reason
        return f"error: {error}"
    finally:
        if keyring:
            keyring.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    notion = NotionDouble(token=TOKEN).start()
    try:
        for name, with_keyring in (("key file (no keyring)", False), ("keyring", True)):
            if STORES != "both" and STORES != ("keyring" if with_keyring else "file"):
                continue
            with ThreadPoolExecutor(AT_ONCE) as pool:
                results = list(pool.map(lambda _: one_round(notion.base, with_keyring), range(ROUNDS)))
            # A round whose programs did not start or answer in time says nothing about the token.
            broke = [r for r in results if isinstance(r, str) and r.startswith("error: ")]
            for number, read_back in enumerate(results, 1):
                verdict = "kept" if read_back == TOKEN else "broke" if read_back in broke else "LOST"
                print(f"{name}: round {number}: {verdict} {'' if verdict == 'kept' else repr(read_back)[:200]}")
            print(f"{name}: token kept in {sum(r == TOKEN for r in results)} of {ROUNDS - len(broke)} rounds"
                  f" that ran to the end ({len(broke)} broke before the read-back)", flush=True)
    finally:
        notion.stop()


if __name__ == "__main__":
    main()
