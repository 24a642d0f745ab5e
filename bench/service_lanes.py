#!/usr/bin/env python3
"""How long a Notion call takes while many kanban fetches hang on a feed server that never
answers, through the real program: the pet page sends N fetch_kanban calls to a silent server
on 127.0.0.1, then one fetch_notion to a local Notion stand-in, and reports the Notion call's
time (and, for comparison, the same call with no feed calls waiting).

Run under an X server: scripts/with-x python3 bench/service_lanes.py [--binary PATH] [--hung 200]"""

import argparse
import http.server
import socket
import socketserver
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from tovelin_driver import BINARY, Tovelin  # noqa: E402


class Notion(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = b'{"object":"user"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Silent:
    """Accepts connections and reads them, and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(512)
        self.port = self.listener.getsockname()[1]
        self.held = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--hung", type=int, default=200)
    options = parser.parse_args()

    notion = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Notion)
    notion.daemon_threads = True
    threading.Thread(target=notion.serve_forever, daemon=True).start()
    silent = Silent()
    env = {"TOVELIN_TEST_NOTION_BASE": f"http://127.0.0.1:{notion.server_address[1]}"}
    call = ("const t0 = performance.now();"
            "await T.invoke('fetch_notion', {path: '/v1/users/me', method: 'GET', token: 'secret_bench'});"
            "return performance.now() - t0;")
    app = Tovelin(binary=options.binary, env=env)
    app.start(timeout=180)
    try:
        T = "const T = window.__TOVELIN__;"
        alone = app.eval("pet", T + call)
        waited = app.eval("pet", T + (
            "for (let i = 0; i < %d; i++) T.invoke('fetch_kanban', {url: 'http://127.0.0.1:%d/feed'}).catch(() => {});"
            "await new Promise((r) => setTimeout(r, 500));" % (options.hung, silent.port)) + call, timeout=600)
    finally:
        app.cleanup()

    print(f"binary: {options.binary}")
    print(f"a Notion call alone: {alone:.0f} ms")
    print(f"a Notion call while {options.hung} kanban calls hang: {waited:.0f} ms"
          f" ({len(silent.held)} feed connections open at the time of the call or after)")


if __name__ == "__main__":
    main()
