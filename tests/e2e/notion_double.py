"""A Notion API double on 127.0.0.1 for the end-to-end tests.

It holds three databases (tasks, projects, daily reports) as lists of Notion page objects,
answers the requests the program sends (database query and schema, page create / read /
update, block children read and append), checks the Notion-Version header and the bearer
token on every request, and records every request it received.

Use:
    with NotionDouble(token="secret_e2e") as notion:
        notion.add_task("Write tests", priority="High", tags=["工作"])
        with Tovelin(env={"TOVELIN_TEST_NOTION_BASE": notion.base, ...}) as app: ...
        notion.requests            # every request, in order (NotionRequest records)
        notion.fail("POST", "/v1/databases/{todos}/query", status=500)   # next matching one
        notion.answer_raw("POST", "/v1/databases/{todos}/query", "{not json")  # 200, as it stands
        notion.rate_limit("POST", "/v1/databases/{todos}/query", retry_after=3)
        notion.violations          # header or token checks that failed

Extend it by subclassing and overriding `route`, or by adding to `routes()`.
"""

import copy
import datetime
import json
import re
import threading
import time
import uuid
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

NOTION_VERSION = "2022-06-28"
REPO = Path(__file__).resolve().parents[2]

# The ids the program was built with: the build writes them next to its generated sources.
FALLBACK_IDS = {
    "todos": "8d3f2b6a-41c7-4e9b-a5d2-7c1e0f9b3a64",
    "projects": "2a9e7c15-6b0d-4f83-9e21-c4b8d05f7e19",
    "reports": "f61b04d8-93ae-47c2-b8e5-0d2a7f3c9b56",
}


def built_database_ids(build=REPO / "build"):
    path = Path(build) / "generated" / "notion_ids.json"
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return dict(FALLBACK_IDS)


