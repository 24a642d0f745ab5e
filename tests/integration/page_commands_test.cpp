// The framework page commands in real WebKitGTK views of the program (the test host under
// Xvfb): a page operating its own window, events addressed by label, the permission table,
// and the protected-token key kept by the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/scratch_folder.hpp"
#include "unit/http_test_server.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The labels of the program's windows; ready() and the tests that check every page iterate over
// all of them.
const char* const kWindows[] = {"main", "pet", "fab-menu", "notepad", "quick"};

class Program {
 public:
  // Forks the test host with its own XDG folders and control socket, then polls up to 400 times 50
  // ms (20 s) for the socket and connects. If the scratch folder is empty or TOVELIN_TEST_BINARY
  // is unset, it returns without a child and fd_ stays -1, so connected() is false and
  // SetUpTestSuite fails.
  Program() {
    if (dir_.empty()) return;
    const std::string socket_path = (dir_ / "control.sock").string();
    for (const char* sub : {"data", "config", "cache"}) fs::create_directories(dir_ / sub);
    const char* binary = std::getenv("TOVELIN_TEST_BINARY");
    if (binary == nullptr) return;
    pid_ = fork();
    if (pid_ == 0) {
      // What the pages write to their console (the test host shows it) is kept for the tests.
      const int log = ::open((dir_ / "output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
      }
      // These variables are set in the child only, so the test process keeps its own environment;
      // the test host opens its control socket only when TOVELIN_TEST_SOCKET is set.
      setenv("TOVELIN_TEST_SOCKET", socket_path.c_str(), 1);
      setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
      execl(binary, binary, static_cast<char*>(nullptr));
      // _exit skips the atexit handlers and destructors the child inherited from the test process;
      // 127 is the usual code for a program that could not be run.
      _exit(127);
    }
    // The socket file can exist before the host accepts connections, so a refused connect closes
    // the descriptor and tries again on the next round.
    for (int i = 0; i < 400 && fd_ < 0; ++i) {
      std::this_thread::sleep_for(50ms);
      if (!fs::exists(socket_path)) continue;
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // snprintf cuts a path longer than sun_path short instead of writing past it.
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
      } else {
        ::close(fd);
      }
    }
  }
  // Closes the socket, then sends SIGTERM and reaps the program with waitpid, so the program has
  // gone before scratch_ removes its folder.
  ~Program() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool connected() const { return fd_ >= 0; }
  std::string output() const { return tovelin::testing::read_text(dir_ / "output.log"); }
  const fs::path& dir() const { return dir_; }

