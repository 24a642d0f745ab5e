/*
 * Connects each WebKit page view to the native side through a script message handler named
 * "tovelin" that expects a reply. A message is JSON text, checked for size and nesting, parsed
 * into a command and arguments and passed to the on_request hook with a Responder; PendingReply
 * makes sure the page gets exactly one reply, posted on the UI thread. A grouped command fans its
 * calls out through Together and TogetherSlot and answers once with an array in call order.
 * PageView also injects the page API and the global scripts at document start, queues scripts
 * until the first finished load, keeps the view on the app's addresses and reports an ended web
 * process.
 */
#include "platform/page_channel.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "page_api_data.hpp"
#include "platform/command_args.hpp"
#include "platform/ui_thread.hpp"
#include "support/glib_handles.hpp"

namespace tovelin::platform {

namespace {

// Checked before parsing, so oversized text is refused without building any JSON.
constexpr std::size_t kMaxRequestBytes = 32 * 1024 * 1024;
// Counted by too_deep over the raw text, before the JSON parser sees it.
constexpr int kMaxDepth = 256;

// Must match the detail in the "script-message-with-reply-received::tovelin" signal connected in
// the PageView constructor.
const char* kHandlerName = "tovelin";
// Sent by the page runtime itself, never routed to a command.
constexpr std::string_view kPageReady = "tovelin:page-ready";
// More calls than any page sends at one moment.
constexpr std::size_t kMaxTogether = 16;
// Deliveries kept for a page that has not loaded yet; older ones give way.
constexpr std::size_t kMaxWaitingScripts = 64;

// Tracks bracket depth outside string literals; a backslash skips the next character, so an
// escaped quote does not end a string. For `{"a":"[["}` the depth peaks at 1; the 257th unclosed
// `[` or `{` returns true. Unbalanced text is left for the parser to reject.
bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Compact output with every non-ASCII character escaped; invalid UTF-8 is replaced with U+FFFD
// rather than throwing, so any string can be sent to the page.
template <class Json>
std::string dump(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

using ScriptReply = Shared<WebKitScriptMessageReply*, webkit_script_message_reply_ref,
                           webkit_script_message_reply_unref>;
using UserScript = Handle<WebKitUserScript*, webkit_user_script_unref>;

// The reply of one request: answered exactly once, on the UI thread, from whichever thread
// the answer comes. A request whose responder is dropped unanswered still settles. The
// references are let go on the UI thread too (the posted call owns them from then on).
struct PendingReply {
  ScriptReply reply;
  GObjectPtr<JSCContext> context;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(ScriptReply::retain(r)), context(GObjectPtr<JSCContext>::retain(c)) {}
  // When nothing answered, the page still gets an error. Otherwise any references left are moved
  // into an empty posted task, so they are released on the UI thread whichever thread drops the
  // last owner.
  ~PendingReply() {
    if (!answered.exchange(true)) {
      finish(encode_page_reply(make_error("the request was dropped without an answer")));
    } else if (reply) {
      ui::post([reply = std::move(reply), context = std::move(context)] {});
    }
  }

  void answer(Result<nlohmann::ordered_json> result) {
    // The atomic exchange lets only the first answer through, whichever thread gives it; later
    // answers are dropped silently.
    if (answered.exchange(true)) return;
    finish(encode_page_reply(std::move(result)));
  }

 private:
  // Moves the references into the posted task, so this object holds none afterwards; the text
  // becomes a JS string in the message's own context.
  void finish(std::string text) {
    ui::post([reply = std::move(reply), context = std::move(context), text = std::move(text)] {
      auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    });
  }
};

gboolean suppress_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer) {
  return TRUE;  // the pages draw their own menus
}

void keep_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
  // Any zoom change is set straight back to 1.0; connected only when zoom hotkeys are disabled.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

using FeatureList = Handle<WebKitFeatureList*, webkit_feature_list_unref>;

// Through a software rasteriser, a scrolling box that WebKit composites on its own (the drawer,
// the page area) makes every frame of the window cost some 90 ms of a core, so a typed key
// shows 120 ms late. Scrolled on the page's own thread it costs nothing while it stands still.
// With a GPU the composited scroll is the smoother one.
void scroll_boxes_on_the_page_thread(WebKitSettings* settings) {
  // A WebKit without a feature of that identifier leaves the settings unchanged.
  FeatureList features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "AsyncOverflowScrolling") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
}

// The generated core source runs inside a function whose two parameters receive the label and the
// drawing mode. For label main with software drawing, the script ends in `})("main",
// "software");`. dump quotes and escapes the label, so any label yields a valid JS string literal.
std::string page_api_script(const std::string& label, bool software_gl) {
  std::string core(reinterpret_cast<const char*>(tovelin_generated::kPageApi_core),
                   tovelin_generated::kPageApi_core_size);
  const char* drawing = software_gl ? "\"software\"" : "\"gpu\"";
  return "(function (__tovelinLabel, __tovelinDrawing) {\n" + core + "\n})(" +
         dump(nlohmann::json(label)) + ", " + drawing + ");";
}

// One answer as the page runtime reads it: {ok: value} or {error: text}.
nlohmann::ordered_json reply_of(Result<nlohmann::ordered_json> answer) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  if (answer.ok()) {
    reply["ok"] = std::move(answer).value();  // large answers are not copied once more
  } else {
    reply["error"] = answer.error();
  }
  return reply;
}