def iso(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")


def rich_text(content):
    """A Notion rich-text list holding one text fragment (empty list for None)."""
    if content is None:
        return []
    return [{
        "type": "text",
        "text": {"content": content, "link": None},
        "annotations": {"bold": False, "italic": False, "strikethrough": False,
                        "underline": False, "code": False, "color": "default"},
        "plain_text": content,
        "href": None,
    }]


@dataclass
class NotionRequest:
    method: str
    path: str
    query: dict
    headers: dict
    body: object  # parsed JSON, or None
    raw_body: str = ""
    at: float = field(default_factory=time.time)  # when it arrived

    @property
    def token(self):
        value = self.headers.get("authorization", "")
        return value[len("Bearer "):] if value.startswith("Bearer ") else None


@dataclass
class Failure:
    method: str
    path: str  # exact path, or a regular expression when it starts with "^"
    status: int
    body: dict
    times: int  # how many matching requests fail; -1 for all
    delay: float = 0.0
    raw: str = None  # a body sent as it stands instead of `body` as JSON
    headers: dict = field(default_factory=dict)

    def matches(self, method, path):
        if method != self.method:
            return False
        return re.fullmatch(self.path, path) is not None if self.path.startswith("^") else path == self.path


@dataclass
class Database:
    id: str
    title: str
    properties: dict
    pages: list = field(default_factory=list)


class NotionDouble:
    def __init__(self, token="secret_e2e", ids=None, clock=None):
        self.token = token
        self.ids = dict(ids or built_database_ids())
        self.clock = clock or (lambda: datetime.datetime.now(datetime.timezone.utc))
        self.lock = threading.RLock()
        self.changed = threading.Condition(self.lock)
        self.server = None
        self.thread = None
        self.reset()

    # ---- data --------------------------------------------------------------------------

    def reset(self):
        """Empty databases, no recorded requests, no failures."""
        with self.lock:
            self.databases = {
                self.ids["todos"]: Database(self.ids["todos"], "Tasks", {
                    "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
                    "Status": {"id": "st", "name": "Status", "type": "checkbox", "checkbox": {}},
                    "Priority": {"id": "pr", "name": "Priority", "type": "select", "select": {"options": [
                        {"id": "h", "name": "High", "color": "red"},
                        {"id": "m", "name": "Medium", "color": "yellow"},
                        {"id": "l", "name": "Low", "color": "green"}]}},
                    "Tags": {"id": "tg", "name": "Tags", "type": "multi_select", "multi_select": {"options": [
                        {"id": "w", "name": "工作", "color": "blue"},
                        {"id": "s", "name": "生活", "color": "green"},
                        {"id": "p", "name": "暂停", "color": "gray"}]}},
                    "Project": {"id": "pj", "name": "Project", "type": "relation",
                                "relation": {"database_id": self.ids["projects"]}},
                    "Due Date": {"id": "dd", "name": "Due Date", "type": "date", "date": {}},
                }),
                self.ids["projects"]: Database(self.ids["projects"], "Projects", {
                    "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
                    "Status": {"id": "ps", "name": "Status", "type": "status", "status": {}},
                }),
                self.ids["reports"]: Database(self.ids["reports"], "Daily reports", {
                    "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
                    "Date": {"id": "dt", "name": "Date", "type": "date", "date": {}},
                    "Content": {"id": "ct", "name": "Content", "type": "rich_text", "rich_text": {}},
                    "Summary": {"id": "sm", "name": "Summary", "type": "rich_text", "rich_text": {}},
                }),
            }
            self.blocks = {}
            self.requests = []
            self.violations = []
            self.failures = []
            self.changed.notify_all()

    def page(self, database, properties, created=None, archived=False, page_id=None):
        """Adds a page to a database ("todos", "projects", "reports" or an id); returns it."""
        db_id = self.ids.get(database, database)
        created = created or self.clock()
        if isinstance(created, datetime.datetime):
            created = iso(created)
        page = {
            "object": "page",
            "id": page_id or str(uuid.uuid4()),
            "created_time": created,
            "last_edited_time": created,
            "created_by": {"object": "user", "id": "u1"},
            "last_edited_by": {"object": "user", "id": "u1"},
            "cover": None,
            "icon": None,
            "parent": {"type": "database_id", "database_id": db_id},
            "archived": archived,
            "properties": properties,
            "url": "https://www.notion.so/page",
            "public_url": None,
        }
        with self.lock:
            self.databases[db_id].pages.append(page)
        return page

    def add_task(self, name, status=False, priority="Medium", tags=(), project=None, due=None,
                 created=None, archived=False, page_id=None):
        props = {
            "Name": {"id": "title", "type": "title", "title": rich_text(name)},
            "Status": {"id": "st", "type": "checkbox", "checkbox": status},
            "Priority": {"id": "pr", "type": "select",
                         "select": None if priority is None else {"id": "x", "name": priority, "color": "default"}},
            "Tags": {"id": "tg", "type": "multi_select",
                     "multi_select": [{"id": t, "name": t, "color": "default"} for t in tags]},
            "Project": {"id": "pj", "type": "relation", "relation": [{"id": project}] if project else [],
                        "has_more": False},
            "Due Date": {"id": "dd", "type": "date",
                         "date": None if due is None else {"start": due, "end": None, "time_zone": None}},
        }
        return self.page("todos", props, created=created, archived=archived, page_id=page_id)

    def add_project(self, name, status="进行中", archived=False, created=None, page_id=None):
        props = {
            "Name": {"id": "title", "type": "title", "title": rich_text(name)},
            "Status": {"id": "ps", "type": "status",
                       "status": None if status is None else {"id": "s", "name": status, "color": "default"}},
        }
        return self.page("projects", props, created=created, archived=archived, page_id=page_id)

    def add_report(self, date=None, content=None, summary=None, lines=(), created=None, page_id=None):
        props = {
            "Name": {"id": "title", "type": "title", "title": rich_text("日报 " + (date or ""))},
            "Date": {"id": "dt", "type": "date",
                     "date": None if date is None else {"start": date, "end": None, "time_zone": None}},
            "Content": {"id": "ct", "type": "rich_text", "rich_text": rich_text(content)},
            "Summary": {"id": "sm", "type": "rich_text", "rich_text": rich_text(summary)},
        }
        page = self.page("reports", props, created=created, page_id=page_id)
        with self.lock:
            self.blocks[page["id"]] = [paragraph_block(line) for line in lines]
        return page

    def pages_of(self, database):
        with self.lock:
            return copy.deepcopy(self.databases[self.ids.get(database, database)].pages)

    # ---- failures and waits ---------------------------------------------------------------

    def fail(self, method, path, status=500, body=None, times=1, delay=0.0):
        """The next `times` requests matching method and path (ids as {todos}, {projects},
        {reports}) answer `status` with a Notion error document; delay holds the answer."""
        path = path.format(**self.ids)
        body = body or {"object": "error", "status": status, "code": "internal_server_error",
                        "message": "injected failure"}
        with self.lock:
            self.failures.append(Failure(method, path, status, body, times, delay))

    def answer_raw(self, method, path, text, status=200, times=1):
        """The next matching requests get `text` as the body, as it stands (a body that is not
        JSON, or JSON of another shape than the route gives)."""
        path = path.format(**self.ids)
        with self.lock:
            self.failures.append(Failure(method, path, status, {}, times, raw=text))

    def rate_limit(self, method, path, retry_after=None, times=1):
        """The next matching requests answer 429 as Notion does, with Retry-After (seconds or
        an HTTP date, as given) when `retry_after` is set."""
        path = path.format(**self.ids)
        headers = {} if retry_after is None else {"Retry-After": str(retry_after)}
        body = {"object": "error", "status": 429, "code": "rate_limited",
                "message": "You have been rate limited. Please try again in a few minutes."}
        with self.lock:
            self.failures.append(Failure(method, path, 429, body, times, headers=headers))

    def clear_failures(self):
        """Notion answers normally again."""
        with self.lock:
            self.failures = []

    def delay(self, method, path, seconds, times=1):
        """Holds the next matching answers for `seconds` (then answers normally)."""
        path = path.format(**self.ids)
        with self.lock:
            self.failures.append(Failure(method, path, 0, {}, times, seconds))

    def requests_to(self, method=None, path=None, where=None):
        """The requests with this method and path (ids as {todos}, ...) for which `where`
        (a function of the request) holds."""
        path = path.format(**self.ids) if path else None
        with self.lock:
            return [r for r in self.requests
                    if (method is None or r.method == method) and (path is None or r.path == path)
                    and (where is None or where(r))]

    def wait_for_requests(self, count, method=None, path=None, where=None, timeout=20):
        """Waits until at least `count` requests match; returns them."""
        deadline = time.time() + timeout
        with self.changed:
            while True:
                found = self.requests_to(method, path, where)
                if len(found) >= count:
                    return found
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError(f"{len(found)} of {count} requests {method} {path} arrived; "
                                         f"seen: {[(r.method, r.path) for r in self.requests]}")
                self.changed.wait(left)

    # ---- server ----------------------------------------------------------------------------

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def start(self):
        double = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length).decode("utf-8") if length else ""
                status, answer, *extra = double.handle(self.command, self.path, self.headers, raw)
                headers = extra[0] if extra else {}
                data = (answer if isinstance(answer, str) else json.dumps(answer, ensure_ascii=False)).encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "application/json; charset=utf-8")
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # ---- request handling ------------------------------------------------------------------

    def handle(self, method, target, headers, raw):
        parts = urlsplit(target)
        body = None
        if raw:
            try:
                body = json.loads(raw)
            except ValueError:
                body = None
        request = NotionRequest(method, parts.path, parse_qs(parts.query),
                                {k.lower(): v for k, v in headers.items()}, body, raw)
        with self.changed:
            self.requests.append(request)
            self.changed.notify_all()
            failure = next((f for f in self.failures if f.times != 0 and f.matches(method, parts.path)), None)
            if failure and failure.times > 0:
                failure.times -= 1
        if failure and failure.delay:
            time.sleep(failure.delay)
        if failure and failure.status:
            return failure.status, failure.raw if failure.raw is not None else failure.body, failure.headers
        problem = self.check(request)
        if problem:
            with self.lock:
                self.violations.append((request, problem))
            return problem
        if raw and body is None:
            return error(400, "invalid_json", "Error parsing JSON body.")
        with self.lock:
            return self.route(request)

    def check(self, request):
        if request.headers.get("notion-version") != NOTION_VERSION:
            return error(400, "missing_version", "Notion-Version header failed validation.")
        if request.token != self.token:
            return error(401, "unauthorized", "API token is invalid.")
        if request.method in ("POST", "PATCH") and "application/json" not in request.headers.get("content-type", ""):
            return error(400, "invalid_request", "Content-Type must be application/json.")
        return None

    def routes(self):
        return [
            ("POST", r"/v1/databases/([^/]+)/query", self.query),
            ("GET", r"/v1/databases/([^/]+)", self.database),
            ("POST", r"/v1/pages", self.create_page),
            ("GET", r"/v1/pages/([^/]+)", self.read_page),
            ("PATCH", r"/v1/pages/([^/]+)", self.update_page),
            ("GET", r"/v1/blocks/([^/]+)/children", self.block_children),
            ("PATCH", r"/v1/blocks/([^/]+)/children", self.append_children),
        ]

    def route(self, request):
        for method, pattern, handler in self.routes():
            match = re.fullmatch(pattern, request.path)
            if method == request.method and match:
                return handler(request, *match.groups())
        return error(400, "invalid_request_url", "Invalid request URL.")

    def find_page(self, page_id):
        for db in self.databases.values():
            for page in db.pages:
                if page["id"] == page_id:
                    return page
        return None

    def query(self, request, db_id):
        db = self.databases.get(db_id)
        if db is None:
            return error(404, "object_not_found", f"Could not find database with ID: {db_id}.")
        body = request.body or {}
        # Archived pages stay in the answers, so the program's own filtering is exercised.
        pages = list(db.pages)
        if "filter" in body:
            pages = [p for p in pages if matches_filter(p, body["filter"])]
        for sort in reversed(body.get("sorts", [])):
            pages.sort(key=lambda p, s=sort: sort_key(p, s), reverse=sort.get("direction") == "descending")
        size = min(int(body.get("page_size", 100)), 100)
        return 200, {"object": "list", "results": copy.deepcopy(pages[:size]),
                     "next_cursor": None, "has_more": len(pages) > size, "type": "page_or_database",
                     "page_or_database": {}}

    def database(self, request, db_id):
        db = self.databases.get(db_id)
        if db is None:
            return error(404, "object_not_found", f"Could not find database with ID: {db_id}.")
        return 200, {"object": "database", "id": db.id, "title": rich_text(db.title),
                     "properties": copy.deepcopy(db.properties), "archived": False}

    def create_page(self, request):
        body = request.body or {}
        db_id = (body.get("parent") or {}).get("database_id")
        if db_id not in self.databases:
            return error(404, "object_not_found", f"Could not find database with ID: {db_id}.")
        properties = {}
        for name, value in (body.get("properties") or {}).items():
            properties[name] = stored_property(value)
        children = body.get("children") or []
        if len(children) > 100:
            return error(400, "validation_error", "body.children.length should be ≤ `100`.")
        problem = check_text_limits(body)
        if problem:
            return problem
        page = self.page(db_id, properties)
        self.blocks[page["id"]] = [stored_block(b) for b in children]
        return 200, copy.deepcopy(page)

    def read_page(self, request, page_id):
        page = self.find_page(page_id)
        return (200, copy.deepcopy(page)) if page else error(404, "object_not_found", "Could not find page.")

    def update_page(self, request, page_id):
        page = self.find_page(page_id)
        if page is None:
            return error(404, "object_not_found", "Could not find page.")
        body = request.body or {}
        if "archived" in body:
            page["archived"] = bool(body["archived"])
        for name, value in (body.get("properties") or {}).items():
            page["properties"][name] = stored_property(value)
        return 200, copy.deepcopy(page)

    def block_children(self, request, page_id):
        size = int((request.query.get("page_size") or ["100"])[0])
        blocks = self.blocks.get(page_id, [])
        return 200, {"object": "list", "results": copy.deepcopy(blocks[:size]), "next_cursor": None,
                     "has_more": len(blocks) > size, "type": "block", "block": {}}

    def append_children(self, request, page_id):
        children = (request.body or {}).get("children") or []
        if len(children) > 100:
            return error(400, "validation_error", "body.children.length should be ≤ `100`.")
        problem = check_text_limits(request.body or {})
        if problem:
            return problem
        added = [stored_block(b) for b in children]
        self.blocks.setdefault(page_id, []).extend(added)
        return 200, {"object": "list", "results": copy.deepcopy(added), "next_cursor": None, "has_more": False}


