// The program on a bare window manager (its own Xvfb with openbox): without a compositing
// manager it says once that its windows cannot be transparent; it notices picom started later;
// under picom from the start it says nothing.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/glib_handles.hpp"
#include "support/handle.hpp"
#include "support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tovelin::GObjectPtr;

// The warning the program writes to stderr when no compositing manager is running; the tests count
// its occurrences, so its wording must stay in step with what the program prints.
constexpr const char* kWarning = "need a compositing manager to be transparent";
// The line the program writes once it notices a compositing manager that started after it; the
// first test expects it exactly once, and the second test expects it never.
constexpr const char* kFound = "a compositing manager is running now";

// Calls done every 50 ms until it returns true or the timeout passes. The last call after the
// deadline gives a condition that became true during the final sleep one more chance, so false
// means that last check failed too.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Runs what is due on the default main context (where the wait's answer arrives).
bool pump(const bool& ended) {
  // With may_block FALSE, g_main_context_iteration returns TRUE while it dispatched something, so
  // this drains everything that is ready without waiting; the wait callback that sets ended is
  // dispatched here.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return ended;
}

// A child process that is ended when the test is done with it.
class Child {
 public:
  // The launcher starts from this process's environment, and each "NAME=value" entry, split at its
  // first '=', overrides one variable. Stdout always goes to /dev/null and stderr to output, which
  // is where the program's notices are read from.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& output = "/dev/null") {
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_INHERIT));
    for (const auto& pair : env) {
      const auto equals = pair.find('=');
      g_subprocess_launcher_setenv(launcher.get(), pair.substr(0, equals).c_str(),
                                   pair.substr(equals + 1).c_str(), TRUE);
    }
    g_subprocess_launcher_set_stdout_file_path(launcher.get(), "/dev/null");
    g_subprocess_launcher_set_stderr_file_path(launcher.get(), output.c_str());
    std::vector<const char*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    // g_subprocess_launcher_spawnv needs a null-terminated argv; the pointers stay valid because
    // argv outlives the call.
    args.push_back(nullptr);
    tovelin::ErrorPtr error;
    process_ = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawnv(launcher.get(), args.data(), error.out()));
    // A failed spawn records a non-fatal failure and leaves process_ empty, so the destructor has
    // nothing to stop.
    if (error) ADD_FAILURE() << argv[0] << ": " << error->message;
  }
  // Ends the child in three steps: SIGTERM, then up to 10 s of pumping for the exit, then a forced
  // exit. The final loop keeps pumping until the wait callback has run, so the process is reaped
  // and the callback never writes to ended after this frame is gone.
  ~Child() {
    if (!process_) return;
    bool ended = false;
    // The wait is registered before the signal is sent, so an exit that follows at once is not
    // missed; the callback writes through the pointer to the local ended.
    g_subprocess_wait_async(
        process_.get(), nullptr,
        +[](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &ended);
    g_subprocess_send_signal(process_.get(), SIGTERM);
    if (!wait_until([&] { return pump(ended); }, std::chrono::seconds(10))) {
      g_subprocess_force_exit(process_.get());
    }
    while (!pump(ended)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Copying would end the same process twice.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  GObjectPtr<GSubprocess> process_;
};

// What the X server of the private display says, on a connection of our own.
class XServer {
 public:
  // xcb_connect returns a connection object even when it fails; up() tells the two cases apart,
  // which is what SetUp polls while Xvfb starts.
  explicit XServer(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool up() const { return xcb_connection_has_error(connection_.get()) == 0; }

  xcb_window_t root() const {
    // The root window of the first screen; the Xvfb started by SetUp has a single screen.
    return xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
  }

  // Passes only_if_exists as 0, so the atom is created if the server does not know it yet; a
  // failed request yields XCB_ATOM_NONE.
  xcb_atom_t atom(const std::string& name) {
    tovelin::MallocPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_.get(),
        xcb_intern_atom(connection_.get(), 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    return atom;
  }

  // A compositing manager owns the _NET_WM_CM_S0 selection for screen 0 while it runs; a missing
  // reply counts as not owned.
  bool selection_owned(const std::string& name) {
    tovelin::MallocPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_.get(), xcb_get_selection_owner(connection_.get(), atom(name)), nullptr));
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    return owned;
  }

  // Reads up to 4096 32-bit units of a WINDOW-typed property. The value length is in bytes, so
  // three windows give 12 bytes and three entries. A missing property or one of another format
  // gives an empty list.
  std::vector<xcb_window_t> windows_property(xcb_window_t window, const std::string& name) {
    std::vector<xcb_window_t> result;
    tovelin::MallocPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_.get(),
        xcb_get_property(connection_.get(), 0, window, atom(name), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (reply && reply->format == 32) {
      auto* values = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
      result.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    return result;
  }

  // Reads up to 1024 32-bit units (4096 bytes) of UTF8_STRING text; a missing property, or one of
  // another type, gives no value bytes and so an empty string.
  std::string text_property(xcb_window_t window, const std::string& name) {
    tovelin::MallocPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_.get(),
        xcb_get_property(connection_.get(), 0, window, atom(name), atom("UTF8_STRING"), 0, 1024),
        nullptr));
    std::string text;
    if (reply) {
      text.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return text;
  }

  // The window manager lists a window once it manages it mapped.
  bool managed(const std::string& title) {
    // Titles must match exactly; the list is read again on every call, so a poll sees windows the
    // manager adds later.
    for (xcb_window_t window : windows_property(root(), "_NET_CLIENT_LIST")) {
      if (text_property(window, "_NET_WM_NAME") == title) return true;
    }
    return false;
  }

  bool window_manager_ready() {
    // EWMH window managers put _NET_SUPPORTING_WM_CHECK on the root window, so a non-empty value
    // means openbox has taken over the display.
    return !windows_property(root(), "_NET_SUPPORTING_WM_CHECK").empty();
  }

 private:
  tovelin::Handle<xcb_connection_t*, xcb_disconnect> connection_;
};

// Starts at 600 + pid % 300 so that parallel test processes tend to choose different displays,
// then skips numbers whose socket or lock file exists. For example, pid 12345 gives 645, and if
// /tmp/.X11-unix/X645 exists it tries 646.
int free_display_number() {
  int number = 600 + static_cast<int>(getpid() % 300);
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
    ++number;
  }
  return number;
}

// The search resumes one character past each match, so overlapping occurrences are counted too.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

class CompositingNotice : public ::testing::Test {
 protected:
  // Each test gets its own X server, window manager and XDG folders inside the scratch folder, so
  // nothing from the user's session reaches the program. A failed ASSERT here ends SetUp and skips
  // the test body.
  void SetUp() override {
    const char* binary = std::getenv("TOVELIN_BINARY");
    ASSERT_NE(binary, nullptr) << "TOVELIN_BINARY names the program";
    binary_ = binary;
    ASSERT_FALSE(scratch_.path().empty());
    home_ = scratch_.path();
    for (const char* name : {"data", "cache", "config", "runtime"})
      fs::create_directory(home_ / name);
    // XDG_RUNTIME_DIR is meant to be owned by the user with mode 0700; software can refuse a
    // looser one.
    fs::permissions(home_ / "runtime", fs::perms::owner_all);

    display_ = ":" + std::to_string(free_display_number());
    // -noreset keeps the server up while the probing connections below connect and disconnect, and
    // -nolisten tcp leaves it on its Unix socket only. Xvfb gets no extra variables.
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1920x1080x24", "-nolisten",
                                 "tcp", "-noreset"},
        std::vector<std::string>{});
    // Creates a fresh XServer for every probe, because a connection that failed stays failed.
    ASSERT_TRUE(wait_until([&] { return XServer(display_).up(); }, std::chrono::seconds(20)))
        << "Xvfb " << display_ << " started";
    x_ = std::make_unique<XServer>(display_);
    window_manager_ =
        std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, environment());
    ASSERT_TRUE(wait_until([&] { return x_->window_manager_ready(); }, std::chrono::seconds(20)))
        << "openbox is up";
  }

  // Tears down in reverse order of start: clients go before the window manager, and the X
  // connection goes before Xvfb, so no client is left on a server that has gone.
  void TearDown() override {
    program_.reset();
    picom_.reset();
    window_manager_.reset();
    x_.reset();
    xvfb_.reset();
  }

  // Every child except Xvfb gets this environment: the private display, XDG folders and HOME
  // inside the scratch folder, and NO_AT_BRIDGE=1 so that GTK does not connect to the
  // accessibility bus.
  std::vector<std::string> environment() const {
    return {"DISPLAY=" + display_,
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
            "HOME=" + home_.string(),
            "NO_AT_BRIDGE=1"};
  }

  // Uses the xrender backend with /dev/null as its configuration, so no user configuration is
  // read. It waits for ownership of the compositing selection before returning.
  void start_picom() {
    picom_ = std::make_unique<Child>(
        std::vector<std::string>{"picom", "--backend", "xrender", "--config", "/dev/null"},
        environment());
    ASSERT_TRUE(
        wait_until([&] { return x_->selection_owned("_NET_WM_CM_S0"); }, std::chrono::seconds(20)))
        << "picom owns the compositing selection";
  }

  // Starts the program and waits until its pet window is on screen: by then the start-up check
  // has run.
  void start_program() {
    // Stderr goes to stderr.txt, which said() reads; a failure message includes what was read.
    program_ = std::make_unique<Child>(std::vector<std::string>{binary_}, environment(),
                                       (home_ / "stderr.txt").string());
    ASSERT_TRUE(wait_until([&] { return x_->managed("Tovelin Pet"); }, std::chrono::seconds(60)))
        << "the pet window is shown; the program said: " << said();
  }

  // Reads the whole file on every call, so later calls also see lines the program writes
  // afterwards.
  std::string said() const { return tovelin::testing::read_text(home_ / "stderr.txt"); }

  // Declared first, so it is destroyed after the children; TearDown has already ended them by
  // then.
  tovelin::testing::ScratchFolder scratch_{"compositing"};
  std::string binary_;
  fs::path home_;
  std::string display_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Child> window_manager_;
  std::unique_ptr<Child> picom_;
  std::unique_ptr<Child> program_;
};

TEST_F(CompositingNotice, WarnsOnceWithoutACompositorAndNoticesOneStartedLater) {
  // Precondition: no compositing manager is running yet.
  ASSERT_FALSE(x_->selection_owned("_NET_WM_CM_S0"));
  start_program();
  EXPECT_EQ(count(said(), kWarning), 1u) << said();
  // The warning also names picom as a compositing manager to start.
  EXPECT_NE(said().find("picom"), std::string::npos) << "names a compositor to start";
  EXPECT_EQ(count(said(), kFound), 0u) << said();

  start_picom();
  // The notice has to arrive while the program keeps running, without a restart.
  EXPECT_TRUE(wait_until([&] { return count(said(), kFound) == 1; }, std::chrono::seconds(20)))
      << said();
  EXPECT_EQ(count(said(), kWarning), 1u) << "the warning is not repeated: " << said();
}

// Picom owns the selection before the program starts, so the program's start-up check finds a
// compositing manager from the start.
TEST_F(CompositingNotice, SaysNothingUnderACompositor) {
  start_picom();
  start_program();
  EXPECT_EQ(count(said(), kWarning), 0u) << said();
  EXPECT_EQ(count(said(), kFound), 0u) << said();
}

}  // namespace