// The answers of one message of several calls, sent back once the last call is answered.
struct Together {
  std::mutex mutex;
  nlohmann::ordered_json answers;
  std::size_t missing;
  Responder respond;

  Together(std::size_t count, Responder r)
      : answers(nlohmann::ordered_json::array()), missing(count), respond(std::move(r)) {
    for (std::size_t i = 0; i < count; ++i) answers.push_back(nullptr);
  }
};

// One call's place among them; a call whose responder is dropped unanswered still settles.
struct TogetherSlot {
  std::shared_ptr<Together> together;
  std::size_t index;
  std::atomic<bool> answered{false};

  TogetherSlot(std::shared_ptr<Together> t, std::size_t i) : together(std::move(t)), index(i) {}
  // Settles the slot with an error if no one answered; when already answered, the exchange in
  // answer makes this a no-op.
  ~TogetherSlot() { answer(make_error("the request was dropped without an answer")); }

  void answer(Result<nlohmann::ordered_json> result) {
    if (answered.exchange(true)) return;
    nlohmann::ordered_json entry = reply_of(std::move(result));
    Responder done;
    nlohmann::ordered_json all;
    {
      std::lock_guard lock(together->mutex);
      together->answers[index] = std::move(entry);
      // With three calls, missing goes 3, 2, 1, 0, and only the third answer continues. The
      // responder and array are moved out under the lock and used after it, so the responder never
      // runs while holding the mutex.
      if (--together->missing > 0) return;
      done = std::move(together->respond);
      all = std::move(together->answers);
    }
    done(std::move(all));
  }
};

}  // namespace

// Every call is checked before any is dispatched, so one malformed entry refuses the whole message
// and runs nothing.
void handle_together(const std::string& label, const nlohmann::json& args,
                     const RequestHandler& handle, Responder respond) {
  // Arguments that are not an object are treated as having no calls.
  const auto calls = args.is_object() ? args.find("calls") : args.end();
  if (calls == args.end() || !calls->is_array() || calls->empty() || calls->size() > kMaxTogether) {
    respond(make_error("invalid request: calls must be a list of 1 to " +
                       std::to_string(kMaxTogether) + " requests"));
    return;
  }
  for (const auto& call : *calls) {
    const auto cmd = call.is_object() ? call.find("cmd") : call.end();
    if (cmd == call.end() || !cmd->is_string()) {
      respond(make_error("invalid request: a call without a command"));
      return;
    }
  }
  auto together = std::make_shared<Together>(calls->size(), std::move(respond));
  for (std::size_t i = 0; i < calls->size(); ++i) {
    const auto& call = (*calls)[i];
    // Each call's responder shares its slot; when the last copy is dropped unanswered, the slot's
    // destructor fills its place.
    auto slot = std::make_shared<TogetherSlot>(together, i);
    std::string command = call["cmd"].get<std::string>();
    auto found = call.find("args");
    // Missing args default to an empty object, as in parse_page_request.
    nlohmann::json call_args = found != call.end() ? *found : nlohmann::json::object();
    PageRequest request{
        label, std::move(command), std::move(call_args),
        [slot](Result<nlohmann::ordered_json> answer) { slot->answer(std::move(answer)); }};
    // Nothing nests: a message of several calls is the channel's own, never a command.
    if (request.command == TOGETHER_COMMAND || request.command == kPageReady) {
      // A refused call fills only its own place; the other calls still run.
      request.respond(make_error("invalid request: " + request.command + " cannot be grouped"));
    } else if (handle) {
      handle(std::move(request));
    } else {
      request.respond(make_error("no handler"));
    }
  }
}