def error(status, code, message):
    return status, {"object": "error", "status": status, "code": code, "message": message}


def paragraph_block(line, block_type="paragraph", checked=None):
    content = {"rich_text": rich_text(line), "color": "default"}
    if checked is not None:
        content["checked"] = checked
    return {"object": "block", "id": str(uuid.uuid4()), "type": block_type, "has_children": False,
            "archived": False, block_type: content}


def with_plain_text(fragments):
    out = []
    for fragment in fragments or []:
        content = ((fragment or {}).get("text") or {}).get("content", "")
        out.extend(rich_text(content))
    return out


def stored_property(value):
    """A property value as Notion answers it, from the value a request wrote."""
    value = copy.deepcopy(value)
    if "title" in value:
        return {"type": "title", "title": with_plain_text(value["title"])}
    if "rich_text" in value:
        return {"type": "rich_text", "rich_text": with_plain_text(value["rich_text"])}
    for kind in ("select", "multi_select", "checkbox", "relation", "date", "status"):
        if kind in value:
            return {"type": kind, kind: value[kind]}
    return value


def stored_block(block):
    block = copy.deepcopy(block)
    kind = block.get("type", "paragraph")
    content = block.get(kind) or {}
    content["rich_text"] = with_plain_text(content.get("rich_text"))
    return {"object": "block", "id": str(uuid.uuid4()), "type": kind, "has_children": False,
            "archived": False, kind: content}


