"""Peers that answer without end, on 127.0.0.1: a Notion stand-in that sends 256 MiB, an AI
endpoint whose stream never ends, a feed that never ends, and an image that costs minutes to
draw beside the window and survey commands. The program answers each with an error of its own,
hangs up, and keeps serving the rest."""

import datetime
import http.server
import json
import socketserver
import tempfile
import threading
import time
import unittest
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import Tovelin

MB = 1024 * 1024
PINS = {"seed": 7, "holdBrain": True}
# A few hundred bytes that keep a core and gigabytes busy for a minute when drawn.
SVG_BOMB = ('<svg xmlns="http://www.w3.org/2000/svg" width="7999" height="7999"><filter id="f">'
            '<feTurbulence baseFrequency="0.9" numOctaves="10"/><feGaussianBlur stdDeviation="200"/>'
            '</filter><rect width="100%" height="100%" filter="url(#f)"/></svg>')


class Endless(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """Answers every request with a body of `block` again and again, up to `limit` bytes, and
    notes how much it sent before the client hung up."""
    daemon_threads = True

    def __init__(self, block, limit, content_type, cors=False):
        super().__init__(("127.0.0.1", 0), EndlessHandler)
        self.block, self.limit, self.content_type, self.cors = block, limit, content_type, cors
        self.sent = 0
        self.hung_up = threading.Event()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def close(self):
        self.shutdown()
        self.server_close()


class EndlessHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def cors(self):
        if self.server.cors:
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Methods", "POST")
            self.send_header("Access-Control-Allow-Headers", "Content-Type")

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.end_headers()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.send_response(200)
        self.send_header("Content-Type", self.server.content_type)
        self.cors()
        self.end_headers()
        try:
            while self.server.sent < self.server.limit:
                self.wfile.write(self.server.block)
                self.server.sent += len(self.server.block)
        except OSError:
            self.server.hung_up.set()

    do_GET = do_POST = answer


class HostilePeers(unittest.TestCase):
    def test_a_256_mib_notion_answer_fails_with_its_own_error_and_is_not_read_to_its_end(self):
        peer = Endless(b" " * (256 * 1024), 256 * MB, "application/json")
        self.addCleanup(peer.close)
        with Tovelin(env={"TOVELIN_TEST_NOTION_BASE": peer.base}, pet=PINS) as program:
            answer = program.invoke("main", "fetch_notion",
                                    {"path": "/v1/users/me", "method": "GET", "token": "secret_x"})
            self.assertEqual(answer, {"error": "Notion answer larger than 32 MiB"})
            self.assertTrue(peer.hung_up.wait(10))
            self.assertLess(peer.sent, 64 * MB)
            self.assertEqual(program.invoke("main", "get_platform"), {"ok": "linux"})

    def test_an_endless_ai_stream_ends_as_a_failed_advice(self):
        notion = NotionDouble().start()
        self.addCleanup(notion.stop)
        yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
        notion.add_task("补交周报", priority="High", due=yesterday, tags=["工作"])
        peer = Endless(b"data: {}\n" * 7000, 1 << 40, "text/event-stream", cors=True)
        self.addCleanup(peer.close)
        with Tovelin(env={"TOVELIN_TEST_NOTION_BASE": notion.base}, pet=PINS) as program:
            program.invoke("main", "expand_panel")
            record = {"notionToken": notion.token, "aiEndpoint": peer.base + "/v1/chat/completions"}
            program.eval("main", f"localStorage.setItem('tovelin_settings', {json.dumps(json.dumps(record))});"
                                 " setTimeout(() => location.reload(), 0); return true")
            program.wait_for("main", "return document.querySelector('[data-advice]')?.dataset.advice === 'ready'",
                             timeout=60)
            self.assertEqual(program.eval("main", "return document.querySelector('.agenda-advice-text')"
                                                  "?.textContent"), "获取建议失败，请稍后重试")
            self.assertTrue(peer.hung_up.wait(10))

    def test_svg_bombs_are_refused_and_the_window_commands_answer_beside_them(self):
        folder = Path(tempfile.mkdtemp(prefix="tovelin-e2e-svg-"))
        bomb = folder / "bomb.svg"
        bomb.write_text(SVG_BOMB)
        with Tovelin(pet=PINS) as program:
            program.eval("pet", "window.decodes = Promise.all(Array.from({length: 60}, () =>"
                                " window.__TOVELIN__.invoke('plugin:image|from_path', {path: %s})"
                                ".then(() => 'decoded', (e) => String(e)))); return true" % json.dumps(str(bomb)))
            began = time.monotonic()
            for command in ("get_screen_bounds", "get_desktop_surfaces"):
                self.assertIn("ok", program.invoke("pet", command))
            local = time.monotonic() - began
            outcomes = program.eval("pet", "return [...new Set(await window.decodes)]", timeout=120)
            self.assertEqual(outcomes, ["Error: vector images (svg) are not supported"]
                             if outcomes[0].startswith("Error") else ["vector images (svg) are not supported"])
            # A local command beside sixty bombs answers as it does alone.
            self.assertLess(local, 10, "the window and survey commands waited behind the decodes")


if __name__ == "__main__":
    unittest.main()
