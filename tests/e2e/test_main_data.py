"""The main window's data in the running program, against the Notion double on 127.0.0.1:
the token from NOTION_TOKEN is copied into the settings and stored protected, the data is
loaded with it, the task snapshot reaches the pet page, and the token never lands on disk."""

import json
import shutil
import tempfile
import unittest
import uuid
from collections import OrderedDict
from pathlib import Path

from notion_double import NotionDouble
from tovelin_driver import Tovelin, found_on_disk, wait_until

TOKEN = "secret_e2e_" + uuid.uuid4().hex
# The main window's tasks query (the pet page's open-task count queries the same database).
NEWEST_TASKS = '{"sorts":[{"timestamp":"created_time","direction":"descending"}],"page_size":100}'
SNAPSHOT_KEYS = ["id", "name", "status", "priority", "tags", "category", "paused", "projectId", "dueDate",
                 "createdTime"]


class MainWindowData(unittest.TestCase):
    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="tovelin-e2e-data-"))
        self.notion = NotionDouble(token=TOKEN).start()
        n = self.notion
        project = n.add_project("Tovelin", status="进行中")
        n.add_project("Old", archived=True)
        n.add_task("Write the data layer", priority="High", tags=["工作"], project=project["id"],
                   due="2026-01-12", created="2026-01-10T09:00:00.000Z", page_id="a1a1a1a1-0000-4000-8000-000000000001")
        n.add_task("Archived", created="2026-01-10T10:00:00.000Z", archived=True)
        n.add_task("Groceries", status=True, priority=None, tags=["生活", "暂停"],
                   created="2026-01-09T09:00:00.000Z", page_id="a1a1a1a1-0000-4000-8000-000000000002")
        n.add_report(date="2026-01-09", content="Shipped the store", lines=["Shipped the store"])
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.cleanup()
        self.notion.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, **env):
        app = Tovelin(home=self.home, env={"TOVELIN_TEST_NOTION_BASE": self.notion.base, **env})
        self.apps.append(app)
        return app.start()

    def snapshot(self, app):
        text = app.eval("pet", "return localStorage.getItem('tovelin_todos')")
        return None if text is None else json.loads(text, object_pairs_hook=OrderedDict)

    def test_native_token_is_copied_stored_protected_and_loaded_with(self):
        n = self.notion
        app = self.start(NOTION_TOKEN=TOKEN)
        # Loaded twice: once with the native token, once more after it was copied into the
        # settings (the token changed).
        n.wait_for_requests(2, "POST", "/v1/databases/{todos}/query", where=lambda r: r.raw_body == NEWEST_TASKS)
        n.wait_for_requests(2, "POST", "/v1/databases/{reports}/query")
        n.wait_for_requests(2, "POST", "/v1/databases/{projects}/query")
        self.assertEqual(n.violations, [])
        self.assertEqual({r.token for r in n.requests}, {TOKEN})
        self.assertEqual({r.headers.get("notion-version") for r in n.requests}, {"2022-06-28"})
        # The pet page's open-task count queries the tasks database too, with its own filter.
        pending = '{"filter":{"property":"Status","checkbox":{"equals":false}},"page_size":100}'
        bodies = {(r.path, r.raw_body) for r in n.requests if r.raw_body != pending}
        self.assertEqual(bodies, {
            (f"/v1/databases/{n.ids['todos']}/query", NEWEST_TASKS),
            (f"/v1/databases/{n.ids['reports']}/query",
             '{"sorts":[{"property":"Date","direction":"descending"}],"page_size":10}'),
            (f"/v1/databases/{n.ids['projects']}/query", '{"page_size":50}'),
        })

        # The pet page reads the snapshot the main window wrote: newest first, archived left
        # out, keys in record order.
        snapshot = wait_until(lambda: self.snapshot(app), 20, message="the task snapshot")
        # Only the later load writes it, so both loads have run by now, and no third one.
        self.assertEqual(len(n.requests_to("POST", "/v1/databases/{todos}/query",
                                           where=lambda r: r.raw_body == NEWEST_TASKS)), 2)
        self.assertEqual([list(task.keys()) for task in snapshot], [
            SNAPSHOT_KEYS, [k for k in SNAPSHOT_KEYS if k not in ("projectId", "dueDate")]])
        project_id = n.pages_of("projects")[0]["id"]
        self.assertEqual(json.loads(json.dumps(snapshot)), [
            {"id": "a1a1a1a1-0000-4000-8000-000000000001", "name": "Write the data layer", "status": False,
             "priority": "High", "tags": ["工作"], "category": "工作", "paused": False, "projectId": project_id,
             "dueDate": "2026-01-12", "createdTime": "2026-01-10T09:00:00.000Z"},
            {"id": "a1a1a1a1-0000-4000-8000-000000000002", "name": "Groceries", "status": True,
             "priority": "Medium", "tags": ["生活", "暂停"], "category": "生活", "paused": True,
             "createdTime": "2026-01-09T09:00:00.000Z"},
        ])

        # The settings record holds the token only in its protected form (protecting it takes
        # a moment, so the record may land after the snapshot).
        record = json.loads(wait_until(lambda: app.eval("pet", "return localStorage.getItem('tovelin_settings')"),
                                       20, message="the settings record"))
        self.assertTrue(record["notionToken"].startswith("tovelin-protected:v2:"), record)
        self.assertNotIn(TOKEN, json.dumps(record))

        # On disk: the protected record is there, the token is not (WebKit writes page
        # storage a moment later, so wait for the record first).
        wait_until(lambda: found_on_disk(self.home, "tovelin-protected:v2:"), timeout=30,
                   message="the settings record on disk")
        self.assertEqual(found_on_disk(self.home, TOKEN), [])
        self.assertEqual(app.quit_from("main"), 0)

        # Next start without NOTION_TOKEN: the stored token is revealed and used.
        n.reset()
        app = self.start()
        n.wait_for_requests(1, "POST", "/v1/databases/{todos}/query", where=lambda r: r.raw_body == NEWEST_TASKS)
        n.wait_for_requests(1, "POST", "/v1/databases/{projects}/query")
        self.assertEqual(n.violations, [])
        self.assertEqual({r.token for r in n.requests}, {TOKEN})
        self.assertEqual(found_on_disk(self.home, TOKEN), [])


if __name__ == "__main__":
    unittest.main()