def check_text_limits(body):
    """Notion refuses a text fragment longer than 2000 characters."""
    def fragments(node):
        if isinstance(node, dict):
            text = node.get("text")
            if isinstance(text, dict) and isinstance(text.get("content"), str):
                yield text["content"]
            for child in node.values():
                yield from fragments(child)
        elif isinstance(node, list):
            for child in node:
                yield from fragments(child)

    for content in fragments(body):
        if len(content) > 2000:
            return error(400, "validation_error", "body.children[0].paragraph.rich_text[0].text.content.length "
                                                  "should be ≤ `2000`, instead was `%d`." % len(content))
    return None


def property_value(page, name):
    return (page.get("properties") or {}).get(name) or {}


def matches_filter(page, condition):
    if "and" in condition:
        return all(matches_filter(page, c) for c in condition["and"])
    if "or" in condition:
        return any(matches_filter(page, c) for c in condition["or"])
    prop = property_value(page, condition.get("property"))
    if "checkbox" in condition:
        return prop.get("checkbox") == condition["checkbox"].get("equals")
    if "multi_select" in condition:
        names = [o.get("name") for o in prop.get("multi_select") or []]
        return condition["multi_select"].get("contains") in names
    raise ValueError(f"the double does not know the filter {condition}")


PRIORITY_ORDER = {"High": 0, "Medium": 1, "Low": 2}


def sort_key(page, sort):
    if sort.get("timestamp") == "created_time":
        return page["created_time"]
    prop = property_value(page, sort.get("property"))
    if prop.get("type") == "select" or "select" in prop:
        # Notion sorts a select by the order of its options.
        name = (prop.get("select") or {}).get("name")
        return PRIORITY_ORDER.get(name, 3)
    if "date" in prop:
        return ((prop.get("date") or {}).get("start")) or ""
    return ""