  // Runs an async function body in a window's page: {"ok": value} or {"error": text}.
  json run(const std::string& label, const std::string& script) {
    // Sends one JSON object per line, as the host protocol expects. MSG_NOSIGNAL makes a closed
    // socket return an error instead of raising SIGPIPE in the test process.
    std::string line = json{{"label", label}, {"script", script}}.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      return {{"error", "send failed"}};
    }
    std::string reply;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    // With allow_exceptions set to false, parse returns a discarded value instead of throwing.
    json parsed = json::parse(reply, nullptr, false);
    return parsed.is_discarded() ? json{{"error", "bad reply: " + reply}} : parsed;
  }
  // Records a non-fatal failure, including the script, when the reply has no "ok"; in that case it
  // returns a null json.
  json ok(const std::string& label, const std::string& script) {
    json reply = run(label, script);
    EXPECT_TRUE(reply.contains("ok")) << label << ": " << reply.dump() << "\n" << script;
    return reply.value("ok", json());
  }
  // Waits until every page has the page API.
  bool ready() {
    // Makes up to 200 rounds 100 ms apart. A round succeeds only if every window has the page API
    // and a completed document; a reply carrying an error counts as not ready instead of failing.
    for (int i = 0; i < 200; ++i) {
      bool all = true;
      for (const char* label : kWindows) {
        json reply = run(
            label,
            "return typeof window.__TOVELIN__ === 'object' && document.readyState === 'complete';");
        all = all && reply.value("ok", json(false)) == json(true);
      }
      if (all) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  // Outlives the program, which is stopped before the folder goes.
  tovelin::testing::ScratchFolder scratch_{"pages"};
  // Initialised from scratch_, which is declared just above it; members are initialised in
  // declaration order.
  fs::path dir_ = scratch_.path();
  pid_t pid_ = -1;
  int fd_ = -1;
};

class PageCommands : public ::testing::Test {
 protected:
  // The suite shares a single program, so listeners, window.__ variables and window positions left
  // by one test are still there in later tests.
  static void SetUpTestSuite() {
    program_ = new Program();
    ASSERT_TRUE(program_->connected()) << "the test host did not open its control socket";
    ASSERT_TRUE(program_->ready()) << "the pages did not load";
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  static Program* program_;
};

Program* PageCommands::program_ = nullptr;

// Waits inside the page for a condition over its own state.
std::string poll(const std::string& condition) {
  // Loops inside the page up to 100 times 30 ms apart (about 3 s). If the condition never holds it
  // falls through silently, and the caller's following check reports the failure.
  return "for (let i = 0; i < 100 && !(" + condition +
         "); i++) await new Promise((r) => setTimeout(r, 30));\n";
}

TEST_F(PageCommands, APageHidesItsWindowAndSetsItsSize) {
  // The notepad, whose page never sizes its own window (the quick panel's follows its content).
  const std::string t = "const T = window.__TOVELIN__;\n";
  program_->ok("notepad", t + "await T.invoke('plugin:window|show'); return null;");
  EXPECT_EQ(program_->ok("notepad", t + "return await T.invoke('plugin:window|is_visible');"),
            true);
  program_->ok("notepad", t + "await T.invoke('plugin:window|set_size', {value: {type: 'Logical', "
                              "width: 300, height: 326}});"
                              "return null;");
  // X applies a size asynchronously; the window manager confirms it a moment later.
  json size = program_->ok(
      "notepad", t + "let s = null;" +
                     poll("(s = await T.invoke('plugin:window|outer_size')).height !== 360") +
                     "return s;");
  // outer_size and outer_position answer in physical pixels, so each expectation is the logical
  // value times this factor; at scale 2, a size of 300 x 326 reads back as 600 x 652.
  const double scale =
      program_->ok("notepad", t + "return await T.invoke('plugin:window|scale_factor');")
          .get<double>();
  EXPECT_EQ(size, (json{{"width", 300 * scale}, {"height", 326 * scale}}));
  program_->ok("notepad", t + "await T.invoke('plugin:window|hide'); return null;");
  EXPECT_EQ(program_->ok("notepad", t + "return await T.invoke('plugin:window|is_visible');"),
            false);
  // Another window by label: the pet page moves the notepad, in logical pixels.
  program_->ok("pet", t + "await T.invoke('plugin:window|set_position', {label: 'notepad', value: "
                          "{type: 'Logical', x: 40, y: 50}});"
                          "return null;");
  EXPECT_EQ(
      program_->ok(
          "pet", t + "return await T.invoke('plugin:window|outer_position', {label: 'notepad'});"),
      (json{{"x", 40 * scale}, {"y", 50 * scale}}));
  // A label that names no window is answered with an error.
  EXPECT_NE(program_->run("pet", t + "return await T.invoke('plugin:window|hide', {label: 'fab'});")
                .value("error", ""),
            "")
      << "no window fab";
  // A label of the wrong type must be refused with "expected a string" by both the window and the
  // webview plugins.
  for (const std::string key : {"plugin:window|hide", "plugin:webview|webview_size"}) {
    const json reply =
        program_->run("pet", t + "return await T.invoke('" + key + "', {label: 7});");
    EXPECT_NE(reply.value("error", "").find("expected a string"), std::string::npos)
        << key << ": " << reply.dump();
  }
}

TEST_F(PageCommands, AnEventSentToALabelReachesOnlyThatWindow) {
  const std::string setup =
      "window.__seen = [];"
      "await window.__TOVELIN__.listen('probe', (p) => window.__seen.push(p));"
      "return true;";
  // Both pages listen to the same event name, so only the target decides which one receives each
  // payload.
  EXPECT_EQ(program_->ok("quick", setup), true);
  EXPECT_EQ(program_->ok("notepad", setup), true);
  program_->ok("fab-menu",
               "await window.__TOVELIN__.invoke('plugin:event|emit_to', {target: 'quick', event: "
               "'probe', payload: {n: 1}});"
               "await window.__TOVELIN__.invoke('plugin:event|emit_to', {target: 'notepad', event: "
               "'probe', payload: {n: 2}});"
               "await window.__TOVELIN__.invoke('plugin:event|emit_to', {target: 'pet', event: "
               "'probe', payload: {n: 3}});"
               "return null;");
  // The pet is also sent a probe but does not listen; the quick panel must hold only its own
  // payload.
  EXPECT_EQ(program_->ok("quick", poll("window.__seen.length > 0") + "return window.__seen;"),
            json::parse(R"([{"n":1}])"));
  EXPECT_EQ(program_->ok("notepad", poll("window.__seen.length > 0") + "return window.__seen;"),
            json::parse(R"([{"n":2}])"));
  // Broadcast reaches both; after unlistening, nothing more arrives.
  program_->ok(
      "quick",
      "const id = await window.__TOVELIN__.listen('probe-all', (p) => window.__seen.push(p));"
      "window.__id = id; return null;");
  // emit with no target is a broadcast, so it reaches the quick panel's new listener.
  program_->ok("pet",
               "await window.__TOVELIN__.invoke('plugin:event|emit', {event: 'probe-all', payload: "
               "'all'}); return null;");
  EXPECT_EQ(program_->ok("quick", poll("window.__seen.length > 1") + "return window.__seen;"),
            json::parse(R"([{"n":1}, "all"])"));
  program_->ok("quick",
               "await window.__TOVELIN__.unlisten('probe-all', window.__id); return null;");
  program_->ok("pet",
               "await window.__TOVELIN__.invoke('plugin:event|emit', {event: 'probe-all', payload: "
               "'late'}); return null;");
  // Nothing can be polled for once the listener is gone, so a fixed wait gives a stray 'late'
  // payload time to arrive before the check that it did not.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(program_->ok("quick", "return window.__seen;"), json::parse(R"([{"n":1}, "all"])"));
}

TEST_F(PageCommands, TheHiddenWindowsPagesLoadAfterThePetsPage) {
  // performance.timeOrigin is when each page's navigation began; every hidden window's page must
  // have started later than the pet's.
  const double pet = program_->ok("pet", "return performance.timeOrigin;").get<double>();
  for (const char* label : {"main", "fab-menu", "notepad", "quick"}) {
    SCOPED_TRACE(label);
    EXPECT_GT(program_->ok(label, "return performance.timeOrigin;").get<double>(), pet);
  }
}

// The reload gives the notepad a fresh page; window.__old marks the page that was there before, so
// a reply from that page is not taken for the new one.
TEST_F(PageCommands, AnEventSentBeforeThePageListensReachesItsFirstListener) {
  // A fresh page: it keeps what it is sent while it starts.
  program_->ok("notepad",
               "window.__old = true; setTimeout(() => location.reload(), 0); return null;");
  json fresh;
  // Uses run, not ok, because the page can be gone for a moment during the reload; an error then
  // counts as not yet fresh.
  for (int i = 0; i < 100 && fresh != json(true); ++i) {
    std::this_thread::sleep_for(100ms);
    fresh = program_
                ->run("notepad",
                      "return !window.__old && document.readyState === 'complete' && "
                      "typeof window.__TOVELIN__ === 'object';")
                .value("ok", json(false));
  }
  ASSERT_EQ(fresh, json(true));
  program_->ok("pet",
               "await window.__TOVELIN__.invoke('plugin:event|emit_to', {target: 'notepad', event: "
               "'probe-early', payload: 'kept'}); return null;");
  // The event is sent while no listener exists, and the wait lets it be delivered first. The
  // listen call registered afterwards must then resolve with the kept payload.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(program_->ok("notepad",
                         "return await new Promise((r) => window.__TOVELIN__.listen('probe-early', "
                         "(p) => r(p)));"),
            "kept");
}

