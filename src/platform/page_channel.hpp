// The page channel: one WebKit view per window, a script message handler with reply for
// page -> native requests, and script evaluation for native -> page events.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/event_interest.hpp"
#include "platform/gtk_windows.hpp"
#include "support/glib_handles.hpp"
#include "support/result.hpp"

namespace tovelin::platform {

struct ParsedRequest {
  std::string command;
  nlohmann::json args;
};

// Reads the text a page sent: {"cmd": text, "args": any}. Refuses oversized or too deeply
// nested input before parsing it.
Result<ParsedRequest> parse_page_request(std::string_view text);
// Several requests of one page in one message, {"calls": [{"cmd": text, "args": any}, ...]}:
// each is handed to `handle` as if it had come alone (the same checks and routes), and
// `respond` gets, once all are answered, an array in the calls' order of {"ok": value} or
// {"error": text}. One trip to the program for what a page needs at one moment.
inline constexpr std::string_view TOGETHER_COMMAND = "tovelin:together";
void handle_together(const std::string& label, const nlohmann::json& args,
                     const RequestHandler& handle, Responder respond);
// The text the page's promise settles with: {"ok": value} or {"error": text}.
std::string encode_page_reply(Result<nlohmann::ordered_json> answer);
// Script that hands an event to the page's listeners.
std::string delivery_script(std::string_view event, const nlohmann::ordered_json& payload);
// Page-sent events: "plugin:event|emit" {event, payload} and "plugin:event|emit_to"
// {target, event, payload}.
void handle_page_event(EventEmitter& events, PageRequest request);
// Whether a view showing this address may use the channel.
bool is_app_address(std::string_view uri);
// Whether a view, or a frame inside it, may navigate to this address.
bool is_navigation_allowed(std::string_view uri);

class PageView {
 public:
  struct Hooks {
    std::function<void(PageRequest)> on_request;
    // The page has mounted its view and drawn what it shows first.
    std::function<void()> on_ready;
    // The view's web process ended; the page is gone until the view loads it again.
    std::function<void(std::string_view reason)> on_process_ended;
  };

  // software_gl: GL is a software rasteriser; the page reads it as __TOVELIN__.drawing.
  PageView(GtkAppWindow& window, WebKitWebContext* context, PageView* related,
           const AppConfig& config, Hooks hooks, bool automation, bool software_gl);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  const std::string& label() const { return label_; }
  WebKitWebView* web_view() const { return view_; }
  // Starts loading the page unless it is loading or loaded already.
  void load();
  bool load_started() const { return load_started_; }
  // Whether the web process ended since the page was last loaded.
  bool process_ended() const { return process_ended_; }
  // Loads the page again into a new web process after the old one ended.
  void reload();
  // Calls done once the page, shown, has drawn its first frame (or the script failed).
  void after_first_frame(std::function<void()> done);
  // Scripts sent before the page's document exists wait for it (a bounded few).
  void evaluate(const std::string& script, std::function<void(Result<std::string>)> done);
  // The page listened to `event`; whether it takes `event` now (EventInterest).
  void listened(std::string_view event) { interest_.listened(event); }
  bool wants(std::string_view event) const {
    return interest_.wants(event, EventInterest::Clock::now());
  }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void open_page();
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void run_script(const std::string& script, std::function<void(Result<std::string>)> done);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  std::string label_;
  std::string page_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content_;
  Hooks hooks_;
  bool load_started_ = false;
  bool document_ready_ = false;
  std::deque<std::pair<std::string, std::function<void(Result<std::string>)>>> waiting_;
  bool process_ended_ = false;
  EventInterest interest_;
};

}  // namespace tovelin::platform