// Size, then depth, then parsing with exceptions turned off, which yields a discarded value on
// malformed text instead of throwing.
Result<ParsedRequest> parse_page_request(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return make_error("request too large");
  if (too_deep(text)) return make_error("request nested too deeply");
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return make_error("invalid request");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error("invalid request: no command");
  ParsedRequest parsed;
  parsed.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) {
    // The args are moved out of the message, which is not used afterwards.
    parsed.args = std::move(*args);
  } else {
    parsed.args = nlohmann::json::object();
  }
  return parsed;
}

std::string encode_page_reply(Result<nlohmann::ordered_json> answer) {
  return dump(reply_of(std::move(answer)));
}

// The leading check makes the script evaluate without throwing on a page where the runtime is not
// loaded.
std::string delivery_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return "window.__TOVELIN__ && window.__TOVELIN__.__deliver(" + dump(nlohmann::json(event)) +
         ", " + dump(payload) + ");";
}

// A missing payload is sent as null and an empty event name is refused. Only
// "plugin:event|emit_to" needs a target; any other command broadcasts through emit. Success
// answers null.
void handle_page_event(EventEmitter& events, PageRequest request) {
  const CommandArgs args(request.command, request.args);
  const nlohmann::json* given_payload = args.find("payload");
  const nlohmann::ordered_json payload = given_payload ? *given_payload : nullptr;
  auto event = args.text("event");
  if (!event || event->empty()) {
    request.respond(args.refuse("event"));
    return;
  }
  Result<void> sent = {};
  if (request.command == "plugin:event|emit_to") {
    auto target = args.text("target");
    if (!target) {
      request.respond(args.refuse("target"));
      return;
    }
    sent = events.emit_to(*target, *event, payload);
  } else {
    sent = events.emit(*event, payload);
  }
  if (!sent) {
    request.respond(std::move(sent).take_error());
  } else {
    request.respond(nlohmann::json(nullptr));
  }
}

// The trailing slash keeps out the bare origin and any address whose host merely continues the
// origin's text.
bool is_app_address(std::string_view uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri.starts_with(prefix);
}

bool is_navigation_allowed(std::string_view uri) {
  // about:srcdoc is a frame's inline document: it inherits the embedding page's origin and
  // policy, and the frames our pages embed run no script.
  return is_app_address(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// The content manager, its scripts and the message handler are set up before the view is created,
// because the view takes them at construction. The page API script is added first, so it runs
// before every global script.
PageView::PageView(GtkAppWindow& window, WebKitWebContext* context, PageView* related,
                   const AppConfig& config, Hooks hooks, bool automation, bool software_gl)
    : label_(window.label()), page_(window.config().url), hooks_(std::move(hooks)) {
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_.get();

  std::vector<std::string> scripts{page_api_script(label_, software_gl)};
  for (const auto& script : config.global_scripts) scripts.push_back(script.source);
  for (const auto& source : scripts) {
    UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                             nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tovelin", G_CALLBACK(on_message),
                   this);

  auto owned_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_javascript(settings, window.config().javascript_enabled);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, automation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (software_gl) scroll_boxes_on_the_page_thread(settings);

  GObject* object = nullptr;
  if (related == nullptr) {
    // Without a related view, the given web context is used; otherwise the view is created from
    // the related view.
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  } else {
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->web_view(),
                                   "user-content-manager", content, "settings", settings, nullptr));
  }
  view_ = WEBKIT_WEB_VIEW(object);
  // A fully transparent background lets the window show through wherever the page draws nothing.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(suppress_context_menu), nullptr);
  if (!window.config().zoom_hotkeys_enabled) {
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(keep_zoom), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window.gtk()), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

// Only handlers with this object as data are disconnected; keep_zoom and suppress_context_menu
// were connected with null data and need none.
PageView::~PageView() {
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

// Loads at most once; reload opens the page again whatever has happened.
void PageView::load() {
  if (load_started_) return;
  load_started_ = true;
  open_page();
}

void PageView::reload() {
  process_ended_ = false;
  open_page();
}

void PageView::open_page() {
  interest_.page_opening();
  const std::string uri = std::string(kOrigin) + page_;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<PageView*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) view->interest_.page_committed(EventInterest::Clock::now());
  // Queued scripts run at the first finished load only. on_process_terminated clears
  // document_ready_, so the next finished load runs whatever queued meanwhile.
  if (event != WEBKIT_LOAD_FINISHED || view->document_ready_) return;
  view->document_ready_ = true;
  auto waiting = std::move(view->waiting_);
  // A moved-from deque is valid but unspecified; the clear makes it empty.
  view->waiting_.clear();
  for (auto& [script, done] : waiting) view->run_script(script, std::move(done));
}

void PageView::evaluate(const std::string& script, std::function<void(Result<std::string>)> done) {
  if (document_ready_) {
    run_script(script, std::move(done));
    return;
  }
  // The queue holds at most 64: the 65th script fails the oldest one with an error and drops it.
  if (waiting_.size() == kMaxWaitingScripts) {
    if (waiting_.front().second) waiting_.front().second(make_error("the page has not loaded"));
    waiting_.pop_front();
  }
  waiting_.emplace_back(script, std::move(done));
}

void PageView::after_first_frame(std::function<void()> done) {
  // Two animation frames after the document became visible: the first one's drawing is done.
  static constexpr std::string_view kFirstFrame = R"(
    await new Promise((drawn) => {
      const frames = () => requestAnimationFrame(() => requestAnimationFrame(drawn));
      if (!document.hidden) return frames();
      const seen = () => {
        if (document.hidden) return;
        document.removeEventListener('visibilitychange', seen);
        frames();
      };
      document.addEventListener('visibilitychange', seen);
    });
    return true;)";
  // The heap copy is owned by the completion callback, which frees it; done runs whether the
  // script succeeded or failed.
  auto* callback = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, kFirstFrame.data(), static_cast<gssize>(kFirstFrame.size()), nullptr,
      "tovelin-first-frame", nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(data));
        ErrorPtr error;
        auto value =
            GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.out()));
        (*cb)();
      },
      callback);
}