// Waits until the quick panel's page has run for more than 17 s (up to 250 times 100 ms) before it
// registers its first listener for this event.
TEST_F(PageCommands, AnEventAPageListensToLaterStillReachesItAfterItsFirstSeconds) {
  // Past the page's first seconds, events nobody on it listens to are no longer sent to it.
  json old;
  for (int i = 0; i < 250 && old != json(true); ++i) {
    old = program_->ok("quick", "return performance.now() > 17000;");
    if (old != json(true)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(old, json(true));
  program_->ok("quick",
               "window.__late = [];"
               "await window.__TOVELIN__.listen('probe-late', (p) => window.__late.push(p));"
               "return null;");
  program_->ok("pet",
               "await window.__TOVELIN__.invoke('plugin:event|emit_to', {target: 'quick', event: "
               "'probe-late', payload: 'late'}); return null;");
  EXPECT_EQ(program_->ok("quick", poll("window.__late.length > 0") + "return window.__late;"),
            json::parse(R"(["late"])"));
}

// Each refused command is tried in every window with arguments that would make it act, and the
// error must name the key after "access refused: ". get_platform, the platform tags set when the
// page booted, and the version must still be answered in the same windows.
TEST_F(PageCommands, ThePermissionTableDecidesBeforeAnythingRuns) {
  for (const char* label : kWindows) {
    SCOPED_TRACE(label);
    for (const char* key :
         {"plugin:window|set_always_on_top", "plugin:window|set_ignore_cursor_events",
          "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
          "plugin:webview|create_webview_window"}) {
      json reply = program_->run(label, "return await window.__TOVELIN__.invoke('" +
                                            std::string(key) + "', {value: true});");
      ASSERT_TRUE(reply.contains("error")) << key << ": " << reply.dump();
      EXPECT_NE(reply["error"].get<std::string>().find(std::string("access refused: ") + key),
                std::string::npos)
          << reply.dump();
    }
    EXPECT_EQ(program_->ok(label, "return await window.__TOVELIN__.invoke('get_platform');"),
              "linux");
    // Every page booted through the runtime, which tagged it with that answer.
    EXPECT_EQ(
        program_->ok(
            label,
            poll("document.body.dataset.platform === 'linux'") +
                "return [document.documentElement.dataset.platform, document.body.dataset.platform,"
                " document.getElementById('root').childElementCount > 0];"),
        json::parse(R"(["linux", "linux", true])"));
    // Compares against a fixed version string, which must change together with the version the
    // program reports.
    EXPECT_EQ(program_->ok(label, "return await window.__TOVELIN__.invoke('plugin:app|version');"),
              "2.18.11");
  }
  // The window stays on top: the refused setter did nothing.
  EXPECT_EQ(program_->ok(
                "pet", "return await window.__TOVELIN__.invoke('plugin:window|is_always_on_top');"),
            true);
}

// The exact key list, in order: adding or removing a binding on the core object means updating
// this list.
TEST_F(PageCommands, ThePluginBindingsFollowTheCoreObject) {
  EXPECT_EQ(
      program_->ok("main", "return Object.keys(window.__TOVELIN__);"),
      json::parse(
          R"(["label","drawing","invoke","together","listen","unlisten","__deliver","__ready","autostart","process","shell","updater"])"));
  EXPECT_EQ(program_->ok("main", "return window.__TOVELIN__.label;"), "main");
  // Xvfb draws GL with llvmpipe; the page learns it with the label.
  EXPECT_EQ(program_->ok("main", "return window.__TOVELIN__.drawing;"), "software");
  // shell.open must refuse a file: URL with the scheme rule in its message.
  json refused =
      program_->ok("main",
                   "try { await window.__TOVELIN__.shell.open('file:///bin/sh'); return 'opened'; }"
                   "catch (e) { return String(e); }");
  EXPECT_NE(refused.get<std::string>().find("only http, https and mailto"), std::string::npos)
      << refused;
  // Enabling autostart writes Tovelin.desktop under the program's XDG_CONFIG_HOME, which lies
  // inside the scratch folder. The test disables it again and checks that the file is removed.
  EXPECT_EQ(program_->ok("main", "return await window.__TOVELIN__.autostart.isEnabled();"), false);
  program_->ok("main", "await window.__TOVELIN__.autostart.enable(); return null;");
  EXPECT_TRUE(fs::exists(program_->dir() / "config" / "autostart" / "Tovelin.desktop"));
  EXPECT_EQ(program_->ok("main", "return await window.__TOVELIN__.autostart.isEnabled();"), true);
  program_->ok("main", "await window.__TOVELIN__.autostart.disable(); return null;");
  EXPECT_FALSE(fs::exists(program_->dir() / "config" / "autostart" / "Tovelin.desktop"));
}

// The key is created as non-extractable, so exportKey must throw. The notepad reads the same
// stored key from IndexedDB and decrypts the bytes sealed by the main page, with the same all-zero
// 12-byte IV, which shows that both pages share one store.
TEST_F(PageCommands, TheTokenKeyStaysInTheEngineAndIsSharedByThePages) {
  // What the settings reader relies on: a non-extractable AES-GCM key kept in IndexedDB under
  // our scheme, usable from another page of the same origin and unreadable by script.
  const std::string open_db =
      "const db = await new Promise((ok, no) => { const r = indexedDB.open('probe-keys', 1);"
      " r.onupgradeneeded = () => r.result.createObjectStore('k'); r.onsuccess = () => "
      "ok(r.result);"
      " r.onerror = () => no(r.error); });\n";
  json sealed = program_->ok(
      "main", open_db +
                  "const key = await crypto.subtle.generateKey({name: 'AES-GCM', length: 256}, "
                  "false, ['encrypt', 'decrypt']);"
                  "await new Promise((ok, no) => { const t = db.transaction('k', 'readwrite'); "
                  "t.objectStore('k').put(key, 'x');"
                  " t.oncomplete = ok; t.onerror = () => no(t.error); });"
                  "const iv = new Uint8Array(12);"
                  "const out = await crypto.subtle.encrypt({name: 'AES-GCM', iv}, key, new "
                  "TextEncoder().encode('secret_abc'));"
                  "let exported = 'refused'; try { await crypto.subtle.exportKey('raw', key); "
                  "exported = 'exported'; } catch {}"
                  "return {data: Array.from(new Uint8Array(out)), exported};");
  ASSERT_TRUE(sealed.is_object());
  EXPECT_EQ(sealed["exported"], "refused");
  json clear = program_->ok(
      "notepad", open_db +
                     "const key = await new Promise((ok, no) => { const r = "
                     "db.transaction('k').objectStore('k').get('x');"
                     " r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });"
                     "const data = new Uint8Array(" +
                     sealed["data"].dump() +
                     ");"
                     "const out = await crypto.subtle.decrypt({name: 'AES-GCM', iv: new "
                     "Uint8Array(12)}, key, data);"
                     "return new TextDecoder().decode(out);");
  EXPECT_EQ(clear, "secret_abc");
}

// Showing and focusing the context menu must send focus to it; focusing the main window must then
// send blur. Both windows are hidden at the end so that later tests find them hidden.
TEST_F(PageCommands, AWindowsPageHearsItsFocusChanges) {
  program_->ok(
      "fab-menu",
      "window.__focus = [];"
      "await window.__TOVELIN__.listen('tovelin://focus', () => window.__focus.push(true));"
      "await window.__TOVELIN__.listen('tovelin://blur', () => window.__focus.push(false));"
      "await window.__TOVELIN__.invoke('plugin:window|show');"
      "await window.__TOVELIN__.invoke('plugin:window|set_focus');"
      "return null;");
  EXPECT_EQ(
      program_->ok("fab-menu", poll("window.__focus.includes(true)") + "return window.__focus[0];"),
      true);
  program_->ok("main",
               "await window.__TOVELIN__.invoke('plugin:window|show');"
               "await window.__TOVELIN__.invoke('plugin:window|set_focus'); return null;");
  EXPECT_EQ(program_->ok("fab-menu", poll("window.__focus.includes(false)") +
                                         "return window.__focus.includes(false);"),
            true);
  program_->ok("fab-menu", "await window.__TOVELIN__.invoke('plugin:window|hide'); return null;");
  program_->ok("main", "await window.__TOVELIN__.invoke('plugin:window|hide'); return null;");
}

// Fetching each page's own URL returns the headers the program serves with it. The check that no
// refusal appears in the output relies on running before the next test, which provokes refusals on
// purpose.
TEST_F(PageCommands, EveryPageCarriesTheContentSecurityPolicy) {
  for (const char* label : kWindows) {
    json policy = program_->ok(
        label,
        "const r = await fetch(location.href); return r.headers.get('content-security-policy');");
    ASSERT_TRUE(policy.is_string()) << label << ": " << policy;
    const std::string text = policy.get<std::string>();
    EXPECT_NE(text.find("script-src 'self' tovelin:;"), std::string::npos) << text;
    EXPECT_NE(text.find("object-src 'none'"), std::string::npos) << text;
    EXPECT_NE(text.find("base-uri 'none'"), std::string::npos) << text;
  }
  // The pages loaded under it without a single refusal.
  EXPECT_EQ(program_->output().find("Content Security Policy"), std::string::npos)
      << program_->output();
}

TEST_F(PageCommands, ThePolicyRefusesOutsideScriptsAndImagesButLetsConnectionsThrough) {
  tovelin::testing::ScopedEnv env;
  env.clear_proxies();
  // Answers every request with a CORS header, so the page's fetch can read the body; /steal.js
  // returns a script that would set window.__stolen if it ran.
  tovelin::testing::TestHttpServer server([](const tovelin::testing::TestHttpServer::Request& r) {
    tovelin::testing::TestHttpServer::Reply reply;
    reply.headers = {{"Access-Control-Allow-Origin", "*"}};
    reply.body = r.target == "/steal.js" ? "window.__stolen = true;" : "ok";
    return reply;
  });
  const std::string base = server.base();
  // Collects the violated directives with "-elem" removed, so script-src-elem and script-src count
  // as one name. The page tries an outside script, an inline script, eval, an outside image, a
  // base element and a fetch, then waits for at least four violations before it deduplicates and
  // sorts them.
  json outcome = program_->ok(
      "main",
      "const seen = [];"
      "document.addEventListener('securitypolicyviolation', (e) => "
      "seen.push(e.violatedDirective.split(' ')[0].replace(/-elem$/, '')));"
      "const script = document.createElement('script'); script.src = '" +
          base +
          "/steal.js';"
          "const scriptDone = new Promise((r) => { script.onerror = () => r('refused'); "
          "script.onload = () => r('loaded'); });"
          "document.head.appendChild(script);"
          "const inline = document.createElement('script'); inline.textContent = "
          "'window.__inline = true;'; document.head.appendChild(inline);"
          "let evaluated = 'refused'; try { eval('1'); evaluated = 'ran'; } catch {}"
          "const img = new Image();"
          "const imgDone = new Promise((r) => { img.onerror = () => r('refused'); "
          "img.onload = () => r('loaded'); });"
          "img.src = '" +
          base +
          "/pixel.png';"
          "const base = document.createElement('base'); base.href = '" +
          base +
          "/'; document.head.appendChild(base);"
          "const link = document.createElement('a'); link.href = 'x';"
          "const connected = await (await fetch('" +
          base +
          "/feed')).text();"
          "const result = {script: await scriptDone, image: await imgDone, evaluated, connected,"
          " stolen: window.__stolen === true, inline: window.__inline === true,"
          " rebased: link.href.startsWith('" +
          base +
          "')};"
          "base.remove(); script.remove(); inline.remove();" +
          poll("seen.length >= 4") + "result.seen = [...new Set(seen)].sort(); return result;");
  EXPECT_EQ(outcome["script"], "refused");
  EXPECT_EQ(outcome["image"], "refused");
  EXPECT_EQ(outcome["evaluated"], "refused");
  EXPECT_EQ(outcome["stolen"], false);
  EXPECT_EQ(outcome["inline"], false);
  EXPECT_EQ(outcome["rebased"], false);
  EXPECT_EQ(outcome["connected"], "ok");
  EXPECT_EQ(outcome["seen"], json::parse(R"(["base-uri","img-src","script-src"])")) << outcome;
  // Refusals reach the log that the first test reads.
  EXPECT_NE(program_->output().find("Content Security Policy"), std::string::npos);
  // Only the allowed connection reached the server.
  const auto requests = server.requests();
  // Exactly one request reached the server, the fetch; the refused script and image never did.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/feed");
}

// A valid one-bit grey PNG of the given size, a few kilobytes however large the picture.
void write_blank_png(const fs::path& path, int width, int height) {
  // python3 writes a one-bit greyscale PNG (bit depth 1, colour type 0). Each row is a filter byte
  // plus ceil(w/8) zero bytes, compressed at level 9, and zero rows compress to almost nothing: at
  // width 16000 a row is 1 + 2000 bytes. The path is wrapped in single quotes for the shell.
  const std::string make_png =
      "python3 -c \"import struct, zlib, sys\n"
      "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
      "zlib.crc32(t + d))\n"
      "w, h = " +
      std::to_string(width) + ", " + std::to_string(height) +
      "\n"
      "c = zlib.compressobj(9); row = bytes(1 + (w + 7) // 8); data = b''.join(c.compress(row) "
      "for _ in range(h)) + c.flush()\n"
      "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
      "struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', "
      "b''))\" > '" +
      path.string() + "'";
  ASSERT_EQ(std::system(make_png.c_str()), 0);
  // Keeps the file small whatever its dimensions, so the image plugin's limits come from the
  // dimensions and not from the file size.
  ASSERT_LT(fs::file_size(path), 200000u);
}

// Decoding runs off the UI thread and refuses what could block or exhaust it.
TEST_F(PageCommands, TheImagePluginRefusesPipesAndHugePicturesWithoutBlocking) {
  // Reading a FIFO with no writer would block forever.
  const fs::path pipe = program_->dir() / "pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const fs::path huge = program_->dir() / "huge.png";
  write_blank_png(huge, 16000, 16000);

  // Both loads start before either is awaited, and get_platform is answered between them, which
  // shows the UI thread is not held up. 16000 x 16000 is 256 megapixels, over the 64-megapixel
  // limit.
  json outcome = program_->ok(
      "pet",
      "const load = (path) => window.__TOVELIN__.invoke('plugin:image|from_path', {path})"
      ".then(() => 'loaded', (e) => String(e));"
      "const piped = load('" +
          pipe.string() + "'); const large = load('" + huge.string() +
          "');"
          "const platform = await window.__TOVELIN__.invoke('get_platform');"
          "return {platform, piped: await piped, large: await large};");
  EXPECT_EQ(outcome["platform"], "linux");
  EXPECT_NE(outcome["piped"].get<std::string>().find("is not a regular file"), std::string::npos)
      << outcome;
  EXPECT_NE(outcome["large"].get<std::string>().find("more than 64 megapixels"), std::string::npos)
      << outcome;
}

// Decodes in flight count against the images' memory from their headers on, so parallel
// decodes of large pictures cannot add up; pixels go back to a page only in answers of a
// bounded size.
TEST_F(PageCommands, LargeDecodesAndPixelAnswersStayWithinTheirBounds) {
  const fs::path large = program_->dir() / "large.png";
  write_blank_png(large, 7000, 7000);  // 49 megapixels: one decode's peak fills most of the budget
  const fs::path square = program_->dir() / "square.png";
  write_blank_png(square, 1024, 1024);
  const fs::path wider = program_->dir() / "wider.png";
  write_blank_png(wider, 1025, 1024);
  const std::string t = "const T = window.__TOVELIN__;\n";

  // Four loads of the same picture start together, and only one may be admitted; the others must
  // fail with the memory-budget message. Each admitted image is closed, so the budget is free
  // again for later tests.
  json outcome = program_->ok(
      "pet", t +
                 "const loads = Array.from({length: 4}, () => T.invoke('plugin:image|from_path', "
                 "{path: '" +
                 large.string() +
                 "'}).then((rid) => ({rid}), (e) => ({error: String(e)})));"
                 "const results = await Promise.all(loads);"
                 "for (const r of results) if (r.rid) await T.invoke('plugin:resources|close', "
                 "{rid: r.rid});"
                 "return results;");
  ASSERT_TRUE(outcome.is_array()) << outcome;
  int loaded = 0;
  for (const json& result : outcome) {
    if (result.contains("rid")) {
      ++loaded;
    } else {
      EXPECT_EQ(result.value("error", ""),
                "too many images are open for another image of 7000 x 7000 pixels: close some "
                "with resources.close first");
    }
  }
  EXPECT_EQ(loaded, 1) << outcome;

  // rgba answers at most 1048576 pixels. The 1024 x 1024 square gives 1024 * 1024 * 4 = 4194304
  // bytes, while 1025 x 1024 is 1049600 pixels, 1024 over, and is refused. The finally block
  // closes each rid even when rgba refuses.
  json answers =
      program_->ok("pet", t +
                              "const rgba = async (path) => { const rid = await "
                              "T.invoke('plugin:image|from_path', {path});"
                              "try { return (await T.invoke('plugin:image|rgba', {rid})).length; }"
                              "catch (e) { return String(e); }"
                              "finally { await T.invoke('plugin:resources|close', {rid}); } };"
                              "return [await rgba('" +
                              square.string() + "'), await rgba('" + wider.string() + "')];");
  ASSERT_EQ(answers.size(), 2u) << answers;
  EXPECT_EQ(answers[0], 1024 * 1024 * 4);
  EXPECT_EQ(answers[1],
            "the image is too large for rgba: 1025 x 1024 pixels, more than 1048576 (1024 x "
            "1024)");
}

// A page asks its window for sizes and places X cannot hold or no monitor shows: refused
// with the reason, and the window stays as it was.
TEST_F(PageCommands, WindowSizesAndPlacesStayWithinTheDesktop) {
  // A snapshot of size and position taken before the cases, compared afterwards, shows that no
  // refused request changed the window.
  const std::string t = "const T = window.__TOVELIN__;\n";
  const json before =
      program_->ok("notepad", t + "return [await T.invoke('plugin:window|outer_size'), "
                                  "await T.invoke('plugin:window|outer_position')];");
  struct Case {
    std::string command;
    std::string value;
    std::string error;
  };
  // Cases: a physical size beyond the desktop; a logical width that stays too large once scaled;
  // an x beyond X's signed 16-bit coordinates; and a position X can address but no monitor shows.
  const Case cases[] = {
      {"set_size", "{type: 'Physical', width: 65535, height: 65535}",
       "the window size 65535 x 65535 is larger than the desktop's"},
      {"set_size", "{type: 'Logical', width: 1e7, height: 300}", "is larger than the desktop's"},
      {"set_position", "{type: 'Physical', x: 40000, y: 0}",
       "the window position (40000, 0) is outside what X can address"},
      {"set_position", "{type: 'Physical', x: 20000, y: 20000}", "would be off every monitor"},
  };
  for (const Case& c : cases) {
    // Uses run, not ok, because every case is expected to come back as an error.
    const json reply = program_->run("notepad", t + "return await T.invoke('plugin:window|" +
                                                    c.command + "', {value: " + c.value + "});");
    EXPECT_NE(reply.value("error", "").find(c.error), std::string::npos)
        << c.command << " " << c.value << ": " << reply.dump();
  }
  const json after =
      program_->ok("notepad", t + "return [await T.invoke('plugin:window|outer_size'), "
                                  "await T.invoke('plugin:window|outer_position')];");
  EXPECT_EQ(after, before);
}

}  // namespace