void PageView::run_script(const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  // Without a completion callback, nothing is allocated and WebKit gets no callback.
  auto* callback = done ? new std::function<void(Result<std::string>)>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      callback == nullptr
          ? nullptr
          : +[](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<std::function<void(Result<std::string>)>> cb(
                  static_cast<std::function<void(Result<std::string>)>*>(data));
              ErrorPtr error;
              auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                  WEBKIT_WEB_VIEW(source), result, error.out()));
              if (!value) {
                (*cb)(make_error(message_of(error, "script failed")));
                return;
              }
              // The result is returned as JSON text, or "null" when it has no JSON form.
              GCharPtr json(jsc_value_to_json(value.get(), 0));
              (*cb)(std::string(json ? json.get() : "null"));
            },
      callback);
}

gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<PageView*>(self);
  // Made first, so every early return answers through it, and a responder dropped unanswered still
  // settles through its destructor.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // Only our own pages get the channel; anything else could reach the token commands.
  const char* uri = webkit_web_view_get_uri(view->view_);
  // The check uses the view's current address, not anything the message claims.
  if (uri == nullptr || !is_app_address(uri)) {
    pending->answer(make_error("request refused: the page is not one of the application's"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending->answer(make_error("invalid request"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  // A null string becomes empty text, which parse_page_request rejects as an invalid request.
  auto parsed = parse_page_request(text ? std::string_view(text.get()) : std::string_view());
  if (!parsed) {
    pending->answer(std::move(parsed).take_error());
    return TRUE;
  }
  // The page gets its reply before the on_ready hook runs.
  if (parsed->command == kPageReady) {
    pending->answer(nlohmann::ordered_json(nullptr));
    if (view->hooks_.on_ready) view->hooks_.on_ready();
    return TRUE;
  }
  Responder respond = [pending](Result<nlohmann::ordered_json> answer) {
    pending->answer(std::move(answer));
  };
  if (parsed->command == TOGETHER_COMMAND) {
    handle_together(view->label_, parsed->args, view->hooks_.on_request, std::move(respond));
    return TRUE;
  }
  PageRequest request{view->label_, std::move(parsed->command), std::move(parsed->args),
                      std::move(respond)};
  if (view->hooks_.on_request) {
    view->hooks_.on_request(std::move(request));
  } else {
    request.respond(make_error("no handler"));
  }
  return TRUE;
}

void PageView::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  auto* view = static_cast<PageView*>(self);
  view->process_ended_ = true;
  // Scripts wait for the page that replaces the lost one.
  view->document_ready_ = false;
  // Any reason other than these two is reported as a crash.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "it exceeded its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "it was stopped"
                                                                     : "it crashed";
  if (view->hooks_.on_process_ended) view->hooks_.on_process_ended(why);
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as responses, keep WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A view stays on our scheme; outside addresses open through the shell plugin instead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      is_navigation_allowed(uri)) {
    return FALSE;
  }
  // Returning TRUE tells WebKit the decision has been made here.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace tovelin::platform
